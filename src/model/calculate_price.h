#pragma once

#include "building/func_multi.h"
#include "model/price_model.h"
#include "tools/log.h"

#include <string>
#include <string_view>

namespace bv {

// The report of what the building costs: clears the log and writes, for every
// item id of the building in ascending order, its count, name and price and
// the materials its tiles take; then the ids the price list does not know,
// the total of every material (sorted by name, letter case ignored, in the
// collation of collationLocale) and the total price in silver. Amounts are
// written in the general form with decimalSeparator. Subtotals and the total
// are 64-bit, so no sum wraps.
//
// Without a loaded, non-empty price list it only adds "Nepodařilo se získat
// údaje o cenách !!!"; without an imported building only "Nejdříve musíte
// naimportovat nějakou stavbu !!!".
void CalculatePrice(const PriceTable& prices, const MaterialTable& materials,
                    const BuildingBuffer& building, bool pricesLoaded, bool buildingLoaded,
                    Log& log, std::string_view decimalSeparator,
                    const std::string& collationLocale);

} // namespace bv
