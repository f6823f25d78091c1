#pragma once

#include "art/bitmap32.h"
#include "art/pick_map.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bv {

// The four art files held whole in memory: the game client's pair
// (artidx.mul, art.mul) and the game world's own pair (bvartidx.mul,
// bvart.mul) of the same layout.
//
// An index file is a run of 12-byte entries (int32 Lookup, int32 Length,
// int32 Extra); item tiles start at entry 0x4000. Ids 0 .. 0x7FFF use entry
// 0x4000 + id of ArtIndex and their tiles lie in ArtData; ids 0x8000 ..
// 0xFFFF use entry 0x4000 + (id - 0x8000) of CustomArtIndex and CustomArtData.
// A tile at byte Lookup of its data file: 4 bytes not used, uint16 Width,
// uint16 Height, Height uint16 row offsets (in 16-bit words from the end of
// that table), then each row's run list: uint16 XOffset, uint16 RunLength and
// RunLength 16-bit pixels, until a run of length 0. 0x7FFF is transparent.
// Every number is little-endian.
struct ArtStores {
    std::vector<std::uint8_t> ArtIndex;
    std::vector<std::uint8_t> ArtData;
    std::vector<std::uint8_t> CustomArtIndex;
    std::vector<std::uint8_t> CustomArtData;
};

// Whether the id has a tile: an id of 0 .. 0xFFFF whose index entry lies
// whole inside its index store, with Lookup not -1, Length above 0, and the
// tile's 8-byte header and its table of row offsets inside its data store.
// Any other id has no art.
bool ArtExists(const ArtStores& stores, std::int32_t id);

// The tile's width and height; 0 for an id without art.
std::uint16_t ArtWidth(const ArtStores& stores, std::int32_t id);
std::uint16_t ArtHeight(const ArtStores& stores, std::int32_t id);

// Decodes the id's tile into the bitmap with its top-left pixel at column x,
// row y. Each tile pixel other than 0x7FFF replaces the bitmap pixel under it;
// pixels outside the bitmap are clipped. The bitmap's size never changes.
// Nothing is drawn for an id without art. A damaged tile draws what lies
// inside its data store: a row whose offset or runs run past the store's end
// ends there.
void DrawArt(const ArtStores& stores, std::int32_t id, std::int32_t x, std::int32_t y,
             Bitmap32& bitmap);

// The preview of one item: the bitmap becomes exactly the tile's size, filled
// with background (made opaque), with the tile drawn over it at 0, 0. An id
// without art gives an empty bitmap, and so does a tile with a side above
// kMaxBitmapSide (only a damaged file has one).
void DrawArtPreview(const ArtStores& stores, std::int32_t id, Bitmap32& bitmap,
                    std::uint32_t background);

// The tiles of one drawing, each converted to 32-bit pixels the first time it
// is drawn and copied from there every later time: a building draws a few ids
// many times each. Draw gives exactly the pixels of DrawArt. A tile is kept as
// the opaque spans of its rows, cut where a row's runs leave the bitmap; a
// tile whose spans would take more than pixelBound pixels, and a draw that
// would show columns the spans were cut at, go to DrawArt instead. The stores
// must stay unchanged while the cache is used; it keeps nothing else between
// draws but what it converted.
//
// With a pick map of the bitmap's size, Draw also puts number into every
// cell whose pixel the tile paints (a map of another size is left alone).
class ConvertedTiles {
public:
    // About 32 MB of pixels: far above the tiles of any real building.
    static constexpr std::size_t kDefaultPixelBound = std::size_t{1} << 23;

    explicit ConvertedTiles(const ArtStores& stores, std::size_t pixelBound = kDefaultPixelBound);

    void Draw(std::int32_t id, std::int32_t x, std::int32_t y, Bitmap32& bitmap,
              PickMap* pick = nullptr, std::int32_t number = 0);

    // One opaque span of a tile row: columns [column, column + length) of
    // row, whose pixels start at pixels_[pixel].
    struct Span {
        std::uint32_t row = 0;
        std::uint32_t column = 0;
        std::uint32_t length = 0;
        std::uint32_t pixel = 0;
    };

private:
    enum class State : std::uint8_t { Unknown, Converted, Direct };
    struct Entry {
        State state = State::Unknown;
        // The columns of the spans lie below this one: runs from there on
        // were not converted.
        std::int64_t columnLimit = 0;
        std::size_t firstSpan = 0;
        std::size_t spanCount = 0;
    };

    Entry& EntryOf(std::int32_t id);
    void Convert(std::int32_t id, std::int64_t columnLimit, Entry& entry);

    const ArtStores& stores_;
    std::size_t pixelBound_;
    // The entries of the ids met, found through pages of 256 ids each that
    // hold an entry's place plus 1 (0: not met yet).
    std::vector<Entry> entries_;
    std::vector<std::vector<std::uint32_t>> pages_;
    std::vector<Span> spans_;
    std::vector<std::uint32_t> pixels_;
};

// Clears the alpha bits of every pixel whose red, green and blue equal those of
// colour; the alpha of colour and of the pixels plays no part in the match.
void MakeColorTransparent(Bitmap32& bitmap, std::uint32_t colour);

} // namespace bv
