#pragma once

#include "model/price_model.h"
#include "tools/log.h"

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Reads the price list prices.xml at path into the two tables, which it
// clears first. On success adds the two summary lines ("Načteno itemů: ",
// "Načteno materiálů: ") to the log. On failure adds its message, sets
// loadFailed and stops: the tables keep what had entered them before the
// failure. Never sets loadFailed to false and throws nothing.
void LoadPriceList(const std::string& path, PriceTable& prices, MaterialTable& materials, Log& log,
                   bool& loadFailed);

// The same for a price list held in memory.
void LoadPriceListData(std::string_view bytes, PriceTable& prices, MaterialTable& materials,
                       Log& log, bool& loadFailed);

// Cuts the text of an id list at every delimiter into pieces. An empty text
// gives no pieces; a delimiter at the very end gives an empty last piece. A
// piece that begins with a double quote runs to the next double quote that
// is not doubled (a doubled one stands for one; without a closing quote it
// runs to the end), and what follows the closing quote up to the next
// delimiter is a piece of its own.
std::vector<std::string> SplitQuoted(std::string_view text, char delimiter);

} // namespace bv
