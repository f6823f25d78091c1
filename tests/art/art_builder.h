#pragma once

#include "art/func_art.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bv::test {

using Bytes = std::vector<std::uint8_t>;

inline void PutUInt16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void PutInt32(Bytes& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

inline void SetInt32(Bytes& out, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// One run of a tile row: pixels skipped before it, then its pixels.
struct TileRun {
    std::uint16_t skip = 0;
    std::vector<std::uint16_t> pixels;
};
using TileRow = std::vector<TileRun>;

// The run lists of rows, each ended by a run of length 0.
inline Bytes RowData(const std::vector<TileRow>& rows, std::vector<std::uint16_t>& offsets) {
    Bytes data;
    for (const TileRow& row : rows) {
        offsets.push_back(static_cast<std::uint16_t>(data.size() / 2));
        for (const TileRun& run : row) {
            PutUInt16(data, run.skip);
            PutUInt16(data, static_cast<std::uint16_t>(run.pixels.size()));
            for (const std::uint16_t p : run.pixels) {
                PutUInt16(data, p);
            }
        }
        PutUInt16(data, 0);
        PutUInt16(data, 0);
    }
    return data;
}

// The bytes of a tile: 4 header bytes, width, height, the row offsets and the
// rows' run lists.
inline Bytes Tile(std::uint16_t width, const std::vector<TileRow>& rows) {
    std::vector<std::uint16_t> offsets;
    const Bytes data = RowData(rows, offsets);
    Bytes tile = {0xAA, 0xBB, 0xCC, 0xDD};
    PutUInt16(tile, width);
    PutUInt16(tile, static_cast<std::uint16_t>(rows.size()));
    for (const std::uint16_t offset : offsets) {
        PutUInt16(tile, offset);
    }
    tile.insert(tile.end(), data.begin(), data.end());
    return tile;
}

// A tile of width x height pixels, every one of them colour.
inline Bytes SolidTile(std::uint16_t width, std::uint16_t height, std::uint16_t colour) {
    std::vector<TileRow> rows(height,
                              TileRow{TileRun{0, std::vector<std::uint16_t>(width, colour)}});
    return Tile(width, rows);
}

// The index entry that an id uses: its store and byte offset.
inline Bytes& IndexOf(ArtStores& stores, std::int32_t id) {
    return id >= 0x8000 ? stores.CustomArtIndex : stores.ArtIndex;
}
inline Bytes& DataOf(ArtStores& stores, std::int32_t id) {
    return id >= 0x8000 ? stores.CustomArtData : stores.ArtData;
}
inline std::size_t EntryOffset(std::int32_t id) {
    const auto entry = 0x4000 + static_cast<std::size_t>(id >= 0x8000 ? id - 0x8000 : id);
    return 12 * entry;
}

// Writes the id's index entry, growing its index store with entries that have
// no tile (Lookup -1) as far as needed.
inline void SetEntry(ArtStores& stores, std::int32_t id, std::int32_t lookup, std::int32_t length) {
    Bytes& index = IndexOf(stores, id);
    const std::size_t at = EntryOffset(id);
    while (index.size() < at + 12) {
        PutInt32(index, -1);
        PutInt32(index, 0);
        PutInt32(index, 0);
    }
    SetInt32(index, at, lookup);
    SetInt32(index, at + 4, length);
}

// Appends tile to the id's data store and points the id's entry at it.
inline void AddTile(ArtStores& stores, std::int32_t id, const Bytes& tile) {
    Bytes& data = DataOf(stores, id);
    const auto lookup = static_cast<std::int32_t>(data.size());
    data.insert(data.end(), tile.begin(), tile.end());
    SetEntry(stores, id, lookup, static_cast<std::int32_t>(tile.size()));
}

} // namespace bv::test
