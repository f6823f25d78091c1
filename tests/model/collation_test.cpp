#include "model/collation.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bv::SortKeys;

// A copy of a collation makes the keys of the original, also on a thread of
// its own beside it: the locale's rules and the strength go with it.
TEST(SortKeys, CloneMakesTheSameKeys) {
    const std::vector<std::string> texts = {
        "Chata",        "chata", "Cihla",        "Čep", "cote", "côte",      "coté",
        "côté",         "AAA",   "aaa",          "Å",   "Aa",   "e\xCC\x81", "\xC3\xA9",
        "Ok\xC2\xADno", "",      "bad \xFF byte"};
    for (const char* locale : {"cs_CZ", "", "fr_CA", "da"}) {
        for (const SortKeys::Strength strength :
             {SortKeys::Strength::CaseSensitive, SortKeys::Strength::CaseInsensitive}) {
            SortKeys original(locale, strength);
            std::optional<SortKeys> clone = original.Clone();
            ASSERT_TRUE(clone.has_value());
            std::vector<std::string> cloned(texts.size());
            std::thread beside([&] {
                for (std::size_t k = 0; k < texts.size(); ++k) {
                    cloned[k] = clone->Key(texts[k]);
                }
            });
            std::vector<std::string> keys;
            for (const std::string& text : texts) {
                keys.push_back(original.Key(text));
            }
            beside.join();
            EXPECT_EQ(cloned, keys) << "locale \"" << locale << "\"";
        }
    }
}

} // namespace
