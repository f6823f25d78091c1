#pragma once

#include "building/func_multi.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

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
// building or on the AVX-512 way, else as many as there are processors to run
// on, at most four.
unsigned ListingThreads(std::size_t components);

// The ways the lines are made, each giving the same text: the plain one,
// on every processor, and one with the 512-bit registers of AVX-512, on
// processors that have its byte permutes and compresses (VBMI, VBMI2).
enum class ListingPath : std::uint8_t { Plain, Avx512 };

// The ways this build and this processor have, the plain one first; the
// widest is selected when the program starts.
std::vector<ListingPath> AvailableListingPaths();
ListingPath SelectedListingPath();
// Makes the listing use path; false, changing nothing, when it is not
// available.
bool SelectListingPath(ListingPath path);

} // namespace bv::cli
