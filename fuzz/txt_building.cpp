// ImportTxtBuilding over arbitrary bytes.
#include "building/func_multi.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bv::BuildingBuffer buffer;
    bv::MemoryLog log;
    bool failed = false;
    bv::ImportTxtBuildingBytes(std::string_view(reinterpret_cast<const char*>(data), size), buffer,
                               log, failed);
    // A loaded buffer holds exactly one entry and its records.
    if (!failed && (buffer.BuildingIndex.size() != 12 ||
                    bv::ComponentCount(buffer, 0) * 12 !=
                        static_cast<std::int64_t>(buffer.BuildingData.size()))) {
        __builtin_trap();
    }
    return 0;
}
