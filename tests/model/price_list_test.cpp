/*
 * Checks how a price list in XML is read into a price table, a material table, a log and a failure
 * flag. The first tests pass small lists through Load and compare ids, names, prices, materials
 * and log lines with written values. The later ones turn results into lines of text and compare
 * loads with each other: the load from the parser's nodes sets what loads from events, blocks and
 * files, alone or shared with a second thread, must give. Hand-made, random and long numbered
 * lists go through this comparison. Some loads start from tables that already hold a record, which
 * must be gone afterwards.
 */
#include "model/price_list.h"
#include "model_test_support.h"
#include "support/no_threads.h"

#include "tools/ascii_case.h"
#include "tools/code_page.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;
using Ids = std::vector<std::int32_t>;

// The message for a broken document, a read error and bad values in an item. The tests compare
// whole log lines, so these texts have to match the loader's letter for letter.
const char* const kGeneral = "Chyba při načítání definic z XML!";
// Logged when a piece of an id list is empty, as in 1,,2 or after a comma at the end.
const char* const kNoId = "Chyba při zpracování ID (nepodařilo se zjistit ID) !!!";
// The first of two log lines. The second is the id text exactly as written in the item, leading
// blanks included, and it can be an empty line.
const char* const kNoData = "Nepodařilo se načíst údaje pro:";

// Everything one load leaves behind. failed starts as false because the loader sets it and does
// not reset it, so a test that wants a fresh verdict takes a new Loaded.
struct Loaded {
    bv::PriceTable prices;
    bv::MaterialTable materials;
    bv::MemoryLog log;
    bool failed = false;

    // Every id held, ascending (for small tables).
    Ids AllIds() const {
        Ids ids;
        prices.ForEachId(INT32_MIN, INT32_MAX,
                         [&](std::int32_t id, const bv::TPrice&) { ids.push_back(id); });
        return ids;
    }

    // The material lines of an id as "name=amount".
    Lines MaterialsOf(std::int32_t id) const {
        Lines lines;
        for (const bv::MaterialLine& m : materials.Materials(id)) {
            // to_string rounds to six decimals, so amounts that differ by less look the same here.
            // ExactSnapshot prints them in full where that matters. The lines keep the order of
            // the table and are not sorted.
            lines.push_back(std::string(m.Name) + "=" + std::to_string(m.Amount));
        }
        return lines;
    }
};

// Loads <prices>items</prices>, after the document type declaration when
// one is given.
std::unique_ptr<Loaded> Load(const std::string& items, const std::string& doctype = {}) {
    auto loaded = std::make_unique<Loaded>();
    // The declaration has to be the first thing in the document and doctype has to stand before
    // the root element. items goes in unchecked, so a test can pass text, comments or an unclosed
    // tag to break the document.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype +
                            "<prices>\n" + items + "\n</prices>\n";
    bv::LoadPriceListData(xml, loaded->prices, loaded->materials, loaded->log, loaded->failed);
    return loaded;
}

// The counts are for ids, not for elements: one item with id 1,5-7 and two pieces gives 4 and 8.
// They are 64 bits wide because a single item can cover more than two billion ids.
Lines Summary(std::uint64_t items, std::uint64_t materials) {
    return {"Načteno itemů: " + std::to_string(items),
            "Načteno materiálů: " + std::to_string(materials)};
}

TEST(SplitQuoted, CutsAtDelimitersAndTakesQuotedPiecesWhole) {
    struct Case {
        const char* text;
        Lines pieces;
    };
    // A piece that begins with a quote runs to the closing quote, and two quotes in a row stand
    // for one: "a""b" gives a"b. The closing quote ends the piece even without a delimiter, so
    // "ab"cd,e gives ab, cd and e, while a delimiter right after it adds no empty piece. A quote
    // further inside a piece is an ordinary character, as in a"b",c. An empty text has no pieces
    // at all, yet a delimiter at the end leaves an empty one behind it.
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
    // These two decide what a range of ids means. 1-2-3 has three pieces, of which the id tests
    // below use the first two, and -5 has an empty piece before the 5, which is why a negative id
    // cannot be written that way.
    EXPECT_EQ(bv::SplitQuoted("1-2-3", '-'), (Lines{"1", "2", "3"}));
    EXPECT_EQ(bv::SplitQuoted("-5", '-'), (Lines{"", "5"}));
}

TEST(LoadPriceList, IdListsGiveIdsInAnyOrderOfPieces) {
    struct Case {
        const char* id; // the attribute, in single quotes
        Ids ids;
    };
    // An id may have blanks before it, a plus sign, or a hexadecimal prefix: $1F and 0x1f are 31,
    // and $FFFFFFFF fills all 32 bits and becomes -1. 3,3,2-4 names 3 three times but enters it
    // once. A reversed range such as 9-1 adds nothing and does no harm as long as another piece
    // gives an id. The last range ends at the largest 32-bit number, where a loop counting one
    // further would overflow. The ids are listed in ascending order because AllIds returns them
    // so.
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
        const auto loaded = Load(std::string("<item id='") + c.id +
                                 "' name='Okno' price='50'><piece a='2' b='Prkna'/>"
                                 "<piece a='1' b='Sklo'/></item>");
        EXPECT_FALSE(loaded->failed) << c.id;
        EXPECT_EQ(loaded->AllIds(), c.ids) << c.id;
        // For 3,3,2-4 this expects 3 ids and 6 material lines: repeated ids are not counted again.
        // The lines of both pieces are counted for each id, although the ids share one item.
        EXPECT_EQ(loaded->log.lines, Summary(c.ids.size(), 2 * c.ids.size())) << c.id;
        for (const std::int32_t id : c.ids) {
            EXPECT_EQ(loaded->MaterialsOf(id), (Lines{"Prkna=2.000000", "Sklo=1.000000"}));
        }
    }
}

TEST(LoadPriceList, EveryFailureHasItsMessage) {
    struct Case {
        const char* what;
        std::string items;
        Lines log;
        std::string doctype = {};
    };
    // The first fault in the order of the text decides the message: x,,1 fails at x with the
    // general one, and ,x fails at the empty piece with the one about the id. An item whose ranges
    // are all reversed has no id to enter and is reported with its id text. A blank after a number
    // is an error, though a blank before it is accepted. A failed load logs none of the summary
    // lines, so the expected log is complete as it stands.
    const Case cases[] = {
        {"not well-formed", "<item id='1' name='A' price='1'>", {kGeneral}},
        {"no name", "<item id='1' price='5'/>", {kGeneral}},
        {"no price", "<item id='1' name='A'/>", {kGeneral}},
        {"price with a trailing blank", "<item id='1' name='A' price='5 '/>", {kGeneral}},
        {"price not a number", "<item id='1' name='A' price='five'/>", {kGeneral}},
        {"price beyond 32 bits", "<item id='1' name='A' price='2147483648'/>", {kGeneral}},
        {"id not a number", "<item id='x' name='A' price='1'/>", {kGeneral}},
        {"id with a trailing blank", "<item id='5 ' name='A' price='1'/>", {kGeneral}},
        {"negative id", "<item id='-5' name='A' price='1'/>", {kGeneral}},
        {"bad upper bound", "<item id='1-x' name='A' price='1'/>", {kGeneral}},
        {"adjacent commas", "<item id='1,,2' name='A' price='1'/>", {kNoId}},
        {"comma at the end", "<item id='1,' name='A' price='1'/>", {kNoId}},
        {"empty quoted piece", "<item id='\"\"' name='A' price='1'/>", {kNoId}},
        {"bad piece before an empty one", "<item id='x,,1' name='A' price='1'/>", {kGeneral}},
        {"empty piece before a bad one", "<item id=',x' name='A' price='1'/>", {kNoId}},
        {"reversed range", "<item id='7-5' name='A' price='1'/>", {kNoData, "7-5"}},
        {"empty id", "<item id='' name='A' price='1'/>", {kNoData, ""}},
        {"only reversed ranges", "<item id=' 9-1,8-2' name='A' price='1'/>", {kNoData, " 9-1,8-2"}},
        {"piece of one node", "<item id='1' name='A' price='1'><piece a='1'/></item>", {kGeneral}},
        {"empty piece", "<item id='1' name='A' price='1'><piece/></item>", {kGeneral}},
        {"full stop in an amount",
         "<item id='1' name='A' price='1'><piece a='0.5' b='x'/></item>",
         {kGeneral}},
        {"blanks before the amount",
         "<item id='1' name='A' price='1'><piece  a='1' b='x'/></item>",
         {kGeneral}},
        {"piece as an attribute", "<item id='1' name='A' price='1' piece='1'/>", {kGeneral}},
        {"blanks before the amount, in an entity's text",
         "<item id='1' name='A' price='1'>&pc;</item>",
         {kGeneral},
         "<!DOCTYPE prices [<!ENTITY pc '<piece  amount=\"2\" name=\"Prkna\"/>'>]>"},
    };
    for (const Case& c : cases) {
        const auto loaded = Load(c.items, c.doctype);
        EXPECT_TRUE(loaded->failed) << c.what;
        EXPECT_EQ(loaded->log.lines, c.log) << c.what;
    }
}

TEST(LoadPriceList, FieldsAndPiecesInEitherForm) {
    const auto loaded = Load(R"(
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
    // Three ids enter. Item 1 has four lines, since the piece with two blanks in its tag still
    // counts and the one with a capital letter does not, and item 2 has one: 5 in all. The item
    // without an id is left out before its bad price can fail the load.
    EXPECT_EQ(loaded->log.lines, Summary(3, 5));
    EXPECT_EQ(loaded->AllIds(), (Ids{1, 2, 3}));
    EXPECT_EQ(loaded->prices.Find(1)->Name, "Attr");
    EXPECT_EQ(loaded->prices.Find(1)->Price, 7);
    // 1,5E2 is read with its exponent and gives 150. In the fourth line the two blanks between the
    // attributes are the second node of the piece, so they become the material and the text
    // "ignored" is not read.
    EXPECT_EQ(loaded->MaterialsOf(1),
              (Lines{"Prkna=2.500000", "Hřebíky=150.000000", "Sklo=3.000000", "  =1.000000"}));
    // The name came from an element with blanks around it and is held without them.
    EXPECT_EQ(loaded->prices.Find(2)->Name, "Okno");
    EXPECT_EQ(loaded->prices.Find(2)->Price, 50);
    EXPECT_EQ(loaded->MaterialsOf(2), (Lines{"Okap=-0.250000"}));
    EXPECT_EQ(loaded->prices.Find(3)->Name, "Dveře");
    EXPECT_EQ(loaded->prices.Find(3)->Price, 16);
    EXPECT_TRUE(loaded->MaterialsOf(3).empty());
}

TEST(LoadPriceList, NamesAreFieldsInAnyLetterCaseItemsAndPiecesOnlyAsWritten) {
    struct Case {
        const char* name;
        const char* kind; // "id", "name", "price", "item" or "piece"
        bool counts;
    };
    // The names that must not count differ from the right one in the first letter, the last letter
    // or the length, so a comparison that leaves out one of these would be found. The last entries
    // try the name of one kind as another, such as price in the place of piece.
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
            const auto loaded = Load("<" + name + " id='1' name='A' price='1'/>");
            EXPECT_EQ(loaded->AllIds(), c.counts ? Ids{1} : Ids{}) << what;
            continue;
        }
        if (kind == "piece") {
            const auto loaded =
                Load("<item id='1' name='A' price='1'><" + name + " a='2' b='x'/></item>");
            EXPECT_EQ(loaded->MaterialsOf(1), c.counts ? Lines{"x=2.000000"} : Lines{}) << what;
            continue;
        }
        // The first field of a kind counts: the name tried stands first, as
        // an attribute and as an element.
        const std::string value = kind == "id" ? "7" : kind == "name" ? "B" : "2";
        const std::string fields = "<id>1</id><name>A</name><price>1</price></item>";
        for (const std::string& item :
             {"<item " + name + "='" + value + "'>" + fields,
              "<item><" + name + ">" + value + "</" + name + ">" + fields}) {
            const auto loaded = Load(item);
            const std::int32_t id = kind == "id" && c.counts ? 7 : 1;
            // Stops the test if the id is not there, because the checks below read through the
            // pointer that Find gives.
            ASSERT_EQ(loaded->AllIds(), Ids{id}) << what << ": " << item;
            EXPECT_EQ(loaded->prices.Find(id)->Name, kind == "name" && c.counts ? "B" : "A")
                << what << ": " << item;
            EXPECT_EQ(loaded->prices.Find(id)->Price, kind == "price" && c.counts ? 2 : 1)
                << what << ": " << item;
        }
    }
}

TEST(LoadPriceList, FirstItemThatNamesAnIdWins) {
    const auto loaded = Load(R"(
        <item id="10,11" name="First" price="1"><piece a="1" b="Prkna"/></item>
        <item id="5-12" name="Second" price="2"><piece a="2" b="Sklo"/><piece a="3" b="Kámen"/></item>
        <item id="10" name="Third" price="3"><piece a="bad" b="never read"/></item>)");
    EXPECT_FALSE(loaded->failed);
    // 5-12 names eight ids, of which 10 and 11 are already held. The other six enter with two
    // lines each, which with the two lines of the first item makes 14. The third item brings no
    // new id, so its pieces are not read and the bad amount does not fail the load.
    EXPECT_EQ(loaded->log.lines, Summary(8, 2 + 6 * 2));
    EXPECT_EQ(loaded->prices.Find(10)->Name, "First");
    EXPECT_EQ(loaded->prices.Find(11)->Name, "First");
    EXPECT_EQ(loaded->MaterialsOf(11), (Lines{"Prkna=1.000000"}));
    EXPECT_EQ(loaded->prices.Find(12)->Name, "Second");
    EXPECT_EQ(loaded->MaterialsOf(5), (Lines{"Sklo=2.000000", "Kámen=3.000000"}));
}

TEST(LoadPriceList, FailedLoadKeepsWhatEnteredBeforeTheFailure) {
    // Third item: its first new id enters with the lines before the bad piece.
    auto loaded = Load(R"(
        <item id="1" name="A" price="1"><piece a="1" b="Prkna"/></item>
        <item id="2" name="B" price="2"><piece a="2" b="Sklo"/></item>
        <item id="1,3-9" name="C" price="3"><piece a="3" b="Kámen"/><piece a="x" b="Bad"/>
            <piece a="4" b="Never"/></item>
        <item id="20" name="D" price="4"/>)");
    EXPECT_TRUE(loaded->failed);
    EXPECT_EQ(loaded->log.lines, (Lines{kGeneral}));
    // Id 1 is already held, so 3 is the first new id of the third item. It enters with the line
    // for Kámen before the bad amount stops the load. 4 to 9 do not enter, and neither does the
    // item with id 20.
    EXPECT_EQ(loaded->AllIds(), (Ids{1, 2, 3}));
    EXPECT_EQ(loaded->prices.Count(), 3u);
    EXPECT_EQ(loaded->materials.Count(), 3u);
    EXPECT_EQ(loaded->prices.Find(3)->Name, "C");
    EXPECT_EQ(loaded->MaterialsOf(1), (Lines{"Prkna=1.000000"}));
    EXPECT_EQ(loaded->MaterialsOf(3), (Lines{"Kámen=3.000000"}));

    // A failure before any id of the item enters leaves only the others.
    loaded = Load(R"(
        <item id="1" name="A" price="1"><piece a="1" b="Prkna"/></item>
        <item id="2" name="B" price="2"/>
        <item id="3" name="C" price="bad"><piece a="3" b="Kámen"/></item>)");
    EXPECT_TRUE(loaded->failed);
    // The bad price is found before an id of its item enters, so 3 is missing, unlike in the load
    // above.
    EXPECT_EQ(loaded->AllIds(), (Ids{1, 2}));
    EXPECT_EQ(loaded->materials.Count(), 1u);
}

TEST(LoadPriceList, BrokenDocumentLoadsNothingEvenAfterGoodOrFailingItems) {
    // Items are loaded as the parser reads them; a document found broken
    // later still leaves both tables empty with the general message, and a
    // failing item's own message counts only in a well-formed document.
    const std::string good = "<item id='1' name='A' price='1'><piece a='1' b='Prkna'/></item>";
    const std::string failing = "<item id='7-5' name='B' price='2'/>";
    struct Case {
        const char* what;
        std::string items;
        Lines log;
        std::uint64_t ids;
    };
    // ids stands for the count of both tables, since a good item has one id and one piece. In the
    // last case the load keeps the item before the failure, which gives 1, while a broken document
    // gives 0 whatever came before the break.
    const Case cases[] = {
        {"good items, then an unclosed element", good + good + "<item id='2'", {kGeneral}, 0},
        {"a failing item, then a tag left open", good + failing + "<open>", {kGeneral}, 0},
        {"a failing item, then a mismatched end", good + failing + "</item>", {kGeneral}, 0},
        {"a failing item in a well-formed list", good + failing + good, {kNoData, "7-5"}, 1},
    };
    for (const Case& c : cases) {
        const auto loaded = Load(c.items);
        EXPECT_TRUE(loaded->failed) << c.what;
        EXPECT_EQ(loaded->log.lines, c.log) << c.what;
        EXPECT_EQ(loaded->prices.Count(), c.ids) << c.what;
        EXPECT_EQ(loaded->materials.Count(), c.ids) << c.what;
    }
}

TEST(LoadPriceList, WholeIdRangeLoadsAsOneRun) {
    const auto loaded = Load(R"(<item id="0-2147483647" name="Vše" price="1">
        <piece a="1" b="Prkna"/><piece a="2" b="Sklo"/></item>
        <item id="5,$FFFFFFFF" name="Later" price="2"><piece a="1" b="Kámen"/></item>)");
    EXPECT_FALSE(loaded->failed);
    // 0 to 2147483647 are 2147483648 ids, and -1 from the second item makes one more; its id 5 is
    // already held. With two lines for each id of the first item and one for -1 there are
    // 4294967297 lines, more than 32 bits hold. AllIds must not be used here, as it would visit
    // the ids one by one.
    EXPECT_EQ(loaded->log.lines,
              (Lines{"Načteno itemů: 2147483649", "Načteno materiálů: 4294967297"}));
    EXPECT_EQ(loaded->prices.Find(2147483647)->Name, "Vše");
    EXPECT_EQ(loaded->prices.Find(5)->Name, "Vše");
    EXPECT_EQ(loaded->prices.Find(-1)->Name, "Later");
    EXPECT_EQ(loaded->MaterialsOf(123456789), (Lines{"Prkna=1.000000", "Sklo=2.000000"}));
}

TEST(LoadPriceList, EmptyListLoadsWithZeroCounts) {
    const auto loaded = Load("<!-- nothing priced yet --><other/>");
    EXPECT_FALSE(loaded->failed);
    EXPECT_EQ(loaded->log.lines, Summary(0, 0));
}

TEST(LoadPriceList, ADocumentWithoutAnElementIsAnEmptyList) {
    // XML asks for a root element, so a parser calls these documents broken. The loader has to
    // tell them from a list that stops in the middle: nothing at all, or just a declaration,
    // comments and instructions, counts as a list with no items.
    for (const char* xml : {"", "<?xml version=\"1.0\"?>\n", "<!-- nic -->\n<?pi x?>"}) {
        bv::PriceTable prices;
        bv::MaterialTable materials;
        bv::MemoryLog log;
        bool failed = false;
        bv::LoadPriceListData(xml, prices, materials, log, failed);
        EXPECT_FALSE(failed) << xml;
        EXPECT_EQ(log.lines, Summary(0, 0)) << xml;
    }
    // an element left open is a broken document, not an empty one
    for (const char* xml : {"<prices>", "<?xml version=\"1.0\"?><prices><item"}) {
        bv::PriceTable prices;
        bv::MaterialTable materials;
        bv::MemoryLog log;
        bool failed = false;
        bv::LoadPriceListData(xml, prices, materials, log, failed);
        EXPECT_TRUE(failed) << xml;
        EXPECT_EQ(log.lines, Lines{kGeneral}) << xml;
    }
}

TEST(LoadPriceList, EachLoadStartsFromEmptyTablesAndLeavesTheFlagSet) {
    Loaded loaded;
    // Set before two good loads, to show that neither clears it. Code that uses one flag for
    // several loads learns whether any of them failed, and has to clear it to ask about a single
    // load.
    loaded.failed = true;
    bv::LoadPriceListData("<p><item id='1' name='A' price='1'><piece a='1' b='x'/></item></p>",
                          loaded.prices, loaded.materials, loaded.log, loaded.failed);
    bv::LoadPriceListData("<p><item id='2' name='B' price='1'/></p>", loaded.prices,
                          loaded.materials, loaded.log, loaded.failed);
    EXPECT_TRUE(loaded.failed); // never reset by the loader
    // Id 1 and its material came from the first load and are gone. The second list has no pieces,
    // so a material left over would show in the next check.
    EXPECT_EQ(loaded.AllIds(), (Ids{2}));
    EXPECT_TRUE(loaded.materials.Empty());
}

// A loaded list as text: the log lines, the flag, and every id with its name,
// price and material lines (for small tables).
Lines Snapshot(const Loaded& loaded) {
    Lines shown = loaded.log.lines;
    shown.push_back(loaded.failed ? "failed" : "loaded");
    loaded.prices.ForEachId(INT32_MIN, INT32_MAX, [&](std::int32_t id, const bv::TPrice& price) {
        std::string line =
            std::to_string(id) + " " + std::string(price.Name) + " " + std::to_string(price.Price);
        for (const std::string& material : loaded.MaterialsOf(id)) {
            line += " " + material;
        }
        shown.push_back(line);
    });
    // The lines above reach materials through ids in the price table. The count also shows
    // material lines kept for ids that the price table does not hold.
    shown.push_back("materials " + std::to_string(loaded.materials.Count()));
    return shown;
}

// Hands the bytes in blocks of at most `step` bytes; -1 once failAt bytes
// have been handed.
bv::XmlDocument::BlockSource Blocks(std::string_view bytes, std::size_t step,
                                    std::size_t failAt = std::string_view::npos) {
    // The position is kept inside the function object, so a source can be read once from start to
    // end. bytes is only a view: the string behind it has to live until the load is over. After
    // the last byte the answer is 0, however often it is asked.
    return [bytes, step, failAt, done = std::size_t{0}](char* into, std::size_t capacity) mutable {
        // The test comes before the copy, so a block that reaches past failAt is still handed in
        // full and the error comes with the next call. A failAt close to the end can thus put the
        // error in the place of the 0 that would have ended the list.
        if (done >= failAt) {
            return std::ptrdiff_t{-1};
        }
        const std::size_t n = std::min({capacity, step, bytes.size() - done});
        std::copy_n(bytes.data() + done, n, into);
        done += n;
        return static_cast<std::ptrdiff_t>(n);
    };
}

TEST(LoadPriceListBlocks, ListReadInBlocksLoadsWhatTheWholeBytesLoad) {
    const std::string good = "<item id='1,5-7' name='Okno' price='50'>\r\n"
                             "  <piece a='2,5' b='Prkna'/><piece a='1'>Sklo</piece></item>"
                             "<item price='-3'><id>9</id><name>  Dveře </name>"
                             "<piece a=\"1\"\n b=\"Bad\"/></item>";
    const std::vector<std::string> docs = {
        "<?xml version=\"1.0\"?>\n<ceník verze='1'>\n" + good + "\n</ceník>\n",
        // a failing item keeps what entered before it
        "<prices>" + good +
            "<item id='3' name='C' price='3'><piece a='3' b='K'/><piece a='x' b='Bad'/></item>"
            "<item id='20' name='D' price='4'/></prices>",
        "<prices>" + good + "<item id='7-5' name='B' price='2'/></prices>",
        // broken after good items: nothing
        "<prices>" + good + "<item id='2'",
        "<!DOCTYPE p [<!ENTITY it \"<item id='30'  name='E' price='1'><piece a='1' b='x'/>"
        "</item>\">]><p>&it;" +
            good + "&it;</p>",
        bv::EncodeAnsi("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<ceník><item "
                       "id=\"12\" name=\"Okénko žluťoučké\" price=\"5\"><piece a=\"2,5\">Prkna "
                       "dubová</piece></item></ceník>"),
        bv::test::ToUtf16(u"<ceník>\r\n<item id=\"7,9\" name=\"Šindel\" price=\"3\">"
                          u"<piece a=\"1\"\r\n b=\"Bad\"/><piece a=\"4\" b=\"Žula\"/></item>"
                          u"</ceník>",
                          true),
        "",
    };
    for (const std::string& xml : docs) {
        Loaded whole;
        bv::LoadPriceListData(xml, whole.prices, whole.materials, whole.log, whole.failed);
        const Lines expected = Snapshot(whole);
        for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7},
                                       std::size_t{64}, std::size_t{1} << 16}) {
            Loaded loaded;
            loaded.prices.Enter(1000, 1000, loaded.prices.AddRecord({"old", 1}));
            bv::LoadPriceListBlocks(Blocks(xml, size), size, loaded.prices, loaded.materials,
                                    loaded.log, loaded.failed);
            EXPECT_EQ(Snapshot(loaded), expected) << "blocks of " << size << ":\n" << xml;
        }
    }
}

TEST(LoadPriceListBlocks, ReadErrorMidwayLoadsNothing) {
    // Also after items that had entered and an item that had failed.
    const std::string xml = "<prices><item id='1' name='A' price='1'><piece a='1' b='P'/></item>"
                            "<item id='7-5' name='B' price='2'/><item id='2' name='C' "
                            "price='2'/></prices>";
    // 0 fails on the first call. 80 is five blocks of 16 bytes and lies in the tag of the second
    // item, when the first is complete. The last value lets the source hand over nearly
    // everything, including the item with the reversed range.
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{80}, xml.size() - 2}) {
        Loaded loaded;
        bv::LoadPriceListBlocks(Blocks(xml, 16, failAt), 16, loaded.prices, loaded.materials,
                                loaded.log, loaded.failed);
        // The item with id 7-5 has a message of its own, but the list was never read to its end,
        // so only the general one may appear and nothing may stay in the tables.
        EXPECT_EQ(Snapshot(loaded), (Lines{kGeneral, "failed", "materials 0"})) << failAt;
    }
}

TEST(LoadPriceListFile, UnreadableFileFailsWithTheGeneralMessage) {
    bv::test::TempDir folder;
    // The second path is the folder itself with a separator at its end, which exists but has no
    // bytes to read as a file. Both have to end in the flag and the log, not in an exception.
    for (const std::string& path :
         {(folder.path() / "missing.xml").string(), (folder.path() / "").string()}) {
        Loaded loaded;
        // The tables have to be emptied even when the file gives nothing to load; otherwise a
        // caller would go on with the old prices after a failure.
        loaded.prices.Enter(1, 1, loaded.prices.AddRecord({"old", 1}));
        EXPECT_NO_THROW(
            bv::LoadPriceList(path, loaded.prices, loaded.materials, loaded.log, loaded.failed));
        EXPECT_TRUE(loaded.failed) << path;
        EXPECT_EQ(loaded.log.lines, (Lines{kGeneral})) << path;
        EXPECT_TRUE(loaded.prices.Empty());
    }
}

TEST(LoadPriceListFile, Windows1250DeclaredFileWithCzechNames) {
    bv::test::TempDir folder;
    const std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
                            "<ceník>\n <item id=\"1201\" name=\"Okénko žluťoučké\" price=\"50\">\n"
                            "  <piece a=\"2,5\">Prkna dubová</piece>\n </item>\n</ceník>\n";
    const std::string path = folder.Write("prices.xml", bv::EncodeAnsi(xml));
    Loaded loaded;
    bv::LoadPriceList(path, loaded.prices, loaded.materials, loaded.log, loaded.failed);
    EXPECT_FALSE(loaded.failed);
    EXPECT_EQ(loaded.log.lines, Summary(1, 1));
    ASSERT_NE(loaded.prices.Find(1201), nullptr);
    EXPECT_EQ(loaded.prices.Find(1201)->Name, "Okénko žluťoučké");
    EXPECT_EQ(loaded.MaterialsOf(1201), (Lines{"Prkna dubová=2.500000"}));
}

TEST(LoadPriceListFile, Utf16File) {
    bv::test::TempDir folder;
    const std::u16string xml = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                               u"<ceník>\r\n<item id=\"7,9\" name=\"Šindel\" price=\"3\">"
                               u"<piece a=\"1\"\r\n b=\"Bad\"/><piece a=\"4\" b=\"Žula\"/></item>"
                               u"</ceník>";
    const std::string path = folder.Write("prices16.xml", bv::test::ToUtf16(xml, false));
    Loaded loaded;
    bv::LoadPriceList(path, loaded.prices, loaded.materials, loaded.log, loaded.failed);
    EXPECT_FALSE(loaded.failed) << (loaded.log.lines.empty() ? "" : loaded.log.lines[0]);
    EXPECT_EQ(loaded.log.lines, Summary(2, 4));
    EXPECT_EQ(loaded.prices.Find(9)->Name, "Šindel");
    // The line break between the attributes is the first piece's material.
    EXPECT_EQ(loaded.MaterialsOf(7), (Lines{"\n =1.000000", "Žula=4.000000"}));
}

// --- The load from the parser's events against the load from the nodes -----

// A load as text, as Snapshot gives it, with the runs of ids and the record
// that holds each run (so that ids sharing a record show), and the amounts
// exactly.
Lines ExactSnapshot(const Loaded& loaded) {
    Lines shown = loaded.log.lines;
    shown.push_back(loaded.failed ? "failed" : "loaded");
    // Prints the runs with the number of the record that holds them. Two loads that agree in names
    // and prices still differ here if one stores a record twice, joins runs in another way or adds
    // its records in another order.
    loaded.prices.ForEachHeldRun(
        INT32_MIN, INT32_MAX, [&](bv::IdRun run, bv::PriceTable::RecordHandle holder) {
            shown.push_back(std::to_string(run.first) + "-" + std::to_string(run.last) +
                            " record " + std::to_string(holder));
        });
    loaded.prices.ForEachId(INT32_MIN, INT32_MAX, [&](std::int32_t id, const bv::TPrice& price) {
        std::string line =
            std::to_string(id) + " " + std::string(price.Name) + " " + std::to_string(price.Price);
        for (const bv::MaterialLine& m : loaded.materials.Materials(id)) {
            char amount[64];
            // %a writes the double in hexadecimal without rounding, so two amounts print alike
            // only if they are equal to the last bit. 64 characters are far more than a double
            // needs in this form.
            std::snprintf(amount, sizeof amount, "%a", m.Amount);
            line += " [" + std::string(m.Name) + "=" + amount + "]";
        }
        shown.push_back(line);
    });
    shown.push_back("materials " + std::to_string(loaded.materials.Count()));
    return shown;
}

std::string Shown(const bv::LoadSharing& sharing) {
    return "thread from item " + std::to_string(sharing.threadFrom) + " in batches of " +
           std::to_string(sharing.batchItems);
}

// Ways to share a load of a short list with a second thread: from the first
// item or later, in batches of one item or a few.
const bv::LoadSharing kThreaded[] = {{0, 1}, {1, 2}, {0, 3}};

// Loads xml from the nodes, whole, and from the parser's events whole and
// in blocks of several sizes (also from a source that hands fewer bytes than
// asked for), on the calling thread alone and shared with a second thread,
// and expects the same tables, log lines and flag every time.
void ExpectBothReadingsAgree(const std::string& xml, const std::string& what) {
    // The load from the nodes is the reference, and the events have to give the same down to the
    // record numbers. A failing comparison therefore tells that the two differ, not which of them
    // is right.
    Loaded byNodes;
    bv::LoadPriceListDataFromNodes(xml, byNodes.prices, byNodes.materials, byNodes.log,
                                   byNodes.failed);
    const Lines expected = ExactSnapshot(byNodes);
    Loaded byEvents;
    bv::LoadPriceListData(xml, byEvents.prices, byEvents.materials, byEvents.log, byEvents.failed);
    EXPECT_EQ(ExactSnapshot(byEvents), expected) << what << "\n" << xml;
    for (const bv::LoadSharing& sharing : kThreaded) {
        Loaded shared;
        bv::LoadPriceListData(xml, shared.prices, shared.materials, shared.log, shared.failed,
                              sharing);
        EXPECT_EQ(ExactSnapshot(shared), expected) << what << ", " << Shown(sharing) << "\n" << xml;
    }
    struct Reading {
        std::size_t blockSize;
        std::size_t step; // the most bytes the source hands at once
    };
    for (const Reading r : {Reading{1, 1}, Reading{2, 2}, Reading{3, 3}, Reading{7, 7},
                            Reading{64, 64}, Reading{64, 5}, Reading{4096, 3}}) {
        // Runs each reading once with the default sharing and once with one of the three ways in
        // kThreaded. The remainder spreads them: steps 1, 7 and 64 take the second, 2 and 5 the
        // third, and 3 the first. All three are used without trying each with every block size.
        for (const bv::LoadSharing& sharing : {bv::LoadSharing{}, kThreaded[r.step % 3]}) {
            Loaded loaded;
            loaded.prices.Enter(1000, 1000, loaded.prices.AddRecord({"old", 1}));
            bv::LoadPriceListBlocks(Blocks(xml, r.step), r.blockSize, loaded.prices,
                                    loaded.materials, loaded.log, loaded.failed, sharing);
            EXPECT_EQ(ExactSnapshot(loaded), expected)
                << what << ", blocks of " << r.blockSize << " read " << r.step << " at a time, "
                << Shown(sharing) << "\n"
                << xml;
        }
    }
}

TEST(LoadPriceListReadings, EventsLoadWhatTheNodesLoadOnHandMadeLists) {
    struct Case {
        const char* what;
        std::string items;
        std::string doctype = {};
    };
    // Two cases show how ids and failures meet. After 22-24 are held by T, the item with 20-30,23
    // enters 20, 21 and 25 to 30 under U. In the case of the bad piece, 30 is held, so 31 is the
    // first new id of W; it enters with the line for x, then 1.5 fails as an amount, and 32, 33
    // and 40 stay out.
    const Case cases[] = {
        {"fields as attributes", "<item id='1,3-4' name='A' price='5'/>"},
        {"fields as elements",
         "<item><id> 2 </id><name>\n B b </name><price>7</price><piece a='1' b='x'/></item>"},
        {"fields in any letter case", "<item ID='3' nAmE='C' PRICE='1'/><item Id='4'><Name>D"
                                      "</Name><pRice>2</pRice></item>"},
        {"the first field of each counts, attributes before elements",
         "<item id='5' name='E'><ID>6</ID><name>F</name><price>3</price><price>x</price>"
         "<id>7</id></item>"},
        {"a field element's value is its first text",
         "<item><id><!--c-->  <x>9</x> 8 <![CDATA[1]]>9</id><name><b>G</b></name><price>"
         "<?pi 4?>4</price></item>"},
        {"a field element without text is empty",
         "<item id='10' price='1'><name><![CDATA[H]]></name></item>"},
        {"text split at markup and entities joined",
         "<item id='11' price='2'><name>A&amp;B&#x20;C<!--x-->D</name></item>"},
        {"pieces of every kind of node",
         "<item id='12' name='I' price='1'>"
         "<piece a='1' b='attr'/><piece a='2'>text</piece><piece a='3'> </piece>"
         "<piece a='4'><![CDATA[cdata]]></piece><piece a='5'><!--comment--></piece>"
         "<piece a='6'><?target data?></piece><piece a='7'><m>elem<n>x</n></m></piece>"
         "<piece><a>1,5</a><b>both</b></piece><piece>2<b>mixed</b></piece>"
         "<piece><![CDATA[3]]>after</piece><piece> 4 tail </piece></item>"},
        {"blanks in a piece's tag",
         "<item id='13' name='J' price='1'><piece\ta='1' b='x'/><piece a='2'\n/>"
         "<piece a='3' b='y'  /><piece a='4'\r\nb='z'/></item>"},
        {"a piece's element without text",
         "<item id='14' name='K' price='1'><piece><a/><b>x</b></piece></item>"},
        {"pieces only as children named exactly so",
         "<item id='15' name='L' price='1'><Piece/><pieces/><x><piece/></x>"
         "<piece a='1' b='ok'/></item>"},
        {"piece as an attribute", "<item id='16' name='M' price='1' piece='1'/>"},
        {"items only as children of the document element named exactly so",
         "<Item id='17' name='N' price='1'/><x><item id='18' name='O' price='1'/></x>"
         "<item id='19' name='P' price='1'><item id='20' name='Q' price='1'/></item>"},
        {"an item without an id is left out", "<item name='R' price='x'/><item id='21' "
                                              "name='S' price='1'/>"},
        {"a later item's ids enter only where new, sharing its pieces",
         "<item id='22-24' name='T' price='1'><piece a='1' b='x'/></item>"
         "<item id='20-30,23' name='U' price='2'><piece a='2' b='y'/></item>"},
        {"a bad piece keeps the first new id",
         "<item id='30' name='V' price='1'/><item id='30-33' name='W' price='1'>"
         "<piece a='1' b='x'/><piece a='1.5' b='y'/></item><item id='40' name='X' price='1'/>"},
        {"a piece of one node", "<item id='41' name='Y' price='1'><piece a='1'/></item>"},
        {"attributes beyond those that are read",
         "<item x='1' id='64' ID='65' name='L' Name='M' price='1' PRICE='2' y='2'>"
         "<piece a='1' b='x' c='y' d='z'/><piece a='2' b='w'\tc='v'/><piece a='3'\n/>"
         "<piece a='4\t' b='u' c='t'/><piece a='5' b='s'  /></item>"},
        {"no name", "<item id='42' price='1'/>"},
        {"no price", "<item id='43'><name>Z</name></item>"},
        {"bad price", "<item id='44' name='Z' price='1.0'/>"},
        {"bad ids", "<item id='45' name='A' price='1'/><item id='x-3' name='B' price='1'/>"},
        {"quoted ids", "<item id='\"46\",\"4\"\"7\"-9,\"48-\"50' name='C' price='1'/>"},
        {"reversed and empty ids", "<item id='9-1' name='D' price='1'/>"},
        {"an empty list", ""},
        {"broken after items",
         "<item id='50' name='E' price='1'/><item id='7-5' name='F' price='1'/><item"},
        {"broken inside an item", "<item id='51' name='G' price='1'><piece a='1' b='x'></item>"},
        {"an entity's text with items and blanks in their tags",
         "&it;<item id='61' name='I' price='1'>&pc;</item>",
         "<!DOCTYPE prices [<!ENTITY it \"<item  id='60' name='H' price='1'><piece\n a='1' "
         "b='x'/><piece a='2' b='y'/></item>\"><!ENTITY pc '<piece  a=\"1\" b=\"z\"/>'>]>"},
        {"nested entities", "<item id='62' name='J' price='1'>&outer;</item>",
         "<!DOCTYPE prices [<!ENTITY inner '<piece a=\"3\"  b=\"q\"/>'>"
         "<!ENTITY outer '<piece a=\"1\" b=\"p\"/>&inner;<x  y=\"1\"/>'>]>"},
        {"an external entity is never read", "<item id='63' name='K' price='1'>&ext;</item>",
         "<!DOCTYPE prices [<!ENTITY ext SYSTEM 'file:///etc/passwd'>]>"},
    };
    for (const Case& c : cases) {
        ExpectBothReadingsAgree("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + c.doctype +
                                    "<prices>\n" + c.items + "\n</prices>\n",
                                c.what);
    }
    const std::string czech = "<ceník>\n <item id=\"1201\" name=\"Okénko žluťoučké\" "
                              "price=\"50\">\n  <piece a=\"2,5\">Prkna dubová</piece>\n"
                              "  <piece\n a=\"1\" b=\"x\"/></item>\n</ceník>\n";
    const std::pair<const char*, std::string> documents[] = {
        {"windows-1250",
         bv::EncodeAnsi("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n" + czech)},
        {"iso-8859-2 by iconv",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n<p><item id='1' name='\xE9' "
         "price='1'/></p>"},
        {"a multi-byte encoding is refused",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<p><item id='1' name='A' "
         "price='1'/></p>"},
        {"utf-16 little-endian",
         bv::test::ToUtf16(u"<ceník>\r\n<item id=\"7,9\" name=\"Šindel\" price=\"3\">"
                           u"<piece a=\"1\"\r\n b=\"Bad\"/><piece a=\"4\" b=\"Žula\"/></item>"
                           u"</ceník>",
                           false)},
        {"utf-16 big-endian",
         bv::test::ToUtf16(u"<p><item id='8' name='A' price='1'><piece  a='1'\tb='x'/>"
                           u"</item></p>",
                           true)},
        {"only a declaration", "<?xml version=\"1.0\"?>\n<!-- nothing -->"},
        {"nothing", ""},
        {"not xml", "item id=1"},
    };
    for (const auto& [what, xml] : documents) {
        ExpectBothReadingsAgree(xml, what);
    }
}

// A random price list of items written in every way the loader reads, with
// the odd bad value, entity and break.
class RandomPriceList {
public:
    // The generator belongs to the object and runs on with each draw, so a second call of Make
    // would give another list. The tests build a new object for each seed.
    explicit RandomPriceList(std::uint32_t seed) : rng_(seed) {}

    std::string Make() {
        std::string xml = Pick(4) == 0 ? "" : "<?xml version=\"1.0\"?>\n";
        const bool entities = Pick(4) == 0;
        if (entities) {
            // Texts that stay well-formed inside the declarations' quotes.
            plain_ = true;
            xml += "<!DOCTYPE p [<!ENTITY e \"" + Item('\'') + "\"><!ENTITY pc '" + Piece('"') +
                   "'><!ENTITY t 'a&#38;#38;b'>]>";
            plain_ = false;
        }
        xml += "<p" + Blank() + ">";
        const int items = Pick(8);
        for (int i = 0; i < items; ++i) {
            xml += Blank();
            // entities is tested first, so a list without declarations never gets this reference,
            // which would make it broken. The reference stands for one and the same item wherever
            // it is used, so its ids come up again when it is drawn twice.
            xml += entities && Pick(4) == 0 ? "&e;" : Item('"');
            if (Pick(8) == 0) {
                // The item inside x is not a child of the document element and must not load. If
                // it did, id 1 would often turn up with the name n.
                xml += Pick(2) == 0 ? "<x><item id='1' name='n' price='1'/></x>" : "<!--c-->";
            }
        }
        xml += "</p>\n";
        // Entity references in the content once the entities are declared.
        for (std::size_t at = xml.find("<i/>"); at != std::string::npos; at = xml.find("<i/>")) {
            xml.replace(at, 4, !entities ? "" : Pick(2) == 0 ? "&pc;" : "&t;");
        }
        if (Pick(6) == 0) {
            // The length runs from 0 to the full size, so the list can end up empty, cut inside a
            // two-byte letter, or whole. One list in six is cut, and about one in twelve gets a
            // stray bracket instead, which does no harm when it falls inside a comment or a CDATA
            // section.
            xml.resize(static_cast<std::size_t>(Pick(static_cast<int>(xml.size()) + 1)));
        } else if (Pick(10) == 0) {
            xml.insert(static_cast<std::size_t>(Pick(static_cast<int>(xml.size()) + 1)), "<");
        }
        return xml;
    }

private:
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

    template <std::size_t N> const char* OneOf(const char* const (&options)[N]) {
        return options[Pick(static_cast<int>(N))];
    }

    // Blanks where they may be left out, and where one at least is needed.
    std::string Blank() { return Pick(3) == 0 ? "" : Blanks(); }
    std::string Blanks() {
        static const char* const kBlanks[] = {"  ", "\n", "\t", " \r\n "};
        // A single space two times in three. The other blanks matter inside a piece's tag, where
        // they can count as a node and push the next attribute out of the place of the amount or
        // the material.
        return Pick(3) != 0 ? " " : OneOf(kBlanks);
    }

    // A value: mostly a good one for the field it is given to, now and then
    // any of them.
    enum class Field { kId, kPrice, kAmount, kText };
    std::string Value(Field field = Field::kText) {
        static const char* const kIds[] = {"1", "2-5", "3,7", "12,4-6", "\"8\"", "9", "65535"};
        static const char* const kPrices[] = {"1", "0", "250", "-3"};
        static const char* const kAmounts[] = {"1", "2,5", "0,125", "3"};
        static const char* const kAny[] = {
            "x",       "",       "7-5",        "1,",    "0.5",  " 4", "5 ",  "Prkna", "Železo",
            "a&amp;b", "&#x31;", "2147483648", "1-2-3", "\"\"", ",9", "9-x", " "};
        std::string value;
        // The second test sends texts to the table of odd values at once. For the other fields
        // this happens one time in twelve, which is how a price gets 7-5 or an id ends in a comma.
        // A higher share would make most lists fail at an early item and leave the later ones
        // unread.
        if (Pick(12) == 0 || field == Field::kText) {
            value = OneOf(kAny);
        } else {
            value = field == Field::kId      ? OneOf(kIds)
                    : field == Field::kPrice ? OneOf(kPrices)
                                             : OneOf(kAmounts);
        }
        if (plain_ && value.find_first_of("&\"") != std::string::npos) {
            value = "7";
        }
        return value;
    }

    static Field FieldOf(const std::string& name) {
        // The letter case is ignored because ID and PRICE are fields too. Names other than these
        // two get values for text; amounts are given only where Piece asks for them.
        return bv::EqualsIgnoringAsciiCase(name, "id")      ? Field::kId
               : bv::EqualsIgnoringAsciiCase(name, "price") ? Field::kPrice
                                                            : Field::kText;
    }

    std::string FieldName() {
        static const char* const kNames[] = {"id",   "ID",    "Id",    "name",  "Name",
                                             "NAME", "price", "PRICE", "piece", "x"};
        return OneOf(kNames);
    }

    // An attribute, unless the tag has one of that name already.
    std::string Attribute(const std::string& name, char quote, std::vector<std::string>& names,
                          Field field) {
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            return {};
        }
        names.push_back(name);
        std::string value = Value(field);
        // A quoted id such as "8" is written as &#34;8&#34; and comes back with its quotes when
        // the parser reads it. The escape has no double quote in it, so the loop ends. Apostrophes
        // are not escaped, and the tables of values have none.
        for (std::size_t at = value.find('"'); at != std::string::npos; at = value.find('"')) {
            value.replace(at, 1, "&#34;");
        }
        return Blanks() + name + "=" + quote + value + quote;
    }

    // A text, CDATA section, comment, processing instruction, entity
    // reference or element of text.
    std::string Content() {
        // A value can be empty and two texts can stand side by side, so the parser may see fewer
        // nodes than were drawn. The case with i writes a marker, which Make replaces by an entity
        // reference or takes out.
        switch (Pick(7)) {
        case 0:
            return Value();
        case 1:
            return Blank() + Value() + Blank();
        case 2:
            return "<![CDATA[" + Value() + "]]>";
        case 3:
            return "<!--" + Value() + "-->";
        case 4:
            return "<?pi " + Value() + "?>";
        case 5:
            return "<i/>";
        default: {
            const std::string name = FieldName();
            return "<" + name + ">" + Value(FieldOf(name)) + "</" + name + ">";
        }
        }
    }

    std::string Element(const std::string& name, char quote) {
        std::string xml = "<" + name;
        std::vector<std::string> names;
        const int attributes = Pick(3);
        for (int i = 0; i < attributes; ++i) {
            // i is at most 1, since Pick(3) gives no more than two attributes, so it selects the
            // letter a or b. A third attribute would reach the end of this string.
            const std::string attribute = Pick(2) == 0 ? FieldName() : std::string(1, "ab"[i]);
            xml += Attribute(attribute, quote, names, FieldOf(attribute));
        }
        return Finish(xml, name, quote, 4, 4);
    }

    // Ends the start tag in xml: empty, or with fewer than `most` contents
    // (an element one time in elementOdds) and the end tag.
    std::string Finish(std::string xml, const std::string& name, char quote, int most,
                       int elementOdds) {
        xml += Blank();
        const int contents = Pick(most);
        if (contents == 0) {
            return xml + "/>";
        }
        xml += ">";
        for (int i = 0; i < contents; ++i) {
            xml += Pick(elementOdds) == 0 ? Element("m", quote) : Content();
        }
        return xml + "</" + name + ">";
    }

    std::string Piece(char quote) {
        std::string xml = "<piece";
        std::vector<std::string> names;
        // A piece is read by the order of its nodes, not by their names. When a is left out, b or
        // the first content moves into the place of the amount and most often fails the item; when
        // b is left out, the material has to come from the content.
        if (Pick(8) != 0) {
            xml += Attribute("a", quote, names, Field::kAmount);
        }
        if (Pick(4) != 0) {
            xml += Attribute("b", quote, names, Field::kText);
        }
        return Finish(xml, "piece", quote, 3, 3);
    }

    std::string Item(char quote) {
        std::string xml = "<item";
        static const char* const kFields[] = {"id", "name", "price"};
        const int first = Pick(3);
        const int attributes = Pick(3) == 0 ? Pick(5) : 3;
        std::vector<std::string> names;
        for (int i = 0; i < attributes; ++i) {
            const std::string attribute = Pick(6) == 0 ? FieldName() : kFields[(first + i) % 3];
            xml += Attribute(attribute, quote, names, FieldOf(attribute));
        }
        xml += Blank() + ">";
        const int children = Pick(7);
        for (int i = 0; i < children; ++i) {
            switch (Pick(4)) {
            case 0:
                xml += Element(FieldName(), quote);
                break;
            case 1:
                xml += Content();
                break;
            default:
                xml += Piece(quote);
                break;
            }
            xml += Blank();
        }
        return xml + "</item>";
    }

    std::mt19937 rng_;
    bool plain_ = false;
};

// A list of count good items (ids 1 to count, each with two pieces), one
// that fails in place of item failAt when given (what: a bad price, a piece
// without an amount, or an id that is no number), and a break at the end
// when broken.
std::string ManyItems(int count, int failAt, int what, bool broken) {
    std::string xml = "<?xml version=\"1.0\"?>\n<prices>\n";
    for (int i = 1; i <= count; ++i) {
        const std::string id = std::to_string(i);
        if (i == failAt) {
            // The three fail at different points. The bad price stops the item before its id
            // enters. The second kind has one good piece, so its id enters with that line before
            // the piece with a single node fails. In the third, a good id is followed by x, and
            // the good one does not enter either. what has to be 0, 1 or 2. Since items count from
            // 1, a failAt of 0 means that none fails.
            const char* const bad[] = {
                "<item id='ID' name='Bad' price='1.5'/>",
                "<item id='ID' name='Bad' price='1'><piece a='1' b='x'/><piece b='y'/></item>",
                "<item id='ID,x' name='Bad' price='1'/>",
            };
            std::string item = bad[what];
            item.replace(item.find("ID"), 2, id);
            xml += item + "\n";
            continue;
        }
        // Item 3 has the id and price 3, the name N3, and the pieces 3,5 of M3 and 1 of P. As the
        // values follow the number, an item that ends up under another's id shows in the snapshot.
        xml += "<item id='" + id + "' name='N" + id + "' price='" + id + "'><piece a='" + id +
               ",5' b='M" + id + "'/><piece a='1'>P</piece></item>\n";
    }
    return xml + (broken ? "<item id='0'" : "</prices>\n");
}

TEST(LoadPriceListReadings, SharedLoadStopsAtTheFailingItemAtEveryBatchBorder) {
    constexpr int kItems = 40;
    for (const bv::LoadSharing sharing : {bv::LoadSharing{0, 1}, bv::LoadSharing{0, 4},
                                          bv::LoadSharing{3, 7}, bv::LoadSharing{8, 8}}) {
        // For LoadSharing{3, 7} the failing items are 1, 3, 4, 5, 10, 11, 17, 18 and 40. A second
        // thread may already have worked on later items when the failure is found, and none of
        // that may reach the tables. When the thread starts at the first item, the list gives 0,
        // which is no item and is passed over.
        const int b = static_cast<int>(sharing.batchItems);
        const int from = static_cast<int>(sharing.threadFrom);
        // The failing item first, last, and at each side of the start of
        // the thread and of the borders of its first batches.
        for (const int failAt : {1, from, from + 1, from + 2, from + b, from + b + 1, from + 2 * b,
                                 from + 2 * b + 1, kItems}) {
            if (failAt < 1) {
                continue;
            }
            for (int what = 0; what < 3; ++what) {
                const std::string xml = ManyItems(kItems, failAt, what, false);
                Loaded alone;
                bv::LoadPriceListData(xml, alone.prices, alone.materials, alone.log, alone.failed);
                ASSERT_TRUE(alone.failed) << xml;
                // Nothing after the failing item enters (the piece without
                // an amount keeps its item's id with the line before it).
                const Ids ids = alone.AllIds();
                ASSERT_FALSE(ids.empty() && failAt > 1);
                // The ids come in ascending order, so the last one is the highest that entered.
                // With item 11 failing it is 11 for the piece without an amount and 10 for the
                // other two kinds. Without this check, both loads could stop at the same wrong
                // place unnoticed.
                EXPECT_EQ(ids.empty() ? 0 : ids.back(), what == 1 ? failAt : failAt - 1) << what;
                const Lines expected = ExactSnapshot(alone);
                Loaded shared;
                bv::LoadPriceListData(xml, shared.prices, shared.materials, shared.log,
                                      shared.failed, sharing);
                EXPECT_EQ(ExactSnapshot(shared), expected)
                    << Shown(sharing) << ", item " << failAt << " fails";
                Loaded inBlocks;
                bv::LoadPriceListBlocks(Blocks(xml, 100), 100, inBlocks.prices, inBlocks.materials,
                                        inBlocks.log, inBlocks.failed, sharing);
                EXPECT_EQ(ExactSnapshot(inBlocks), expected)
                    << Shown(sharing) << ", item " << failAt << " fails, in blocks";
            }
        }
    }
}

// Where no thread can start (no memory for its stack), a load that would
// share its work loads alone what it would have loaded with the thread:
// good items, an item that fails midway, a broken document.
TEST(LoadPriceListReadings, ALoadWhoseThreadCannotStartLoadsAlone) {
    const std::string lists[] = {ManyItems(40, 0, 0, false), ManyItems(40, 17, 1, false),
                                 ManyItems(40, 9, 0, true)};
    // These loads run before threads are kept from starting, so the loads without a thread are
    // measured against the usual ones.
    std::vector<Lines> expected;
    for (const std::string& xml : lists) {
        Loaded alone;
        bv::LoadPriceListData(xml, alone.prices, alone.materials, alone.log, alone.failed);
        expected.push_back(ExactSnapshot(alone));
    }
    const auto outcome = bv::test::RunWhereNoThreadStarts([&] {
        for (std::size_t k = 0; k < std::size(lists); ++k) {
            Loaded shared;
            bv::LoadPriceListData(lists[k], shared.prices, shared.materials, shared.log,
                                  shared.failed, bv::LoadSharing{0, 4});
            if (ExactSnapshot(shared) != expected[k]) {
                return false;
            }
        }
        return true;
    });
    // Where the system does not allow the limit, the loads prove nothing about a thread that fails
    // to start, so the test is skipped instead of passing.
    if (outcome == bv::test::NoThreadsOutcome::CannotLimit) {
        GTEST_SKIP() << "threads cannot be kept from starting here";
    }
    EXPECT_EQ(outcome, bv::test::NoThreadsOutcome::Held);
}

TEST(LoadPriceListReadings, SharedLoadOfADocumentBrokenAfterManyBatchesLoadsNothing) {
    const Lines nothing = {kGeneral, "failed", "materials 0"};
    // Broken after good items only, and after an item that failed.
    for (const int failAt : {0, 5, 150}) {
        // At 150, many batches of good items are complete when the item fails, and the break comes
        // 150 items later. The whole load has to be taken back then, and the message is the one
        // for the broken document.
        const std::string xml = ManyItems(300, failAt, 0, true);
        for (const bv::LoadSharing sharing :
             {bv::LoadSharing{}, bv::LoadSharing{0, 1}, bv::LoadSharing{10, 7}}) {
            Loaded shared;
            shared.prices.Enter(1000, 1000, shared.prices.AddRecord({"old", 1}));
            bv::LoadPriceListData(xml, shared.prices, shared.materials, shared.log, shared.failed,
                                  sharing);
            EXPECT_EQ(ExactSnapshot(shared), nothing) << Shown(sharing) << ", " << failAt;
            Loaded inBlocks;
            bv::LoadPriceListBlocks(Blocks(xml, 64), 64, inBlocks.prices, inBlocks.materials,
                                    inBlocks.log, inBlocks.failed, sharing);
            EXPECT_EQ(ExactSnapshot(inBlocks), nothing) << Shown(sharing) << ", " << failAt;
        }
        // The same list unbroken loads on the thread what it loads alone.
        const std::string whole = ManyItems(300, failAt, 0, false);
        Loaded alone;
        bv::LoadPriceListData(whole, alone.prices, alone.materials, alone.log, alone.failed);
        // Makes sure that the list fails when it should, so the comparison below is not between
        // two loads that went wrong in the same way.
        EXPECT_EQ(alone.failed, failAt != 0);
        Loaded shared;
        bv::LoadPriceListData(whole, shared.prices, shared.materials, shared.log, shared.failed,
                              bv::LoadSharing{10, 7});
        EXPECT_EQ(ExactSnapshot(shared), ExactSnapshot(alone)) << failAt;
    }
}

TEST(LoadPriceListReadings, AFileOfAnySizeLoadsWhatItsBytesLoadFromTheNodes) {
    // Files from a few kilobytes to far more than a quarter of a megabyte,
    // whole, with an item that fails early or late, and broken at the end.
    struct Case {
        int items;
        int failAt;
        bool broken;
    };
    bv::test::TempDir folder;
    for (const Case c : {Case{50, 0, false}, Case{4000, 0, false}, Case{4000, 2, false},
                         Case{4000, 3990, false}, Case{4000, 0, true}}) {
        // An item with a number of four digits takes about 100 bytes, so 4000 items make some 400
        // kilobytes and 50 items a few. Kind 1 is used because the failing item then leaves its id
        // and one line, which the load from the file must keep as well.
        const std::string xml = ManyItems(c.items, c.failAt, 1, c.broken);
        const std::string what = std::to_string(xml.size()) + " bytes, failing at " +
                                 std::to_string(c.failAt) + (c.broken ? ", broken" : "");
        Loaded byNodes;
        bv::LoadPriceListDataFromNodes(xml, byNodes.prices, byNodes.materials, byNodes.log,
                                       byNodes.failed);
        Loaded fromFile;
        // Id 1 is also the first id in the list. The first to enter an id keeps it, so "old" would
        // still be there if the load did not empty the tables.
        fromFile.prices.Enter(1, 1, fromFile.prices.AddRecord({"old", 1}));
        bv::LoadPriceList(folder.Write("list.xml", xml), fromFile.prices, fromFile.materials,
                          fromFile.log, fromFile.failed);
        EXPECT_EQ(ExactSnapshot(fromFile), ExactSnapshot(byNodes)) << what;
    }
}

TEST(LoadPriceListReadings, EventsLoadWhatTheNodesLoadOnRandomLists) {
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        const std::string xml = RandomPriceList(seed).Make();
        ExpectBothReadingsAgree(xml, "seed " + std::to_string(seed));
        // Fifty seeds qualify at most. Lists with letters such as Ž are passed over because each
        // byte is widened to one UTF-16 unit, which is right for ASCII alone. Multiples of 16 are
        // written big-endian, the others little-endian.
        if (seed % 8 == 0 &&
            std::all_of(xml.begin(), xml.end(), [](char c) { return (c & 0x80) == 0; })) {
            ExpectBothReadingsAgree(
                bv::test::ToUtf16(std::u16string(xml.begin(), xml.end()), seed % 16 == 0),
                "seed " + std::to_string(seed) + " in UTF-16");
        }
    }
}

} // namespace
