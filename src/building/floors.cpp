/*
 * Finds in one pass the height that floors are counted from.
 */
#include "building/floors.h"

#include <algorithm>

namespace bv {

std::int32_t LowestZ(std::span<const MultiComponent> components) {
    if (components.empty()) {
        return 0;
    }
    // Starting at 0 instead would give 0 for heights 5 and 9.
    std::int32_t lowest = components.front().Z;
    for (const MultiComponent& c : components) {
        lowest = std::min<std::int32_t>(lowest, c.Z);
    }
    return lowest;
}

} // namespace bv
