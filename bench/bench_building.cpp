// Importing buildings of 10 000 to 5 000 000 components from a TXT export and
// from a UOA file, read from memory so that the figures are the importers',
// each beside its yardstick: for the TXT export a bare strtol parse of the
// same fields, for the command line's listing of a UOA file the import alone.
#include "bench_file.h"
#include "building/func_multi.h"
#include "cli/bvprice.h"
#include "cli/component_lines.h"
#include "heap_counter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const std::string& TxtExport(int components) {
    static std::map<int, std::string> made;
    auto found = made.find(components);
    if (found != made.end()) {
        return found->second;
    }
    std::mt19937 random(7);
    std::string t = "6 version\r\n1 template id\r\n-1 item version\r\n" +
                    std::to_string(components) + " components\r\n";
    for (int i = 0; i < components; ++i) {
        t += std::to_string(1000 + random() % 4000) + " " +
             std::to_string(static_cast<int>(random() % 200) - 100) + " " +
             std::to_string(static_cast<int>(random() % 200) - 100) + " " +
             std::to_string(random() % 60) + " 0\r\n";
    }
    return made.emplace(components, std::move(t)).first->second;
}

const std::string& UoaFile(int components) {
    static std::map<int, std::string> made;
    auto found = made.find(components);
    if (found != made.end()) {
        return found->second;
    }
    std::mt19937 random(7);
    std::string b("\x01\x00\x00\x00\x00", 5);
    b.append(16, '\0');
    const auto n = static_cast<std::uint32_t>(components);
    for (int k = 0; k < 4; ++k) {
        b.push_back(static_cast<char>((n >> (8 * k)) & 0xFF));
    }
    for (int i = 0; i < components; ++i) {
        for (int k = 0; k < 12; ++k) {
            b.push_back(static_cast<char>(k < 8 ? random() & 0x3F : 0));
        }
    }
    return made.emplace(components, std::move(b)).first->second;
}

void ComponentCounts(benchmark::internal::Benchmark* b) {
    for (const int count : {10000, 100000, 1000000, 5000000}) {
        b->Arg(count);
    }
}

void BM_ImportTxtBuilding(benchmark::State& state) {
    const auto components = static_cast<int>(state.range(0));
    const std::string& text = TxtExport(components);
    bv::BuildingBuffer buffer;
    bv::MemoryLog log;
    std::size_t peak = 0;
    for (auto _ : state) {
        buffer = bv::BuildingBuffer();
        heap::ResetPeak();
        const std::size_t before = heap::held.load();
        bool failed = false;
        bv::ImportTxtBuildingBytes(text, buffer, log, failed);
        if (failed) {
            state.SkipWithError("the import failed"); // a failure is no speed
            break;
        }
        peak = heap::Peak() - before;
        benchmark::DoNotOptimize(buffer.BuildingData.data());
    }
    // The file's bytes are held by the caller: peak memory over the file is
    // the bytes plus what the import takes, over the bytes.
    state.counters["peak_over_file"] =
        static_cast<double>(text.size() + peak) / static_cast<double>(text.size());
    state.SetItemsProcessed(state.iterations() * components);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ImportTxtBuilding)->Apply(ComponentCounts)->Unit(benchmark::kMillisecond);

// The yardstick of the TXT import: the same lines cut at their line ends and
// their five fields read with strtol into a buffer of 12-byte records.
void BM_StrtolFields(benchmark::State& state) {
    const auto components = static_cast<int>(state.range(0));
    const std::string& text = TxtExport(components);
    std::vector<std::uint8_t> records;
    for (auto _ : state) {
        records.assign(static_cast<std::size_t>(components) * 12, 0);
        const char* at = text.c_str();
        for (int line = 0; line < 4; ++line) {
            at = std::strchr(at, '\n') + 1;
        }
        std::uint8_t* out = records.data();
        for (int i = 0; i < components; ++i) {
            char* end = nullptr;
            for (int k = 0; k < 5; ++k) {
                const long value = std::strtol(at, &end, 10);
                out[2 * k] = static_cast<std::uint8_t>(value);
                out[2 * k + 1] = static_cast<std::uint8_t>(value >> 8);
                at = end + 1;
            }
            at = end + 2; // past CR LF
            out += 12;
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * components);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StrtolFields)->Apply(ComponentCounts)->Unit(benchmark::kMillisecond);

void BM_ImportUoaBuilding(benchmark::State& state) {
    const auto components = static_cast<int>(state.range(0));
    const std::string& bytes = UoaFile(components);
    bv::BuildingBuffer buffer;
    bv::MemoryLog log;
    for (auto _ : state) {
        bool failed = false;
        bv::ImportUoaBuildingBytes(bytes, buffer, log, failed);
        if (failed) {
            state.SkipWithError("the import failed"); // a failure is no speed
            break;
        }
        benchmark::DoNotOptimize(buffer.BuildingData.data());
    }
    state.SetItemsProcessed(state.iterations() * components);
}
BENCHMARK(BM_ImportUoaBuilding)->Apply(ComponentCounts)->Unit(benchmark::kMillisecond);

// The yardstick of the command line's listing: the import of the same file
// into a new buffer, as the command does it.
void BM_ImportUoaBuildingFile(benchmark::State& state) {
    const auto components = static_cast<int>(state.range(0));
    const BenchFile file(UoaFile(components), std::to_string(components) + ".uoa");
    bv::MemoryLog log;
    for (auto _ : state) {
        bv::BuildingBuffer buffer;
        bool failed = false;
        bv::ImportUoaBuilding(file.Path(), buffer, log, failed);
        if (failed) {
            state.SkipWithError("the import failed"); // a failure is no speed
            break;
        }
        benchmark::DoNotOptimize(buffer.BuildingData.data());
    }
    state.SetItemsProcessed(state.iterations() * components);
}
BENCHMARK(BM_ImportUoaBuildingFile)->Apply(ComponentCounts)->Unit(benchmark::kMillisecond);

// "bvprice import FILE.uoa" as the program runs it: the file read, imported
// and listed line by line to the standard output through the program's own
// buffer, with /dev/null behind it.
void BM_BvpriceImportUoa(benchmark::State& state) {
    const auto components = static_cast<int>(state.range(0));
    const BenchFile file(UoaFile(components), std::to_string(components) + ".uoa");
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) {
        bv::cli::OutputBuffer buffer(devNull);
        std::ostream out(&buffer);
        const int status = bv::cli::RunBvprice({"import", file.Path()}, out, std::cerr);
        if (status != 0) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    ::close(devNull);
    state.SetItemsProcessed(state.iterations() * components);
}
BENCHMARK(BM_BvpriceImportUoa)->Apply(ComponentCounts)->Unit(benchmark::kMillisecond);

// The listing alone, of the building that the UOA file gives, into a stream
// that copies its bytes into a buffer of 64 KB and throws them away when it
// is full, as the program's standard output does before it writes; beside it
// the yardstick: the same text, made beforehand, written to that stream in
// blocks of the same size.
class CopyingSink : public std::streambuf {
protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        for (std::streamsize done = 0; done < count;) {
            const auto n = std::min<std::streamsize>(count - done,
                                                     static_cast<std::streamsize>(kSize - used_));
            std::memcpy(buffer_.data() + used_, bytes + done, static_cast<std::size_t>(n));
            used_ = (used_ + static_cast<std::size_t>(n)) % kSize;
            done += n;
        }
        benchmark::DoNotOptimize(buffer_.data());
        return count;
    }
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }

private:
    static constexpr std::size_t kSize = 1 << 16;
    std::array<char, kSize> buffer_{};
    std::size_t used_ = 0;
};

const bv::BuildingBuffer& UoaBuilding(int components) {
    static std::map<int, bv::BuildingBuffer> made;
    auto found = made.find(components);
    if (found == made.end()) {
        bv::MemoryLog log;
        bool failed = false;
        bv::BuildingBuffer buffer;
        bv::ImportUoaBuildingBytes(UoaFile(components), buffer, log, failed);
        found = made.emplace(components, std::move(buffer)).first;
    }
    return found->second;
}

void BM_WriteComponentLines(benchmark::State& state) {
    const bv::BuildingBuffer& building = UoaBuilding(static_cast<int>(state.range(0)));
    CopyingSink sink;
    std::ostream out(&sink);
    for (auto _ : state) {
        bv::cli::WriteComponentLines(out, building);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteComponentLines)->Apply(ComponentCounts)->Unit(benchmark::kMillisecond);

void BM_WriteListedText(benchmark::State& state) {
    const bv::BuildingBuffer& building = UoaBuilding(static_cast<int>(state.range(0)));
    std::ostringstream listed;
    bv::cli::WriteComponentLines(listed, building);
    const std::string text = listed.str();
    CopyingSink sink;
    std::ostream out(&sink);
    constexpr std::size_t kBlock = 1 << 16;
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += kBlock) {
            const std::size_t n = std::min(kBlock, text.size() - at);
            out.write(text.data() + at, static_cast<std::streamsize>(n));
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteListedText)->Apply(ComponentCounts)->Unit(benchmark::kMillisecond);

} // namespace
