// The start-tag scanner on its own: the runs of blanks of a raw start tag,
// in bytes and in UTF-16 of either order, and of a tag that an entity
// reference expands to.
#include "model/xml_start_tag.h"

#include "model_test_support.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Runs = std::vector<std::pair<std::size_t, std::string>>;

Runs RunsOf(const bv::StartTagScanner& scanner) {
    Runs runs;
    for (const bv::TagBlanks& run : scanner.Blanks()) {
        runs.emplace_back(run.beforeAttribute, run.blanks);
    }
    return runs;
}

// A tag's runs of blanks other than a single space, each before the
// attribute it precedes (the count: before the closing), line ends as the
// parser reads them. A tag of bytes with single spaces only is known at a
// glance to have none; one that the parser counts otherwise is not read.
TEST(StartTagScanner, ReadsTheRunsOfBlanksOfATag) {
    struct Case {
        std::u16string tag;
        std::size_t attributes; // as the parser counts them
        bool agrees;
        Runs runs;
    };
    const Case cases[] = {
        {u"<piece a='1' b='x'/>", 2, true, {}},
        {u"<piece  a='1'\tb='x'\r\n/>", 2, true, {{0, "  "}, {1, "\t"}, {2, "\n"}}},
        {u"<piece a = '1'\r\rb=\"x\">", 2, true, {{1, "\n\n"}}},
        {u"<item\n>", 0, true, {{0, "\n"}}},
        {u"<piece  a='1'/>", 2, false, {{0, "  "}}},
    };
    for (const Case& c : cases) {
        const std::string bytes(c.tag.begin(), c.tag.end());
        const std::pair<const char*, std::string> docs[] = {
            {"bytes", bytes},
            {"UTF-16LE", bv::test::ToUtf16(c.tag, false, false)},
            {"UTF-16BE", bv::test::ToUtf16(c.tag, true, false)},
        };
        for (const auto& [form, doc] : docs) {
            SCOPED_TRACE(std::string(form) + " " + bytes);
            bv::StartTagScanner scanner(doc.size());
            const bool read = scanner.Read(0, doc, 0, doc.size(), "piece", c.attributes);
            EXPECT_EQ(read, c.agrees && (doc != bytes || !c.runs.empty()));
            if (read || !c.agrees) {
                EXPECT_EQ(RunsOf(scanner), c.runs);
            }
        }
    }
}

// An element from an entity's text has no raw tag in the document: its
// blanks come from the entity's replacement text, nested references
// included, one tag after another.
TEST(StartTagScanner, ReadsTheTagsOfAnEntitysText) {
    const std::string doc = "<p>&walls;</p>";
    bv::StartTagScanner scanner(doc.size());
    EXPECT_FALSE(scanner.EntitiesDeclared());
    scanner.DeclareEntity("wall", "<item\tid='1'/>");
    scanner.DeclareEntity("walls", "<item  id='2'/>&wall;<other/>");
    EXPECT_TRUE(scanner.EntitiesDeclared());
    const std::size_t at = doc.find('&');
    const std::size_t length = doc.find(';') + 1 - at;
    ASSERT_TRUE(scanner.Read(7, doc, at, length, "item", 1));
    EXPECT_EQ(RunsOf(scanner), (Runs{{0, "  "}}));
    ASSERT_TRUE(scanner.Read(7, doc, at, length, "item", 1));
    EXPECT_EQ(RunsOf(scanner), (Runs{{0, "\t"}}));
    // a tag of another element than the parser reports ends the walk
    EXPECT_FALSE(scanner.Read(7, doc, at, length, "item", 0));
    EXPECT_FALSE(scanner.Read(7, doc, at, length, "other", 0));
}

} // namespace
