// Loading a price list of about 10 MB, beside a bare parse of the same bytes
// by expat; the check of a list of 10 and 100 MB beside the load of the same
// list; the tree lines of 65 536 ids; and the tree of a 10 KB list that gives
// every id one long name, written out as bvprice prints it, beside writing
// the same bytes.
#include "model/price_check.h"
#include "model/price_list.h"
#include "model/price_tree.h"
#include "model/xml_nodes.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A price list of the usual shape, of about the given size: items in
// ascending id order, a few ranges, attributes and child elements, two or
// three pieces each.
std::string MakePriceList(std::size_t size) {
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ceník verze=\"1\">\n";
        int id = 1;
        for (int i = 0; xml.size() < size; ++i) {
            const std::string name = "Položka číslo " + std::to_string(i);
            if (i % 10 == 0) {
                xml += "  <item>\n    <id>" + std::to_string(id) + "-" + std::to_string(id + 9) +
                       "</id>\n    <name>" + name + "</name>\n    <price>" +
                       std::to_string(i % 997) + "</price>\n";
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
}

const std::string& PriceListBytes() {
    static const std::string bytes = MakePriceList(10u << 20);
    return bytes;
}

// The list of 10 or 100 MB, made once for the benchmark that asks first.
const std::string& SizedList(std::int64_t megabytes) {
    static const std::string ten = PriceListBytes();
    if (megabytes == 10) {
        return ten;
    }
    static const std::string hundred = MakePriceList(100u << 20);
    return hundred;
}

void BareExpatParse(benchmark::State& state) {
    const std::string& bytes = PriceListBytes();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        const XML_Status status =
            XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1);
        benchmark::DoNotOptimize(status);
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BareExpatParse)->Unit(benchmark::kMillisecond);

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoCharacters(void*, const XML_Char*, int) {}

void ExpatParseWithEmptyHandlers(benchmark::State& state) {
    const std::string& bytes = PriceListBytes();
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
    const std::string& bytes = PriceListBytes();
    for (auto _ : state) {
        bv::XmlDocument doc;
        const bool ok = doc.Parse(bytes);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(XmlDocumentParse)->Unit(benchmark::kMillisecond);

void LoadPriceListFromMemory(benchmark::State& state) {
    const std::string& bytes = PriceListBytes();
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
BENCHMARK(LoadPriceListFromMemory)->Unit(benchmark::kMillisecond);

// The floor of the check: the load of the same list.
void LoadBeforeCheck(benchmark::State& state) {
    const std::string& bytes = SizedList(state.range(0));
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
    const std::string& bytes = SizedList(state.range(0));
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

void LoadPriceListFromFile(benchmark::State& state) {
    const std::string& bytes = PriceListBytes();
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("bv_bench_prices_" + std::to_string(::getpid()) + ".xml");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    bv::PriceTable prices;
    bv::MaterialTable materials;
    for (auto _ : state) {
        bv::MemoryLog log;
        bool failed = false;
        bv::LoadPriceList(path.string(), prices, materials, log, failed);
        if (failed) {
            state.SkipWithError("the load failed");
        }
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(LoadPriceListFromFile)->Unit(benchmark::kMillisecond);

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
