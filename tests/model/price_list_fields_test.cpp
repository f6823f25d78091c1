// The fields and pieces of an item, in every form the loader reads them.
#include "price_list_loading.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace bv::test;

TEST(LoadPriceList, FieldsAndPiecesInEitherForm) {
    // The first value of a field wins, attributes before child elements, so the first item is Attr
    // at 7, not Child at 8. The item without an id is passed over with its bad price, and Item and
    // Piece with a capital are skipped, so neither bad value fails the load.
    const auto loaded = LoadItems(R"(
        <item name="Attr" id="1" price="7"><name>Child</name><price>8</price>
            <piece a="2,5" b="Prkna"/>
            <piece a="1,5E2">Hřebíky</piece>
            <piece><amount> 3 </amount><material>Sklo</material></piece>
            <piece a="1"  b="ignored"/>
            <Piece a="bad"/>
        </item>
        <item><id>2</id><name>  Okno  </name><price> 50</price><piece a="-0,25">Okap</piece></item>
        <item ID="3" NaMe="Dveře" PRICE="$10"/>
        <Item id="4" name="not an item" price="1"/>
        <item name="no id" price="bad"/>
        text, <!-- comment --> and <other id="5" name="x" price="1"/>)");
    EXPECT_FALSE(loaded->failed);
    // Four lines for the first item, one for the second, none for the third.
    EXPECT_EQ(loaded->log.lines, Summary(3, 5));
    EXPECT_EQ(loaded->AllIds(), (Ids{1, 2, 3}));
    EXPECT_EQ(loaded->prices.Find(1)->Name, "Attr");
    EXPECT_EQ(loaded->prices.Find(1)->Price, 7);
    // The comma is the decimal mark, so '1,5E2' is 150. The last line is named by the two blanks
    // between a and b: such a run counts as a node of its own, so b is no longer the second one
    // and its text is not used.
    EXPECT_EQ(loaded->MaterialsOf(1),
              (Lines{"Prkna=2.500000", "Hřebíky=150.000000", "Sklo=3.000000", "  =1.000000"}));
    EXPECT_EQ(loaded->prices.Find(2)->Name, "Okno");
    EXPECT_EQ(loaded->prices.Find(2)->Price, 50);
    EXPECT_EQ(loaded->MaterialsOf(2), (Lines{"Okap=-0.250000"}));
    EXPECT_EQ(loaded->prices.Find(3)->Name, "Dveře");
    // A dollar sign marks a hexadecimal number: $10 is 16.
    EXPECT_EQ(loaded->prices.Find(3)->Price, 16);
    EXPECT_TRUE(loaded->MaterialsOf(3).empty());
}

TEST(LoadPriceList, NamesAreFieldsInAnyLetterCaseItemsAndPiecesOnlyAsWritten) {
    struct Case {
        const char* name;
        const char* kind; // "id", "name", "price", "item" or "piece"
        bool counts;
    };
    // The false rows try a changed, added or missing letter, a capital in item or piece, and a
    // name that belongs to another kind.
    const Case cases[] = {
        {"id", "id", true},        {"Id", "id", true},        {"iD", "id", true},
        {"ID", "id", true},        {"ia", "id", false},       {"hd", "id", false},
        {"idd", "id", false},      {"name", "name", true},    {"NAME", "name", true},
        {"nAmE", "name", true},    {"nama", "name", false},   {"mame", "name", false},
        {"names", "name", false},  {"price", "price", true},  {"PRICE", "price", true},
        {"Price", "price", true},  {"prise", "price", false}, {"pric", "price", false},
        {"item", "item", true},    {"Item", "item", false},   {"ITEM", "item", false},
        {"iteM", "item", false},   {"itex", "item", false},   {"piece", "piece", true},
        {"Piece", "piece", false}, {"piecE", "piece", false}, {"pieca", "piece", false},
        {"price", "piece", false}, {"piece", "item", false},  {"item", "id", false},
    };
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        const std::string name = c.name;
        const std::string what = name + " as " + kind;
        if (kind == "item") {
            const auto loaded = LoadItems("<" + name + " id='1' name='A' price='1'/>");
            EXPECT_EQ(loaded->AllIds(), c.counts ? Ids{1} : Ids{}) << what;
            continue;
        }
        if (kind == "piece") {
            const auto loaded =
                LoadItems("<item id='1' name='A' price='1'><" + name + " a='2' b='x'/></item>");
            EXPECT_EQ(loaded->MaterialsOf(1), c.counts ? Lines{"x=2.000000"} : Lines{}) << what;
            continue;
        }
        // The first field of a kind counts: the name tried stands first, as
        // an attribute and as an element.
        const std::string value = kind == "id" ? "7" : kind == "name" ? "B" : "2";
        // These values differ from the tried 7, B and 2, so the loaded record tells which was
        // taken: iD='7' ahead of the id element gives id 7, while hd='7' is passed over and leaves
        // 1.
        const std::string fields = "<id>1</id><name>A</name><price>1</price></item>";
        for (const std::string& item :
             {"<item " + name + "='" + value + "'>" + fields,
              "<item><" + name + ">" + value + "</" + name + ">" + fields}) {
            const auto loaded = LoadItems(item);
            const std::int32_t id = kind == "id" && c.counts ? 7 : 1;
            // Stops here on a mismatch, because the lines below dereference what Find gives for
            // this id.
            ASSERT_EQ(loaded->AllIds(), Ids{id}) << what << ": " << item;
            EXPECT_EQ(loaded->prices.Find(id)->Name, kind == "name" && c.counts ? "B" : "A")
                << what << ": " << item;
            EXPECT_EQ(loaded->prices.Find(id)->Price, kind == "price" && c.counts ? 2 : 1)
                << what << ": " << item;
        }
    }
}

} // namespace
