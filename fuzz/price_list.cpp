// LoadPriceList over arbitrary bytes, then the tree lines and a report of a
// small building, as the program uses a list it has loaded.
#include "model/price_list.h"
#include "building/func_multi.h"
#include "model/calculate_price.h"
#include "model/price_tree.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bv::PriceTable prices;
    bv::MaterialTable materials;
    bv::MemoryLog log;
    bool failed = false;
    bv::LoadPriceListData(std::string_view(reinterpret_cast<const char*>(data), size), prices,
                          materials, log, failed);
    if (failed || prices.Empty() || materials.Empty()) {
        return 0;
    }
    // The tree of a list of a few thousand ids; a wider list would spend the
    // run sorting tens of thousands of lines, which the benchmarks measure.
    std::vector<std::int32_t> ids;
    if (prices.Count() <= 4096) {
        const bv::PriceTree tree = bv::PriceTree::Build(prices, materials, ",", "cs_CZ");
        std::string text;
        for (std::size_t row = 0; row < tree.Size(); ++row) {
            ids.push_back(tree.ItemId(row));
            tree.AppendListing(row, text);
            text.clear();
        }
    } else {
        prices.ForEachId(0, 65535, [&](std::int32_t id, const bv::TPrice&) {
            if (ids.size() < 16) {
                ids.push_back(id);
            }
        });
    }
    // a building of one component of each of the first few ids
    bv::BuildingBuffer building;
    std::size_t n = 0;
    for (const std::int32_t itemId : ids) {
        if (n == 16) {
            break;
        }
        const auto id = static_cast<std::uint16_t>(itemId);
        const std::uint8_t record[12] = {static_cast<std::uint8_t>(id & 0xFF),
                                         static_cast<std::uint8_t>(id >> 8)};
        building.BuildingData.insert(building.BuildingData.end(), record, record + 12);
        ++n;
    }
    const auto length = static_cast<std::uint8_t>(n * 12);
    building.BuildingIndex = {0, 0, 0, 0, length, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    bv::CalculatePrice(prices, materials, building, true, true, log, ",", "cs_CZ");
    return 0;
}
