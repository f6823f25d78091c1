// How a load of a price list fails: its messages, what it leaves in the
// tables, and the same answer in every way the list is read.
#include "price_list_loading.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace bv::test;

// The whole log is compared, so a stray extra line, such as the counts written after a good load,
// fails a case as surely as a wrong message.
TEST(LoadPriceList, EveryFailureHasItsMessage) {
    struct Case {
        const char* what;
        std::string items; // inside <prices>, or the whole document when whole
        Lines log;
        std::string doctype = {};
        bool whole = false;
    };
    using namespace std::string_literals;
    // Id pieces are judged from the left and the first bad one picks the message: 'x,,1' stops at
    // x with kGeneral, ',x' at the empty piece with kNoId. A list with no bad piece that still
    // gives no id ends in kNoData. The line break is a character reference because the parser
    // would turn a plain one in an attribute into a blank; the log shows it as U+FFFD. The s
    // suffix keeps the NUL, where a plain literal would be cut short.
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
        {"a line break in the echoed ids",
         "<item id='7-5-&#10;+ 10 stříbrných' name='A' price='1'/>",
         {kNoData, "7-5-\xEF\xBF\xBD+ 10 stříbrných"}},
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
        // A NUL is no character of a document, wherever it stands; nor is a
        // byte that is not UTF-8.
        {"a blank and a NUL", " \0"s, {kGeneral}, {}, true},
        {"a NUL alone", "\0"s, {kGeneral}, {}, true},
        {"a NUL and a blank", "\0 "s, {kGeneral}, {}, true},
        {"two blanks and a NUL", "  \0"s, {kGeneral}, {}, true},
        {"a line break and a NUL", "\n\0"s, {kGeneral}, {}, true},
        {"a NUL after blanks before an element", " \0<prices/>"s, {kGeneral}, {}, true},
        {"a NUL after an element", "<prices/> \0"s, {kGeneral}, {}, true},
        {"a NUL inside the document element", "<prices> \0</prices>"s, {kGeneral}, {}, true},
        {"an ill-formed byte after blanks", " \xFF", {kGeneral}, {}, true},
        {"an ill-formed byte before an element", " \xFF<prices/>", {kGeneral}, {}, true},
        {"an ill-formed byte after an element", "<prices/> \xFF", {kGeneral}, {}, true},
    };
    for (const Case& c : cases) {
        // A whole document goes in bare, since the declaration and the prices element that
        // PriceListOf adds would move its blanks and NULs away from the start and the end.
        const std::string xml = c.whole ? c.items : PriceListOf(c.items, c.doctype);
        for (const Reading reading : kEveryReading) {
            // New for each reading: the loader never clears the flag, so a shared one would stay
            // set and hide a load that wrongly succeeds.
            Loaded loaded;
            LoadRead(xml, reading, loaded);
            EXPECT_TRUE(loaded.failed) << c.what << ", " << ReadingName(reading);
            EXPECT_EQ(loaded.log.lines, c.log) << c.what << ", " << ReadingName(reading);
        }
    }
}

TEST(LoadPriceList, FailedLoadKeepsWhatEnteredBeforeTheFailure) {
    // Third item: its first new id enters with the lines before the bad piece.
    auto loaded = LoadItems(R"(
        <item id="1" name="A" price="1"><piece a="1" b="Prkna"/></item>
        <item id="2" name="B" price="2"><piece a="2" b="Sklo"/></item>
        <item id="1,3-9" name="C" price="3"><piece a="3" b="Kámen"/><piece a="x" b="Bad"/>
            <piece a="4" b="Never"/></item>
        <item id="20" name="D" price="4"/>)");
    EXPECT_TRUE(loaded->failed);
    EXPECT_EQ(loaded->log.lines, (Lines{kGeneral}));
    // The third item asks for 1 and 3 to 9. Id 1 already belongs to the first item, so 3 is its
    // first new id and enters; the amount x then ends the load before 4 to 9, and item 20 is never
    // reached.
    EXPECT_EQ(loaded->AllIds(), (Ids{1, 2, 3}));
    EXPECT_EQ(loaded->prices.Count(), 3u);
    EXPECT_EQ(loaded->materials.Count(), 3u);
    EXPECT_EQ(loaded->prices.Find(3)->Name, "C");
    EXPECT_EQ(loaded->MaterialsOf(1), (Lines{"Prkna=1.000000"}));
    EXPECT_EQ(loaded->MaterialsOf(3), (Lines{"Kámen=3.000000"}));

    // A failure before any id of the item enters leaves only the others.
    loaded = LoadItems(R"(
        <item id="1" name="A" price="1"><piece a="1" b="Prkna"/></item>
        <item id="2" name="B" price="2"/>
        <item id="3" name="C" price="bad"><piece a="3" b="Kámen"/></item>)");
    EXPECT_TRUE(loaded->failed);
    // The bad price stops the third item before its id enters, so its Kámen line is missing too;
    // the one material left is item 1's, as item 2 has no pieces.
    EXPECT_EQ(loaded->AllIds(), (Ids{1, 2}));
    EXPECT_EQ(loaded->materials.Count(), 1u);
}

TEST(LoadPriceList, NothingAfterTheFailingItemEnters) {
    constexpr int kItems = 40;
    for (const int failAt : {1, 2, 20, kItems}) {
        // Picks the bad form in ManyItems: 0 is the price 1.5, 1 a second piece without an amount,
        // 2 an id list that ends in x.
        for (int what = 0; what < 3; ++what) {
            const std::string xml = ManyItems(kItems, failAt, what, false);
            Loaded whole;
            LoadRead(xml, Reading::kWhole, whole);
            ASSERT_TRUE(whole.failed) << xml;
            EXPECT_EQ(whole.log.lines, Lines{kGeneral});
            // The piece without an amount keeps its item's id with the line
            // before it.
            const Ids ids = whole.AllIds();
            // With failAt 20, a missing amount leaves ids 1 to 20, while a bad price or id list
            // leaves 1 to 19: in '20,x' even the good 20 stays out. With failAt 1 the table can be
            // empty, and back() on an empty vector is undefined, hence the zero.
            EXPECT_EQ(ids.empty() ? 0 : ids.back(), what == 1 ? failAt : failAt - 1) << what;
            // The ids ascend from 1, so a count equal to the last id means that there is no gap.
            EXPECT_EQ(ids.size(), static_cast<std::size_t>(ids.empty() ? 0 : ids.back()));
            Loaded inBlocks;
            // Blocks of 100 bytes don't line up with the items (a good one with a one-digit id
            // takes 86 with its line break), so items are cut between blocks.
            LoadPriceListBlocks(Blocks(xml, 100), 100, inBlocks.prices, inBlocks.materials,
                                inBlocks.log, inBlocks.failed);
            EXPECT_EQ(Snapshot(inBlocks), Snapshot(whole)) << "item " << failAt << " fails";
        }
    }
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
        // Serves for both counts, as the good item has one id and one piece.
        std::uint64_t ids;
    };
    // PriceListOf still adds the closing prices tag, so the cut item runs into it and the open
    // element meets the wrong end. In the last case the first item stays, and the one after the
    // failure is not loaded.
    const Case cases[] = {
        {"good items, then an unclosed element", good + good + "<item id='2'", {kGeneral}, 0},
        {"a failing item, then a tag left open", good + failing + "<open>", {kGeneral}, 0},
        {"a failing item, then a mismatched end", good + failing + "</item>", {kGeneral}, 0},
        {"a failing item in a well-formed list", good + failing + good, {kNoData, "7-5"}, 1},
    };
    for (const Case& c : cases) {
        for (const Reading reading : kEveryReading) {
            Loaded loaded;
            LoadRead(PriceListOf(c.items), reading, loaded);
            EXPECT_TRUE(loaded.failed) << c.what << ", " << ReadingName(reading);
            EXPECT_EQ(loaded.log.lines, c.log) << c.what << ", " << ReadingName(reading);
            EXPECT_EQ(loaded.prices.Count(), c.ids) << c.what << ", " << ReadingName(reading);
            EXPECT_EQ(loaded.materials.Count(), c.ids) << c.what << ", " << ReadingName(reading);
        }
    }
    // Broken after hundreds of items, good ones only or after one that
    // failed: nothing, however the list is read.
    const Lines nothing = {kGeneral, "failed", "materials 0"};
    // Items count from 1, so 0 makes none fail and all 300 are good; 5 and 150 fail early and
    // midway. The text then breaks off inside a tag at its very end, after all the items.
    for (const int failAt : {0, 5, 150}) {
        const std::string xml = ManyItems(300, failAt, 0, true);
        for (const std::size_t size : {std::size_t{64}, xml.size() + 1}) {
            Loaded loaded;
            // Id 1000 lies beyond the 300 of the list, so it would show as a run in the snapshot
            // if the load left old entries standing.
            loaded.prices.Enter(1000, 1000, loaded.prices.AddRecord({"old", 1}));
            LoadPriceListBlocks(Blocks(xml, size), size, loaded.prices, loaded.materials,
                                loaded.log, loaded.failed);
            EXPECT_EQ(Snapshot(loaded), nothing) << failAt << ", blocks of " << size;
        }
    }
}

TEST(LoadPriceList, ReadErrorMidwayLoadsNothing) {
    // Also after items that had entered and an item that had failed.
    const std::string xml = "<prices><item id='1' name='A' price='1'><piece a='1' b='P'/></item>"
                            "<item id='7-5' name='B' price='2'/><item id='2' name='C' "
                            "price='2'/></prices>";
    // With blocks of 16 bytes the error comes before any byte; after 80, past the first item's end
    // at 67 but inside the failing one; and, as the text has 144 bytes, after nine blocks that
    // hand over all of it. Even a complete document loads nothing when an error stands in place of
    // the end.
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{80}, xml.size() - 2}) {
        Loaded loaded;
        LoadPriceListBlocks(Blocks(xml, 16, failAt), 16, loaded.prices, loaded.materials,
                            loaded.log, loaded.failed);
        EXPECT_EQ(Snapshot(loaded), (Lines{kGeneral, "failed", "materials 0"})) << failAt;
    }
}

TEST(LoadPriceList, UnreadableFileFailsWithTheGeneralMessage) {
    TempDir folder;
    // A file that isn't there, and the folder itself, since joining an empty name only adds a
    // separator.
    for (const std::string& path :
         {(folder.path() / "missing.xml").string(), (folder.path() / "").string()}) {
        Loaded loaded;
        loaded.prices.Enter(1, 1, loaded.prices.AddRecord({"old", 1}));
        EXPECT_NO_THROW(
            bv::LoadPriceList(path, loaded.prices, loaded.materials, loaded.log, loaded.failed));
        EXPECT_TRUE(loaded.failed) << path;
        EXPECT_EQ(loaded.log.lines, (Lines{kGeneral})) << path;
        EXPECT_TRUE(loaded.prices.Empty());
    }
}

TEST(LoadPriceList, EmptyListLoadsWithZeroCounts) {
    const auto loaded = LoadItems("<!-- nothing priced yet --><other/>");
    EXPECT_FALSE(loaded->failed);
    EXPECT_EQ(loaded->log.lines, Summary(0, 0));
}

TEST(LoadPriceList, ADocumentWithoutAnElementIsAnEmptyList) {
    // XML asks for a document element, yet the loader takes a text of blanks, a declaration,
    // comments or processing instructions as a list with no items.
    for (const char* xml :
         {"", " ", "\n\t ", "<?xml version=\"1.0\"?>\n", "<!-- nic -->\n<?pi x?>"}) {
        for (const Reading reading : kEveryReading) {
            Loaded loaded;
            LoadRead(xml, reading, loaded);
            EXPECT_FALSE(loaded.failed) << xml << ", " << ReadingName(reading);
            EXPECT_EQ(loaded.log.lines, Summary(0, 0)) << xml << ", " << ReadingName(reading);
        }
    }
    // an element left open is a broken document, not an empty one
    for (const char* xml : {"<prices>", "<?xml version=\"1.0\"?><prices><item"}) {
        for (const Reading reading : kEveryReading) {
            Loaded loaded;
            LoadRead(xml, reading, loaded);
            EXPECT_TRUE(loaded.failed) << xml << ", " << ReadingName(reading);
            EXPECT_EQ(loaded.log.lines, Lines{kGeneral}) << xml << ", " << ReadingName(reading);
        }
    }
}

TEST(LoadPriceList, EachLoadStartsFromEmptyTablesAndLeavesTheFlagSet) {
    Loaded loaded;
    // Set beforehand, so that a loader that cleared it would show. A caller that wants the result
    // of one load must clear it first.
    loaded.failed = true;
    bv::LoadPriceListData("<p><item id='1' name='A' price='1'><piece a='1' b='x'/></item></p>",
                          loaded.prices, loaded.materials, loaded.log, loaded.failed);
    bv::LoadPriceListData("<p><item id='2' name='B' price='1'/></p>", loaded.prices,
                          loaded.materials, loaded.log, loaded.failed);
    EXPECT_TRUE(loaded.failed); // never reset by the loader
    // Id 1 and its line came from the first load; the second brings no pieces, so the empty
    // material table shows that it was cleared too.
    EXPECT_EQ(loaded.AllIds(), (Ids{2}));
    EXPECT_TRUE(loaded.materials.Empty());
}

} // namespace
