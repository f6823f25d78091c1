#pragma once

// Writers of the game's binary files, for the tests, the benchmarks and the
// sample art generator: art tiles and the index and data files of an art
// pair, and the building buffer. The program only reads these files; what
// writes them lives here, once.

#include "building/func_multi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bv::encode {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- art files

// One run of a tile row: pixels skipped after the run before it (or after the
// row's start), then its pixels.
struct TileRun {
    std::uint16_t skip = 0;
    std::vector<std::uint16_t> pixels;
};
using TileRow = std::vector<TileRun>;

// The bytes of a tile: a 4-byte header the program does not read, width,
// height (the number of rows), one offset per row in 16-bit words from the
// end of the offset table, then each row's runs (skip, length, pixels),
// ended by a run of length 0.
Bytes TileBytes(std::uint16_t width, const std::vector<TileRow>& rows, std::uint32_t header = 0);

// Whether an item id takes its art from the game world's pair, and the number
// of its entry in its pair's index.
bool IsWorldArtId(std::int32_t id);
std::size_t ArtEntry(std::int32_t id);

// Writes entry `entry` of an art index: Lookup, Length and Extra, 12 bytes.
// The index grows as far as needed with entries that have no tile (Lookup -1,
// Length 0, Extra `extra`).
void SetArtEntry(Bytes& index, std::size_t entry, std::int32_t lookup, std::int32_t length,
                 std::int32_t extra = 0);

// Appends tile to the pair's data file and points entry `entry` at it.
void AddArtTile(Bytes& index, Bytes& data, std::size_t entry, const Bytes& tile,
                std::int32_t extra = 0);

// ---------------------------------------------------------- building buffer

// A building buffer of one index entry (Start 0, Length 12 per component,
// Extra -1) whose component records are the given ones, in order.
BuildingBuffer Building(const std::vector<MultiComponent>& components);

} // namespace bv::encode
