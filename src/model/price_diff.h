#pragma once

#include "model/price_model.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// One change between two price lists, for a run of consecutive ids that all
// changed alike (a single id is a run of one).
struct PriceChange {
    enum class Kind {
        Added,           // ids only the new list has: name, price
        Removed,         // ids only the old list has: oldName, oldPrice
        Renamed,         // oldName -> name
        Repriced,        // name, oldPrice -> price
        MaterialAdded,   // name, material, amount
        MaterialRemoved, // name, material, oldAmount
        MaterialChanged, // name, material, oldAmount -> amount
    };
    Kind kind = Kind::Added;
    IdRun ids;
    std::string name; // the new list's name of the item (the old one for Removed)
    std::string oldName;
    std::int32_t price = 0;
    std::int32_t oldPrice = 0;
    std::string material;
    double amount = 0.0;
    double oldAmount = 0.0;

    friend bool operator==(const PriceChange&, const PriceChange&) = default;
};

// How many ids each kind of change touched; an id whose materials changed
// in several lines counts once in materialsChanged.
struct PriceDiffSummary {
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    std::uint64_t renamed = 0;
    std::uint64_t repriced = 0;
    std::uint64_t materialsChanged = 0;

    bool Empty() const {
        return added == 0 && removed == 0 && renamed == 0 && repriced == 0 && materialsChanged == 0;
    }
    friend bool operator==(const PriceDiffSummary&, const PriceDiffSummary&) = default;
};

struct PriceDiff {
    std::vector<PriceChange> changes; // by id; for one run: rename, price, then materials
    PriceDiffSummary summary;
};

// What changed from the old price list to the new one, id by id, worked out
// run by run, so that lists naming wide ranges of ids cost no more than their
// runs. Consecutive ids whose change reads the same form one run. An id in
// both lists changes in its name, its price, and its material lines, which
// are matched by name (the amounts of lines of one name added up): a line
// only in the old list is removed, one only in the new list added, one whose
// amount differs changed. Removed lines come in the old list's order, then
// changed and added ones in the new list's.
PriceDiff DiffPriceLists(const PriceTable& oldPrices, const MaterialTable& oldMaterials,
                         const PriceTable& newPrices, const MaterialTable& newMaterials);

// The change as one Czech line: the ids ("150", or "100–199" for a run),
// names through OneLineText, amounts in the general form with
// decimalSeparator:
//   Přidáno: 150 Kamenná zeď (12)
//   Odebráno: 150 Kamenná zeď (12)
//   Přejmenováno: 150 „Zeď“ → „Kamenná zeď“
//   Cena: 150 Kamenná zeď 12 → 15
//   Materiál přidán: 150 Kamenná zeď: Kámen 2
//   Materiál odebrán: 150 Kamenná zeď: Kámen 2
//   Materiál: 150 Kamenná zeď: Kámen 2 → 3
std::string PriceChangeLine(const PriceChange& change, std::string_view decimalSeparator);

// The diff as one JSON object (format 1, UTF-8, numbers independent of the
// locale):
//   {"format": 1, "old": ..., "new": ...,
//    "changes": [{"kind", "first", "last", ...}],
//    "summary": {"added", "removed", "renamed", "repriced", "materials_changed"}}
// A change carries, by kind: "added" name, price; "removed" name, price;
// "renamed" old_name, name; "price" name, old_price, price; "material_added"
// name, material, amount; "material_removed" name, material, old_amount;
// "material_changed" name, material, old_amount, amount.
std::string PriceDiffJson(const PriceDiff& diff, const std::string& oldFile,
                          const std::string& newFile);

} // namespace bv
