/*
 * Builds the binary test data in memory as little-endian bytes. For an art pair, TileBytes makes a
 * tile, ArtEntry turns an item id into an entry number, and AddArtTile appends the tile to the
 * data bytes and has SetArtEntry record where it lies. Building fills the index and data of its
 * buffer in one call. Nothing is kept between calls: the caller's vectors hold all the state.
 */
#include "support/file_encoders.h"

#include "tools/little_endian.h"

namespace bv::encode {

namespace {

constexpr std::size_t kArtEntrySize = 12;
constexpr std::size_t kFirstItemEntry = 0x4000;
constexpr std::int32_t kFirstWorldId = 0x8000;

} // namespace

Bytes TileBytes(std::uint16_t width, const std::vector<TileRow>& rows, std::uint32_t header) {
    Bytes tile;
    AppendUInt32Le(tile, header);
    AppendUInt16Le(tile, width);
    AppendUInt16Le(tile, static_cast<std::uint16_t>(rows.size()));
    Bytes runs;
    for (const TileRow& row : rows) {
        // The offset is taken before the row's runs go in, and halved because it counts 16-bit
        // words. A first row with one run of 3 pixels takes 2 + 3 + 2 = 7 words, so the second
        // row's offset is 7.
        AppendUInt16Le(tile, static_cast<std::uint16_t>(runs.size() / 2));
        for (const TileRun& run : row) {
            AppendUInt16Le(runs, run.skip);
            AppendUInt16Le(runs, static_cast<std::uint16_t>(run.pixels.size()));
            for (const std::uint16_t pixel : run.pixels) {
                AppendUInt16Le(runs, pixel);
            }
        }
        // An empty row gets this end pair too, so its offset still leads to a valid row.
        AppendUInt16Le(runs, 0);
        AppendUInt16Le(runs, 0);
    }
    tile.insert(tile.end(), runs.begin(), runs.end());
    return tile;
}

bool IsWorldArtId(std::int32_t id) {
    return id >= kFirstWorldId;
}

std::size_t ArtEntry(std::int32_t id) {
    // Both halves start at the same entry of their own index: 5 and 0x8005 both give 0x4005.
    return kFirstItemEntry + static_cast<std::size_t>(IsWorldArtId(id) ? id - kFirstWorldId : id);
}

void SetArtEntry(Bytes& index, std::size_t entry, std::int32_t lookup, std::int32_t length,
                 std::int32_t extra) {
    const std::size_t at = entry * kArtEntrySize;
    // Entry 2 of an empty index starts at byte 24, so three blank entries are added, 36 bytes, and
    // the last is then overwritten. Entries already there stay as they are.
    while (index.size() < at + kArtEntrySize) {
        AppendInt32Le(index, -1);
        AppendInt32Le(index, 0);
        AppendInt32Le(index, extra);
    }
    PutInt32Le(index.data() + at, lookup);
    PutInt32Le(index.data() + at + 4, length);
    PutInt32Le(index.data() + at + 8, extra);
}

void AddArtTile(Bytes& index, Bytes& data, std::size_t entry, const Bytes& tile,
                std::int32_t extra) {
    // Taken before the insert, while the size is still the offset at which the tile will start.
    const auto lookup = static_cast<std::int32_t>(data.size());
    data.insert(data.end(), tile.begin(), tile.end());
    SetArtEntry(index, entry, lookup, static_cast<std::int32_t>(tile.size()), extra);
}

BuildingBuffer Building(const std::vector<MultiComponent>& components) {
    BuildingBuffer buffer;
    AppendInt32Le(buffer.BuildingIndex, 0);
    AppendUInt32Le(buffer.BuildingIndex,
                   static_cast<std::uint32_t>(components.size() * kMultiComponentSize));
    AppendInt32Le(buffer.BuildingIndex, -1);
    for (const MultiComponent& c : components) {
        // The fields take 2 + 2 + 2 + 2 + 4 = 12 bytes. A negative coordinate is stored in two's
        // complement, -1 as 0xFFFF.
        AppendUInt16Le(buffer.BuildingData, c.ItemId);
        AppendUInt16Le(buffer.BuildingData, static_cast<std::uint16_t>(c.X));
        AppendUInt16Le(buffer.BuildingData, static_cast<std::uint16_t>(c.Y));
        AppendUInt16Le(buffer.BuildingData, static_cast<std::uint16_t>(c.Z));
        AppendUInt32Le(buffer.BuildingData, c.Flags);
    }
    return buffer;
}

} // namespace bv::encode
