#include "model/collation.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using bv::SortKeys;

// A text of more than the long-text limit: the beginning, then as many
// copies of filler as make it long, then the end.
std::string Long(const std::string& beginning, const std::string& end = {}) {
    std::string text = beginning;
    while (text.size() <= SortKeys::kLongText) {
        text += "kamenná zeď ";
    }
    return text + end;
}

// A long text is keyed by a bounded key that still orders by the letters of
// its start in the locale's collation (accents and letter case come later in
// a key, past its bound) and keeps equal texts equal.
TEST(SortKeys, LongTextsHaveBoundedKeysInTheLocalesOrder) {
    SortKeys keys("cs_CZ", SortKeys::Strength::CaseSensitive);
    struct Case {
        const char* what;
        std::string lower;
        std::string higher;
    };
    const Case cases[] = {
        {"Č before D", Long("Čep"), Long("Dveře")},
        {"h before ch", Long("hrad"), Long("chata")},
        {"a short text before a long one it begins", "Okno", Long("Okno")},
    };
    for (const Case& c : cases) {
        EXPECT_LT(keys.Key(c.lower), keys.Key(c.higher)) << c.what;
    }
    const std::string text = Long("Okno", " (id 1)");
    EXPECT_EQ(keys.Key(text), keys.Key(std::string(text)));
    EXPECT_NE(keys.Key(text), keys.Key(Long("Okno", " (id 2)")));
    EXPECT_LE(keys.Key(text).size(), SortKeys::kLongKeyBytes + 8);
    EXPECT_LE(keys.Key(Long("Okno") + std::string(1 << 20, 'x')).size(),
              SortKeys::kLongKeyBytes + 8);
}

} // namespace
