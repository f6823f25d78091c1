#pragma once

#include "tools/log.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// One entry of the building index: where the building's run of component
// records lies in the data stream.
struct MultiIndexEntry {
    std::int32_t Start = 0;
    std::int32_t Length = 0;
    std::int32_t Extra = -1;
};

// One 12-byte component record of the data stream.
struct MultiComponent {
    std::uint16_t ItemId = 0;
    std::int16_t X = 0;
    std::int16_t Y = 0;
    std::int16_t Z = 0;
    std::uint32_t Flags = 0;
};

inline constexpr std::size_t kMultiIndexEntrySize = 12;
inline constexpr std::size_t kMultiComponentSize = 12;

// The imported building in the layout of an Ultima Online multi: an index
// stream of 12-byte entries and a data stream of 12-byte component records,
// all numbers little-endian.
struct BuildingBuffer {
    std::vector<std::uint8_t> BuildingIndex;
    std::vector<std::uint8_t> BuildingData;

    void Clear() {
        BuildingIndex.clear();
        BuildingData.clear();
    }
    bool Empty() const { return BuildingIndex.empty() && BuildingData.empty(); }
};

// The entry at the given index of BuildingIndex; nothing when the index
// stream does not hold the whole entry.
std::optional<MultiIndexEntry> ReadIndexEntry(const BuildingBuffer& buffer, std::int32_t index);

// The bytes of the component records of index entry `index`: Length div 12
// records from Start, as many of them as lie inside BuildingData (none when
// there is no such entry or it is negative). A whole number of records.
std::span<const std::uint8_t> ComponentRecords(const BuildingBuffer& buffer, std::int32_t index);

// The components of the building of index entry `index`, in buffer order:
// Length div 12 records from Start. Records that would lie outside
// BuildingData are not read, so a damaged entry never reads past the stream.
std::vector<MultiComponent> ReadComponents(const BuildingBuffer& buffer, std::int32_t index);

// Up to out.size() of those components, from the one at place `from` on,
// into out; returns how many were read (0 past the last).
std::size_t ReadComponents(const BuildingBuffer& buffer, std::int32_t index, std::size_t from,
                           std::span<MultiComponent> out);

// The number of component records the entry names (Length div 12, 0 when
// negative or when there is no entry), without reading them.
std::int64_t ComponentCount(const BuildingBuffer& buffer, std::int32_t index);

// What an import found besides the components it wrote: the texts that a
// UOA file gives (its name, category and subsection, each only when given
// and not empty, as read) and the number of components written. All empty
// after a failed import.
struct DesignInfo {
    std::optional<std::string> Name;
    std::optional<std::string> Category;
    std::optional<std::string> Subsection;
    std::int64_t Components = 0;
};

// Replaces the buffer with the building of a UO Architect text export. On a
// failure in the file's contents adds "Chyba při zpracování souboru !!!" to
// the log, sets loadFailed and leaves the buffer empty. A file that cannot
// be opened or read throws FileError (the buffer is already empty). Returns
// what it found.
DesignInfo ImportTxtBuilding(const std::string& fileName, BuildingBuffer& buffer, Log& log,
                             bool& loadFailed);

// The same for a UO Architect UOA file; also logs the design's name,
// category and subsection (on one line each) and returns them.
DesignInfo ImportUoaBuilding(const std::string& fileName, BuildingBuffer& buffer, Log& log,
                             bool& loadFailed);

// The two importers over a file's bytes already in memory.
DesignInfo ImportTxtBuildingBytes(std::string_view bytes, BuildingBuffer& buffer, Log& log,
                                  bool& loadFailed);
DesignInfo ImportUoaBuildingBytes(std::string_view bytes, BuildingBuffer& buffer, Log& log,
                                  bool& loadFailed);

} // namespace bv
