#pragma once

#include "building/func_multi.h"

#include <cstddef>
#include <ostream>

namespace bv::cli {

// Writes one line "ItemId X Y Z Flags" per component of the building, in
// buffer order: ItemId and Flags unsigned, X, Y and Z signed, in decimal.
// Large buildings are listed on ListingThreads threads.
void WriteComponentLines(std::ostream& out, const BuildingBuffer& building);

// The same on the given number of threads (0 and 1: on the calling one
// alone); the text is the same whatever the number.
void WriteComponentLines(std::ostream& out, const BuildingBuffer& building, unsigned threads);

// How many threads list a building of that many components: one for a small
// building, else as many as there are processors to run on, at most four.
unsigned ListingThreads(std::size_t components);

} // namespace bv::cli
