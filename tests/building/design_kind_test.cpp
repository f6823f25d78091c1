#include "building/design_kind.h"
#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/text_file.h"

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
        {"blanks and tabs after the words",
         "6 version \r\n1 template id\t\r\n-1 item version \t \r\n2 components\t\r\n", true},
        {"a sign without digits",
         "6 version\r\n1 template id\r\n- item version\r\n2 components\r\n", false},
        {"a plus sign", "+6 version\r\n1 template id\r\n-1 item version\r\n2 components\r\n", true},
        {"a UOA file", std::string("\x02\x00\x00\x00\x05\x00", 6), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bv::BeginsWithTxtHeader(c.bytes), c.txt);
    }
}

// A file's kind, and the bytes that its one reading keeps: the whole file
// for a design (also one far longer than the part the decision looks at),
// nothing for anything else.
TEST(DesignKind, ContentFirstThenTheUoaExtension) {
    TempDir dir;
    const std::string longDesign = std::string(kHeader) + std::string(100000, '\n');
    struct Case {
        const char* file;
        std::string bytes;
        DesignKind kind;
    };
    const Case cases[] = {
        {"house.txt", kHeader, DesignKind::Txt},
        {"house.uoa", kHeader, DesignKind::Txt},
        {"house.dat", kHeader, DesignKind::Txt},
        {"long.txt", longDesign, DesignKind::Txt},
        {"house.UOA", std::string("\x02\x00", 2), DesignKind::Uoa},
        {"long.uoa", std::string(70000, 'u'), DesignKind::Uoa},
        {"house.txt.uoa", "plain words", DesignKind::Uoa},
        {"notes.txt", "plain words", DesignKind::None},
        {"prices.xml", "<prices/>", DesignKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.Write(c.file, c.bytes);
        EXPECT_EQ(bv::DesignKindOfFile(path), c.kind);
        const bv::DesignFile read = bv::ReadDesignFile(path);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.bytes, c.kind == DesignKind::None ? std::string() : c.bytes);
        // forced: read whole whatever it holds
        const bv::DesignFile forced = bv::ReadDesignFile(path, DesignKind::Uoa);
        EXPECT_EQ(forced.kind, DesignKind::Uoa);
        EXPECT_EQ(forced.bytes, c.bytes);
    }
    // a file that cannot be read fails as the importers' own reading does
    for (const std::string& path : {dir.path().string() + "/missing.uoa", dir.path().string()}) {
        SCOPED_TRACE(path);
        std::string expected;
        try {
            bv::ReadFileBytes(path);
        } catch (const bv::FileError& e) {
            expected = e.what();
        }
        ASSERT_FALSE(expected.empty());
        for (const std::optional<DesignKind> forced :
             {std::optional<DesignKind>(), std::optional<DesignKind>(DesignKind::Txt)}) {
            try {
                bv::ReadDesignFile(path, forced);
                ADD_FAILURE() << "read";
            } catch (const bv::FileError& e) {
                EXPECT_EQ(e.what(), expected);
            }
        }
        EXPECT_THROW(bv::DesignKindOfFile(path), bv::FileError);
    }
    // a pipe is no design, whatever its name, and is not waited for
    const std::string pipe = dir.path().string() + "/pipe.uoa";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(bv::DesignKindOfFile(pipe), DesignKind::None);
    EXPECT_EQ(bv::ReadDesignFile(pipe).kind, DesignKind::None);
}

// The bytes go to the importer of their kind; no design is refused.
TEST(DesignKind, ImportByKind) {
    const std::string txt = std::string(kHeader) + "5 1 2 3 0\r\n6 0 0 0 0\r\n";
    struct Case {
        DesignKind kind;
        std::string bytes;
        std::vector<std::string> lines;
        bool failed;
        std::size_t components;
    };
    const Case cases[] = {
        {DesignKind::Txt, txt, {}, false, 2},
        {DesignKind::Uoa, txt, {"Špatná verze souboru !!!"}, true, 0},
        {DesignKind::None, txt, {"Soubor nelze otevřít !!!"}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        bv::MemoryLog log;
        bv::BuildingBuffer buffer;
        bool failed = false;
        // an earlier building of one component
        bv::ImportTxtBuildingBytes(
            "6 version\r\n1 template id\r\n-1 item version\r\n1 components\r\n7 0 0 0 0\r\n",
            buffer, log, failed);
        ASSERT_FALSE(failed);
        bv::ImportDesignBytes(c.kind, c.bytes, buffer, log, failed);
        EXPECT_EQ(log.lines, c.lines);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(bv::ReadComponents(buffer, 0).size(), c.components);
    }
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
