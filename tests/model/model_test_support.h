#pragma once

#include "building/func_multi.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace bv::test {

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("bv_model_test_" + std::to_string(::getpid()) + "_" +
                 std::to_string(counter.fetch_add(1)));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes bytes to a file of the folder and returns its path.
    std::string Write(const std::string& name, std::string_view bytes) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

    std::string PathOf(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The bytes of UTF-16 text in either byte order, by default after a
// byte-order mark.
inline std::string ToUtf16(std::u16string_view text, bool bigEndian, bool bom = true) {
    std::string out;
    const auto put = [&](char16_t unit) {
        const auto hi = static_cast<char>(unit >> 8);
        const auto lo = static_cast<char>(unit & 0xFF);
        if (bigEndian) {
            out.push_back(hi);
            out.push_back(lo);
        } else {
            out.push_back(lo);
            out.push_back(hi);
        }
    };
    if (bom) {
        put(u'\uFEFF');
    }
    for (const char16_t unit : text) {
        put(unit);
    }
    return out;
}

// A building buffer of one index entry whose components have the given ids.
inline BuildingBuffer MakeBuilding(const std::vector<std::uint16_t>& ids) {
    BuildingBuffer building;
    const auto put32 = [](std::vector<std::uint8_t>& bytes, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    put32(building.BuildingIndex, 0);
    put32(building.BuildingIndex, static_cast<std::uint32_t>(ids.size() * kMultiComponentSize));
    put32(building.BuildingIndex, 0xFFFFFFFFu);
    for (const std::uint16_t id : ids) {
        auto& d = building.BuildingData;
        d.push_back(static_cast<std::uint8_t>(id & 0xFF));
        d.push_back(static_cast<std::uint8_t>(id >> 8));
        for (int i = 0; i < 10; ++i) {
            d.push_back(static_cast<std::uint8_t>(i + 1)); // X, Y, Z, Flags: not zero
        }
    }
    return building;
}

} // namespace bv::test
