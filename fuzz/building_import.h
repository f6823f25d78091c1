#pragma once

// One run of a building importer over arbitrary bytes: whatever the bytes,
// the import ends, and a loaded buffer holds exactly one entry and its
// records.
#include "building/func_multi.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

template <typename Importer>
int FuzzBuildingImport(Importer importer, const std::uint8_t* data, std::size_t size) {
    bv::BuildingBuffer buffer;
    bv::MemoryLog log;
    bool failed = false;
    importer(std::string_view(reinterpret_cast<const char*>(data), size), buffer, log, failed);
    if (!failed && (buffer.BuildingIndex.size() != 12 ||
                    bv::ComponentCount(buffer, 0) * 12 !=
                        static_cast<std::int64_t>(buffer.BuildingData.size()))) {
        __builtin_trap();
    }
    if (failed && !buffer.Empty()) {
        __builtin_trap(); // a failed import leaves the buffer empty
    }
    return 0;
}
