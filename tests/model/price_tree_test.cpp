/*
 * Loads small XML price lists, builds a PriceTree from them and checks the lines it shows: one
 * top-level line for each id from 0 to 65535, with the price and the pieces of its item below it.
 * Load fills the price and material tables, PriceTree::Build turns them into rows, and
 * BuildPriceTreeLines copies the rows out so that whole lists can be compared. Short tests spell
 * out the expected order, while the longer ones take it from SortedByWholeText, which sorts the
 * complete texts of the same tables. The test of shared texts asks the tree itself for its counts
 * and bytes.
 */
#include "model/collation.h"
#include "model/price_list.h"
#include "model/price_tree.h"
#include "model_test_support.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

using bv::test::Load;
using bv::test::Tables;

using bv::PriceTree;

// A top-level line with its child lines, as the tree writes them.
struct Line {
    std::string text;
    // The id as the tree reports it for the row, checked apart from the one written inside the
    // text.
    std::int32_t itemId = 0;
    Lines children;
};

// Walks the tree by row and child index, so the result keeps the tree's own order. The texts are
// copied because the tree is local and gone on return. That costs a full text per id, which is why
// the test with a 10000-byte name for 65536 ids reads the tree directly instead.
std::vector<Line> BuildPriceTreeLines(const bv::PriceTable& prices,
                                      const bv::MaterialTable& materials,
                                      std::string_view decimalSeparator,
                                      const std::string& collationLocale) {
    const PriceTree tree = PriceTree::Build(prices, materials, decimalSeparator, collationLocale);
    std::vector<Line> lines;
    for (std::size_t row = 0; row < tree.Size(); ++row) {
        Line line{tree.Text(row), tree.ItemId(row), {}};
        for (std::size_t child = 0; child < tree.ChildCount(row); ++child) {
            line.children.push_back(tree.ChildText(row, child));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

Lines TopTexts(const std::vector<Line>& lines) {
    Lines texts;
    for (const auto& line : lines) {
        texts.push_back(line.text);
    }
    return texts;
}

TEST(PriceTree, LinesOfAnItemForEachOfItsIds) {
    Tables t;
    // Two of the four ids, 1201 and 2, lie in the shown range, and both lines carry the same
    // children. 1201 comes ahead of 2 because the id is compared as part of the text, where "1"
    // sorts before "2".
    Load(t, R"(<item id="1201,70000,$FFFFFFFF,2" name="Okno" price="50">
                 <piece a="2,5" b="Prkna"/><piece a="1E20" b="Sklo"/><piece a="3" b="Hřebíky"/>
               </item>)");
    const auto lines = BuildPriceTreeLines(t.prices, t.materials, ",", "");
    ASSERT_EQ(lines.size(), 2u); // only ids 0 to 65535
    EXPECT_EQ(lines[0].text, "Okno (id 1201)");
    EXPECT_EQ(lines[0].itemId, 1201);
    // The price line comes first, then the pieces in the order of the list, not sorted.
    const Lines children{"50 stříbrných", "Prkna (2,5x)", "Sklo (1E20x)", "Hřebíky (3x)"};
    EXPECT_EQ(lines[0].children, children);
    EXPECT_EQ(lines[1].text, "Okno (id 2)");
    EXPECT_EQ(lines[1].itemId, 2);
    EXPECT_EQ(lines[1].children, children);

    // The separator is applied when the tree is built: the same loaded amount 2,5 now reads 2.5
    // without loading the tables again.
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
    // Czech collation treats "ch" as a letter after "h", so Chata follows Hrad, and "č" as a
    // letter after "c", so Čep follows Cihla. Letter case counts only when nothing else differs:
    // the ids decide first, giving 10, 23, 9 across "Okno" and "okno".
    EXPECT_EQ(TopTexts(BuildPriceTreeLines(t.prices, t.materials, ",", "cs_CZ")),
              (Lines{"Cihla (id 25)", "Čep (id 24)", "Hrad (id 21)", "Chata (id 20)",
                     "Izba (id 22)", "Okno (id 10)", "okno (id 23)", "Okno (id 9)"}));
    // With an empty locale name "č" is a "c" with an accent and "ch" is two letters, so the second
    // letters e, h, i order Čep, Chata, Cihla.
    EXPECT_EQ(TopTexts(BuildPriceTreeLines(t.prices, t.materials, ",", "")),
              (Lines{"Čep (id 24)", "Chata (id 20)", "Cihla (id 25)", "Hrad (id 21)",
                     "Izba (id 22)", "Okno (id 10)", "okno (id 23)", "Okno (id 9)"}));
}

TEST(PriceTree, WholeRangeGivesEveryShownId) {
    Tables t;
    // The range runs up to the largest 32-bit signed number, yet gives 65536 lines. The last one
    // is id 9999 and not 65535, since the digits are compared as text from the left.
    Load(t, R"(<item id="0-2147483647" name="Vše" price="1"><piece a="1" b="x"/></item>)");
    const auto lines = BuildPriceTreeLines(t.prices, t.materials, ",", "cs_CZ");
    ASSERT_EQ(lines.size(), 65536u);
    EXPECT_EQ(lines.front().text, "Vše (id 0)");
    EXPECT_EQ(lines.back().text, "Vše (id 9999)");
}

} // namespace

namespace {

// The top-level texts in the order of sorting every line by the key of its
// whole text, equal keys in ascending id order.
Lines SortedByWholeText(const bv::PriceTable& prices, const std::string& locale) {
    // CollatedOrder returns indexes into texts, not the texts themselves, so texts must stay
    // unsorted until the copy below is done. Nothing here replaces line breaks as the tree does,
    // so the names used with this function must have none.
    Lines texts;
    prices.ForEachId(0, 65535, [&](std::int32_t id, const bv::TPrice& record) {
        texts.push_back(std::string(record.Name) + " (id " + std::to_string(id) + ")");
    });
    Lines sorted;
    for (const std::size_t i :
         bv::CollatedOrder(texts, locale, bv::SortKeys::Strength::CaseSensitive, false)) {
        sorted.push_back(texts[i]);
    }
    return sorted;
}

// The name is pasted into the XML as it stands, which lets callers pass character references such
// as "&#xE9;"; a bare quote, "<" or "&" would break the markup. Each id of such an item gives
// three lines: its own, the price and one piece.
std::string Item(const std::string& ids, const std::string& name) {
    return "<item id=\"" + ids + "\" name=\"" + name +
           "\" price=\"1\"><piece a=\"1\" b=\"x\"/></item>";
}

} // namespace

TEST(PriceTree, OrderIsThatOfTheWholeTexts) {
    // These two names differ in letter case alone, over 200 letters, so the ids behind them must
    // be compared before the case is.
    const std::string longLower(200, 'a');
    const std::string longUpper(200, 'A');
    // Ordering by name and then by id would not pass these cases. Id 40 named "Okno (id 5)" shows
    // as "Okno (id 5) (id 40)", which belongs before "Okno (id 6)" although its name is longer
    // than "Okno". The field what only labels a failure.
    const struct {
        const char* what;
        std::string items;
    } cases[] = {
        {"one name in several letter cases", Item("9,10,100-120", "Okno") +
                                                 Item("23,5-8,1000-1010", "okno") +
                                                 Item("11-30", "OKNO") + Item("7", "oKno")},
        {"names that begin like the lines of another name",
         Item("1-30", "Okno") + Item("40", "Okno (id 5)") + Item("41", "Okno (id 1") +
             Item("42-45", "Okno (id") + Item("46", "Okno ") + Item("47-60", "Okno (")},
        {"names ending in digits", Item("1-20", "Okno 1") + Item("100-120", "Okno") +
                                       Item("200-230", "Okno 10") + Item("300", "Okno 2")},
        {"accents and Czech ch", Item("1-15", "Čep") + Item("16-30", "Cep") + Item("31-40", "cep") +
                                     Item("41-45", "čep") + Item("50-60", "Ch") +
                                     Item("61-70", "C") + Item("71-80", "H") + Item("81-90", "ch") +
                                     Item("91-99", "Ci")},
        {"texts of equal keys", Item("1-12", "e&#x301;") + Item("13-30", "&#xE9;") +
                                    Item("2000-2010", "Ok&#xAD;no") + Item("31-40", "Okno")},
        {"empty and blank names",
         Item("1-25", "") + Item("26-40", " ") + Item("41-50", "  ") + Item("51", "(id 3)")},
        {"long names in two letter cases",
         Item("0-60", longLower) + Item("61-120", longUpper) + Item("121-130", longLower + "b")},
    };
    // The locales differ in more than their alphabets: fr_CA weighs accents from the end of the
    // text, da puts capitals first, colNumeric=yes compares digits by value, and th passes over
    // blanks and punctuation at first.
    for (const char* locale : {"cs_CZ", "", "da", "fr_CA", "en@colNumeric=yes", "th"}) {
        for (const auto& c : cases) {
            Tables t;
            Load(t, c.items);
            EXPECT_EQ(TopTexts(BuildPriceTreeLines(t.prices, t.materials, ",", locale)),
                      SortedByWholeText(t.prices, locale))
                << c.what << ", locale \"" << locale << "\"";
        }
    }
}

// Long lists are keyed and sorted in slices side by side and then merged:
// the order stays that of sorting every line by the key of its whole text,
// whatever falls on the borders of the slices.
TEST(PriceTree, LongListsKeepTheOrderOfTheWholeTexts) {
    const std::vector<std::string> names = {"Okno",
                                            "okno",
                                            "OKNO",
                                            "Čep",
                                            "cep",
                                            "Cep",
                                            "Ch",
                                            "ch",
                                            "H",
                                            "Cihla",
                                            "Okno 1",
                                            "Okno",
                                            "Okno 10",
                                            "e&#x301;",
                                            "&#xE9;",
                                            "",
                                            " ",
                                            "Okno (1",
                                            "Ok&#xAD;no",
                                            std::string(40, 'a'),
                                            std::string(40, 'A')};
    // Multiplying by 7 alone would reach just 3 of the 21 names, as 7 divides 21; k / 5 shifts the
    // start every five steps. So k = 0, 1, 2 give indexes 0, 7, 14, and k = 5 gives 36 % 21 = 15,
    // the empty name. The first 35 values of k reach every name.
    const auto nameOf = [&](std::size_t k) { return names[(k * 7 + k / 5) % names.size()]; };
    const struct {
        const char* what;
        std::string items;
    } cases[] = {
        {"each id an item of one of a few names",
         [&] {
             std::string items;
             for (std::size_t id = 0; id < 9000; ++id) {
                 items += Item(std::to_string(id), nameOf(id));
             }
             return items;
         }()},
        {"items of two ids far apart, their ranges of keys overlapping",
         [&] {
             std::string items;
             // Each item takes three ids: k, k + 6000 and 40000 + 3k. The three blocks end at
             // 5999, 11999 and 57997, so no id is used twice and all 18000 are in the shown range.
             for (std::size_t k = 0; k < 6000; ++k) {
                 items += Item(std::to_string(k) + "," + std::to_string(k + 6000) + "," +
                                   std::to_string(40000 + 3 * k),
                               nameOf(k));
             }
             return items;
         }()},
        {"long names that differ at their ends",
         [&] {
             std::string items;
             // Three successive ids share a base name and part only after twelve "x", at id % 97:
             // ids 0, 1 and 2 end in 0, 1 and 2.
             for (std::size_t id = 0; id < 8200; ++id) {
                 items += Item(std::to_string(id),
                               nameOf(id / 3) + std::string(12, 'x') + std::to_string(id % 97));
             }
             return items;
         }()},
    };
    for (const auto& c : cases) {
        Tables t;
        Load(t, c.items);
        for (const char* locale : {"cs_CZ", "", "fr_CA", "da"}) {
            EXPECT_EQ(TopTexts(BuildPriceTreeLines(t.prices, t.materials, ",", locale)),
                      SortedByWholeText(t.prices, locale))
                << c.what << ", locale \"" << locale << "\"";
        }
    }
}

// An item naming every id with a long name: the ids share the item's texts,
// and the tree holds a few bytes per id beside them.
TEST(PriceTree, IdsOfOneItemShareItsTexts) {
    std::string name;
    // Each round adds 14 bytes in UTF-8, so the loop stops at 10010. The name ends in a blank,
    // which stays in front of " (id 0)".
    while (name.size() < 10000) {
        name += "Kamenná zeď ";
    }
    Tables t;
    // Id 70000 is beyond the shown range, so its item adds neither lines nor an item to the counts
    // below.
    Load(t, Item("0-65535", name) + Item("70000", "Mimo"));
    const PriceTree tree = PriceTree::Build(t.prices, t.materials, ",", "cs_CZ");
    ASSERT_EQ(tree.Size(), 65536u);
    EXPECT_EQ(tree.LineCount(), 3u * 65536u);
    EXPECT_EQ(tree.ItemCount(), 1u);
    // The limit is room for two copies of the name and 16 bytes per id, about 1 MB; a separate
    // text for each id would take some 656 MB.
    EXPECT_LE(tree.BytesHeld(), 2 * name.size() + 16u * 65536u);
    EXPECT_EQ(tree.Text(0), name + " (id 0)");
    EXPECT_EQ(tree.Text(1), name + " (id 1)");
    // After "(id 1" the closing bracket sorts before a digit, so id 1 comes ahead of 10, and 10
    // ahead of 2.
    EXPECT_EQ(tree.Text(2), name + " (id 10)");
    EXPECT_EQ(tree.Text(65535), name + " (id 9999)");
    EXPECT_EQ(tree.ChildText(65535, 0), "1 stříbrných");
    EXPECT_EQ(tree.ChildText(65535, 1), "x (1x)");
}

// The names are shown as one line, also where items share a material name
// (kept once for all of them) and beside names that are kept as they stand.
TEST(PriceTree, NamesAreShownAsOneLine) {
    Tables t;
    // The breaks are written as character references because an XML parser turns a literal line
    // break in an attribute into a space. LF, CR and U+0085 each become one U+FFFD. Item 3 names
    // the shared materials in the opposite order and with other amounts, so its children must keep
    // their own order and counts.
    Load(t, R"(<item id="1,2" name="Okno&#10;+ 10 stříbrných" price="5">
                 <piece a="1" b="Prkna&#13;x"/><piece a="2" b="Sklo"/></item>
               <item id="3" name="Dveře&#133;" price="6">
                 <piece a="3" b="Sklo"/><piece a="4" b="Prkna&#13;x"/></item>)");
    const auto lines = BuildPriceTreeLines(t.prices, t.materials, ",", "");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Dveře\uFFFD (id 3)");
    EXPECT_EQ(lines[0].children, (Lines{"6 stříbrných", "Sklo (3x)", "Prkna\uFFFDx (4x)"}));
    EXPECT_EQ(lines[1].text, "Okno\uFFFD+ 10 stříbrných (id 1)");
    EXPECT_EQ(lines[2].text, "Okno\uFFFD+ 10 stříbrných (id 2)");
    for (const std::size_t row : {1u, 2u}) {
        EXPECT_EQ(lines[row].children, (Lines{"5 stříbrných", "Prkna\uFFFDx (1x)", "Sklo (2x)"}));
    }
}
