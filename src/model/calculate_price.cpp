#include "model/calculate_price.h"

#include "model/collation.h"
#include "tools/func_tools.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bv {

namespace {

const char* const kFrame = "---------------------------";

// How many components of each item id the building of the first index entry
// has. Records that would lie outside the data stream are not read.
std::vector<std::uint32_t> CountItems(const BuildingBuffer& building) {
    std::vector<std::uint32_t> counts(65536, 0);
    for (const MultiComponent& c : ReadComponents(building, 0)) {
        ++counts[c.ItemId];
    }
    return counts;
}

} // namespace

void CalculatePrice(const PriceTable& prices, const MaterialTable& materials,
                    const BuildingBuffer& building, bool pricesLoaded, bool buildingLoaded,
                    Log& log, std::string_view decimalSeparator,
                    const std::string& collationLocale) {
    if (!pricesLoaded || prices.Empty() || materials.Empty()) {
        log.Add("Nepodařilo se získat údaje o cenách !!!");
        return;
    }
    if (building.BuildingData.empty() || !buildingLoaded) {
        log.Add("Nejdříve musíte naimportovat nějakou stavbu !!!");
        return;
    }

    log.Clear();
    log.Add(kFrame);
    log.Add("- Počítání ceny za stavbu -");
    log.Add(kFrame);
    log.ProcessPendingMessages();
    log.Add("- Počet materiálů:        -");
    log.Add(kFrame);

    LogUpdateGuard update(log);
    const std::vector<std::uint32_t> counts = CountItems(building);

    std::int64_t total = 0;
    std::size_t distinct = 0;
    std::vector<std::pair<std::int32_t, std::uint32_t>> missing;
    std::unordered_map<std::string, double> materialTotals;
    std::vector<std::string> materialNames; // in the order they first came
    for (std::int32_t id = 0; id < 65536; ++id) {
        const std::uint32_t n = counts[static_cast<std::size_t>(id)];
        if (n == 0) {
            continue;
        }
        ++distinct;
        const TPrice* price = prices.Find(id);
        if (price == nullptr) {
            missing.emplace_back(id, n);
            continue;
        }
        const std::int64_t subtotal = static_cast<std::int64_t>(n) * price->Price;
        total += subtotal;
        log.Add(std::to_string(n) + "x " + price->Name + " (id " + std::to_string(id) +
                " | cena: " + std::to_string(subtotal) + " st)");
        for (const MaterialLine& material : materials.Materials(id)) {
            const double amount = static_cast<double>(n) * material.Amount;
            const auto [it, added] = materialTotals.try_emplace(material.Name, amount);
            if (added) {
                materialNames.push_back(material.Name);
            } else {
                it->second += amount;
            }
            log.Add("-- " + FormatGeneral(amount, decimalSeparator) + "x " + material.Name);
        }
    }

    log.Add(kFrame);
    log.Add("Chybějící ID: " + std::to_string(missing.size()) + " z " + std::to_string(distinct));
    if (missing.size() == 1) {
        log.Add(std::to_string(missing[0].first) + " (" + std::to_string(missing[0].second) + "x)");
    } else if (missing.size() > 1) {
        std::string line;
        for (const auto& [id, n] : missing) {
            line += std::to_string(id) + " (" + std::to_string(n) + "x), ";
        }
        log.Add(line);
    }
    log.Add(kFrame);
    log.Add("- Celkové součty:         -");
    log.Add(kFrame);
    for (const std::size_t i :
         CollatedOrder(materialNames, collationLocale, SortKeys::Strength::CaseInsensitive, true)) {
        const std::string& name = materialNames[i];
        log.Add(name + " (" + FormatGeneral(materialTotals[name], decimalSeparator) + "x)");
    }
    log.Add("+ " + FormatThousands(total) + " stříbrných");
    log.Add(kFrame);
}

} // namespace bv
