#pragma once

#include "art/bitmap32.h"
#include "art/func_art.h"
#include "art/pick_map.h"
#include "building/func_multi.h"
#include "tools/log.h"

#include <cstdint>
#include <string>

namespace bv {

// Draws the building of BuildingIndex entry `index` into the bitmap in the
// game's isometric view and adds one line to the log.
//
// A component at X, Y, Z with a tile of w x h pixels has its top-left pixel
// at ((X - Y) * 22 - w div 2, (X + Y) * 22 - Z * 4 - h) in picture space. The
// bitmap becomes the box of all drawable tiles, the box starting from left
// and top 1000 and right and bottom -1000 rather than from the first tile, and
// is cleared to 0. Tiles are drawn back to front: by X + Y, then Z, then tile
// height, and among components equal in all three the later one in the
// buffer first. Components without art are counted but take no part in the
// box or the picture. The log gets "Vykresleno itemů: " and the number of
// components.
//
// A box wider or taller than kMaxBitmapSide pixels (only a lopsided or
// damaged design asks for one) is not drawn: the bitmap becomes empty (0 x 0),
// so that nothing of an earlier picture remains, and the log gets "Stavba je
// příliš velká na vykreslení (W x H pixelů, nejvýše 16384 x 16384) !!!"
// instead. Memory running out is handled the same way with "Na vykreslení
// stavby není dost paměti !!!". Returns whether the building was drawn.
//
// The options ask for more than the picture; with the defaults the picture
// and the log line are exactly the above.
//
// - pick: when not null, becomes the pick map of the picture, filled in the
//   same pass: at each pixel the place in the buffer of the component whose
//   tile painted it last (the one on top), or PickMap::kNone. It has the
//   bitmap's size, so the limit on the picture bounds it too; a building not
//   drawn leaves it empty (0 x 0).
// - floors: when above 0, only the components of floors 1 to `floors`
//   (building/floors.h) are drawn, a cut-away that shows the rooms of the top
//   floor drawn from above. The canvas stays the box of the whole building, so
//   every pixel of a lower floor stands where the whole picture has it, and
//   the log line counts the components of those floors only.
// - refusal: when not null, gets the line that says why a building was not
//   drawn (the same line the log gets), for a face that shows it its own way.
struct DrawOptions {
    PickMap* pick = nullptr;
    std::int32_t floors = 0;
    std::string* refusal = nullptr;
};

bool DrawBuilding(const BuildingBuffer& buffer, std::int32_t index, const ArtStores& stores,
                  Bitmap32& bitmap, Log& log, const DrawOptions& options = {});

// The width and height of the picture DrawBuilding would draw of entry
// `index`, box limits aside, found without drawing it: a face with a smaller
// bound than kMaxBitmapSide can refuse a picture before it costs a drawing.
struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
PictureSize BuildingPictureSize(const BuildingBuffer& buffer, std::int32_t index,
                                const ArtStores& stores);

} // namespace bv
