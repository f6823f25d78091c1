/*
 * Checks the price list checker, which reports problems with their line and column through a
 * callback, goes on after a bad item and returns a summary of counts. Check gathers both results,
 * so a test compares the whole report, order included. The large table also gives each text to the
 * loader and holds the two to the same verdict. The other tests cover several bad items in one
 * list, id ranges too wide to walk, a NUL near the start read in blocks of several sizes, and the
 * shortening of quoted text.
 */
#include "model/price_check.h"
#include "model/price_list.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// The result of one check; problems keeps the order in which the callback was called.
struct Checked {
    Lines problems; // "line:column: text"
    bv::PriceListCheckSummary summary;
};

// Turns each reported problem into one string, so that 2:1 stands for the first character of the
// second line. Nothing is sorted: a list without materials gives its item's problem at 2:1 before
// the list's own at 1:1.
Checked Check(const std::string& xml) {
    Checked c;
    c.summary = bv::CheckPriceListData(xml, [&](const bv::PriceListProblem& p) {
        c.problems.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + ": " +
                             p.text);
    });
    return c;
}

// A list of the given items after a line of its own: the first item is on
// line 2.
std::string List(const std::string& items) {
    // The line break after the root tag puts the first item in column 1; without it the 8
    // characters of the tag would move it to column 9.
    return "<prices>\n" + items + "\n</prices>\n";
}

const char* const kGood = R"(<item id="1" name="A" price="5"><piece a="1" b="Prkna"/></item>)";

// One document with the full report expected for it: a problem too many fails the case just as a
// missing one does.
struct Case {
    const char* name;
    std::string xml;
    Lines problems;
    // The loader's first line for the same list, when the problem fails the
    // load; empty when the list loads.
    std::string loadFailure;
};

// A problem stands where the element with the bad value begins: at the item for an attribute, at
// the child element when the value is written there. In the case of the id on one line, the item's
// start tag fills columns 1 to 25, so the id element is at 2:26. Columns count characters: the
// comment with four accented letters is 13 characters long and the item after it is at 14, where
// bytes would give 18.
TEST(CheckPriceList, EachProblemHasItsLine) {
    // The loader's message for most failures. The check writes the same text and adds the reason
    // in brackets, which the loader's first line does not have.
    const std::string general = "Chyba při načítání definic z XML!";
    const std::vector<Case> cases = {
        {"clean", List(kGood), {}, ""},
        {"price that is no number",
         List(R"(<item id="1" name="A" price="5 "><piece a="1" b="Prkna"/></item>)"),
         {"2:1: " + general + " (cena „5 “ není celé číslo)"},
         general},
        {"price in a child element",
         List("<item id=\"1\" name=\"A\">\n  <price>x</price><piece a=\"1\" b=\"P\"/></item>"),
         {"3:3: " + general + " (cena „x“ není celé číslo)"},
         general},
        {"no name",
         List(R"(<item id="1" price="5"><piece a="1" b="P"/></item>)"),
         {"2:1: " + general + " (položka nemá název)"},
         general},
        {"no price",
         List(R"(<item id="1" name="A"><piece a="1" b="P"/></item>)"),
         {"2:1: " + general + " (položka nemá cenu)"},
         general},
        {"id that is no number",
         List(R"(<item id="1,x-3" name="A" price="5"><piece a="1" b="P"/></item>)"),
         {"2:1: " + general + " (ID „x“ není číslo)"},
         general},
        {"empty piece of the id list",
         List(R"(<item id="1,,2" name="A" price="5"><piece a="1" b="P"/></item>)"),
         {"2:1: Chyba při zpracování ID (nepodařilo se zjistit ID) !!!"},
         "Chyba při zpracování ID (nepodařilo se zjistit ID) !!!"},
        {"id list without an id",
         List(R"(<item id="7-5" name="A" price="5"><piece a="1" b="P"/></item>)"),
         {"2:1: Nepodařilo se načíst údaje pro: 7-5"},
         "Nepodařilo se načíst údaje pro:"},
        {"id with a line break in a child element, written on one line",
         List("<item name=\"A\" price=\"5\"><id>7-5\n3-1</id><piece a=\"1\" b=\"P\"/></item>"),
         {"2:26: " + general + " (ID „5\uFFFD3“ není číslo)"},
         general},
        {"amount with a full stop",
         List("<item id=\"1\" name=\"A\" price=\"5\">\n  <piece a=\"1.5\" b=\"P\"/></item>"),
         {"3:3: " + general + " (množství „1.5“ není číslo s desetinnou čárkou)"},
         general},
        {"piece with one node",
         List("<item id=\"1\" name=\"A\" price=\"5\">\n  <piece a=\"1\"/></item>"),
         {"3:3: " + general + " (materiál potřebuje množství a název)"},
         general},
        {"id of an earlier item",
         List(std::string(kGood) + "\n" +
              R"(<item id="2,1" name="B" price="5"><piece a="1" b="Prkna"/></item>)"),
         {"3:1: ID 1 už má položka na řádku 2, zde se vynechá"},
         ""},
        {"ids of an earlier item, as ranges",
         List(R"(<item id="10-20" name="A" price="5"><piece a="1" b="P"/></item>)"
              "\n"
              R"(<item id="5-15,18-30" name="B" price="5"><piece a="1" b="P"/></item>)"),
         {"3:1: ID 10-15 už má položka na řádku 2, zde se vynechají",
          "3:1: ID 18-20 už má položka na řádku 2, zde se vynechají"},
         ""},
        {"id named twice in one list",
         List(R"(<item id="1-5,4,9" name="A" price="5"><piece a="1" b="P"/></item>)"),
         {"2:1: ID 4 se v seznamu ID položky opakuje, podruhé se vynechá"},
         ""},
        {"ids above 65535",
         List(R"(<item id="65530-65540,70000" name="A" price="5"><piece a="1" b="P"/></item>)"),
         {"2:1: ID 65536-65540 jsou mimo rozsah 0 až 65535, žádný díl stavby je nemůže použít",
          "2:1: ID 70000 je mimo rozsah 0 až 65535, žádný díl stavby ho nemůže použít"},
         ""},
        {"id 65535 alone",
         List(R"(<item id="65535" name="A" price="5"><piece a="1" b="P"/></item>)"),
         {},
         ""},
        {"id 65535 as the end of a range",
         List(R"(<item id="65530-65535" name="A" price="5"><piece a="1" b="P"/></item>)"),
         {},
         ""},
        {"negative id, written in quotes",
         List(R"(<item id='"""-5"""' name="A" price="5"><piece a="1" b="P"/></item>)"),
         {"2:1: ID -5 je mimo rozsah 0 až 65535, žádný díl stavby ho nemůže použít"},
         ""},
        {"item without material",
         List(std::string(kGood) + "\n  <item id=\"2\" name=\"B\" price=\"5\"/>"),
         {"3:3: položka nemá žádný materiál"},
         ""},
        {"amount 0",
         List("<item id=\"1\" name=\"A\" price=\"5\">\n <piece a=\"0\" b=\"P\"/></item>"),
         {"3:2: materiál „P“ má množství 0"},
         ""},
        {"negative amounts",
         List("<item id=\"1\" name=\"A\" price=\"5\">\n <piece a=\"-2\" b=\"P\"/>"
              "<piece a=\"-0,5\" b=\"Q\"/><piece a=\"-0\" b=\"R\"/></item>"),
         {"3:2: materiál „P“ má záporné množství -2", "3:23: materiál „Q“ má záporné množství -0,5",
          "3:46: materiál „R“ má množství 0"},
         ""},
        {"negative price of an item with material",
         List(R"(<item id="1" name="A" price="-50"><piece a="1" b="P"/></item>)"),
         {"2:1: položka s materiálem má zápornou cenu -50"},
         ""},
        {"price 0 of an item with material is no negative price",
         List(R"(<item id="1" name="A" price="0"><piece a="1" b="P"/></item>)"
              "\n"
              R"(<item id="2" name="B" price="-0"><piece a="1" b="P"/></item>)"),
         {},
         ""},
        {"negative price of an item without material, a credit",
         List(std::string(kGood) + "\n<item id=\"2\" name=\"Sleva\" price=\"-50\"/>"),
         {"3:1: položka nemá žádný materiál"},
         ""},
        {"plain names that differ in letter case and blanks",
         List("<item id=\"1\" name=\"A\" price=\"5\"><piece a=\"1\" b=\"Prkna\"/></item>\n"
              "<item id=\"2\" name=\"B\" price=\"5\">\n"
              "  <piece a=\"1\" b=\"prkna \"/><piece a=\"1\" b=\"&#9;PRKNA&#13;&#10;\"/>"
              "<piece a=\"1\" b=\"Prkn\"/></item>"),
         {"4:3: materiál „prkna “ se od „Prkna“ (řádek 2) liší jen velikostí písmen nebo "
          "mezerami okolo, jejich součty se počítají zvlášť",
          "4:28: materiál „\uFFFDPRKNA\uFFFD\uFFFD“ se od „Prkna“ (řádek 2) liší jen velikostí "
          "písmen nebo mezerami okolo, jejich součty se počítají zvlášť"},
         ""},
        {"names that differ in letter case and blanks",
         List("<item id=\"1\" name=\"A\" price=\"5\"><piece a=\"1\" b=\"Železo\"/></item>\n"
              "<item id=\"2\" name=\"B\" price=\"5\">\n"
              "  <piece a=\"1\" b=\"železo\"/><piece a=\"1\" b=\" Železo\"/>\n"
              "  <piece a=\"1\" b=\"železo\"/><piece a=\"2\" b=\"Železo\"/></item>"),
         {"4:3: materiál „železo“ se od „Železo“ (řádek 2) liší jen velikostí písmen nebo "
          "mezerami okolo, jejich součty se počítají zvlášť",
          "4:28: materiál „ Železo“ se od „Železo“ (řádek 2) liší jen velikostí písmen nebo "
          "mezerami okolo, jejich součty se počítají zvlášť"},
         ""},
        {"columns count characters, not bytes",
         List("<!-- ěščř --><item id=\"1\" name=\"Ž\" price=\"x\"><piece a=\"1\" b=\"P\"/></item>"),
         {"2:14: " + general + " (cena „x“ není celé číslo)"},
         general},
        {"empty list", "<prices/>", {"1:1: Ceník nesmí být prázdný !!!"}, ""},
        {"list without materials",
         List(R"(<item id="1" name="A" price="5"/>)"),
         {"2:1: položka nemá žádný materiál", "1:1: Ceník nesmí být prázdný !!!"},
         ""},
        {"document that is not well formed, after a good item",
         List(std::string(kGood) + "\n<item id=\"2\" name=\"B\" price=\"x\"><piece></item>"),
         {"3:42: XML není správně utvořené: mismatched tag"},
         general},
        {"no document at all",
         "just text",
         {"1:1: XML není správně utvořené: syntax error"},
         general},
    };
    // The same text goes through the check and then through the loader, so each row tests both and
    // they cannot drift apart unnoticed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked checked = Check(c.xml);
        EXPECT_EQ(checked.problems, c.problems);
        // The summary's count must agree with the number of calls made to the callback.
        EXPECT_EQ(checked.summary.problems, c.problems.size());

        // The check reads by the loader's rules: the load fails exactly when
        // the check names one of its failures, with the same message.
        bv::PriceTable prices;
        // Tables and log are new for each case, since ids or lines left from an earlier list would
        // change the result.
        bv::MaterialTable materials;
        bv::MemoryLog log;
        bool failed = false;
        bv::LoadPriceListData(c.xml, prices, materials, log, failed);
        // Many problems do not stop a load: for an id above 65535 or one that is already taken,
        // loadFailure is empty and the load must succeed although the check reports something.
        EXPECT_EQ(failed, !c.loadFailure.empty());
        if (failed) {
            // Stops the test before lines[0] is read from an empty log.
            ASSERT_FALSE(log.lines.empty());
            // Only the first line is compared. For the ids 7-5 it ends at the colon, where the
            // check's own text goes on with the ids.
            EXPECT_EQ(log.lines[0], c.loadFailure);
        }
    }
}

TEST(CheckPriceList, GoesOnAfterEveryProblem) {
    const Checked c = Check(List(R"(<item id="1" name="A" price="x"><piece a="1" b="P"/></item>
<item id="2" name="B" price="5"><piece a="1" b="P"/></item>
<item id="3" price="5"><piece a="1" b="P"/></item>
<item id="2,4" name="D" price="5"><piece a="0" b="P"/></item>
<item id="1" name="E" price="5"><piece a="1" b="P"/></item>
<item name="no id is skipped" price="5"/>)"));
    // The taken id is reported at the item and the amount at its piece, which follows an item tag
    // of 34 characters and so is in column 35.
    EXPECT_EQ(c.problems,
              (Lines{"2:1: Chyba při načítání definic z XML! (cena „x“ není celé číslo)",
                     "4:1: Chyba při načítání definic z XML! (položka nemá název)",
                     "5:1: ID 2 už má položka na řádku 3, zde se vynechá",
                     "5:35: materiál „P“ má množství 0"}));
    // A failing item takes none of its ids: E is the first to name 1.
    EXPECT_EQ(c.summary.items, 6u);
    EXPECT_EQ(c.summary.ids, 3u);
    EXPECT_EQ(c.summary.materials, 3u);
    EXPECT_EQ(c.summary.problems, 4u);
}

TEST(CheckPriceList, RangesStayRanges) {
    // The whole 32-bit range, twice: a check that went id by id would not end.
    const Checked c =
        Check(List(R"(<item id="0-2147483647" name="A" price="5"><piece a="1" b="P"/></item>
<item id="7,0-2147483647" name="B" price="5"><piece a="1" b="P"/></item>)"));
    EXPECT_EQ(c.problems,
              (Lines{"2:1: ID 65536-2147483647 jsou mimo rozsah 0 až 65535, žádný díl stavby je "
                     "nemůže použít",
                     "3:1: ID 65536-2147483647 jsou mimo rozsah 0 až 65535, žádný díl stavby je "
                     "nemůže použít",
                     "3:1: ID 7 už má položka na řádku 2, zde se vynechá",
                     "3:1: ID 0-2147483647 už má položka na řádku 2, zde se vynechají"}));
    // From 0 to 2147483647 there are 2147483648 ids, one more than a signed 32-bit number can
    // hold. The second item adds none, and with one piece for each id the materials come to the
    // same number.
    EXPECT_EQ(c.summary.ids, 2147483648u);
    EXPECT_EQ(c.summary.materials, 2147483648u);
}

// A NUL among the first bytes is placed where it stands, in characters from
// 1: after a blank in column 2, after a line break at the start of line 2;
// alike whether the list is read whole or in blocks of any size.
TEST(CheckPriceList, ANulAtTheStartIsPlacedWhereItStands) {
    using namespace std::string_literals;
    // All the cases fail with the same words, so they differ only in the place put before them.
    const std::string invalid = ": XML není správně utvořené: not well-formed (invalid token)";
    // The s suffix keeps the length of each literal; made from a plain character pointer, the
    // string would end at the NUL and lose it. A tab counts as one column. A carriage return alone
    // starts a new line, and together with a line feed it still counts as one break, so both give
    // 2:1.
    const std::pair<std::string, std::string> cases[] = {
        {"\0"s, "1:1"},           {" \0"s, "1:2"},          {"\t\0"s, "1:2"},  {"\n\0"s, "2:1"},
        {"\r\0"s, "2:1"},         {"  \0"s, "1:3"},         {"\n \0"s, "2:2"}, {"\r\n\0"s, "2:1"},
        {" \0<prices/>"s, "1:2"}, {"\0 <prices/>"s, "1:1"},
    };
    for (const auto& [xml, place] : cases) {
        SCOPED_TRACE(testing::PrintToString(xml));
        EXPECT_EQ(Check(xml).problems, Lines{place + invalid});
        // With blocks of one byte the NUL comes in a block of its own, apart from the blank or
        // line break before it, so the place has to be carried over from block to block. A block
        // of 4096 bytes holds each text whole.
        for (const std::size_t blockSize :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
            // Lives outside the reader so that each call goes on where the last one stopped.
            std::size_t at = 0;
            Lines problems;
            bv::CheckPriceListBlocks(
                [&](char* into, std::size_t capacity) {
                    // Never more than the block can take or the text has left. Once everything is
                    // handed out this is 0, which tells the check that the input has ended.
                    const std::size_t n = std::min(capacity, xml.size() - at);
                    std::copy_n(xml.data() + at, n, into);
                    at += n;
                    return static_cast<std::ptrdiff_t>(n);
                },
                blockSize,
                [&](const bv::PriceListProblem& p) {
                    problems.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) +
                                       ": " + p.text);
                });
            EXPECT_EQ(problems, Lines{place + invalid}) << "blocks of " << blockSize;
        }
    }
}

TEST(CheckPriceList, LongAndControlTextsAreCutToOneLine) {
    // Each control character becomes one U+FFFD, so the message stays on one line and keeps its
    // length in characters.
    EXPECT_EQ(bv::MessageText("a\tb\nc\x01"), "a\uFFFDb\uFFFDc\uFFFD");
    const std::string long60(60, 'x');
    // 60 characters is the longest text left whole; with a 61st, the first 60 are kept and an
    // ellipsis follows.
    EXPECT_EQ(bv::MessageText(long60), long60);
    EXPECT_EQ(bv::MessageText(long60 + "y"), long60 + "…");
    // characters, not bytes: 60 two-byte letters stay whole
    std::string letters;
    // Makes 61 letters of two bytes each, 122 bytes in all. The cut has to come after 60 letters,
    // which is byte 120; counted in bytes it would come after 30.
    for (int i = 0; i < 61; ++i) {
        letters += "č";
    }
    EXPECT_EQ(bv::MessageText(letters), letters.substr(0, 120) + "…");
}

} // namespace
