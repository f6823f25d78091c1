// Loading price lists of about 1, 10 and 100 MB (the argument), beside a
// bare parse of the same bytes by expat, and from a file beside reading the
// file and the bare parse, with the load's peak heap and resident memory;
// the check of a list of 10 and 100 MB beside the load of the same list; the
// load of a list of 10 MB with its items in descending and interleaved order
// beside the ascending one, and single ids entered into the tables straight
// in those orders; the tree lines of 65 536 ids; and the tree of a 10 KB list
// that gives every id one long name, written out as bvprice prints it, beside
// writing the same bytes; and the diff of two lists of 65 536 ids, one item
// each, beside loading both.
#include "model/price_check.h"
#include "model/price_diff.h"
#include "model/price_list.h"
#include "model/price_tree.h"
#include "model/xml_nodes.h"
#include "tools/text_file.h"

#include "bench_file.h"
#include "heap_counter.h"
#include "peak_rss.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// A price list of the usual shape: items in ascending id order, a few
// ranges, attributes and child elements, two or three pieces each.
std::string MakePriceList(std::size_t size) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ceník verze=\"1\">\n";
    int id = 1;
    for (int i = 0; xml.size() < size; ++i) {
        const std::string name = "Položka číslo " + std::to_string(i);
        if (i % 10 == 0) {
            xml += "  <item>\n    <id>" + std::to_string(id) + "-" + std::to_string(id + 9) +
                   "</id>\n    <name>" + name + "</name>\n    <price>" + std::to_string(i % 997) +
                   "</price>\n";
            id += 10;
        } else {
            xml += "  <item id=\"" + std::to_string(id) + "\" name=\"" + name + "\" price=\"" +
                   std::to_string(i % 997) + "\">\n";
            id += 1;
        }
        xml += "    <piece a=\"2,5\" b=\"Prkna\"/>\n";
        xml += "    <piece a=\"" + std::to_string(i % 13) + "\">Hřebíky</piece>\n";
        if (i % 3 == 0) {
            xml += "    <piece a=\"0,125\" b=\"Železná ruda\"/>\n";
        }
        xml += "  </item>\n";
    }
    xml += "</ceník>\n";
    return xml;
}

// The list of about megabytes MB, made once.
const std::string& PriceListBytes(std::int64_t megabytes) {
    static std::map<std::int64_t, std::string> made;
    auto found = made.find(megabytes);
    if (found == made.end()) {
        found =
            made.emplace(megabytes, MakePriceList(static_cast<std::size_t>(megabytes) << 20)).first;
    }
    return found->second;
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (const int megabytes : {1, 10, 100}) {
        b->Arg(megabytes);
    }
    b->Unit(benchmark::kMillisecond);
}

bool BareParse(std::string_view bytes) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    const XML_Status status = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1);
    XML_ParserFree(parser);
    return status == XML_STATUS_OK;
}

void BareExpatParse(benchmark::State& state) {
    const std::string& bytes = PriceListBytes(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(BareParse(bytes));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BareExpatParse)->Apply(Sizes);

// The yardstick of a load from a file: the file read whole, then the bare
// parse; with the most resident memory that adds.
void ReadAndBareExpatParse(benchmark::State& state) {
    const BenchFile file(PriceListBytes(state.range(0)), std::to_string(state.range(0)) + "MB.xml");
    for (auto _ : state) {
        const std::string bytes = bv::ReadFileBytes(file.Path());
        benchmark::DoNotOptimize(BareParse(bytes));
    }
    state.counters["rss_peak_MB"] = rss::PeakGrowthMegabytes([&] {
        const std::string bytes = bv::ReadFileBytes(file.Path());
        benchmark::DoNotOptimize(BareParse(bytes));
    });
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(PriceListBytes(state.range(0)).size()));
}
BENCHMARK(ReadAndBareExpatParse)->Apply(Sizes);

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoCharacters(void*, const XML_Char*, int) {}

void ExpatParseWithEmptyHandlers(benchmark::State& state) {
    const std::string& bytes = PriceListBytes(10);
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, NoStart, NoEnd);
        XML_SetCharacterDataHandler(parser, NoCharacters);
        const XML_Status status =
            XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1);
        benchmark::DoNotOptimize(status);
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(ExpatParseWithEmptyHandlers)->Unit(benchmark::kMillisecond);

void XmlDocumentParse(benchmark::State& state) {
    const std::string& bytes = PriceListBytes(10);
    for (auto _ : state) {
        bv::XmlDocument doc;
        const bool ok = doc.Parse(bytes);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(XmlDocumentParse)->Unit(benchmark::kMillisecond);

void LoadPriceListFromMemory(benchmark::State& state) {
    const std::string& bytes = PriceListBytes(state.range(0));
    bv::PriceTable prices;
    bv::MaterialTable materials;
    for (auto _ : state) {
        bv::MemoryLog log;
        bool failed = false;
        bv::LoadPriceListData(bytes, prices, materials, log, failed);
        if (failed) {
            state.SkipWithError("the load failed");
        }
    }
    state.counters["ids"] = static_cast<double>(prices.Count());
    state.counters["materials"] = static_cast<double>(materials.Count());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(LoadPriceListFromMemory)->Apply(Sizes);

// The tables of the round before are let go outside the time.
void LetGoUntimed(benchmark::State& state, bv::PriceTable& prices, bv::MaterialTable& materials) {
    state.PauseTiming();
    prices = bv::PriceTable();
    materials = bv::MaterialTable();
    state.ResumeTiming();
}

void LoadPriceListFromFile(benchmark::State& state) {
    const std::string& bytes = PriceListBytes(state.range(0));
    const BenchFile file(bytes, std::to_string(state.range(0)) + "MB.xml");
    std::size_t peak = 0;
    std::size_t tables = 0;
    bv::PriceTable prices;
    bv::MaterialTable materials;
    for (auto _ : state) {
        LetGoUntimed(state, prices, materials);
        bv::MemoryLog log;
        bool failed = false;
        const std::size_t before = heap::held.load();
        heap::ResetPeak();
        bv::LoadPriceList(file.Path(), prices, materials, log, failed);
        peak = heap::Peak() - before;
        tables = heap::held.load() - before;
        if (failed) {
            state.SkipWithError("the load failed");
        }
    }
    // The most heap memory the load held, and what the two tables keep
    // afterwards, both in megabytes and over the file's size; the most
    // resident memory the load adds, which sees the parser's own memory too.
    const double megabyte = 1 << 20;
    state.counters["rss_peak_MB"] = rss::PeakGrowthMegabytes([&] {
        bv::PriceTable loadedPrices;
        bv::MaterialTable loadedMaterials;
        bv::MemoryLog log;
        bool failed = false;
        bv::LoadPriceList(file.Path(), loadedPrices, loadedMaterials, log, failed);
    });
    state.counters["peak_MB"] = static_cast<double>(peak) / megabyte;
    state.counters["tables_MB"] = static_cast<double>(tables) / megabyte;
    state.counters["peak_over_file"] =
        static_cast<double>(peak) / static_cast<double>(bytes.size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(LoadPriceListFromFile)->Apply(Sizes);

// The floor of the check: the load of the same list.
void LoadBeforeCheck(benchmark::State& state) {
    const std::string& bytes = PriceListBytes(state.range(0));
    for (auto _ : state) {
        bv::PriceTable prices;
        bv::MaterialTable materials;
        bv::MemoryLog log;
        bool failed = false;
        bv::LoadPriceListData(bytes, prices, materials, log, failed);
        if (failed) {
            state.SkipWithError("the load failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(LoadBeforeCheck)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void CheckPriceList(benchmark::State& state) {
    const std::string& bytes = PriceListBytes(state.range(0));
    std::uint64_t problems = 0;
    for (auto _ : state) {
        const bv::PriceListCheckSummary summary =
            bv::CheckPriceListData(bytes, [](const bv::PriceListProblem&) {});
        problems = summary.problems;
    }
    // the pieces of amount 0 of the list
    state.counters["problems"] = static_cast<double>(problems);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(CheckPriceList)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

enum Order { kAscending, kDescending, kInterleaved, kRandom };

// The positions 0 to n - 1 in the order: as they are, reversed, the two
// halves in turn (0, n/2, 1, n/2 + 1 ...), or shuffled.
std::vector<std::size_t> Positions(std::size_t n, std::int64_t order) {
    std::vector<std::size_t> at(n);
    for (std::size_t k = 0; k < n; ++k) {
        at[k] = k;
    }
    if (order == kDescending) {
        std::reverse(at.begin(), at.end());
    } else if (order == kInterleaved) {
        for (std::size_t k = 0; k < n; ++k) {
            at[k] = k % 2 == 0 ? k / 2 : (n + 1) / 2 + k / 2;
        }
    } else if (order == kRandom) {
        std::uint64_t seed = 12345;
        for (std::size_t k = n; k > 1; --k) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            std::swap(at[k - 1], at[(seed >> 33) % k]);
        }
    }
    return at;
}

// The list of about 10 MB with its items in the order.
const std::string& OrderedPriceList(std::int64_t order) {
    static std::map<std::int64_t, std::string> made;
    auto found = made.find(order);
    if (found == made.end()) {
        const std::string& ascending = PriceListBytes(10);
        const std::size_t head = ascending.find("  <item");
        const std::size_t tail = ascending.rfind("</");
        std::vector<std::string_view> items;
        for (std::size_t at = head; at < tail;) {
            const std::size_t end = ascending.find("  </item>\n", at) + 10;
            items.push_back(std::string_view(ascending).substr(at, end - at));
            at = end;
        }
        std::string xml = ascending.substr(0, head);
        for (const std::size_t k : Positions(items.size(), order)) {
            xml += items[k];
        }
        xml += ascending.substr(tail);
        found = made.emplace(order, std::move(xml)).first;
    }
    return found->second;
}

void Orders(benchmark::internal::Benchmark* b) {
    b->ArgNames({"order"});
    for (const int order : {kAscending, kDescending, kInterleaved, kRandom}) {
        b->Arg(order);
    }
    b->Unit(benchmark::kMillisecond);
}

// The floor is the ascending order; tables_MB is what the two tables keep.
void LoadPriceListInOrder(benchmark::State& state) {
    const std::string& bytes = OrderedPriceList(state.range(0));
    std::uint64_t ids = 0;
    std::size_t tables = 0;
    for (auto _ : state) {
        bv::PriceTable prices;
        bv::MaterialTable materials;
        bv::MemoryLog log;
        bool failed = false;
        const std::size_t before = heap::held.load();
        bv::LoadPriceListData(bytes, prices, materials, log, failed);
        tables = heap::held.load() - before;
        if (failed) {
            state.SkipWithError("the load failed");
        }
        ids = prices.Count();
    }
    state.counters["ids"] = static_cast<double>(ids);
    state.counters["tables_MB"] = static_cast<double>(tables) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(LoadPriceListInOrder)->Apply(Orders);

// n single ids two apart, each of an item of its own with one material line,
// entered straight into the tables in the order; the floor is the ascending
// order of the same n. The time per id stays about the same as n grows.
void EnterSingleIdsInOrder(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(1));
    const std::vector<std::size_t> positions = Positions(n, state.range(0));
    bv::PriceTable prices;
    bv::MaterialTable materials;
    for (auto _ : state) {
        LetGoUntimed(state, prices, materials);
        for (const std::size_t k : positions) {
            const auto id = static_cast<std::int32_t>(2 * k);
            const auto record = prices.AddRecord({"Položka", 1});
            prices.Enter(id, id, record);
            const auto list = materials.NewList();
            materials.AppendLine({"Prkna", 2.5});
            materials.AddRun(id, id, list);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(EnterSingleIdsInOrder)
    ->ArgNames({"order", "ids"})
    ->ArgsProduct({{kAscending, kDescending, kInterleaved, kRandom}, {1 << 16, 1 << 20, 1 << 22}})
    ->Unit(benchmark::kMillisecond);

// The tree lines of a list with all 65 536 shown ids, each of its own item,
// sorted in the Czech collation.
void BuildPriceTreeLines65536(benchmark::State& state) {
    bv::PriceTable prices;
    bv::MaterialTable materials;
    const char* const words[] = {"Okno", "Dveře", "Chata", "Hrad", "Čep", "cihla", "Šindel"};
    for (std::int32_t id = 0; id < 65536; ++id) {
        const auto mix = static_cast<std::uint32_t>(id) * 40503u;
        const auto record = prices.AddRecord(
            {std::string(words[mix % 7]) + " " + std::to_string(mix % 65536), id % 500});
        prices.Enter(id, id, record);
        const auto list = materials.NewList();
        materials.AppendLine({"Prkna", 2.5});
        materials.AppendLine({"Hřebíky", 12});
        materials.AddRun(id, id, list);
    }
    for (auto _ : state) {
        const auto tree = bv::PriceTree::Build(prices, materials, ",", "cs_CZ");
        benchmark::DoNotOptimize(tree.Size());
    }
}
BENCHMARK(BuildPriceTreeLines65536)->Unit(benchmark::kMillisecond);

// A list of 65 536 ids, each an item of its own with two or three pieces;
// the newer one has every 7th id repriced, every 11th renamed, every 13th
// with another amount, and ids 0-999 removed and 70 000-70 999 added.
std::string DiffList(bool newer) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<prices>\n";
    const std::int32_t from = newer ? 1000 : 0;
    const std::int32_t to = newer ? 71000 : 65536;
    for (std::int32_t id = from; id < to; ++id) {
        if (newer && id >= 65536 && id < 70000) {
            continue;
        }
        const bool renamed = newer && id % 11 == 0;
        const int price = id % 500 + (newer && id % 7 == 0 ? 3 : 0);
        xml += "  <item id=\"" + std::to_string(id) + "\" name=\"" +
               (renamed ? "Nová položka " : "Položka ") + std::to_string(id) + "\" price=\"" +
               std::to_string(price) + "\">\n";
        xml += std::string("    <piece a=\"") + (newer && id % 13 == 0 ? "3" : "2,5") +
               "\" b=\"Prkna\"/>\n";
        xml += "    <piece a=\"" + std::to_string(id % 13) + "\" b=\"Hřebíky\"/>\n";
        if (id % 3 == 0) {
            xml += "    <piece a=\"0,125\" b=\"Železná ruda\"/>\n";
        }
        xml += "  </item>\n";
    }
    return xml + "</prices>\n";
}

struct DiffTables {
    bv::PriceTable prices;
    bv::MaterialTable materials;
};

void LoadDiffTables(const std::string& xml, DiffTables& tables) {
    bv::MemoryLog log;
    bool failed = false;
    bv::LoadPriceListData(xml, tables.prices, tables.materials, log, failed);
    if (failed) {
        std::fprintf(stderr, "the diff list did not load\n");
        std::exit(1);
    }
}

const std::string& OldDiffList() {
    static const std::string xml = DiffList(false);
    return xml;
}
const std::string& NewDiffList() {
    static const std::string xml = DiffList(true);
    return xml;
}

// The yardstick of the diff: loading both lists.
void LoadTwoLists65536(benchmark::State& state) {
    for (auto _ : state) {
        DiffTables before;
        DiffTables after;
        LoadDiffTables(OldDiffList(), before);
        LoadDiffTables(NewDiffList(), after);
        benchmark::DoNotOptimize(after.prices.Count());
    }
}
BENCHMARK(LoadTwoLists65536)->Unit(benchmark::kMillisecond);

// The budget: at most twice the load of both.
void DiffTwoLists65536(benchmark::State& state) {
    DiffTables before;
    DiffTables after;
    LoadDiffTables(OldDiffList(), before);
    LoadDiffTables(NewDiffList(), after);
    std::size_t changes = 0;
    for (auto _ : state) {
        const bv::PriceDiff diff =
            bv::DiffPriceLists(before.prices, before.materials, after.prices, after.materials);
        changes = diff.changes.size();
        benchmark::DoNotOptimize(changes);
    }
    state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(DiffTwoLists65536)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A list of one item that names every shown id with a name of 10 000
// characters: a file of about 10 KB.
const std::string& LongNameList() {
    static const std::string xml = [] {
        std::string name;
        while (name.size() < 10000) {
            name += "Kamenna zed ";
        }
        name.resize(10000);
        return "<prices><item id=\"0-65535\" name=\"" + name +
               "\" price=\"1\"><piece a=\"2,5\" b=\"Prkna\"/></item></prices>";
    }();
    return xml;
}

// Counts the bytes written and keeps none.
struct Sink {
    std::uint64_t bytes = 0;
    void Write(const std::string& text) {
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
};

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The tree of the list, each line written as it is made, as bvprice prices
// prints it.
void LongNameTreeWritten(benchmark::State& state) {
    bv::PriceTable prices;
    bv::MaterialTable materials;
    bv::MemoryLog log;
    bool failed = false;
    bv::LoadPriceListData(LongNameList(), prices, materials, log, failed);
    std::size_t held = 0;
    Sink sink;
    for (auto _ : state) {
        const auto tree = bv::PriceTree::Build(prices, materials, ",", "cs_CZ");
        std::string text;
        for (std::size_t row = 0; row < tree.Size(); ++row) {
            text.clear();
            tree.AppendListing(row, text);
            sink.Write(text);
        }
        held = tree.BytesHeld();
    }
    state.counters["tree_MB"] = static_cast<double>(held) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = PeakMegabytes();
    state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes));
}
BENCHMARK(LongNameTreeWritten)->Unit(benchmark::kMillisecond);

// The floor: the same lines, in the same order, written from the name and
// the ids without a tree.
void LongNameLinesWrittenPlainly(benchmark::State& state) {
    const std::string name = LongNameList().substr(LongNameList().find("name=\"") + 6, 10000);
    std::vector<std::int32_t> ids(65536);
    for (std::int32_t id = 0; id < 65536; ++id) {
        ids[static_cast<std::size_t>(id)] = id;
    }
    std::sort(ids.begin(), ids.end(),
              [](std::int32_t a, std::int32_t b) { return std::to_string(a) < std::to_string(b); });
    Sink sink;
    for (auto _ : state) {
        std::string text;
        for (const std::int32_t id : ids) {
            text.clear();
            text += name;
            text += " (id " + std::to_string(id) + ")\n  1 stříbrných\n  Prkna (2,5x)\n";
            sink.Write(text);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes));
}
BENCHMARK(LongNameLinesWrittenPlainly)->Unit(benchmark::kMillisecond);

} // namespace
