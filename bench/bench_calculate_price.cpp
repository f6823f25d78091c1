// The price report of a building of 100 000 components against a price list
// of 10 000 priced ids.
#include "model/calculate_price.h"
#include "support/file_encoders.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr int kPricedIds = 10000;
constexpr int kComponents = 100000;

// Built whole in its constructor and only read afterwards, so one instance can serve each run of
// the benchmark.
struct Fixture {
    bv::PriceTable prices;
    bv::MaterialTable materials;
    bv::BuildingBuffer building;

    Fixture() {
        const char* const names[] = {"Prkna",        "Hřebíky", "Sklo",   "Kámen",
                                     "Železná ruda", "Cihly",   "Šindel", "Písek"};
        // Priced ids 0, 2, 4 ...: every other id the building uses is missing.
        for (int i = 0; i < kPricedIds; ++i) {
            const std::int32_t id = 2 * i;
            // Prices run from 10 to 99 and repeat after 90 items.
            const auto record = prices.AddRecord({"Položka " + std::to_string(i), 10 + i % 90});
            prices.Enter(id, id, record);
            const auto list = materials.NewList();
            for (int k = 0; k < 1 + i % 3; ++k) {
                // AppendLine names no list, so an item's lines go in between its NewList and
                // AddRun. Item 5 gets three: names 5, 6 and 7 with amounts 0.5, 1 and 1.5.
                materials.AppendLine({names[(i + k) % 8], 0.5 * (k + 1)});
            }
            materials.AddRun(id, id, list);
        }
        std::vector<bv::MultiComponent> components;
        std::uint32_t seed = 12345;
        for (int c = 0; c < kComponents; ++c) {
            // Unsigned wrap-around with a fixed seed gives the same building every run.
            seed = seed * 1103515245u + 12345u;
            // The shift drops the generator's low bits, the lowest of which merely alternates. Ids
            // span 0 to 21999; odd ones and those from 20000 up have no price.
            const auto id = static_cast<std::uint16_t>((seed >> 8) % (2 * kPricedIds + 2000));
            // X, Y, Z and Flags hold the bytes 0 to 9
            components.push_back({id, 0x0100, 0x0302, 0x0504, 0x09080706u});
        }
        building = bv::encode::Building(components);
    }
};

void CalculatePrice(benchmark::State& state) {
    // Static, because the library may call this function several times while settling the
    // iteration count.
    static const Fixture fixture;
    bv::MemoryLog log;
    for (auto _ : state) {
        bv::CalculatePrice(fixture.prices, fixture.materials, fixture.building, true, true, log,
                           ",", "cs_CZ");
        benchmark::DoNotOptimize(log.lines.data());
    }
    state.counters["lines"] = static_cast<double>(log.lines.size());
    // Counts components, so the rate reads as components per second.
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(CalculatePrice)->Unit(benchmark::kMillisecond);

} // namespace
