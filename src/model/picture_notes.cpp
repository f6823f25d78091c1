/*
 * Builds the Czech notes that go with a picture of a building and steps the floor choice up and
 * down. The functions keep no state: the caller holds the chosen number, passes it to StepFloor
 * and can look the result up with FindFloor, whose floor FloorNote then describes.
 */
#include "model/picture_notes.h"

#include "tools/code_page.h"

#include <cstdio>

namespace bv {

std::string TileNote(std::int32_t id, const PriceTable& prices, bool pricesLoaded) {
    char number[32];
    // The longest text, "-2147483648 / 0x80000000: ", has 26 characters and fits the buffer with
    // its end mark. A negative id shows eight hex digits, so -1 gives 0xFFFFFFFF.
    std::snprintf(number, sizeof(number), "%d / 0x%04X: ", static_cast<int>(id),
                  static_cast<unsigned>(id));
    std::string note = number;
    const TPrice* price = pricesLoaded ? prices.Find(id) : nullptr;
    if (price == nullptr) {
        return note + "není v ceníku";
    }
    AppendOneLineText(note, price->Name);
    return note + ", " + std::to_string(price->Price) + " stříbrných";
}

std::string FloorNote(const PriceReport::Floor& floor, bool priced) {
    std::string note = "Patro " + std::to_string(floor.number) + " (Z " +
                       std::to_string(floor.lowZ) + "–" + std::to_string(floor.highZ) +
                       ") – itemů: " + std::to_string(floor.components);
    if (priced) {
        note += ", cena: " + std::to_string(floor.subtotal) + " stříbrných";
    }
    return note;
}

std::int32_t StepFloor(const std::vector<PriceReport::Floor>& floors, std::int32_t chosen,
                       bool up) {
    if (floors.empty()) {
        return 0;
    }
    if (chosen == 0) {
        return up ? 0 : floors.back().number;
    }
    if (up) {
        // The ascending order makes the first larger number the nearest one: with floors 1, 2 and
        // 4, up from 3 gives 4.
        for (const PriceReport::Floor& floor : floors) {
            if (floor.number > chosen) {
                return floor.number;
            }
        }
        return 0;
    }
    for (auto floor = floors.rbegin(); floor != floors.rend(); ++floor) {
        if (floor->number < chosen) {
            return floor->number;
        }
    }
    return floors.front().number;
}

const PriceReport::Floor* FindFloor(const std::vector<PriceReport::Floor>& floors,
                                    std::int32_t number) {
    for (const PriceReport::Floor& floor : floors) {
        if (floor.number == number) {
            return &floor;
        }
    }
    return nullptr;
}

} // namespace bv
