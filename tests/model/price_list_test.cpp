#include "model/price_list.h"
#include "model_test_support.h"

#include "tools/code_page.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;
using Ids = std::vector<std::int32_t>;

const char* const kGeneral = "Chyba při načítání definic z XML!";
const char* const kNoId = "Chyba při zpracování ID (nepodařilo se zjistit ID) !!!";
const char* const kNoData = "Nepodařilo se načíst údaje pro:";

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
            lines.push_back(std::string(m.Name) + "=" + std::to_string(m.Amount));
        }
        return lines;
    }
};

// Loads <prices>items</prices>, after the document type declaration when
// one is given.
std::unique_ptr<Loaded> Load(const std::string& items, const std::string& doctype = {}) {
    auto loaded = std::make_unique<Loaded>();
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype +
                            "<prices>\n" + items + "\n</prices>\n";
    bv::LoadPriceListData(xml, loaded->prices, loaded->materials, loaded->log, loaded->failed);
    return loaded;
}

Lines Summary(std::uint64_t items, std::uint64_t materials) {
    return {"Načteno itemů: " + std::to_string(items),
            "Načteno materiálů: " + std::to_string(materials)};
}

TEST(SplitQuoted, CutsAtDelimitersAndTakesQuotedPiecesWhole) {
    struct Case {
        const char* text;
        Lines pieces;
    };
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
    EXPECT_EQ(loaded->log.lines, Summary(3, 5));
    EXPECT_EQ(loaded->AllIds(), (Ids{1, 2, 3}));
    EXPECT_EQ(loaded->prices.Find(1)->Name, "Attr");
    EXPECT_EQ(loaded->prices.Find(1)->Price, 7);
    EXPECT_EQ(loaded->MaterialsOf(1),
              (Lines{"Prkna=2.500000", "Hřebíky=150.000000", "Sklo=3.000000", "  =1.000000"}));
    EXPECT_EQ(loaded->prices.Find(2)->Name, "Okno");
    EXPECT_EQ(loaded->prices.Find(2)->Price, 50);
    EXPECT_EQ(loaded->MaterialsOf(2), (Lines{"Okap=-0.250000"}));
    EXPECT_EQ(loaded->prices.Find(3)->Name, "Dveře");
    EXPECT_EQ(loaded->prices.Find(3)->Price, 16);
    EXPECT_TRUE(loaded->MaterialsOf(3).empty());
}

TEST(LoadPriceList, FirstItemThatNamesAnIdWins) {
    const auto loaded = Load(R"(
        <item id="10,11" name="First" price="1"><piece a="1" b="Prkna"/></item>
        <item id="5-12" name="Second" price="2"><piece a="2" b="Sklo"/><piece a="3" b="Kámen"/></item>
        <item id="10" name="Third" price="3"><piece a="bad" b="never read"/></item>)");
    EXPECT_FALSE(loaded->failed);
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
    loaded.failed = true;
    bv::LoadPriceListData("<p><item id='1' name='A' price='1'><piece a='1' b='x'/></item></p>",
                          loaded.prices, loaded.materials, loaded.log, loaded.failed);
    bv::LoadPriceListData("<p><item id='2' name='B' price='1'/></p>", loaded.prices,
                          loaded.materials, loaded.log, loaded.failed);
    EXPECT_TRUE(loaded.failed); // never reset by the loader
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
    shown.push_back("materials " + std::to_string(loaded.materials.Count()));
    return shown;
}

// Hands the bytes in blocks of at most `step` bytes; -1 once failAt bytes
// have been handed.
bv::XmlDocument::BlockSource Blocks(std::string_view bytes, std::size_t step,
                                    std::size_t failAt = std::string_view::npos) {
    return [bytes, step, failAt, done = std::size_t{0}](char* into, std::size_t capacity) mutable {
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
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{80}, xml.size() - 2}) {
        Loaded loaded;
        bv::LoadPriceListBlocks(Blocks(xml, 16, failAt), 16, loaded.prices, loaded.materials,
                                loaded.log, loaded.failed);
        EXPECT_EQ(Snapshot(loaded), (Lines{kGeneral, "failed", "materials 0"})) << failAt;
    }
}

TEST(LoadPriceListFile, UnreadableFileFailsWithTheGeneralMessage) {
    bv::test::TempDir folder;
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

} // namespace
