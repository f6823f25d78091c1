#include "building/design_kind.h"
#include "support/temp_dir.h"
#include "tools/errors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using bv::DesignKind;
using bv::test::TempDir;

const char* const kHeader = "6 version\r\n1 template id\r\n-1 item version\r\n2 components\r\n";

// ASCII text as UTF-16 little-endian with its byte-order mark.
std::string Utf16Le(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

TEST(DesignKind, TheTextExportIsKnownByItsFourHeaderLines) {
    struct Case {
        const char* name;
        std::string bytes;
        bool txt;
    };
    const Case cases[] = {
        {"UO Architect's export", std::string(kHeader) + "1302 0 0 0 0\r\n", true},
        {"header alone, LF breaks", "6 version\n1 template id\n-1 item version\n0 components\n",
         true},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + std::string(kHeader), true},
        {"UTF-16 little-endian", Utf16Le(kHeader), true},
        {"three lines", "6 version\r\n1 template id\r\n-1 item version\r\n", false},
        {"a word changed", "6 version\r\n1 template\r\n-1 item version\r\n2 components\r\n", false},
        {"no number", "version\r\n1 template id\r\n-1 item version\r\n2 components\r\n", false},
        {"a blank before the number",
         " 6 version\r\n1 template id\r\n-1 item version\r\n2 components\r\n", false},
        {"a UOA file", std::string("\x02\x00\x00\x00\x05\x00", 6), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bv::BeginsWithTxtHeader(c.bytes), c.txt);
    }
}

TEST(DesignKind, ContentFirstThenTheUoaExtension) {
    TempDir dir;
    struct Case {
        const char* file;
        std::string bytes;
        DesignKind kind;
    };
    const Case cases[] = {
        {"house.txt", kHeader, DesignKind::Txt},
        {"house.uoa", kHeader, DesignKind::Txt},
        {"house.dat", kHeader, DesignKind::Txt},
        {"house.UOA", std::string("\x02\x00", 2), DesignKind::Uoa},
        {"house.txt.uoa", "plain words", DesignKind::Uoa},
        {"notes.txt", "plain words", DesignKind::None},
        {"prices.xml", "<prices/>", DesignKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.Write(c.file, c.bytes);
        EXPECT_EQ(bv::DesignKindByContent(path), c.kind);
    }
    EXPECT_THROW(bv::DesignKindByContent(dir.path().string() + "/missing.uoa"), bv::FileError);
    EXPECT_THROW(bv::DesignKindByContent(dir.path().string()), bv::FileError);
    // a pipe is no design, whatever its name, and is not waited for
    const std::string pipe = dir.path().string() + "/pipe.uoa";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(bv::DesignKindByContent(pipe), DesignKind::None);
}

} // namespace

// The bytes in memory (an upload) follow the same rule as a file, and a
// kind forced by the user wins over both the name and the content.
TEST(DesignKind, OneRuleForNameContentAndForcedKind) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<DesignKind> forced;
        DesignKind kind;
    };
    const Case cases[] = {
        {"text-export.uoa", kHeader, std::nullopt, DesignKind::Txt},
        {"", kHeader, std::nullopt, DesignKind::Txt},
        {"HOUSE.Uoa", "\x02", std::nullopt, DesignKind::Uoa},
        {"", "\x02", std::nullopt, DesignKind::None},
        {"house.txt", "plain words", std::nullopt, DesignKind::None},
        {"text-export.uoa", kHeader, DesignKind::Uoa, DesignKind::Uoa},
        {"house.uoa", "\x02", DesignKind::Txt, DesignKind::Txt},
        {"", "", DesignKind::Uoa, DesignKind::Uoa},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.bytes);
        EXPECT_EQ(bv::DecideDesignKind(c.name, c.bytes, c.forced), c.kind);
    }
    // a forced kind does not look at the file, which may be a pipe
    TempDir dir;
    const std::string pipe = dir.path().string() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(bv::DesignKindOfFile(pipe, DesignKind::Txt), DesignKind::Txt);
}
