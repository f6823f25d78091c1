#pragma once

#include "art/func_art.h"
#include "support/file_encoders.h"
#include "tools/little_endian.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bv::test {

using encode::Bytes;
using encode::TileRow;
using encode::TileRun;

// The bytes of a tile: 4 header bytes, width, height, the row offsets and the
// rows' run lists.
inline Bytes Tile(std::uint16_t width, const std::vector<TileRow>& rows) {
    return encode::TileBytes(width, rows, 0xDDCCBBAAu);
}

// A tile of width x height pixels, every one of them colour.
inline Bytes SolidTile(std::uint16_t width, std::uint16_t height, std::uint16_t colour) {
    std::vector<TileRow> rows(height,
                              TileRow{TileRun{0, std::vector<std::uint16_t>(width, colour)}});
    return Tile(width, rows);
}

// The index entry that an id uses: its store and byte offset.
inline Bytes& IndexOf(ArtStores& stores, std::int32_t id) {
    return encode::IsWorldArtId(id) ? stores.CustomArtIndex : stores.ArtIndex;
}
inline Bytes& DataOf(ArtStores& stores, std::int32_t id) {
    return encode::IsWorldArtId(id) ? stores.CustomArtData : stores.ArtData;
}
inline std::size_t EntryOffset(std::int32_t id) {
    return 12 * encode::ArtEntry(id);
}

// Writes the id's index entry, growing its index store with entries that have
// no tile (Lookup -1) as far as needed.
inline void SetEntry(ArtStores& stores, std::int32_t id, std::int32_t lookup, std::int32_t length) {
    encode::SetArtEntry(IndexOf(stores, id), encode::ArtEntry(id), lookup, length);
}

// Appends tile to the id's data store and points the id's entry at it.
inline void AddTile(ArtStores& stores, std::int32_t id, const Bytes& tile) {
    encode::AddArtTile(IndexOf(stores, id), DataOf(stores, id), encode::ArtEntry(id), tile);
}

} // namespace bv::test
