// Importing buildings of 100 000 components from a TXT export and from a
// UOA file, both read from memory so that the figures are the importers'.
#include "building/func_multi.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr int kComponents = 100000;

const std::string& TxtExport() {
    static const std::string text = [] {
        std::mt19937 random(7);
        std::string t = "6 version\r\n1 template id\r\n-1 item version\r\n" +
                        std::to_string(kComponents) + " components\r\n";
        for (int i = 0; i < kComponents; ++i) {
            t += std::to_string(1000 + random() % 4000) + " " +
                 std::to_string(static_cast<int>(random() % 200) - 100) + " " +
                 std::to_string(static_cast<int>(random() % 200) - 100) + " " +
                 std::to_string(random() % 60) + " 0\r\n";
        }
        return t;
    }();
    return text;
}

const std::string& UoaFile() {
    static const std::string bytes = [] {
        std::mt19937 random(7);
        std::string b("\x01\x00\x00\x00\x00", 5);
        b.append(16, '\0');
        const auto n = static_cast<std::uint32_t>(kComponents);
        for (int k = 0; k < 4; ++k) {
            b.push_back(static_cast<char>((n >> (8 * k)) & 0xFF));
        }
        for (int i = 0; i < kComponents; ++i) {
            for (int k = 0; k < 12; ++k) {
                b.push_back(static_cast<char>(k < 8 ? random() & 0x3F : 0));
            }
        }
        return b;
    }();
    return bytes;
}

void BM_ImportTxtBuilding(benchmark::State& state) {
    const std::string& text = TxtExport();
    bv::BuildingBuffer buffer;
    bv::MemoryLog log;
    for (auto _ : state) {
        bool failed = false;
        bv::ImportTxtBuildingBytes(text, buffer, log, failed);
        benchmark::DoNotOptimize(buffer.BuildingData.data());
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ImportTxtBuilding)->Unit(benchmark::kMillisecond);

void BM_ImportUoaBuilding(benchmark::State& state) {
    const std::string& bytes = UoaFile();
    bv::BuildingBuffer buffer;
    bv::MemoryLog log;
    for (auto _ : state) {
        bool failed = false;
        bv::ImportUoaBuildingBytes(bytes, buffer, log, failed);
        benchmark::DoNotOptimize(buffer.BuildingData.data());
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_ImportUoaBuilding)->Unit(benchmark::kMillisecond);

} // namespace
