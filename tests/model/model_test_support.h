#pragma once

#include "building/func_multi.h"
#include "model/price_list.h"
#include "model/price_model.h"
#include "support/file_encoders.h"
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

// The document type declaration of an entity bomb: entity a9 stands for ten
// times a8, and so on down to a0, whose text is given.
inline std::string EntityBombDoctype(const std::string& root, const std::string& a0) {
    std::string doctype = "<!DOCTYPE " + root + " [<!ENTITY a0 \"" + a0 + "\">";
    for (int i = 1; i <= 9; ++i) {
        doctype += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) {
            doctype += "&a" + std::to_string(i - 1) + ";";
        }
        doctype += "\">";
    }
    return doctype + "]>";
}

// A building buffer of one index entry whose components have the given ids.
// X, Y, Z and Flags hold the bytes 1 to 10, so that a reader that takes the
// id from anywhere but the record's first two bytes is seen.
inline BuildingBuffer MakeBuilding(const std::vector<std::uint16_t>& ids) {
    std::vector<MultiComponent> components;
    for (const std::uint16_t id : ids) {
        components.push_back({id, 0x0201, 0x0403, 0x0605, 0x0A090807u});
    }
    return encode::Building(components);
}

} // namespace bv::test
