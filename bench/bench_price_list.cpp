// Loading a price list of about 10 MB, beside a bare parse of the same bytes
// by expat; and the check of a list of 10 and 100 MB beside the load of the
// same list.
#include "model/price_check.h"
#include "model/price_list.h"
#include "model/price_tree.h"
#include "model/xml_nodes.h"

#include <benchmark/benchmark.h>
#include <expat.h>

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
        const auto lines = bv::BuildPriceTreeLines(prices, materials, ",", "cs_CZ");
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BuildPriceTreeLines65536)->Unit(benchmark::kMillisecond);

} // namespace
