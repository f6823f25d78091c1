#pragma once

#include "model/calculate_price.h"
#include "model/price_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bv {

// What the faces say about the picture of a building: the tile under the
// pointer and the floor chosen.

// The tile of an item id as a pointer names it: the id in decimal and as four
// hex digits, then the name and the unit price the list gives it ("1201 /
// 0x04B1: Okno, 50 stříbrných"), or "není v ceníku" when the list lacks the
// id or no list is loaded ("999 / 0x03E7: není v ceníku"). The name is
// written as one line (OneLineText).
std::string TileNote(std::int32_t id, const PriceTable& prices, bool pricesLoaded);

// A floor of the report as the picture's corner shows it: its number, its
// band of Z, its components and, when priced (a list is loaded), its
// subtotal ("Patro 2 (Z 20–39) – itemů: 14, cena: 300 stříbrných"; without a
// list the part from ", cena" is left out).
std::string FloorNote(const PriceReport::Floor& floor, bool priced);

// The floor of floors (ascending, as the report has them) one step up or
// down from the chosen one, 0 standing for the whole house, which lies above
// the top floor: up from the top floor is 0, down from 0 the top floor; up
// from 0 and down from the lowest floor stay. A chosen number that is no
// floor steps to the nearest floor above or below it (down from below the
// lowest floor: the lowest floor); without floors it is 0.
std::int32_t StepFloor(const std::vector<PriceReport::Floor>& floors, std::int32_t chosen, bool up);

// The floor of the given number; null when floors has none.
const PriceReport::Floor* FindFloor(const std::vector<PriceReport::Floor>& floors,
                                    std::int32_t number);

} // namespace bv
