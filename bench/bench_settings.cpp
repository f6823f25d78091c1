// Reading a settings file of 100 000 sections (3.6 MiB, near the 4 MiB that
// a settings file may hold), beside reading its bytes alone: the parse
// should cost a small multiple of the read, whatever the number of sections.
#include "tools/settings_file.h"
#include "tools/text_file.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSections = 100000;

// The file, made once and removed at exit.
struct SettingsFixture {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("bvbench-settings-" + std::to_string(::getpid()) + ".ini"))
                           .string();
    SettingsFixture() {
        std::string text = "\xEF\xBB\xBF";
        for (int i = 0; i < kSections; ++i) {
            text += "[Oddíl " + std::to_string(i) + "]\r\nklic=hodnota " + std::to_string(i) +
                    "\r\n\r\n";
        }
        text += "[settings]\r\nload_files=1\r\n";
        if (text.size() > bv::kSettingsFileLimit) {
            std::abort(); // a settings file that large is refused
        }
        std::ofstream(path, std::ios::binary) << text;
    }
    ~SettingsFixture() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::string& SettingsPath() {
    // Built on the first call, which both benchmarks make before their timed loop.
    static const SettingsFixture fixture;
    return fixture.path;
}

void BM_ReadSettingsBytes(benchmark::State& state) {
    const std::string& path = SettingsPath();
    for (auto _ : state) {
        const std::string bytes = bv::ReadFileBytes(path);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kSections);
}
BENCHMARK(BM_ReadSettingsBytes)->Unit(benchmark::kMillisecond);

void BM_ReadSettingsFile(benchmark::State& state) {
    const std::string& path = SettingsPath();
    for (auto _ : state) {
        // Constructed anew each time, so the timing covers construction, one lookup and
        // destruction.
        const bv::SettingsFile settings(path);
        benchmark::DoNotOptimize(settings.ReadBool("settings", "load_files", false));
    }
    state.SetItemsProcessed(state.iterations() * kSections);
}
BENCHMARK(BM_ReadSettingsFile)->Unit(benchmark::kMillisecond);

} // namespace
