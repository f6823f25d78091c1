// The ids of a price list: the id lists and their pieces, and which item an
// id belongs to.
#include "price_list_loading.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace bv::test;

TEST(SplitQuoted, CutsAtDelimitersAndTakesQuotedPiecesWhole) {
    struct Case {
        const char* text;
        Lines pieces;
    };
    // A quote opens a quoted piece only at the start of a piece; a doubled one inside stands for a
    // single quote, and one never closed runs to the end. After the closing quote a new piece
    // starts even without a comma, so "ab"cd,e gives ab, cd and e. An empty text has no pieces,
    // but a comma at the end adds an empty one.
    const Case cases[] = {
        {"", {}},
        {"1", {"1"}},
        {"1,5-7", {"1", "5-7"}},
        {"1,", {"1", ""}},
        {",", {"", ""}},
        {"1,,2", {"1", "", "2"}},
        {" 1 , 2 ", {" 1 ", " 2 "}},
        {R"("1,2",3)", {"1,2", "3"}},
        {R"("a""b")", {"a\"b"}},
        {R"("ab"cd,e)", {"ab", "cd", "e"}},
        {R"("ab""")", {"ab\""}},
        {R"("open,ended)", {"open,ended"}},
        {R"(1,")", {"1", ""}},
        {R"("",1)", {"", "1"}},
        {R"(a"b",c)", {"a\"b\"", "c"}},
        {R"("x""y"z"w")", {"x\"y", "z\"w\""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bv::SplitQuoted(c.text, ','), c.pieces) << c.text;
    }
    EXPECT_EQ(bv::SplitQuoted("1-2-3", '-'), (Lines{"1", "2", "3"}));
    EXPECT_EQ(bv::SplitQuoted("-5", '-'), (Lines{"", "5"}));
}

TEST(LoadPriceList, IdListsGiveIdsInAnyOrderOfPieces) {
    struct Case {
        const char* id; // the attribute, in single quotes
        Ids ids;
    };
    // A third bound is dropped, so 1-2-3 is 1 to 2. Repeated ids enter once, and a reversed range
    // does no harm while another piece gives an id. $FFFFFFFF fills all 32 bits, which read as
    // signed are -1. The last range ends at the largest id, where a 32-bit counter stepping past
    // it would overflow.
    const Case cases[] = {
        {"1,5-7", {1, 5, 6, 7}},
        {"1-2-3", {1, 2}},
        {" 5", {5}},
        {"$1F", {31}},
        {"0x1f", {31}},
        {"X1f", {31}},
        {"+7", {7}},
        {"4-4", {4}},
        {"3,3,2-4", {2, 3, 4}},
        {"9-1,2", {2}},
        {R"("1","2-3")", {1, 2, 3}},
        {R"("5"7)", {5, 7}},
        {R"(1-"3")", {1, 2, 3}},
        {"$FFFFFFFF", {-1}},
        {"2147483646-2147483647", {2147483646, 2147483647}},
    };
    for (const Case& c : cases) {
        const auto loaded = LoadItems(std::string("<item id='") + c.id +
                                      "' name='Okno' price='50'><piece a='2' b='Prkna'/>"
                                      "<piece a='1' b='Sklo'/></item>");
        EXPECT_FALSE(loaded->failed) << c.id;
        EXPECT_EQ(loaded->AllIds(), c.ids) << c.id;
        // Both counts go by id, not by item: '1,5-7' gives 4 ids with 2 lines each, so 8.
        EXPECT_EQ(loaded->log.lines, Summary(c.ids.size(), 2 * c.ids.size())) << c.id;
        for (const std::int32_t id : c.ids) {
            EXPECT_EQ(loaded->MaterialsOf(id), (Lines{"Prkna=2.000000", "Sklo=1.000000"}));
        }
    }
}

TEST(LoadPriceList, FirstItemThatNamesAnIdWins) {
    const auto loaded = LoadItems(R"(
        <item id="10,11" name="First" price="1"><piece a="1" b="Prkna"/></item>
        <item id="5-12" name="Second" price="2"><piece a="2" b="Sklo"/><piece a="3" b="Kámen"/></item>
        <item id="10" name="Third" price="3"><piece a="bad" b="never read"/></item>)");
    EXPECT_FALSE(loaded->failed);
    // The second item gets only 5 to 9 and 12, six ids with two lines each; 10 and 11 add one line
    // each. The third finds its id taken, so its bad amount can't fail the load.
    EXPECT_EQ(loaded->log.lines, Summary(8, 2 + 6 * 2));
    EXPECT_EQ(loaded->prices.Find(10)->Name, "First");
    EXPECT_EQ(loaded->prices.Find(11)->Name, "First");
    EXPECT_EQ(loaded->MaterialsOf(11), (Lines{"Prkna=1.000000"}));
    EXPECT_EQ(loaded->prices.Find(12)->Name, "Second");
    EXPECT_EQ(loaded->MaterialsOf(5), (Lines{"Sklo=2.000000", "Kámen=3.000000"}));
}

TEST(LoadPriceList, WholeIdRangeLoadsAsOneRun) {
    const auto loaded = LoadItems(R"(<item id="0-2147483647" name="Vše" price="1">
        <piece a="1" b="Prkna"/><piece a="2" b="Sklo"/></item>
        <item id="5,$FFFFFFFF" name="Later" price="2"><piece a="1" b="Kámen"/></item>)");
    EXPECT_FALSE(loaded->failed);
    // The range holds 2147483648 ids and -1 adds one; two lines for each id and one for -1 make
    // 4294967297, more than 32 bits hold.
    EXPECT_EQ(loaded->log.lines,
              (Lines{"Načteno itemů: 2147483649", "Načteno materiálů: 4294967297"}));
    EXPECT_EQ(loaded->prices.Find(2147483647)->Name, "Vše");
    EXPECT_EQ(loaded->prices.Find(5)->Name, "Vše");
    EXPECT_EQ(loaded->prices.Find(-1)->Name, "Later");
    EXPECT_EQ(loaded->MaterialsOf(123456789), (Lines{"Prkna=1.000000", "Sklo=2.000000"}));
}

} // namespace
