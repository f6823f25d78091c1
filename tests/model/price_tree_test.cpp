#include "model/price_list.h"
#include "model/price_tree.h"
#include "model_test_support.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

using bv::test::Load;
using bv::test::Tables;

Lines TopTexts(const std::vector<bv::PriceTreeLine>& lines) {
    Lines texts;
    for (const auto& line : lines) {
        texts.push_back(line.text);
    }
    return texts;
}

TEST(PriceTree, LinesOfAnItemForEachOfItsIds) {
    Tables t;
    Load(t, R"(<item id="1201,70000,$FFFFFFFF,2" name="Okno" price="50">
                 <piece a="2,5" b="Prkna"/><piece a="1E20" b="Sklo"/><piece a="3" b="Hřebíky"/>
               </item>)");
    const auto lines = BuildPriceTreeLines(t.prices, t.materials, ",", "");
    ASSERT_EQ(lines.size(), 2u); // only ids 0 to 65535
    EXPECT_EQ(lines[0].text, "Okno (id 1201)");
    EXPECT_EQ(lines[0].itemId, 1201);
    const Lines children{"50 stříbrných", "Prkna (2,5x)", "Sklo (1E20x)", "Hřebíky (3x)"};
    EXPECT_EQ(lines[0].children, children);
    EXPECT_EQ(lines[1].text, "Okno (id 2)");
    EXPECT_EQ(lines[1].itemId, 2);
    EXPECT_EQ(lines[1].children, children);

    const auto withPoint = BuildPriceTreeLines(t.prices, t.materials, ".", "");
    EXPECT_EQ(withPoint[0].children[1], "Prkna (2.5x)");
}

TEST(PriceTree, SortsByWholeTextInTheLocaleCollation) {
    Tables t;
    Load(t, R"(<item id="9,10" name="Okno" price="1"/>
               <item id="20" name="Chata" price="1"/>
               <item id="21" name="Hrad" price="1"/>
               <item id="22" name="Izba" price="1"/>
               <item id="23" name="okno" price="1"/>
               <item id="24" name="Čep" price="1"/>
               <item id="25" name="Cihla" price="1"/>)");
    EXPECT_EQ(TopTexts(BuildPriceTreeLines(t.prices, t.materials, ",", "cs_CZ")),
              (Lines{"Cihla (id 25)", "Čep (id 24)", "Hrad (id 21)", "Chata (id 20)",
                     "Izba (id 22)", "Okno (id 10)", "okno (id 23)", "Okno (id 9)"}));
    EXPECT_EQ(TopTexts(BuildPriceTreeLines(t.prices, t.materials, ",", "")),
              (Lines{"Čep (id 24)", "Chata (id 20)", "Cihla (id 25)", "Hrad (id 21)",
                     "Izba (id 22)", "Okno (id 10)", "okno (id 23)", "Okno (id 9)"}));
}

TEST(PriceTree, WholeRangeGivesEveryShownId) {
    Tables t;
    Load(t, R"(<item id="0-2147483647" name="Vše" price="1"><piece a="1" b="x"/></item>)");
    const auto lines = BuildPriceTreeLines(t.prices, t.materials, ",", "cs_CZ");
    ASSERT_EQ(lines.size(), 65536u);
    EXPECT_EQ(lines.front().text, "Vše (id 0)");
    EXPECT_EQ(lines.back().text, "Vše (id 9999)");
}

} // namespace
