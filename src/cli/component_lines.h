#pragma once

#include "building/func_multi.h"

#include <ostream>

namespace bv::cli {

// Writes one line "ItemId X Y Z Flags" per component of the building, in
// buffer order: ItemId and Flags unsigned, X, Y and Z signed, in decimal.
// Once the stream has failed nothing more is written.
void WriteComponentLines(std::ostream& out, const BuildingBuffer& building);

} // namespace bv::cli
