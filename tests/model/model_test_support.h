#pragma once

#include "building/func_multi.h"
#include "model/price_list.h"
#include "model/price_model.h"
#include "support/temp_dir.h"
#include "tools/log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv::test {

// The two tables of a price list.
struct Tables {
    PriceTable prices;
    MaterialTable materials;
};

// Loads <prices>items</prices> into the tables; the load must succeed.
inline void Load(Tables& t, const std::string& items) {
    MemoryLog log;
    bool failed = false;
    LoadPriceListData("<prices>" + items + "</prices>", t.prices, t.materials, log, failed);
    ASSERT_FALSE(failed) << (log.lines.empty() ? "" : log.lines[0]);
}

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
