#pragma once

#include "building/func_multi.h"
#include "model/price_model.h"
#include "tools/log.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// What a building costs, as numbers: the one computation behind the report
// in the log and its machine-readable forms.
struct PriceReport {
    struct Material {
        std::string name;
        double amount = 0.0;
    };
    struct Item {
        std::int32_t id = 0;
        std::string name;
        std::uint32_t count = 0;         // the building's components of this id
        std::int32_t unitPrice = 0;      // silver for one tile
        std::int64_t subtotal = 0;       // count x unitPrice
        std::vector<Material> materials; // count x each amount, in table order
    };
    struct Missing {
        std::int32_t id = 0;
        std::uint32_t count = 0;
    };
    // One floor of the building (building/floors.h) that holds components.
    struct Floor {
        std::int32_t number = 0; // 1 for the lowest
        std::int32_t lowZ = 0;   // the band of Z it holds,
        std::int32_t highZ = 0;  // lowZ .. highZ, both included
        std::uint32_t components = 0;
        std::int64_t subtotal = 0;         // the priced components' unit prices
        std::vector<std::int32_t> missing; // ids the price list lacks, ascending
    };

    std::vector<Item> items;      // ascending id
    std::vector<Missing> missing; // ascending id
    std::vector<Material> totals; // sorted by name, letter case ignored
    std::size_t distinctIds = 0;  // ids of the building, priced or not
    std::int64_t total = 0;       // silver
    std::vector<Floor> floors;    // ascending; their subtotals add up to total
};

// The guard message of the report when there is nothing to price ("Nepodařilo
// se získat údaje o cenách !!!" without a loaded, non-empty price list,
// "Nejdříve musíte naimportovat nějakou stavbu !!!" without an imported
// building), or null.
const char* PriceReportGuard(const PriceTable& prices, const MaterialTable& materials,
                             const BuildingBuffer& building, bool pricesLoaded,
                             bool buildingLoaded);

// Counts the building's components by item id and prices them, and splits
// the same prices by floor: each floor that holds components with its count,
// its subtotal and the ids the list lacks. The material
// totals are sorted by name, letter case ignored, in the collation of
// collationLocale. Subtotals and the total are 64-bit, so no sum wraps.
PriceReport ComputePriceReport(const PriceTable& prices, const MaterialTable& materials,
                               const BuildingBuffer& building, const std::string& collationLocale);

// The report of what the building costs: clears the log and writes, for every
// item id of the building in ascending order, its count, name and price and
// the materials its tiles take; then the ids the price list does not know,
// the total of every material and the total price in silver. Amounts are
// written in the general form with decimalSeparator; every name is written as
// one line (OneLineText), so that no name can break a line of the log or
// forge one. Returns the numbers it wrote, with the names as read.
//
// When PriceReportGuard gives a message, only adds that message (the log is
// not cleared) and returns nothing.
std::optional<PriceReport> CalculatePrice(const PriceTable& prices, const MaterialTable& materials,
                                          const BuildingBuffer& building, bool pricesLoaded,
                                          bool buildingLoaded, Log& log,
                                          std::string_view decimalSeparator,
                                          const std::string& collationLocale);

} // namespace bv
