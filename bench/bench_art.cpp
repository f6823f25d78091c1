// Speed of the art code: drawing buildings, beside a plain copy of the same
// pixels, with the pick map beside without it, and loading art files of about
// 100 MB.
#include "art/art_files.h"
#include "art/draw_building.h"
#include "art/func_art.h"
#include "building/func_multi.h"
#include "support/file_encoders.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <unistd.h>

namespace {

// A tile whose every row holds one run, from first(y) for length(y) pixels.
struct TileShape {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::function<int(int)> first;
    std::function<int(int)> length;
};

// The opaque part of one row of a tile, as a plain copy would copy it.
struct Span {
    int row = 0;
    int first = 0;
    int length = 0;
};

struct Art {
    bv::ArtStores stores;
    std::map<std::uint16_t, std::vector<Span>> spans; // by id
    std::map<std::uint16_t, TileShape> shapes;
};

void AddTile(Art& art, std::uint16_t id, const TileShape& shape) {
    std::vector<bv::encode::TileRow> rows(shape.height);
    std::vector<Span>& spans = art.spans[id];
    for (int y = 0; y < shape.height; ++y) {
        const int first = shape.first(y);
        const int length = shape.length(y);
        if (length > 0) {
            bv::encode::TileRun run{static_cast<std::uint16_t>(first), {}};
            for (int k = 0; k < length; ++k) {
                run.pixels.push_back(static_cast<std::uint16_t>(0x1234 + 37 * (y + k)) & 0x7FFE);
            }
            rows[static_cast<std::size_t>(y)].push_back(std::move(run));
            spans.push_back({y, first, length});
        }
    }
    bv::encode::AddArtTile(art.stores.ArtIndex, art.stores.ArtData, bv::encode::ArtEntry(id),
                           bv::encode::TileBytes(shape.width, rows));
    art.shapes[id] = shape;
}

constexpr std::uint16_t kSolid = 1, kFloor = 2, kWallY = 3, kWallX = 4, kRoof = 5, kBarrel = 6;

Art MakeArt() {
    Art art;
    AddTile(art, kSolid, {44, 44, [](int) { return 0; }, [](int) { return 44; }});
    // The floor diamond: rows widen to the middle and narrow again.
    auto half = [](int y) { return y < 22 ? y + 1 : 44 - y; };
    AddTile(art, kFloor,
            {44, 44, [=](int y) { return 22 - half(y); }, [=](int y) { return 2 * half(y); }});
    // Walls 80 pixels high on one half of the cell, slanting down either way.
    AddTile(art, kWallY,
            {44, 105, [](int y) { return y < 24 ? 43 - y : 20; },
             [](int y) { return y < 24 ? y + 1 : (y < 81 ? 24 : 24 - (y - 81)); }});
    AddTile(art, kWallX,
            {44, 105, [](int) { return 0; },
             [](int y) { return y < 24 ? y + 1 : (y < 81 ? 24 : 24 - (y - 81)); }});
    AddTile(art, kRoof,
            {44, 56, [=](int y) { return y < 22 ? 22 - half(y) : 0; },
             [=](int y) { return y < 22 ? 2 * half(y) : (y < 34 ? 44 : 2 * (56 - y)); }});
    AddTile(art, kBarrel, {22, 34, [](int) { return 0; }, [](int) { return 22; }});
    return art;
}

using Part = bv::MultiComponent;
using bv::encode::Building;

// count tiles: storeys of up to 100 x 100 cells (fewer for a small count),
// one above the other, in a shuffled order.
std::vector<Part> Storeys(std::uint16_t id, int count, int maxSide = 100) {
    int side = 1;
    while (side < maxSide && side * side < count) {
        ++side;
    }
    std::vector<Part> parts;
    for (int level = 0; static_cast<int>(parts.size()) < count; ++level) {
        for (int x = 0; x < side && static_cast<int>(parts.size()) < count; ++x) {
            for (int y = 0; y < side && static_cast<int>(parts.size()) < count; ++y) {
                parts.push_back({id, static_cast<std::int16_t>(x - side / 2),
                                 static_cast<std::int16_t>(y - side / 2),
                                 static_cast<std::int16_t>(20 * level)});
            }
        }
    }
    std::shuffle(parts.begin(), parts.end(), std::mt19937(7));
    return parts;
}

std::vector<Part> HundredThousand(std::uint16_t id) {
    return Storeys(id, 100000);
}

// A large three-storey house of 20 x 20 cells with a ridged roof, walls
// around and across each storey, and barrels: about 2 000 components.
std::vector<Part> House() {
    std::vector<Part> parts;
    auto add = [&](std::uint16_t id, int x, int y, int z) {
        parts.push_back({id, static_cast<std::int16_t>(x - 10), static_cast<std::int16_t>(y - 10),
                         static_cast<std::int16_t>(z)});
    };
    for (int storey = 0; storey < 3; ++storey) {
        const int z = 20 * storey;
        for (int x = 0; x < 20; ++x) {
            for (int y = 0; y < 20; ++y) {
                add(kFloor, x, y, z);
            }
        }
        for (int k = 0; k < 20; ++k) {
            add(kWallX, k, 0, z);
            add(kWallX, k, 19, z);
            add(kWallX, k, 9, z);
            add(kWallY, 0, k, z);
            add(kWallY, 19, k, z);
            add(kWallY, 9, k, z);
        }
        for (int k = 0; k < 30; ++k) {
            add(kBarrel, 1 + (k * 7) % 18, 1 + (k * 11) % 18, z);
        }
    }
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < 20; ++y) {
            add(kRoof, x, y, 60 + 3 * (y < 10 ? y : 19 - y));
        }
    }
    return parts;
}

// The yardstick: each component's opaque pixels copied with memcpy, row by
// row, from an already decoded tile to the place where the drawing puts them,
// into a cleared canvas of the same size: the same pixels written, without
// reading the buffer, sorting or decoding.
void CopyTiles(const Art& art, const std::vector<Part>& parts, bv::Bitmap32& canvas,
               std::int32_t minLeft, std::int32_t minTop,
               const std::vector<std::uint32_t>& source) {
    canvas.Fill(0);
    for (const Part& part : parts) {
        const TileShape& shape = art.shapes.at(part.ItemId);
        const int left = (part.X - part.Y) * 22 - shape.width / 2 - minLeft;
        const int top = (part.X + part.Y) * 22 - part.Z * 4 - shape.height - minTop;
        for (const Span& span : art.spans.at(part.ItemId)) {
            std::memcpy(canvas.Row(top + span.row) + left + span.first, source.data(),
                        static_cast<std::size_t>(span.length) * 4);
        }
    }
}

std::int64_t PixelsOf(const Art& art, const std::vector<Part>& parts) {
    std::int64_t pixels = 0;
    for (const Part& part : parts) {
        for (const Span& span : art.spans.at(part.ItemId)) {
            pixels += span.length;
        }
    }
    return pixels;
}

void RunDrawBuilding(benchmark::State& state, const std::vector<Part>& parts, bool picked = false) {
    const Art art = MakeArt();
    const bv::BuildingBuffer building = Building(parts);
    bv::Bitmap32 canvas;
    bv::PickMap pick;
    bv::MemoryLog log;
    for (auto _ : state) {
        bv::DrawBuilding(building, 0, art.stores, canvas, log, {picked ? &pick : nullptr});
        log.lines.clear();
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["components"] = static_cast<double>(parts.size());
    state.counters["canvas_Mpx"] = static_cast<double>(canvas.pixels.size()) / 1e6;
    state.SetItemsProcessed(state.iterations() * PixelsOf(art, parts));
}

void RunCopyTiles(benchmark::State& state, const std::vector<Part>& parts) {
    const Art art = MakeArt();
    // The canvas of the drawing, to copy into the same places.
    bv::Bitmap32 canvas;
    bv::MemoryLog log;
    bv::DrawBuilding(Building(parts), 0, art.stores, canvas, log);
    std::int32_t minLeft = 1000, minTop = 1000;
    for (const Part& part : parts) {
        const TileShape& shape = art.shapes.at(part.ItemId);
        minLeft = std::min(minLeft, (part.X - part.Y) * 22 - shape.width / 2);
        minTop = std::min(minTop, (part.X + part.Y) * 22 - part.Z * 4 - shape.height);
    }
    // In the painter's order of the drawing, so that both write the canvas
    // in the same order.
    std::vector<Part> sorted = parts;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Part& a, const Part& b) {
        const int ka = a.X + a.Y, kb = b.X + b.Y;
        if (ka != kb) {
            return ka < kb;
        }
        if (a.Z != b.Z) {
            return a.Z < b.Z;
        }
        return art.shapes.at(a.ItemId).height < art.shapes.at(b.ItemId).height;
    });
    const std::vector<std::uint32_t> source(64, 0xFF336699u);
    for (auto _ : state) {
        CopyTiles(art, sorted, canvas, minLeft, minTop, source);
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelsOf(art, parts));
}

// One memcpy of as many pixels as the drawing writes, between two buffers.
void RunFlatCopy(benchmark::State& state, const std::vector<Part>& parts) {
    const Art art = MakeArt();
    const auto pixels = static_cast<std::size_t>(PixelsOf(art, parts));
    std::vector<std::uint32_t> from(pixels, 0xFF336699u), to(pixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), pixels * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels));
}

const std::vector<Part>& SolidParts() {
    static const std::vector<Part> parts = HundredThousand(kSolid);
    return parts;
}
const std::vector<Part>& FloorParts() {
    static const std::vector<Part> parts = HundredThousand(kFloor);
    return parts;
}
const std::vector<Part>& HouseParts() {
    static const std::vector<Part> parts = House();
    return parts;
}

void BM_DrawBuilding_100k_Solid44(benchmark::State& s) {
    RunDrawBuilding(s, SolidParts());
}
void BM_CopyTiles_100k_Solid44(benchmark::State& s) {
    RunCopyTiles(s, SolidParts());
}
void BM_FlatCopy_100k_Solid44(benchmark::State& s) {
    RunFlatCopy(s, SolidParts());
}
void BM_DrawBuilding_100k_Floor44(benchmark::State& s) {
    RunDrawBuilding(s, FloorParts());
}
void BM_CopyTiles_100k_Floor44(benchmark::State& s) {
    RunCopyTiles(s, FloorParts());
}
void BM_DrawBuilding_House(benchmark::State& s) {
    RunDrawBuilding(s, HouseParts());
}
void BM_CopyTiles_House(benchmark::State& s) {
    RunCopyTiles(s, HouseParts());
}
void BM_FlatCopy_House(benchmark::State& s) {
    RunFlatCopy(s, HouseParts());
}

// The same drawings with the pick map filled in the same pass: the budget
// is 1.5 times the drawing without it.
void BM_DrawBuildingPicked_100k_Solid44(benchmark::State& s) {
    RunDrawBuilding(s, SolidParts(), true);
}
void BM_DrawBuildingPicked_100k_Floor44(benchmark::State& s) {
    RunDrawBuilding(s, FloorParts(), true);
}
void BM_DrawBuildingPicked_House(benchmark::State& s) {
    RunDrawBuilding(s, HouseParts(), true);
}

BENCHMARK(BM_DrawBuilding_100k_Solid44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBuildingPicked_100k_Solid44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTiles_100k_Solid44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatCopy_100k_Solid44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBuilding_100k_Floor44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBuildingPicked_100k_Floor44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTiles_100k_Floor44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBuilding_House)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawBuildingPicked_House)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyTiles_House)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatCopy_House)->Unit(benchmark::kMicrosecond);

// Floor tiles by count beside the plain copy of the same pixels.
const std::vector<Part>& FloorOf(int count) {
    static std::map<int, std::vector<Part>> made;
    auto found = made.find(count);
    if (found == made.end()) {
        found = made.emplace(count, Storeys(kFloor, count)).first;
    }
    return found->second;
}

void BM_DrawBuilding_Floor(benchmark::State& state) {
    RunDrawBuilding(state, FloorOf(static_cast<int>(state.range(0))));
}
void BM_CopyTiles_Floor(benchmark::State& state) {
    RunCopyTiles(state, FloorOf(static_cast<int>(state.range(0))));
}

void FloorCounts(benchmark::internal::Benchmark* b) {
    for (const int count : {1000, 10000, 100000, 1000000}) {
        b->Arg(count);
    }
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DrawBuilding_Floor)->Apply(FloorCounts);
BENCHMARK(BM_CopyTiles_Floor)->Apply(FloorCounts);

// A drawing refused for its size: a million floor tiles on 1000 x 1000
// cells, 44 000 pixels wide. The yardstick is reading the components alone.
const std::vector<Part>& RefusedParts() {
    static const std::vector<Part> parts = Storeys(kFloor, 1000000, 1000);
    return parts;
}

void BM_DrawBuilding_Refused_1M(benchmark::State& state) {
    RunDrawBuilding(state, RefusedParts());
}
BENCHMARK(BM_DrawBuilding_Refused_1M)->Unit(benchmark::kMillisecond);

void BM_ReadComponents_1M(benchmark::State& state) {
    const bv::BuildingBuffer building = Building(RefusedParts());
    for (auto _ : state) {
        const auto components = bv::ReadComponents(building, 0);
        benchmark::DoNotOptimize(components.data());
    }
}
BENCHMARK(BM_ReadComponents_1M)->Unit(benchmark::kMillisecond);

// One tile decoded into a bitmap of its own size, again and again: the
// decoder's speed with everything in the cache.
void RunDrawArt(benchmark::State& state, std::uint16_t id) {
    const Art art = MakeArt();
    const TileShape& shape = art.shapes.at(id);
    bv::Bitmap32 canvas;
    canvas.SetSize(shape.width, shape.height);
    for (auto _ : state) {
        bv::DrawArt(art.stores, id, 0, 0, canvas);
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelsOf(art, {{id, 0, 0, 0}}));
}

void BM_DrawArt_Solid44(benchmark::State& s) {
    RunDrawArt(s, kSolid);
}
void BM_DrawArt_Wall(benchmark::State& s) {
    RunDrawArt(s, kWallY);
}
BENCHMARK(BM_DrawArt_Solid44);
BENCHMARK(BM_DrawArt_Wall);

// ------------------------------------------------------------------ loading

// Four art files of about 100 MB in all, written once into a folder of their
// own and removed at the end.
class BigArtFolder {
public:
    BigArtFolder() {
        folder_ =
            std::filesystem::temp_directory_path() / ("bv-bench-art-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        Write("artidx.mul", 12 * 0xC000);
        Write("art.mul", 96u << 20);
        Write("bvartidx.mul", 12 * 0xC000);
        Write("bvart.mul", 2u << 20);
    }
    ~BigArtFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Path() const { return folder_.string() + "/"; }
    std::int64_t bytes = 0;

private:
    void Write(const char* name, std::size_t size) {
        std::vector<char> chunk(1 << 20);
        std::mt19937 random(static_cast<unsigned>(size));
        for (char& c : chunk) {
            c = static_cast<char>(random());
        }
        std::ofstream out(folder_ / name, std::ios::binary);
        for (std::size_t done = 0; done < size; done += chunk.size()) {
            out.write(chunk.data(),
                      static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
        }
        bytes += static_cast<std::int64_t>(size);
    }

    std::filesystem::path folder_;
};

void BM_LoadArtFiles_100MB(benchmark::State& state) {
    static BigArtFolder folder;
    bv::ArtStores stores;
    bool graphicsLoaded = false;
    bv::PlainDrawSwitch drawSwitch;
    bv::MemoryLog log;
    for (auto _ : state) {
        bv::LoadArtFiles(folder.Path(), stores, graphicsLoaded, drawSwitch, log);
        log.lines.clear();
        if (!graphicsLoaded) {
            state.SkipWithError("the art files did not load");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * folder.bytes);
}
BENCHMARK(BM_LoadArtFiles_100MB)->Unit(benchmark::kMillisecond);

} // namespace
