/*
 * Pins down which nodes an XML document yields, above all which runs of blanks become nodes, by
 * turning nodes into short strings and comparing lists of them. Small helpers walk the first-node
 * and next-node links of a parsed document; later ones also record the error, where the parse
 * stopped and the raw links. The same documents are then read as whole bytes, in blocks of several
 * sizes and child by child, with the whole-bytes parse as the measure for reading in blocks.
 * Malformed input, encodings, entities, failing sources and very deep nesting are checked besides.
 */
#include "model/xml_nodes.h"
#include "model_test_support.h"

#include "tools/code_page.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bv::kNoXmlNode;
using bv::XmlDocument;
using bv::XmlNodeId;
using bv::XmlNodeKind;
using Nodes = std::vector<std::string>;

// A node as a short text: A:name=value (attribute), E:name=value (element),
// T:text, W:[blanks with \n and \t spelt out], C:cdata, M:comment, P:target=data.
std::string Describe(const XmlDocument& doc, XmlNodeId n) {
    const std::string value(doc.Value(n));
    const std::string name(doc.Name(n));
    switch (doc.Kind(n)) {
    case XmlNodeKind::Attribute:
        return "A:" + name + "=" + value;
    case XmlNodeKind::Element:
        return "E:" + name + "=" + value;
    case XmlNodeKind::Text:
        return "T:" + value;
    case XmlNodeKind::Whitespace: {
        std::string shown = "W:[";
        for (const char c : value) {
            shown += c == '\n'   ? std::string("\\n")
                     : c == '\t' ? std::string("\\t")
                                 : std::string(1, c);
        }
        return shown + "]";
    }
    case XmlNodeKind::CData:
        return "C:" + value;
    case XmlNodeKind::Comment:
        return "M:" + value;
    case XmlNodeKind::ProcessingInstruction:
        return "P:" + name + "=" + value;
    case XmlNodeKind::Document:
        break;
    }
    return "?";
}

// Follows the links one level deep: attributes, blanks and children come in list order, and a
// child element shows only as its name and value. It works for the document node as well, whose
// list holds the top-level nodes.
Nodes ListOf(const XmlDocument& doc, XmlNodeId element) {
    Nodes nodes;
    for (XmlNodeId n = doc.FirstNode(element); n != kNoXmlNode; n = doc.NextNode(n)) {
        nodes.push_back(Describe(doc, n));
    }
    return nodes;
}

// The node list of the first element inside the document element.
Nodes FirstChildList(const std::string& xml) {
    XmlDocument doc;
    // A failed parse does not end the test. The fallback texts below carry no kind prefix, so they
    // match no expected list and the case is reported.
    EXPECT_TRUE(doc.Parse(xml)) << doc.Error() << "\n" << xml;
    const XmlNodeId root = doc.DocumentElement();
    if (root == kNoXmlNode) {
        return {"no document element"};
    }
    for (XmlNodeId n = doc.FirstNode(root); n != kNoXmlNode; n = doc.NextNode(n)) {
        if (doc.Kind(n) == XmlNodeKind::Element) {
            return ListOf(doc, n);
        }
    }
    return {"no child element"};
}

struct ListCase {
    const char* element; // placed inside <r>...</r>
    Nodes nodes;
};

TEST(XmlNodes, BlanksInStartTagsOtherThanOneSpaceAreNodes) {
    // One single space in a tag is taken as the plain separator and leaves no node. Another run
    // does, at its place among the attributes: two spaces, one tab or one line feed is enough. CR
    // LF reaches the nodes as one line feed, so "\r\n\t" becomes the two characters "\n\t".
    const ListCase cases[] = {
        {R"(<p a="1" b="x"/>)", {"A:a=1", "A:b=x"}},
        {R"(<p  a="1" b="x"/>)", {"W:[  ]", "A:a=1", "A:b=x"}},
        {R"(<p a="1"  b="x"/>)", {"A:a=1", "W:[  ]", "A:b=x"}},
        {"<p a=\"1\"\n b=\"x\"/>", {"A:a=1", "W:[\\n ]", "A:b=x"}},
        {"<p a=\"1\"\r\n\tb=\"x\"/>", {"A:a=1", "W:[\\n\\t]", "A:b=x"}},
        {"<p\ta=\"1\"/>", {"W:[\\t]", "A:a=1"}},
        {R"(<p a="1" />)", {"A:a=1"}},
        {R"(<p a="1"   />)", {"A:a=1", "W:[   ]"}},
        {"<p a=\"1\"\n>t</p>", {"A:a=1", "W:[\\n]", "T:t"}},
        {"<p\n/>", {"W:[\\n]"}},
        // Blanks around "=" and inside values are no nodes.
        {R"(<p a = "1"  b='x'/>)", {"A:a=1", "W:[  ]", "A:b=x"}},
        {R"(<p a="x >  y/" b="2"/>)", {"A:a=x >  y/", "A:b=2"}},
        {R"(<p a='say "hi"'  b="2"/>)", {"A:a=say \"hi\"", "W:[  ]", "A:b=2"}},
    };
    for (const ListCase& c : cases) {
        EXPECT_EQ(FirstChildList(std::string("<r>") + c.element + "</r>"), c.nodes) << c.element;
    }
}

TEST(XmlNodes, BlanksAreFoundAtEveryPlaceOfALongTag) {
    // A tag is read several bytes at a time: a run of blanks at any offset,
    // also one that spans two of those pieces, is a node; single spaces
    // anywhere and blanks inside values are none.
    for (std::size_t at = 0; at < 40; ++at) {
        const std::string lead(at, 'v');
        const std::string before = R"(<p a=")" + lead + R"(")";
        EXPECT_EQ(FirstChildList("<r>" + before + R"(  b="2"/></r>)"),
                  (Nodes{"A:a=" + lead, "W:[  ]", "A:b=2"}))
            << at;
        EXPECT_EQ(FirstChildList("<r>" + before + "\tb=\"2\"/></r>"),
                  (Nodes{"A:a=" + lead, "W:[\\t]", "A:b=2"}))
            << at;
        EXPECT_EQ(FirstChildList("<r>" + before + " b=\"2\" /></r>"),
                  (Nodes{"A:a=" + lead, "A:b=2"}))
            << at;
        // The tab in the value comes back as a space, since XML normalizes blanks in attribute
        // values, so the value ends up as three spaces.
        EXPECT_EQ(FirstChildList("<r>" + before + " b=\"  \t\"/></r>"),
                  (Nodes{"A:a=" + lead, "A:b=   "}))
            << at;
        // The same blanks with a long tag after them.
        const std::string tail(40, 'w');
        EXPECT_EQ(FirstChildList("<r>" + before + "  b=\"" + tail + "\"/></r>"),
                  (Nodes{"A:a=" + lead, "W:[  ]", "A:b=" + tail}))
            << at;
    }
}

TEST(XmlNodes, TextRunsSplitIntoBlanksAndText) {
    // Blanks at either end of a text run split off as nodes of their own, while those inside stay:
    // "  x y  " gives two spaces, "x y" and two spaces. In content a single space is a node too,
    // unlike in a tag. References are decoded into the text around them, and CDATA keeps its
    // blanks and its own node.
    const ListCase cases[] = {
        {"<p>  Prkna \n</p>", {"W:[  ]", "T:Prkna", "W:[ \\n]"}},
        {"<p>Prkna</p>", {"T:Prkna"}},
        {"<p> \n </p>", {"W:[ \\n ]"}},
        {"<p>\n  <a>1</a>  x y  <b/></p>",
         {"W:[\\n  ]", "E:a=1", "W:[  ]", "T:x y", "W:[  ]", "E:b="}},
        {"<p>a&amp;b &#x41;&lt;</p>", {"T:a&b A<"}},
        {"<p>x<!--note-->y</p>", {"T:x", "M:note", "T:y"}},
        {"<p><![CDATA[ raw <b> ]]>after</p>", {"C: raw <b> ", "T:after"}},
        {"<p>before<?pi some data?></p>", {"T:before", "P:pi=some data"}},
        {"<p k=\"v\">text</p>", {"A:k=v", "T:text"}},
    };
    for (const ListCase& c : cases) {
        EXPECT_EQ(FirstChildList(std::string("<r>") + c.element + "</r>"), c.nodes) << c.element;
    }
}

TEST(XmlNodes, ElementValueIsItsFirstTextTrimmed) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse("<r>\n <a>  <!--c--> first <b>inner</b> second </a><c/>"
                          "<d><![CDATA[cdata]]></d></r>"));
    const Nodes nodes = ListOf(doc, doc.DocumentElement());
    // "first" is found although blanks and a comment stand before it, and neither "inner" nor
    // "second" is added to it. CDATA does not count as text here, so <d> has an empty value.
    EXPECT_EQ(nodes, (Nodes{"W:[\\n ]", "E:a=first", "E:c=", "E:d="}));
    // Apart from blanks, <r> holds text only inside its children, and that does not count for its
    // own value.
    EXPECT_EQ(doc.Value(doc.DocumentElement()), "");
}

TEST(XmlNodes, DocumentElementIsTheFirstElementAfterProlog) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse("<?xml version=\"1.0\"?>\n<!-- before -->\n<?pi x?>\n<prices a=\"1\"/>"
                          "<!-- after -->"));
    // The XML declaration and the line breaks between top-level nodes leave no nodes, while the
    // comments keep their inner blanks.
    EXPECT_EQ(ListOf(doc, doc.Root()), (Nodes{"M: before ", "P:pi=x", "E:prices=", "M: after "}));
    ASSERT_NE(doc.DocumentElement(), kNoXmlNode);
    EXPECT_EQ(doc.Name(doc.DocumentElement()), "prices");
}

TEST(XmlNodes, RejectsMalformedDocuments) {
    for (const char* xml : {"<r>", "<r></s>", "<r a=\"1\" a=\"2\"/>", "<r>&undefined;</r>",
                            "<r/><s/>", "text", "<?xml version=\"1.0\"?>text"}) {
        XmlDocument doc;
        EXPECT_FALSE(doc.Parse(xml)) << xml;
        EXPECT_FALSE(doc.Error().empty()) << xml;
    }
    // a document that ends before any element is empty, not broken
    for (const char* xml : {"", "<?xml version=\"1.0\"?>", "<!-- c -->"}) {
        XmlDocument doc;
        // True from Parse therefore does not promise an element: a caller has to compare
        // DocumentElement with kNoXmlNode before using it.
        EXPECT_TRUE(doc.Parse(xml)) << xml;
        EXPECT_EQ(doc.DocumentElement(), kNoXmlNode) << xml;
    }
}

TEST(XmlNodes, ReusedDocumentForgetsThePreviousOne) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse("<r><a>1</a><b>2</b></r>"));
    ASSERT_TRUE(doc.Parse("<s x=\"y\"/>"));
    EXPECT_EQ(ListOf(doc, doc.DocumentElement()), (Nodes{"A:x=y"}));
    // The three are the document, <s> and its attribute; the nodes of the first parse no longer
    // count.
    EXPECT_EQ(doc.NodeCount(), 3u);
}

// The node list of every element of the document, in document order, each
// as "name:" followed by its nodes.
std::vector<Nodes> EveryList(const std::string& xml) {
    XmlDocument doc;
    EXPECT_TRUE(doc.Parse(xml)) << doc.Error() << "\n" << xml;
    std::vector<Nodes> lists;
    std::vector<XmlNodeId> pending;
    if (doc.DocumentElement() != kNoXmlNode) {
        pending.push_back(doc.DocumentElement());
    }
    while (!pending.empty()) {
        const XmlNodeId element = pending.back();
        pending.pop_back();
        Nodes nodes = ListOf(doc, element);
        nodes.insert(nodes.begin(), std::string(doc.Name(element)) + ":");
        lists.push_back(std::move(nodes));
        std::vector<XmlNodeId> children;
        for (XmlNodeId n = doc.FirstNode(element); n != kNoXmlNode; n = doc.NextNode(n)) {
            if (doc.Kind(n) == XmlNodeKind::Element) {
                children.push_back(n);
            }
        }
        // Pushed in reverse, so that the first child is popped first: with x, q and s under r, x
        // comes off next, and its own child y goes on top and is listed before q.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return lists;
}

TEST(XmlNodes, ElementsFromEntityTextHaveTheBlanksOfTheirTags) {
    // The raw tag of such an element is in the entity's declaration, not at
    // the place of the element; its blanks count all the same.
    struct Case {
        const char* doctype; // the declarations inside <!DOCTYPE r [...]>
        const char* root;    // the document element
        std::vector<Nodes> lists;
    };
    // In "&#38;#60;c/>" the declaration turns &#38; into "&", so the reference yields "&#60;c/>",
    // whose "<" is plain text and opens no tag. The single space between two references is
    // content, not part of a tag, and hence a node.
    const Case cases[] = {
        {"<!ENTITY e '<p  a=\"1\"  b=\"2\">v</p>'>",
         "<r>&e;</r>",
         {{"r:", "E:p=v"}, {"p:", "W:[  ]", "A:a=1", "W:[  ]", "A:b=2", "T:v"}}},
        // each reference walks the text again; a tag of the document after
        // it has its own blanks
        {"<!ENTITY e '<p  a=\"1\"/>'>",
         "<r>&e; &e;<t a=\"2\"\t/></r>",
         {{"r:", "E:p=", "W:[ ]", "E:p=", "E:t="},
          {"p:", "W:[  ]", "A:a=1"},
          {"p:", "W:[  ]", "A:a=1"},
          {"t:", "A:a=2", "W:[\\t]"}}},
        // a reference inside the text, elements before and after it, and an
        // element inside an element
        {"<!ENTITY in '<q  z=\"3\"/>'><!ENTITY e '<x a=\"1\"><y\tb=\"2\"/></x>&in;<s k=\"1\"  />'>",
         "<r>&e;</r>",
         {{"r:", "E:x=", "E:q=", "E:s="},
          {"x:", "A:a=1", "E:y="},
          {"y:", "W:[\\t]", "A:b=2"},
          {"q:", "W:[  ]", "A:z=3"},
          {"s:", "A:k=1", "W:[  ]"}}},
        // comments, CDATA, character references and end tags of the text
        // hold no tags; a ">" inside a value ends no tag
        {"<!ENTITY e '<!--<c  d=\"1\"/>--><![CDATA[<c  d=\"2\"/>]]>&#38;#60;c/> &amp;"
         "<p a=\"x>y\"  b=\"2\"/>'>",
         "<r>&e;</r>",
         {{"r:", "M:<c  d=\"1\"/>", "C:<c  d=\"2\"/>", "T:<c/> &", "E:p="},
          {"p:", "A:a=x>y", "W:[  ]", "A:b=2"}}},
        // a character reference in the declaration gives a tag's blank
        {"<!ENTITY e '<p&#9;a=\"1\"/>'>",
         "<r>&e;</r>",
         {{"r:", "E:p="}, {"p:", "W:[\\t]", "A:a=1"}}},
    };
    for (const Case& c : cases) {
        const std::string xml = std::string("<!DOCTYPE r [") + c.doctype + "]>" + c.root;
        EXPECT_EQ(EveryList(xml), c.lists) << xml;
    }
}

TEST(XmlNodes, DeclaredSingleByteEncodings) {
    // "Okénko žluťoučké" and "Příliš" in the declared code page.
    const std::string name = "Okénko žluťoučké Příliš";
    const std::string cp1250 = bv::EncodeAnsi(name);
    // Encoding names are matched regardless of case, and the short form "cp1250" is known too.
    for (const char* encoding : {"windows-1250", "WINDOWS-1250", "cp1250", "Cp1250"}) {
        XmlDocument doc;
        const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                                "\"?><r n=\"" + cp1250 + "\">" + cp1250 + "</r>";
        ASSERT_TRUE(doc.Parse(xml)) << encoding << ": " << doc.Error();
        EXPECT_EQ(ListOf(doc, doc.DocumentElement()), (Nodes{"A:n=" + name, "T:" + name}))
            << encoding;
    }
    struct Case {
        const char* encoding;
        std::string bytes;
        std::string utf8;
    };
    // Bytes that tell the tables apart: 0xB9 is "š" in ISO-8859-2 but "ą" in windows-1250, and the
    // euro sign is 0x80 in windows-1252 but 0xA4 in ISO-8859-15.
    const Case others[] = {
        {"iso-8859-2", "\xE8\xB9", "čš"},
        {"windows-1252", "\x80\xE9", "€é"},
        {"ISO-8859-15", "\xA4", "€"},
    };
    for (const Case& c : others) {
        XmlDocument doc;
        const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                                "\"?><r>" + c.bytes + "</r>";
        ASSERT_TRUE(doc.Parse(xml)) << c.encoding << ": " << doc.Error();
        EXPECT_EQ(doc.Value(doc.DocumentElement()), c.utf8) << c.encoding;
    }
}

TEST(XmlNodes, RefusesMultiByteAndUnknownDeclaredEncodings) {
    for (const char* encoding :
         {"Shift_JIS", "GB18030", "UTF-7", "UTF-32", "EBCDIC-US", "no-such"}) {
        XmlDocument doc;
        // The bytes are plain ASCII, so the declared name alone is the reason for the refusal.
        // Reading on with a guessed encoding could give wrong letters without an error.
        EXPECT_FALSE(
            doc.Parse(std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?><r>x</r>"))
            << encoding;
    }
}

TEST(XmlNodes, Utf16DocumentsInBothByteOrders) {
    const std::u16string xml = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                               u"<!DOCTYPE r [<!ENTITY ř '<q  z=\"1\"/>'>]>"
                               u"<r><p  a=\"2,5\"\n b=\"Šindel\">  Žebřík </p>&ř;</r>";
    for (const bool bigEndian : {false, true}) {
        XmlDocument doc;
        ASSERT_TRUE(doc.Parse(bv::test::ToUtf16(xml, bigEndian))) << doc.Error();
        const XmlNodeId p = doc.FirstNode(doc.DocumentElement());
        ASSERT_NE(p, kNoXmlNode);
        EXPECT_EQ(ListOf(doc, p), (Nodes{"W:[  ]", "A:a=2,5", "W:[\\n ]", "A:b=Šindel", "W:[  ]",
                                         "T:Žebřík", "W:[ ]"}))
            << (bigEndian ? "big-endian" : "little-endian");
        // an element from the text of an entity whose name is not ASCII
        const XmlNodeId q = doc.NextNode(p);
        ASSERT_NE(q, kNoXmlNode);
        EXPECT_EQ(ListOf(doc, q), (Nodes{"W:[  ]", "A:z=1"}))
            << (bigEndian ? "big-endian" : "little-endian");
    }
}

TEST(XmlNodes, NeverReadsExternalEntities) {
    bv::test::TempDir folder;
    // The file really exists, so a parser that followed either the general or the parameter entity
    // would find it and could show its text.
    const std::string secret = folder.Write("secret.txt", "SECRET-CONTENT");
    const std::string xml = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret +
                            "\"><!ENTITY % p SYSTEM \"file://" + secret +
                            "\"> %p;]>"
                            "<r>before &e; after</r>";
    XmlDocument doc;
    ASSERT_TRUE(doc.Parse(xml)) << doc.Error();
    // Parse succeeds and the reference gives nothing: "before " and " after" join into one text,
    // whose two inner spaces are no node of their own.
    EXPECT_EQ(ListOf(doc, doc.DocumentElement()), (Nodes{"T:before  after"}));
}

TEST(XmlNodes, EntityExpansionBombIsRejected) {
    // text, and elements whose tags have blanks
    for (const char* a0 : {"lollollollollollollollollollol", "<p  a='1'/><p\tb='2'/>"}) {
        const std::string xml = bv::test::EntityBombDoctype("r", a0) + "<r>&a9;</r>";
        XmlDocument doc;
        EXPECT_FALSE(doc.Parse(xml)) << a0;
    }
}

TEST(XmlNodes, ParseChildrenHandsEachChildOfTheDocumentElementAndForgetsIt) {
    const std::string xml = "<?xml version='1.0'?><r a='1'><!--c--><x k='v'>t<y/></x>"
                            " text <z/>tail</r>";
    XmlDocument doc;
    Nodes handed;
    std::size_t mostNodes = 0;
    // The sink runs once a child is complete, so its value and list can be read there. The strings
    // are built inside the sink because the child's nodes are dropped afterwards.
    ASSERT_TRUE(doc.ParseChildren(xml, [&](XmlNodeId n) {
        std::string shown = Describe(doc, n);
        for (const std::string& inner : ListOf(doc, n)) {
            shown += " " + inner;
        }
        handed.push_back(shown);
        mostNodes = std::max(mostNodes, doc.NodeCount());
        return true;
    })) << doc.Error();
    EXPECT_EQ(handed, (Nodes{"M:c", "E:x=t A:k=v T:t E:y=", "W:[ ]", "T:text", "W:[ ]", "E:z="}));
    // <r> keeps its attribute and the text after its last child element,
    // which is never handed; the children were held one at a time.
    EXPECT_EQ(ListOf(doc, doc.DocumentElement()), (Nodes{"A:a=1", "T:tail"}));
    // Three nodes stay: the document, <r> and its attribute. The largest child, <x>, adds four, so
    // the bound leaves some room, yet holding on to the earlier children would take 12 nodes by
    // the time <z> is handed.
    EXPECT_LE(mostNodes, 3u + 6u);

    // No more children once the sink says so; a broken rest is still found.
    int calls = 0;
    // The sink says false at its second call, which is the last one though more children follow.
    // The rest is still read, and being well formed it gives true.
    EXPECT_TRUE(doc.ParseChildren(xml, [&](XmlNodeId) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    calls = 0;
    // <a/> and <b/> are handed before the parser meets the wrong end tag, so a sink can have
    // worked on children of a document that is rejected later.
    EXPECT_FALSE(doc.ParseChildren("<r><a/><b/><c></r>", [&](XmlNodeId) {
        ++calls;
        return true;
    }));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(doc.Error().empty());
}

// A source that hands bytes in pieces of at most `step` bytes, or fails
// (returns `failure`) once `failAt` bytes have been handed.
struct PieceSource {
    std::string_view bytes;
    std::size_t step;
    // Checked only between pieces, so the failure comes at the first call after at least this many
    // bytes: with pieces of 4 and a limit of 5, eight bytes are handed first. The default is out
    // of reach.
    std::size_t failAt = std::string_view::npos;
    std::ptrdiff_t failure = -1;
    std::size_t done = 0;

    std::ptrdiff_t operator()(char* into, std::size_t capacity) {
        if (done >= failAt) {
            // -1 is returned as it stands. Another value is added to the capacity: 1 with a block
            // of 4 returns 5, a count larger than the buffer that was offered.
            return failure == -1 ? -1 : static_cast<std::ptrdiff_t>(capacity) + failure;
        }
        // At the end nothing is left to copy, so the call returns 0, which tells the parser that
        // the document is over.
        const std::size_t n = std::min({capacity, step, bytes.size() - done});
        std::copy_n(bytes.data() + done, n, into);
        done += n;
        return static_cast<std::ptrdiff_t>(n);
    }
};

// All that a parse leaves: whether it took the document, why not and where
// it stopped, and every node with the links of its list.
struct Outcome {
    bool parsed = false;
    std::string error;
    bv::XmlPosition stopped;
    Nodes nodes;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << (o.parsed ? "parsed" : "rejected: " + o.error) << " at " << o.stopped.line << ":"
        << o.stopped.column;
    for (const std::string& node : o.nodes) {
        out << "\n  " << node;
    }
    return out;
}

Outcome OutcomeOf(const XmlDocument& doc, bool parsed) {
    Outcome o{parsed, doc.Error(), doc.ErrorPosition(), {}};
    // Links are written as raw ids, so two outcomes are equal only if the nodes were numbered in
    // the same order. The nodes of a rejected document are listed too, with " open" on those not
    // closed when the parse stopped.
    for (XmlNodeId n = 0; n < doc.NodeCount(); ++n) {
        o.nodes.push_back(Describe(doc, n) + " first " + std::to_string(doc.FirstNode(n)) +
                          " next " + std::to_string(doc.NextNode(n)) +
                          (doc.Closed(n) ? "" : " open"));
    }
    return o;
}

// Documents whose every token may straddle a block boundary.
std::vector<std::string> DocumentsToReadInBlocks() {
    const std::string longValue(3000, 'v'); // beyond what the parser keeps of earlier blocks
    // CR LF pairs, references, tags and entity declarations can all be cut by a block end. In
    // "\xC3\x28" the first byte announces a second UTF-8 byte, which 0x28 cannot be.
    std::vector<std::string> docs = {
        "<?xml version=\"1.0\"?>\n<r>\r\n <p  a=\"1\"\r\n\tb='x'   /><q\n/>"
        "<s a = \"1\"  b='x >  y/'>  Prkna \n</s>a&amp;b &#x41;&lt;<!--c--><![CDATA[ <b> ]]>"
        "<?pi some data?></r>",
        "<r><p a=\"" + longValue + "\"   b=\"2\"/><p\t" + longValue + "='1'/></r>",
        "<!DOCTYPE r [<!ENTITY in '<q  z=\"3\"/>'><!ENTITY e '<x a=\"1\"><y\tb=\"2\"/></x>&in;"
        "<s k=\"1\"  />'>]><r>&e; &e;<t a=\"2\"\t/>&e;</r>",
        "<?xml version=\"1.0\" encoding=\"windows-1250\"?><r n=\"" +
            bv::EncodeAnsi("Okénko žluťoučké") + "\"  m='1'>" + bv::EncodeAnsi("Příliš") + "</r>",
        "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?><r>\xE8\xB9</r>",
        // rejected, each at its own place
        "<r><a>1</a>\n<b>",
        "<r>\n</s>",
        "<r a=\"1\" a=\"2\"/>",
        "<r>&undefined;</r>",
        "<r/>\n<s/>",
        "<r>\xC3\x28</r>",
        "<?xml version=\"1.0\" encoding=\"no-such\"?><r/>",
        // empty documents
        "",
        "<!-- c -->",
    };
    const std::u16string utf16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                 u"<!DOCTYPE r [<!ENTITY ř '<q  z=\"1\"/>'>]>"
                                 u"<r><p  a=\"2,5\"\n b=\"Šindel\">  Žebřík </p>&ř;</r>";
    docs.push_back(bv::test::ToUtf16(utf16, false));
    docs.push_back(bv::test::ToUtf16(utf16, true));
    // Left unclosed, so that the stop position is compared in UTF-16 as well, where a block of odd
    // size cuts a code unit in two.
    docs.push_back(bv::test::ToUtf16(u"<r>\n<a  b='1'>", true));
    return docs;
}

TEST(XmlNodes, ADocumentReadInBlocksGivesTheNodesOfTheWholeBytes) {
    struct Blocks {
        std::size_t size; // asked for at most
        std::size_t step; // handed at most at a time
    };
    // In {64, 5} the source hands less than was asked for, which must not be taken for the end.
    // The last pair takes any of these documents in one block.
    const Blocks blocks[] = {{1, 1}, {2, 2}, {3, 3}, {7, 7}, {64, 64}, {64, 5}, {1 << 16, 1 << 16}};
    for (const std::string& xml : DocumentsToReadInBlocks()) {
        XmlDocument whole;
        const Outcome expected = OutcomeOf(whole, whole.Parse(xml));
        for (const bool positions : {false, true}) {
            for (const Blocks& b : blocks) {
                XmlDocument doc;
                doc.SetRecordPositions(positions);
                const bool parsed = doc.Parse(PieceSource{xml, b.step}, b.size);
                EXPECT_EQ(OutcomeOf(doc, parsed), expected)
                    << "blocks of " << b.size << " by " << b.step << ":\n"
                    << xml;
                if (positions) {
                    // The first parse of the whole bytes recorded no positions, so they are parsed
                    // again with recording on. `expected` holds its own strings and numbers and is
                    // not touched by that.
                    whole.SetRecordPositions(true);
                    whole.Parse(xml);
                    for (XmlNodeId n = 0; n < doc.NodeCount(); ++n) {
                        EXPECT_EQ(doc.Position(n), whole.Position(n)) << n << ":\n" << xml;
                    }
                }
            }
        }
    }
}

// Blocks from 64 KB up grow as the document goes on, so that a token
// longer than a block is not read again at every block: a long document
// with such a token still gives the nodes of its whole bytes.
TEST(XmlNodes, ALongDocumentReadInGrowingBlocksGivesTheNodesOfTheWholeBytes) {
    std::string xml = "<r>";
    for (int k = 0; xml.size() < (std::size_t{3} << 20); ++k) {
        xml += "<p  a=\"" + std::to_string(k) + "\"\n b='x'>  Prkna </p>";
        // This one tag of 300 KB spans more than four blocks of 64 KB, and most of the 3 MB still
        // follows it.
        if (k == 5000) {
            xml += "<q v=\"" + std::string(std::size_t{300} << 10, 'v') + "\"  />";
        }
    }
    xml += "</r>";
    XmlDocument whole;
    const Outcome expected = OutcomeOf(whole, whole.Parse(xml));
    // Two equal rejections would pass the comparison below, so the document must have been
    // accepted first.
    ASSERT_TRUE(expected.parsed);
    for (const std::size_t step : {std::size_t{1} << 16, std::size_t{1000}}) {
        XmlDocument doc;
        const bool parsed = doc.Parse(PieceSource{xml, step}, std::size_t{1} << 16);
        // Not EXPECT_EQ, which would print hundreds of thousands of nodes on a failure.
        EXPECT_TRUE(OutcomeOf(doc, parsed) == expected) << "handed by " << step;
    }
}

TEST(XmlNodes, ChildrenReadInBlocksAreTheChildrenOfTheWholeBytes) {
    // The children handed, each with its list, and what the document keeps.
    const auto handed = [](XmlDocument& doc, const auto& parse) {
        Nodes seen;
        const bool parsed = parse([&](XmlNodeId n) {
            std::string shown = Describe(doc, n);
            for (const std::string& inner : ListOf(doc, n)) {
                shown += " " + inner;
            }
            seen.push_back(shown);
            return true;
        });
        Outcome o = OutcomeOf(doc, parsed);
        // The handed children go before the nodes that stay, so one comparison covers both. It
        // holds for rejected documents as well: the children handed before the error must be the
        // same.
        o.nodes.insert(o.nodes.begin(), seen.begin(), seen.end());
        return o;
    };
    for (const std::string& xml : DocumentsToReadInBlocks()) {
        XmlDocument whole;
        const Outcome expected = handed(whole, [&](const XmlDocument::ChildSink& sink) {
            return whole.ParseChildren(xml, sink);
        });
        for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            XmlDocument doc;
            EXPECT_EQ(handed(doc,
                             [&](const XmlDocument::ChildSink& sink) {
                                 return doc.ParseChildren(PieceSource{xml, size}, size, sink);
                             }),
                      expected)
                << "blocks of " << size << ":\n"
                << xml;
        }
    }
}

TEST(XmlNodes, ASourceThatFailsRejectsTheDocument) {
    const std::string xml = "<r><a k='v'>1</a><b>2</b><c/></r>";
    struct Case {
        const char* what;
        std::size_t failAt;
        std::ptrdiff_t failure; // -1, or beyond the block by this much
    };
    // With pieces of 4, "inside a tag" stops after "<r><a k=", and "just before the end" after 32
    // of 33 bytes, with only the last ">" to come. The final case claims 5 bytes for a block of 4.
    const Case cases[] = {
        {"at once", 0, -1},
        {"inside a tag", 5, -1},
        {"just before the end", xml.size() - 1, -1},
        {"claims more than the block", 8, 1},
    };
    for (const Case& c : cases) {
        XmlDocument doc;
        EXPECT_FALSE(doc.Parse(PieceSource{xml, 4, c.failAt, c.failure}, 4)) << c.what;
        EXPECT_FALSE(doc.Error().empty()) << c.what;
        int children = 0;
        EXPECT_FALSE(doc.ParseChildren(PieceSource{xml, 4, c.failAt, c.failure}, 4, [&](XmlNodeId) {
            // Holds on each call, so the sink does not end the handing of children itself.
            return ++children > 0;
        })) << c.what;
        EXPECT_FALSE(doc.Error().empty()) << c.what;
    }
}

TEST(XmlNodes, DeepNestingNeedsNoRecursion) {
    // At this depth one stack frame per level could overflow the stack, so parsing, walking and
    // freeing have to work in loops.
    constexpr int kDepth = 100000;
    std::string xml;
    xml.reserve(kDepth * 8 + 16);
    for (int i = 0; i < kDepth; ++i) {
        xml += "<e a=\"1\">";
    }
    xml += "deep";
    for (int i = 0; i < kDepth; ++i) {
        xml += "</e>";
    }
    auto doc = std::make_unique<XmlDocument>();
    ASSERT_TRUE(doc->Parse(xml)) << doc->Error();
    XmlNodeId n = doc->DocumentElement();
    int depth = 1;
    // Walks down with the document element as depth 1. An element here has at most one child
    // element, so keeping the last one found is enough.
    for (;;) {
        XmlNodeId child = kNoXmlNode;
        for (XmlNodeId c = doc->FirstNode(n); c != kNoXmlNode; c = doc->NextNode(c)) {
            if (doc->Kind(c) == XmlNodeKind::Element) {
                child = c;
            }
        }
        if (child == kNoXmlNode) {
            break;
        }
        n = child;
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(doc->Value(n), "deep");
    doc.reset(); // destroyed without recursion as well
}

} // namespace
