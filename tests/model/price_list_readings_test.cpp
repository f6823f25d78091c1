// One list read in every way the program reads it loads the same: held
// whole, in blocks of any size, from a file of any size; and files in the
// encodings a list comes in.
#include "price_list_loading.h"

#include "tools/ascii_case.h"
#include "tools/code_page.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace bv::test;

// The bytes held whole set the expected result, and the same bytes are then handed over in blocks
// of five sizes. The documents need no expected values of their own: a case passes when the loads
// leave the same lines, so to cover another form of input it is enough to add a document to docs.
TEST(LoadPriceListReadings, ListReadInBlocksLoadsWhatTheWholeBytesLoad) {
    const std::string good = "<item id='1,5-7' name='Okno' price='50'>\r\n"
                             "  <piece a='2,5' b='Prkna'/><piece a='1'>Sklo</piece></item>"
                             "<item price='-3'><id>9</id><name>  Dveře </name>"
                             "<piece a=\"1\"\n b=\"Bad\"/></item>";
    // The line break inside a piece's tag in good matters. Blanks beyond the usual single space
    // between attributes count as a node of the piece, so the break, and not Bad, is what follows
    // the amount. A load from blocks has to keep such blanks even where a block ends between them.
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
        // Blocks of one byte cut UTF-8 letters, UTF-16 units, tags and entity names in the middle.
        // 65536 bytes are more than any of these documents has, so that size brings the list in
        // one piece. Seven is odd, so its borders shift against the two-byte units of UTF-16.
        for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7},
                                       std::size_t{64}, std::size_t{1} << 16}) {
            Loaded loaded;
            // Puts id 1000 in the table before the load. None of the documents names that id, so a
            // load that did not empty the tables first would leave an extra line "1000 old 1" in
            // the snapshot and the comparison would fail.
            loaded.prices.Enter(1000, 1000, loaded.prices.AddRecord({"old", 1}));
            bv::LoadPriceListBlocks(Blocks(xml, size), size, loaded.prices, loaded.materials,
                                    loaded.log, loaded.failed);
            EXPECT_EQ(Snapshot(loaded), expected) << "blocks of " << size << ":\n" << xml;
        }
    }
}

// Loads xml whole and in blocks of several sizes (also from a source that
// hands fewer bytes than asked for), and expects the same tables, log lines
// and flag every time.
void ExpectEveryReadingAgrees(const std::string& xml, const std::string& what) {
    // This load is the measure for the others. They are compared with it and not with written
    // values, so the function tells whether the readings agree, for good, failing and broken lists
    // alike.
    Loaded whole;
    bv::LoadPriceListData(xml, whole.prices, whole.materials, whole.log, whole.failed);
    const Lines expected = Snapshot(whole);
    struct Blocking {
        std::size_t blockSize;
        std::size_t step; // the most bytes the source hands at once
    };
    // Where the two numbers are equal, the source fills the block until the bytes run out. With 64
    // and 5 it hands five bytes where 64 are asked for, and with 4096 and 3 it hands three. A
    // short answer is not the end of the list: a loader that took it for the end would load a cut
    // document.
    for (const Blocking r : {Blocking{1, 1}, Blocking{2, 2}, Blocking{3, 3}, Blocking{7, 7},
                             Blocking{64, 64}, Blocking{64, 5}, Blocking{4096, 3}}) {
        Loaded loaded;
        loaded.prices.Enter(1000, 1000, loaded.prices.AddRecord({"old", 1}));
        bv::LoadPriceListBlocks(Blocks(xml, r.step), r.blockSize, loaded.prices, loaded.materials,
                                loaded.log, loaded.failed);
        // The message carries the sizes and the list itself, so a failing random list can be run
        // again from the output alone.
        EXPECT_EQ(Snapshot(loaded), expected)
            << what << ", blocks of " << r.blockSize << " read " << r.step << " at a time\n"
            << xml;
    }
}

TEST(LoadPriceListReadings, EveryReadingLoadsTheSameOnHandMadeLists) {
    struct Case {
        const char* what;
        std::string items;
        std::string doctype = {};
    };
    // What counts often depends on the order in the item. Where the first field of each counts, id
    // 5 and name E come from the attributes and go before the elements, and the price is 3 because
    // that element stands before the one with x.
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
        // The order of the parts is fixed by XML: the declaration has to be the very first bytes,
        // and the document type declaration has to come before the root element. Where a case has
        // no doctype, the root element follows at once.
        ExpectEveryReadingAgrees("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + c.doctype +
                                     "<prices>\n" + c.items + "\n</prices>\n",
                                 c.what);
    }
    const std::string czech = "<ceník>\n <item id=\"1201\" name=\"Okénko žluťoučké\" "
                              "price=\"50\">\n  <piece a=\"2,5\">Prkna dubová</piece>\n"
                              "  <piece\n a=\"1\" b=\"x\"/></item>\n</ceník>\n";
    // These are complete documents, passed on as they stand, because the bytes have to match the
    // encoding named in the first line. The byte E9 is the letter é in ISO-8859-2. A hex escape
    // takes in as many hex digits as follow it, so it is the apostrophe after E9 that ends it.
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
        ExpectEveryReadingAgrees(xml, what);
    }
}

// A random price list of items written in every way the loader reads, with
// the odd bad value, entity and break.
class RandomPriceList {
public:
    // The seed fixes the sequence of draws, so a seed printed by a failing test builds the same
    // list again in the same build. Adding, removing or moving a draw changes which lists the
    // seeds stand for.
    explicit RandomPriceList(std::uint32_t seed) : rng_(seed) {}

    // Builds the list first and damages it last. The entity texts are made while plain_ is set,
    // the places for entity references are filled in once the text is complete, and the cut or the
    // stray bracket comes after that, so that it can fall anywhere, also inside the entity
    // declarations.
    std::string Make() {
        std::string xml = Pick(4) == 0 ? "" : "<?xml version=\"1.0\"?>\n";
        const bool entities = Pick(4) == 0;
        if (entities) {
            // Texts that stay well-formed inside the declarations' quotes.
            plain_ = true;
            // The quotes are nested: the text of e stands in double quotes, so its item uses
            // apostrophes, and pc does it the other way round. In t the first reference is
            // resolved when the entity is declared, which leaves a&#38;b, and the rest when it is
            // used, which gives the text a&b.
            xml += "<!DOCTYPE p [<!ENTITY e \"" + Item('\'') + "\"><!ENTITY pc '" + Piece('"') +
                   "'><!ENTITY t 'a&#38;#38;b'>]>";
            plain_ = false;
        }
        xml += "<p" + Blank() + ">";
        const int items = Pick(8);
        for (int i = 0; i < items; ++i) {
            xml += Blank();
            xml += entities && Pick(4) == 0 ? "&e;" : Item('"');
            if (Pick(8) == 0) {
                xml += Pick(2) == 0 ? "<x><item id='1' name='n' price='1'/></x>" : "<!--c-->";
            }
        }
        xml += "</p>\n";
        // Entity references in the content once the entities are declared.
        for (std::size_t at = xml.find("<i/>"); at != std::string::npos; at = xml.find("<i/>")) {
            // The replacements do not contain the marker, so searching again from the start comes
            // to an end. Markers inside the declared texts are filled in too: e can then use pc,
            // and pc can name itself, which XML forbids. Without declarations the marker is taken
            // out, as a reference would have nothing to refer to.
            xml.replace(at, 4, !entities ? "" : Pick(2) == 0 ? "&pc;" : "&t;");
        }
        if (Pick(6) == 0) {
            xml.resize(static_cast<std::size_t>(Pick(static_cast<int>(xml.size()) + 1)));
        } else if (Pick(10) == 0) {
            xml.insert(static_cast<std::size_t>(Pick(static_cast<int>(xml.size()) + 1)), "<");
        }
        return xml;
    }

private:
    // Gives a number from 0 to n - 1, so Pick(4) == 0 holds about one time in four. n must be
    // above zero, because a remainder by zero is undefined; Make adds one to the size of the list
    // for that reason too.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

    template <std::size_t N> const char* OneOf(const char* const (&options)[N]) {
        return options[Pick(static_cast<int>(N))];
    }

    // Blanks where they may be left out, and where one at least is needed.
    std::string Blank() { return Pick(3) == 0 ? "" : Blanks(); }
    std::string Blanks() {
        static const char* const kBlanks[] = {"  ", "\n", "\t", " \r\n "};
        return Pick(3) != 0 ? " " : OneOf(kBlanks);
    }

    // A value: mostly a good one for the field it is given to, now and then
    // any of them.
    enum class Field { kId, kPrice, kAmount, kText };
    std::string Value(Field field = Field::kText) {
        // Values go into attributes, comments, CDATA sections and texts without a check. A new
        // value must therefore not contain an apostrophe, a less-than sign, two hyphens in a row
        // or the end of a CDATA section, and an ampersand may only begin a reference. A double
        // quote is fine, since Attribute escapes it.
        static const char* const kIds[] = {"1", "2-5", "3,7", "12,4-6", "\"8\"", "9", "65535"};
        static const char* const kPrices[] = {"1", "0", "250", "-3"};
        static const char* const kAmounts[] = {"1", "2,5", "0,125", "3"};
        static const char* const kAny[] = {
            "x",       "",       "7-5",        "1,",    "0.5",  " 4", "5 ",  "Prkna", "Železo",
            "a&amp;b", "&#x31;", "2147483648", "1-2-3", "\"\"", ",9", "9-x", " "};
        std::string value;
        if (Pick(12) == 0 || field == Field::kText) {
            value = OneOf(kAny);
        } else {
            value = field == Field::kId      ? OneOf(kIds)
                    : field == Field::kPrice ? OneOf(kPrices)
                                             : OneOf(kAmounts);
        }
        // Inside a declaration a double quote could end the entity's text early, and a reference
        // can be resolved at another time than in the content. Such values become 7, which is good
        // as an id, a price and an amount.
        if (plain_ && value.find_first_of("&\"") != std::string::npos) {
            value = "7";
        }
        return value;
    }

    static Field FieldOf(const std::string& name) {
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
        // Two attributes of one name in a tag are not well-formed. A name already used therefore
        // yields nothing, and the tag ends up with fewer attributes than were drawn. The
        // comparison is exact, so id and ID may stand together, and the loader has to choose
        // between them the same way in each reading.
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            return {};
        }
        names.push_back(name);
        std::string value = Value(field);
        for (std::size_t at = value.find('"'); at != std::string::npos; at = value.find('"')) {
            value.replace(at, 1, "&#34;");
        }
        return Blanks() + name + "=" + quote + value + quote;
    }

    // A text, CDATA section, comment, processing instruction, entity
    // reference or element of text.
    std::string Content() {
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
            // Element and Finish call each other. For an Element there are 1.5 contents on average
            // and a quarter of them are elements, about 0.4 for each level, so the nesting dies
            // out. Raising most or lowering elementOdds far enough would let it grow without end.
            xml += Pick(elementOdds) == 0 ? Element("m", quote) : Content();
        }
        return xml + "</" + name + ">";
    }

    std::string Piece(char quote) {
        std::string xml = "<piece";
        std::vector<std::string> names;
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
        // Two times in three there are three attributes, which from first onwards give id, name
        // and price in a turned order. Otherwise there are 0 to 4. A fourth would repeat the
        // first, as in name, price, id, name, and Attribute drops it unless FieldName changed one
        // of the two.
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
    // Set only while Make builds the entity texts. It has to be false again before the content is
    // made, or the content would lose its quoted ids and its references.
    bool plain_ = false;
};

TEST(LoadPriceListReadings, EveryReadingLoadsTheSameOnRandomLists) {
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        const std::string xml = RandomPriceList(seed).Make();
        ExpectEveryReadingAgrees(xml, "seed " + std::to_string(seed));
        // Every eighth seed is read once more as UTF-16, in turn little-endian (8, 24) and
        // big-endian (16, 32). The list has to be plain ASCII because each byte is widened to one
        // unit: the two bytes of Ž in Železo would become two other characters. The declaration
        // from Make names no encoding, so it stays true in UTF-16.
        if (seed % 8 == 0 &&
            std::all_of(xml.begin(), xml.end(), [](char c) { return (c & 0x80) == 0; })) {
            ExpectEveryReadingAgrees(
                bv::test::ToUtf16(std::u16string(xml.begin(), xml.end()), seed % 16 == 0),
                "seed " + std::to_string(seed) + " in UTF-16");
        }
    }
}

TEST(LoadPriceListReadings, AFileOfAnySizeLoadsWhatItsBytesLoad) {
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
        const std::string xml = ManyItems(c.items, c.failAt, 1, c.broken);
        const std::string what = std::to_string(xml.size()) + " bytes, failing at " +
                                 std::to_string(c.failAt) + (c.broken ? ", broken" : "");
        Loaded whole;
        bv::LoadPriceListData(xml, whole.prices, whole.materials, whole.log, whole.failed);
        Loaded fromFile;
        // Id 1 is taken before the load. The first to enter an id keeps it, so if the load did not
        // empty the tables, id 1 would still be "old" afterwards.
        fromFile.prices.Enter(1, 1, fromFile.prices.AddRecord({"old", 1}));
        bv::LoadPriceList(folder.Write("list.xml", xml), fromFile.prices, fromFile.materials,
                          fromFile.log, fromFile.failed);
        EXPECT_EQ(Snapshot(fromFile), Snapshot(whole)) << what;
    }
}

TEST(LoadPriceListReadings, Windows1250DeclaredFileWithCzechNames) {
    bv::test::TempDir folder;
    const std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
                            "<ceník>\n <item id=\"1201\" name=\"Okénko žluťoučké\" price=\"50\">\n"
                            "  <piece a=\"2,5\">Prkna dubová</piece>\n </item>\n</ceník>\n";
    const std::string path = folder.Write("prices.xml", bv::EncodeAnsi(xml));
    Loaded loaded;
    bv::LoadPriceList(path, loaded.prices, loaded.materials, loaded.log, loaded.failed);
    EXPECT_FALSE(loaded.failed);
    EXPECT_EQ(loaded.log.lines, Summary(1, 1));
    // Find gives a null pointer for an id that is not held, so the test has to stop here before
    // the next line reads through it.
    ASSERT_NE(loaded.prices.Find(1201), nullptr);
    EXPECT_EQ(loaded.prices.Find(1201)->Name, "Okénko žluťoučké");
    // The amount is written 2,5 in the list, with a decimal comma. MaterialsOf shows it with a
    // point and six decimals, so the loader must have read the comma as the decimal sign.
    EXPECT_EQ(loaded.MaterialsOf(1201), (Lines{"Prkna dubová=2.500000"}));
}

TEST(LoadPriceListReadings, Utf16File) {
    bv::test::TempDir folder;
    const std::u16string xml = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                               u"<ceník>\r\n<item id=\"7,9\" name=\"Šindel\" price=\"3\">"
                               u"<piece a=\"1\"\r\n b=\"Bad\"/><piece a=\"4\" b=\"Žula\"/></item>"
                               u"</ceník>";
    // Either byte order, with a byte-order mark or without: a document that
    // begins with "<" and a NUL (or a NUL and "<") is UTF-16, not a NUL.
    for (const bool bigEndian : {false, true}) {
        for (const bool bom : {true, false}) {
            SCOPED_TRACE(std::string(bigEndian ? "big-endian" : "little-endian") +
                         (bom ? ", with a byte-order mark" : ", without a byte-order mark"));
            const std::string path =
                folder.Write("prices16.xml", bv::test::ToUtf16(xml, bigEndian, bom));
            Loaded loaded;
            bv::LoadPriceList(path, loaded.prices, loaded.materials, loaded.log, loaded.failed);
            EXPECT_FALSE(loaded.failed) << (loaded.log.lines.empty() ? "" : loaded.log.lines[0]);
            // Two ids, 7 and 9, share two pieces. The second count is taken for each id, which
            // gives 4 and not 2.
            EXPECT_EQ(loaded.log.lines, Summary(2, 4));
            ASSERT_NE(loaded.prices.Find(9), nullptr);
            EXPECT_EQ(loaded.prices.Find(9)->Name, "Šindel");
            // The line break between the attributes is the first piece's material.
            EXPECT_EQ(loaded.MaterialsOf(7), (Lines{"\n =1.000000", "Žula=4.000000"}));
        }
    }
}

} // namespace
