#pragma once

#include "building/func_multi.h"

#include <cstdint>
#include <span>

namespace bv {

// The height of one floor of a design, in Z units.
inline constexpr std::int32_t kFloorHeight = 20;

// The floors of a design are bands of kFloorHeight height units counted from
// its lowest component: floor 1 holds Z from the lowest Z up to 19 above it,
// floor 2 the next 20, and so on. Z is read as the signed 16-bit value the
// buffer stores, as the drawing reads it. After an import the lowest
// component stands at Z 0, so floor 1 is Z 0-19 and floor 2 Z 20-39; only a
// design whose heights all exceed 10000, or one so tall that its heights wrap
// round 16 bits, starts elsewhere, and its floors are counted from its own
// lowest component all the same, so every component has a floor from 1 to
// 3277.
//
// The lowest Z of the components, 0 when there are none.
std::int32_t LowestZ(std::span<const MultiComponent> components);

// The floor of a component at height z, in a design whose lowest Z is lowestZ
// (z is not below lowestZ).
constexpr std::int32_t FloorOf(std::int16_t z, std::int32_t lowestZ) {
    return (std::int32_t{z} - lowestZ) / kFloorHeight + 1;
}

// The lowest Z of floor `floor`; floor k holds Z from FloorBottom(k) to
// FloorBottom(k + 1) - 1.
constexpr std::int32_t FloorBottom(std::int32_t floor, std::int32_t lowestZ) {
    return lowestZ + (floor - 1) * kFloorHeight;
}

} // namespace bv
