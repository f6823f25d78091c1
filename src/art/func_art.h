#pragma once

#include "art/bitmap32.h"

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

// The ways the tile decoder converts 16-bit pixels, narrowest first: one at a
// time, eight at a time with SSE2, sixteen at a time with AVX2. All give the
// same pixels. The decoder starts with the widest that the processor has.
enum class PixelConverter : std::uint8_t { Plain, Sse2, Avx2 };

// The converters this build and this processor have, narrowest first.
std::vector<PixelConverter> AvailablePixelConverters();
PixelConverter SelectedPixelConverter();
// Makes the decoder use converter; false, changing nothing, when it is not
// available.
bool SelectPixelConverter(PixelConverter converter);

// Clears the alpha bits of every pixel whose red, green and blue equal those of
// colour; the alpha of colour and of the pixels plays no part in the match.
void MakeColorTransparent(Bitmap32& bitmap, std::uint32_t colour);

} // namespace bv
