// ImportUoaBuilding over arbitrary bytes.
#include "building_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The shared check also traps when a failed import leaves the buffer non-empty.
    return FuzzBuildingImport(bv::ImportUoaBuildingBytes, data, size);
}
