#pragma once

#include "building/func_multi.h"

#include <cstddef>
#include <ostream>

namespace bv::cli {

// Writes one line "ItemId X Y Z Flags" per component of the building, in
// buffer order: ItemId and Flags unsigned, X, Y and Z signed, in decimal.
// Large buildings are listed on ListingThreads threads.
void WriteComponentLines(std::ostream& out, const BuildingBuffer& building);

// The same with the lines made by the given number of helper threads, no
// more than there are pieces of 8192 components, while the calling thread
// writes them (0 and 1: all on the calling thread); the text is the same
// whatever the number, and the helpers are joined before it returns.
void WriteComponentLines(std::ostream& out, const BuildingBuffer& building, unsigned threads);

// How many threads list a building of that many components: one for a small
// building, else as many as there are processors to run on, at most four.
unsigned ListingThreads(std::size_t components);

} // namespace bv::cli
