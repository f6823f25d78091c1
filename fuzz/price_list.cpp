// LoadPriceList, whole and in blocks, and the check over arbitrary bytes,
// then the tree lines and a report of a small building in all its forms, as
// the program uses a list it has loaded.
#include "model/price_list.h"
#include "building/func_multi.h"
#include "model/calculate_price.h"
#include "model/price_check.h"
#include "model/price_tree.h"
#include "model/report_formats.h"
#include "support/file_encoders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bv::PriceTable prices;
    bv::MaterialTable materials;
    bv::MemoryLog log;
    bool failed = false;
    bv::LoadPriceListData(bytes, prices, materials, log, failed);

    // Read in blocks of any size, the list loads the same.
    {
        const std::size_t blockSize = size == 0 ? 1 : 1 + data[size - 1] % 97;
        std::size_t done = 0;
        bv::PriceTable blockPrices;
        bv::MaterialTable blockMaterials;
        bv::MemoryLog blockLog;
        bool blockFailed = false;
        bv::LoadPriceListBlocks(
            [&](char* into, std::size_t capacity) {
                const std::size_t n = std::min(capacity, size - done);
                std::copy_n(bytes.data() + done, n, into);
                done += n;
                return static_cast<std::ptrdiff_t>(n);
            },
            blockSize, blockPrices, blockMaterials, blockLog, blockFailed);
        if (blockFailed != failed || blockLog.lines != log.lines ||
            blockPrices.Count() != prices.Count() || blockMaterials.Count() != materials.Count()) {
            std::abort();
        }
    }

    // The check reads by the same rules: a list that fails to load has a
    // problem, one that loads gives the same counts; every problem is one
    // line with a place.
    const bv::PriceListCheckSummary summary =
        bv::CheckPriceListData(bytes, [](const bv::PriceListProblem& problem) {
            if (problem.line == 0 || problem.column == 0 || problem.text.empty() ||
                problem.text.find_first_of("\r\n") != std::string::npos) {
                std::abort();
            }
        });
    if (failed && summary.problems == 0) {
        std::abort();
    }
    if (!failed && (summary.ids != prices.Count() || summary.materials != materials.Count())) {
        std::abort();
    }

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
    std::vector<bv::MultiComponent> components;
    for (const std::int32_t itemId : ids) {
        if (components.size() == 16) {
            break;
        }
        components.push_back({static_cast<std::uint16_t>(itemId), 0, 0, 0, 0});
    }
    const bv::BuildingBuffer building = bv::encode::Building(components);
    const auto report =
        bv::CalculatePrice(prices, materials, building, true, true, log, ",", "cs_CZ");
    if (!report) {
        if (!components.empty()) {
            std::abort(); // a list with entries and a building: there is a report
        }
        return 0;
    }
    // The JSON form is always JSON.
    if (nlohmann::json::parse(bv::PriceReportJson(*report, "d", "p"), nullptr, false)
            .is_discarded()) {
        std::abort();
    }
    bv::PriceReportCsv(*report);
    return 0;
}
