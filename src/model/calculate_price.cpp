/*
 * Prices a building and writes the result to the log. ComputePriceReport does the arithmetic
 * without touching a log: it counts components by item id, looks each id up once in the price and
 * material tables, and then splits the same prices by floor. CalculatePrice wraps it with the
 * guard check and the text lines. One array indexed by item id links the steps, first holding
 * counts and later the places of the priced items, so the floor split has to come last.
 */
#include "model/calculate_price.h"

#include "building/floors.h"

#include "model/collation.h"
#include "tools/code_page.h"
#include "tools/func_tools.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bv {

namespace {

const char* const kFrame = "---------------------------";

// How many components of each item id the components have.
std::vector<std::uint32_t> CountItems(const std::vector<MultiComponent>& components) {
    // One slot for each id from 0 to 65535, so an id is its own index.
    std::vector<std::uint32_t> counts(65536, 0);
    for (const MultiComponent& c : components) {
        ++counts[c.ItemId];
    }
    return counts;
}

// The floors of the components with their counts, subtotals and missing ids,
// from the priced items and, for each id, its item's place in them plus 1 (0:
// not in the list).
std::vector<PriceReport::Floor> SplitByFloor(const std::vector<MultiComponent>& components,
                                             const std::vector<PriceReport::Item>& items,
                                             const std::vector<std::uint32_t>& itemOfId) {
    const std::int32_t lowestZ = LowestZ(components);
    std::vector<PriceReport::Floor> byNumber;
    std::vector<std::pair<std::int32_t, std::int32_t>> missing; // floor, id
    // The floor each id was last listed as missing on: most components of
    // an id stand on one floor, or on a few one after the other.
    std::vector<std::uint16_t> listedOn(65536, 0); // floors go up to 3277
    for (const MultiComponent& c : components) {
        const std::int32_t number = FloorOf(c.Z, lowestZ);
        // Floors are numbered from 1 and kept at number - 1. If the first component stands on
        // floor 3, three slots are made, and the lower two stay at zero components until something
        // is found there.
        if (static_cast<std::size_t>(number) > byNumber.size()) {
            byNumber.resize(static_cast<std::size_t>(number));
        }
        PriceReport::Floor& floor = byNumber[static_cast<std::size_t>(number - 1)];
        ++floor.components;
        const std::uint32_t item = itemOfId[c.ItemId];
        if (item == 0) {
            // Zero never equals a floor number, so the first sighting of an id is listed. Only the
            // last floor is remembered: an id met on floors 1, 2, 1 is listed three times, and the
            // repeat is removed below.
            if (listedOn[c.ItemId] != number) {
                listedOn[c.ItemId] = static_cast<std::uint16_t>(number);
                missing.emplace_back(number, c.ItemId);
            }
        } else {
            // Each component adds one unit price, so n components of an id add the same amount as
            // its item's subtotal, and the floors together reach the report's total.
            floor.subtotal += items[item - 1].unitPrice;
        }
    }
    // Sorting by floor and then id puts repeats side by side, which std::unique needs, and leaves
    // each floor's ids ascending.
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    for (const auto& [number, id] : missing) {
        byNumber[static_cast<std::size_t>(number - 1)].missing.push_back(id);
    }
    std::vector<PriceReport::Floor> floors;
    for (std::size_t k = 0; k < byNumber.size(); ++k) {
        PriceReport::Floor& floor = byNumber[k];
        // Floors without components are dropped but numbering keeps the gap: components on floors
        // 1 and 3 give two entries, numbered 1 and 3.
        if (floor.components == 0) {
            continue;
        }
        floor.number = static_cast<std::int32_t>(k) + 1;
        floor.lowZ = FloorBottom(floor.number, lowestZ);
        // The band ends one below the bottom of the next floor, so neighbouring bands do not
        // overlap.
        floor.highZ = FloorBottom(floor.number + 1, lowestZ) - 1;
        floors.push_back(std::move(floor));
    }
    return floors;
}

} // namespace

const char* PriceReportGuard(const PriceTable& prices, const MaterialTable& materials,
                             const BuildingBuffer& building, bool pricesLoaded,
                             bool buildingLoaded) {
    if (!pricesLoaded || prices.Empty() || materials.Empty()) {
        return "Nepodařilo se získat údaje o cenách !!!";
    }
    // The flag is tested as well as the data, because a failed import may leave records in the
    // buffer.
    if (building.BuildingData.empty() || !buildingLoaded) {
        return "Nejdříve musíte naimportovat nějakou stavbu !!!";
    }
    return nullptr;
}

PriceReport ComputePriceReport(const PriceTable& prices, const MaterialTable& materials,
                               const BuildingBuffer& building, const std::string& collationLocale) {
    PriceReport report;
    // Records that would lie outside the data stream are not read.
    const std::vector<MultiComponent> components = ReadComponents(building, 0);
    // The count of each id, and once it is priced its item's place plus 1
    // (0: not in the list), for the floors.
    std::vector<std::uint32_t> counts = CountItems(components);
    std::unordered_map<std::string, double> materialTotals;
    std::vector<std::string> materialNames; // in the order they first came
    for (std::int32_t id = 0; id < 65536; ++id) {
        // Copied out because the slot is overwritten below once the id has been looked up.
        const std::uint32_t n = counts[static_cast<std::size_t>(id)];
        if (n == 0) {
            continue;
        }
        ++report.distinctIds;
        const TPrice* price = prices.Find(id);
        if (price == nullptr) {
            report.missing.push_back({id, n});
            // SplitByFloor reads 0 as "not in the list"; a count left here would be taken for an
            // item's place.
            counts[static_cast<std::size_t>(id)] = 0;
            continue;
        }
        PriceReport::Item& item = report.items.emplace_back();
        item.id = id;
        item.name = price->Name;
        item.count = n;
        item.unitPrice = price->Price;
        // The size after the insertion is the item's place plus 1: if an id with 5 components
        // becomes the second item, its slot changes from 5 to 2.
        counts[static_cast<std::size_t>(id)] = static_cast<std::uint32_t>(report.items.size());
        // Widened before multiplying, so that 50000 x 100000 gives 5000000000 instead of
        // overflowing 32 bits.
        item.subtotal = static_cast<std::int64_t>(n) * price->Price;
        report.total += item.subtotal;
        const std::span<const MaterialLine> lines = materials.Materials(id);
        item.materials.reserve(lines.size());
        for (const MaterialLine& material : lines) {
            const double amount = static_cast<double>(n) * material.Amount;
            // Totals are keyed by the exact name, so names differing only in letter case stay
            // separate. A first use stores the amount and records the name; a later one adds to
            // it, so 4 tiles at 2.5 after an earlier 3 make 13.
            const auto [it, added] = materialTotals.try_emplace(std::string(material.Name), amount);
            if (added) {
                materialNames.emplace_back(material.Name);
            } else {
                it->second += amount;
            }
            item.materials.push_back({std::string(material.Name), amount});
        }
    }
    report.totals.reserve(materialNames.size());
    // Names whose keys are equal, such as two spellings differing in letter case, are ordered by
    // their bytes, so the result does not depend on which id came first.
    for (const std::size_t i :
         CollatedOrder(materialNames, collationLocale, SortKeys::Strength::CaseInsensitive, true)) {
        std::string& name = materialNames[i];
        // Read before the name is moved into the report, since the name is the lookup key.
        const double amount = materialTotals[name];
        report.totals.push_back({std::move(name), amount});
    }
    // Must follow the loop above: only now does every slot of counts hold an item's place plus 1,
    // or 0.
    report.floors = SplitByFloor(components, report.items, counts);
    return report;
}

std::optional<PriceReport> CalculatePrice(const PriceTable& prices, const MaterialTable& materials,
                                          const BuildingBuffer& building, bool pricesLoaded,
                                          bool buildingLoaded, Log& log,
                                          std::string_view decimalSeparator,
                                          const std::string& collationLocale) {
    if (const char* guard =
            PriceReportGuard(prices, materials, building, pricesLoaded, buildingLoaded)) {
        log.Add(guard);
        return std::nullopt;
    }

    // Cleared only after the guard has passed, so a refused calculation leaves the earlier log in
    // place.
    log.Clear();
    log.Add(kFrame);
    log.Add("- Počítání ceny za stavbu -");
    log.Add(kFrame);
    log.ProcessPendingMessages();
    log.Add("- Počet materiálů:        -");
    log.Add(kFrame);

    // Stays in scope until the function returns, so it covers the calculation and all the lines
    // added after it.
    LogUpdateGuard update(log);
    PriceReport report = ComputePriceReport(prices, materials, building, collationLocale);

    for (const PriceReport::Item& item : report.items) {
        // Only the logged text goes through OneLineText; the returned report keeps the name as
        // read.
        log.Add(std::to_string(item.count) + "x " + OneLineText(item.name) + " (id " +
                std::to_string(item.id) + " | cena: " + std::to_string(item.subtotal) + " st)");
        for (const PriceReport::Material& material : item.materials) {
            log.Add("-- " + FormatGeneral(material.amount, decimalSeparator) + "x " +
                    OneLineText(material.name));
        }
    }

    log.Add(kFrame);
    // Both numbers count distinct ids, not components: ten ids with two unknown give "2 z 10",
    // however many tiles use them.
    log.Add("Chybějící ID: " + std::to_string(report.missing.size()) + " z " +
            std::to_string(report.distinctIds));
    if (report.missing.size() == 1) {
        log.Add(std::to_string(report.missing[0].id) + " (" +
                std::to_string(report.missing[0].count) + "x)");
    } else if (report.missing.size() > 1) {
        // Several missing ids share one line, each entry followed by a comma and a space, as in "7
        // (2x), 9 (1x), ". With none missing, no line is added.
        std::string line;
        for (const PriceReport::Missing& missing : report.missing) {
            line += std::to_string(missing.id) + " (" + std::to_string(missing.count) + "x), ";
        }
        log.Add(line);
    }
    log.Add(kFrame);
    log.Add("- Celkové součty:         -");
    log.Add(kFrame);
    for (const PriceReport::Material& material : report.totals) {
        log.Add(OneLineText(material.name) + " (" +
                FormatGeneral(material.amount, decimalSeparator) + "x)");
    }
    log.Add("+ " + FormatThousands(report.total) + " stříbrných");
    log.Add(kFrame);
    return report;
}

} // namespace bv
