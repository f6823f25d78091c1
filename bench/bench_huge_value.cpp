// A list of one value of 100 MiB (an item's name, or a piece's material
// name), loaded from its file and checked, with the most resident memory that
// each adds over the file's size, beside what expat itself needs for the same
// file. A program of its own: its lists are far larger than the others'.
#include "model/price_check.h"
#include "model/price_list.h"
#include "tools/text_file.h"

#include "bench_file.h"
#include "peak_rss.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstddef>
#include <map>
#include <string>

namespace {

// The list of one item whose name is one attribute of 100 MiB (where 0), or
// whose piece's material name is (where 1).
const std::string& OneHugeValueList(std::int64_t where) {
    static std::map<std::int64_t, std::string> made;
    auto found = made.find(where);
    if (found == made.end()) {
        const std::string value(std::size_t{100} << 20, 'a');
        found = made.emplace(where, where == 0 ? "<prices><item id=\"1\" name=\"" + value +
                                                     "\" price=\"1\"><piece a=\"1\" "
                                                     "b=\"Prkna\"/></item></prices>"
                                               : "<prices><item id=\"1\" name=\"Okno\" "
                                                 "price=\"1\"><piece a=\"1\" b=\"" +
                                                     value + "\"/></item></prices>")
                    .first;
    }
    return found->second;
}

void XMLCALL NoElementStart(void*, const XML_Char*, const XML_Char**) {}

// The floor is expat reading the file in blocks into its buffer, with a start
// handler (so that it keeps the attribute's value once more).
void OneHugeValue(benchmark::State& state) {
    const std::string& bytes = OneHugeValueList(state.range(0));
    const BenchFile file(bytes, "huge.xml");
    for (auto _ : state) {
        bv::PriceTable prices;
        bv::MaterialTable materials;
        bv::MemoryLog log;
        bool failed = false;
        bv::LoadPriceList(file.Path(), prices, materials, log, failed);
        if (failed) {
            state.SkipWithError("the load failed");
        }
    }
    const double fileMegabytes = static_cast<double>(bytes.size()) / (1 << 20);
    const double expat = rss::PeakGrowthMegabytes([&] {
        bv::FileBlockReader reader(file.Path());
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetStartElementHandler(parser, NoElementStart);
        for (;;) {
            constexpr int kBlock = 256 << 10;
            void* buffer = XML_GetBuffer(parser, kBlock);
            const std::ptrdiff_t got =
                buffer == nullptr ? -1 : reader.Read(static_cast<char*>(buffer), kBlock);
            if (got < 0 ||
                XML_ParseBuffer(parser, static_cast<int>(got), got == 0 ? 1 : 0) != XML_STATUS_OK ||
                got == 0) {
                break;
            }
        }
        XML_ParserFree(parser);
    });
    const double load = rss::PeakGrowthMegabytes([&] {
        bv::PriceTable prices;
        bv::MaterialTable materials;
        bv::MemoryLog log;
        bool failed = false;
        bv::LoadPriceList(file.Path(), prices, materials, log, failed);
    });
    const double check = rss::PeakGrowthMegabytes([&] {
        bv::FileBlockReader reader(file.Path());
        bv::CheckPriceListBlocks(
            [&](char* into, std::size_t capacity) { return reader.Read(into, capacity); },
            256 << 10, [](const bv::PriceListProblem&) {});
    });
    state.counters["expat_rss_over_file"] = expat / fileMegabytes;
    state.counters["load_rss_over_file"] = load / fileMegabytes;
    state.counters["check_rss_over_file"] = check / fileMegabytes;
}
BENCHMARK(OneHugeValue)
    ->ArgName("in_piece")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace
