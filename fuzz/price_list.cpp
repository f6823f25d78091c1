// LoadPriceList over arbitrary bytes, then the tree lines and a report of a
// small building, as the program uses a list it has loaded.
#include "model/price_list.h"
#include "building/func_multi.h"
#include "model/calculate_price.h"
#include "model/price_tree.h"
#include "support/file_encoders.h"

#include <cstddef>
#include <cstdint>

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
        for (const auto& line : bv::BuildPriceTreeLines(prices, materials, ",", "cs_CZ")) {
            ids.push_back(line.itemId);
        }
    } else {
        prices.ForEachId(0, 65535, [&](std::int32_t id, const bv::TPrice&) {
            if (ids.size() < 16) {
                ids.push_back(id);
            }
        });
    }
    // a building of one component of each of the first few ids
    std::vector<bv::MultiComponent> components;
    for (const std::int32_t itemId : ids) {
        if (components.size() == 16) {
            break;
        }
        components.push_back({static_cast<std::uint16_t>(itemId), 0, 0, 0, 0});
    }
    const bv::BuildingBuffer building = bv::encode::Building(components);
    bv::CalculatePrice(prices, materials, building, true, true, log, ",", "cs_CZ");
    return 0;
}
