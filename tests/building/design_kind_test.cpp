/*
 * Checks how the bytes of a house design are told apart as a text export or a UOA file and then
 * handed to the importer of that kind. The header rule is tested on bytes alone; the file test
 * adds the name and a forced kind, and compares the bytes read with those written. The import test
 * starts from a buffer that already holds a building, and the last test applies the decision to
 * bytes in memory. Cases sit in tables, and a trace names the failing one.
 */
#include "building/design_kind.h"
#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/text_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

using bv::DesignKind;
using bv::test::TempDir;

// The count line announces two components and none follow, so a case made of this text alone is
// decided by the header, not by a complete design.
const char* const kHeader = "6 version\r\n1 template id\r\n-1 item version\r\n2 components\r\n";

// ASCII text as UTF-16 little-endian with its byte-order mark.
std::string Utf16Le(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        // Low byte first, so '6' (0x36) becomes 36 00. The zero high byte is right for ASCII only.
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// The cases pin a rule on two lines: the first is a number, a blank and the word version, with at
// most blanks or tabs after it; the fourth begins with a number, which may stand alone. Lines two
// and three may hold anything, even nothing, but must be there. A sign before the digits is
// allowed, so a count of -2 still makes a header.
TEST(DesignKind, TheTextExportIsKnownByItsVersionAndCountLines) {
    struct Case {
        const char* name;
        std::string bytes;
        bool txt;
    };
    // The UOA bytes are given with their length, 6, because they hold zeros; from the bare literal
    // the string would stop after its first byte.
    const Case cases[] = {
        {"UO Architect's export", std::string(kHeader) + "1302 0 0 0 0\r\n", true},
        {"header alone, LF breaks", "6 version\n1 template id\n-1 item version\n0 components\n",
         true},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + std::string(kHeader), true},
        {"UTF-16 little-endian", Utf16Le(kHeader), true},
        {"free lines 1 and 2", "6 version\r\nMuj dum\r\n\r\n3 dily\r\n", true},
        {"num components", "6 version\nMuj dum\nautor: Jan\n241 num components\n", true},
        {"the count alone", "6 version\r\n\r\n\r\n3", true},
        {"blanks and tabs around the numbers and the word",
         " 6 version \r\n1 template id\t\r\n-1 item version \t \r\n\t2 components\t\r\n", true},
        {"signs", "+6 version\r\n\r\n\r\n-2 components\r\n", true},
        {"three lines", "6 version\r\n1 template id\r\n-1 item version\r\n", false},
        {"a free first line", "Muj dum\r\nautor: Jan\r\n\r\n3 dily\r\n", false},
        {"another word after the version", "6 verze\r\n\r\n\r\n2 components\r\n", false},
        {"more after the version", "6 version 2\r\n\r\n\r\n2 components\r\n", false},
        {"no number before the version", "version\r\n\r\n\r\n2 components\r\n", false},
        {"no blank before the version", "6version\r\n\r\n\r\n2 components\r\n", false},
        {"a count line without a number", "6 version\r\n\r\n\r\ntři components\r\n", false},
        {"a sign without digits", "6 version\r\n\r\n\r\n- components\r\n", false},
        {"a UOA file", std::string("\x01\x00\x00\x00\x05\x00", 6), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bv::BeginsWithTxtHeader(c.bytes), c.txt);
    }
}

// A file's kind, and the bytes that its one reading keeps: the whole file,
// also one far longer than the part the decision looks at, and a pipe's
// bytes until its writer closes it.
TEST(DesignKind, ByNameThenContentForAFileReadWhole) {
    TempDir dir;
    // With 100000 line breaks after the header, a reader that kept only the part it examined would
    // fail the comparison of bytes.
    const std::string longDesign = std::string(kHeader) + std::string(100000, '\n');
    const std::string uoa("\x01\x00\x01\x03Dum", 7);
    struct Case {
        const char* file;
        std::string bytes;
        DesignKind kind;
    };
    // A name ending in .uoa, in either case, leaves the choice to the content: Txt with the text
    // header, Uoa without it. Only the last extension counts, so house.uoa.txt is Txt even with
    // UOA bytes.
    const Case cases[] = {
        {"house.txt", kHeader, DesignKind::Txt},
        {"house.uoa", kHeader, DesignKind::Txt},
        {"house.UoA", "6 version\nMuj dum\n\n3 num components\n", DesignKind::Txt},
        {"long.txt", longDesign, DesignKind::Txt},
        {"house.UOA", uoa, DesignKind::Uoa},
        {"long.uoa", std::string(70000, 'u'), DesignKind::Uoa},
        {"free.uoa", "Muj dum\nautor: Jan\n\n3 dily\n", DesignKind::Uoa},
        {"house.txt.uoa", "plain words", DesignKind::Uoa},
        // any other name is a text export, whatever it holds
        {"free.txt", "Muj dum\nautor: Jan\n\n3 dily\n", DesignKind::Txt},
        {"notes.txt", "plain words", DesignKind::Txt},
        {"house.dat", uoa, DesignKind::Txt},
        {"house", uoa, DesignKind::Txt},
        {"house.uoa.txt", uoa, DesignKind::Txt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.Write(c.file, c.bytes);
        const bv::DesignFile read = bv::ReadDesignFile(path);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.bytes, c.bytes);
        // Forcing a kind changes the label and leaves the bytes alone: house.txt comes back as Uoa
        // with its text unchanged.
        const bv::DesignFile forced = bv::ReadDesignFile(path, DesignKind::Uoa);
        EXPECT_EQ(forced.kind, DesignKind::Uoa);
        EXPECT_EQ(forced.bytes, c.bytes);
    }
    // a file that cannot be read fails as the importers' own reading does
    for (const std::string& path : {dir.path().string() + "/missing.uoa", dir.path().string()}) {
        SCOPED_TRACE(path);
        // The message of a plain read is the measure. If that read succeeded, this would stay
        // empty and the assertion below would stop the test.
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
    }
    // a pipe is read to its end, by its name: a text export named ".uoa" is
    // TXT, anything else named so UOA, any other name TXT
    const std::string longUoa = uoa + std::string(200000, '\0');
    const struct {
        const char* file;
        std::string bytes;
        DesignKind kind;
    } pipes[] = {
        {"pipe", longUoa, DesignKind::Txt},
        {"pipe.uoa", longUoa, DesignKind::Uoa},
        {"export.uoa", longDesign, DesignKind::Txt},
    };
    for (const auto& p : pipes) {
        SCOPED_TRACE(p.file);
        const std::string pipe = dir.path().string() + "/" + p.file;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // Opening a pipe for writing waits for a reader, and a write waits while the pipe is full,
        // so the writer needs its own thread. It holds pipe and p by reference, so the join must
        // come before either goes out of scope.
        std::thread writer([&] {
            std::ofstream out(pipe, std::ios::binary);
            // The stream closes when the lambda ends, and that close is the end of file the reader
            // waits for.
            out << p.bytes;
        });
        // Bytes taken from a pipe are gone, so the kind and the content must come from the same
        // reading.
        const bv::DesignFile read = bv::ReadDesignFile(pipe);
        writer.join();
        EXPECT_EQ(read.kind, p.kind);
        EXPECT_EQ(read.bytes, p.bytes);
    }
}

// The bytes go to the importer of their kind.
TEST(DesignKind, ImportByKind) {
    const std::string txt = std::string(kHeader) + "5 1 2 3 0\r\n6 0 0 0 0\r\n";
    struct Case {
        DesignKind kind;
        std::string bytes;
        std::vector<std::string> lines;
        bool failed;
        std::size_t components;
    };
    // The same text goes to both importers. It begins with 6 and a blank, not with 01 00, so the
    // UOA importer rejects the version and no components remain.
    const Case cases[] = {
        {DesignKind::Txt, txt, {}, false, 2},
        {DesignKind::Uoa, txt, {"Špatná verze souboru !!!"}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        bv::MemoryLog log;
        // The one component loaded here exposes a building that was wrongly kept: it would count
        // 1, while the cases expect 2 or 0.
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

// The bytes in memory (an upload) follow the same rule as a file; bytes
// without a name are UOA by their first two bytes, 01 00. A kind forced by
// the user wins over both the name and the content.
TEST(DesignKind, OneRuleForNameContentAndForcedKind) {
    const std::string uoa("\x01\x00\x01", 3);
    const std::string numComponents = "6 version\r\nMuj dum\r\n\r\n3 num components\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<DesignKind> forced;
        DesignKind kind;
    };
    // An empty name stands for no name. The bytes 01 00 decide only then, and both are needed in
    // that order: 01 alone and 00 01 give Txt. /dev/stdin is a name without .uoa, so the same UOA
    // bytes are Txt there.
    const Case cases[] = {
        {"text-export.uoa", kHeader, std::nullopt, DesignKind::Txt},
        {"num.uoa", numComponents, std::nullopt, DesignKind::Txt},
        {"HOUSE.Uoa", "\x02", std::nullopt, DesignKind::Uoa},
        {"house.txt", "plain words", std::nullopt, DesignKind::Txt},
        {"house.txt", uoa, std::nullopt, DesignKind::Txt},
        {"/dev/stdin", uoa, std::nullopt, DesignKind::Txt},
        {"", kHeader, std::nullopt, DesignKind::Txt},
        {"", "Muj dum\r\nautor: Jan\r\n\r\n3 dily\r\n", std::nullopt, DesignKind::Txt},
        {"", uoa, std::nullopt, DesignKind::Uoa},
        {"", std::string("\x01\x00", 2), std::nullopt, DesignKind::Uoa},
        {"", "\x01", std::nullopt, DesignKind::Txt},
        {"", std::string("\x00\x01", 2), std::nullopt, DesignKind::Txt},
        {"", "\x02", std::nullopt, DesignKind::Txt},
        {"", "", std::nullopt, DesignKind::Txt},
        {"text-export.uoa", kHeader, DesignKind::Uoa, DesignKind::Uoa},
        {"house.uoa", "\x02", DesignKind::Txt, DesignKind::Txt},
        {"", uoa, DesignKind::Txt, DesignKind::Txt},
        {"", "", DesignKind::Uoa, DesignKind::Uoa},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.bytes);
        EXPECT_EQ(bv::DecideDesignKind(c.name, c.bytes, c.forced), c.kind);
    }
}
