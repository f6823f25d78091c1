#pragma once

#include "model/price_model.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// One top-level line of the price-list tree with its child lines.
struct PriceTreeLine {
    std::string text;                  // "Okno (id 1201)"
    std::int32_t itemId = 0;           // the id the line stands for
    std::vector<std::string> children; // "50 stříbrných", then "Prkna (2,5x)" ...
};

// The lines of the price-list tree for the loaded list: one top-level line
// for every id from 0 to 65535 that the price table holds, its first child
// the price, then one child for each material line of the id in table order.
// Amounts are written in the general form with decimalSeparator. The
// top-level lines are sorted by their whole text in the case-sensitive
// collation of collationLocale (an ICU locale name, "" for the root
// collation); lines of equal text keep ascending id order.
std::vector<PriceTreeLine> BuildPriceTreeLines(const PriceTable& prices,
                                               const MaterialTable& materials,
                                               std::string_view decimalSeparator,
                                               const std::string& collationLocale);

} // namespace bv
