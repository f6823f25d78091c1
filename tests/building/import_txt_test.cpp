#include "building/func_multi.h"
#include "support/temp_dir.h"
#include "tools/errors.h"

#include <gtest/gtest.h>

namespace {

using bv::test::HexBytes;
using bv::test::TempDir;
using bv::test::ToHex;

struct Import {
    bv::BuildingBuffer buffer;
    bv::MemoryLog log;
    bool failed = false;
};

Import RunTxt(std::string_view bytes) {
    TempDir dir;
    Import result;
    bv::ImportTxtBuilding(dir.Write("house.txt", bytes), result.buffer, result.log, result.failed);
    return result;
}

const char* const kHeader = "6 version\r\n1 template id\r\n0 item version\r\n";

TEST(ImportTxtBuilding, WorkedExampleGivesExactBytes) {
    const auto r = RunTxt(std::string(kHeader) +
                          "3 components\r\n100 -2 3 0 0\r\n101 4 -1 5 0\r\n102 1 1 -3 1\r\n");
    ASSERT_FALSE(r.failed);
    EXPECT_TRUE(r.log.lines.empty());
    EXPECT_EQ(ToHex(r.buffer.BuildingData),
              "64 00 FD FF 02 00 03 00 00 00 00 00 65 00 03 00 FE FF 08 00 00 00 00 00 "
              "66 00 00 00 00 00 00 00 01 00 00 00");
    EXPECT_EQ(ToHex(r.buffer.BuildingIndex), "00 00 00 00 24 00 00 00 FF FF FF FF");
}

// One component line under the header; the record it gives.
struct FieldCase {
    const char* line;
    const char* record; // hex of the one record, centred
};

class TxtFields : public testing::TestWithParam<FieldCase> {};

TEST_P(TxtFields, StoreTheirLowBits) {
    const auto r = RunTxt(std::string(kHeader) + "1\n" + GetParam().line + "\n");
    ASSERT_FALSE(r.failed) << GetParam().line;
    EXPECT_EQ(ToHex(r.buffer.BuildingData), GetParam().record);
}

INSTANTIATE_TEST_SUITE_P(Cases, TxtFields,
                         testing::Values(
                             // 70000 keeps its low 16 bits; -1 is 65535
                             FieldCase{"70000 0 0 0 0", "70 11 00 00 00 00 00 00 00 00 00 00"},
                             FieldCase{"-1 0 0 0 0", "FF FF 00 00 00 00 00 00 00 00 00 00"},
                             // flags -1 and $FFFFFFFF store FFFFFFFF
                             FieldCase{"1 0 0 0 -1", "01 00 00 00 00 00 00 00 FF FF FF FF"},
                             FieldCase{"1 0 0 0 $FFFFFFFF", "01 00 00 00 00 00 00 00 FF FF FF FF"},
                             // extra fields and a trailing blank are ignored
                             FieldCase{"1 0 0 0 7 extra words",
                                       "01 00 00 00 00 00 00 00 07 00 00 00"},
                             FieldCase{"1 0 0 0 7 ", "01 00 00 00 00 00 00 00 07 00 00 00"},
                             // a single y of -1 stays -1 (the largest y starts at 0); y 3 becomes 0
                             FieldCase{"1 0 -1 0 0", "01 00 00 00 FF FF 00 00 00 00 00 00"},
                             FieldCase{"1 0 3 0 0", "01 00 00 00 00 00 00 00 00 00 00 00"},
                             // all z above 10000: 10000 is taken off
                             FieldCase{"1 0 0 10005 0", "01 00 00 00 00 00 05 00 00 00 00 00"},
                             // x of 40000 is read as -25536 and centred as such: the largest x
                             // stays 0, so the shift is -12768 and x becomes -12768
                             FieldCase{"1 40000 0 0 0", "01 00 20 CE 00 00 00 00 00 00 00 00"}));

TEST(ImportTxtBuilding, CentresNegativeOddAndFarExtents) {
    struct Case {
        const char* components; // two component lines
        const char* records;    // hex of the two records, centred
    };
    const Case cases[] = {
        // x from -10 to -4 becomes -5 to 1
        {"1 -10 0 0 0\n1 -4 0 0 0\n",
         "01 00 FB FF 00 00 00 00 00 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00"},
        // x from 2 to 7, an odd spread: half of it rounds down from the
        // largest x, so 2 to 7 becomes -3 to 2
        {"1 2 0 0 0\n1 7 0 0 0\n",
         "01 00 FD FF 00 00 00 00 00 00 00 00 01 00 02 00 00 00 00 00 00 00 00 00"},
        // x from 10005 to 10010 becomes 0 to 5 (the smallest x starts at 10000)
        {"1 10005 0 0 0\n1 10010 0 0 0\n",
         "01 00 00 00 00 00 00 00 00 00 00 00 01 00 05 00 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        const auto r = RunTxt(std::string(kHeader) + "2\n" + c.components);
        EXPECT_EQ(ToHex(r.buffer.BuildingData), c.records) << c.components;
    }
}

TEST(ImportTxtBuilding, CountLineRules) {
    // blanks or a tab before the count and words after it; a quoted count
    for (const char* countLine : {"  \t2 components", "\"2\" parts", "2"}) {
        const auto r = RunTxt(std::string(kHeader) + countLine + "\n1 0 0 0 0\n2 0 0 0 0\n");
        EXPECT_FALSE(r.failed) << countLine;
        EXPECT_EQ(r.buffer.BuildingData.size(), 24u) << countLine;
    }
    // a count of 0 or less is an empty building, not a failure
    for (const char* countLine : {"0", "-5"}) {
        const auto r = RunTxt(std::string(kHeader) + countLine + "\nnot a component\n");
        EXPECT_FALSE(r.failed) << countLine;
        EXPECT_TRUE(r.buffer.BuildingData.empty());
        EXPECT_EQ(ToHex(r.buffer.BuildingIndex), "00 00 00 00 00 00 00 00 FF FF FF FF");
    }
}

TEST(ImportTxtBuilding, CountHoldsWhenTheShortestLinesFillTheFile) {
    // three lines of nine characters, the last without a line break, are
    // exactly the bytes that a count of three needs; a count of four is more
    // than the file can hold
    const std::string lines = "1 0 0 0 0\n2 0 0 0 0\r3 0 0 0 0";
    const auto three = RunTxt(std::string(kHeader) + "3\n" + lines);
    EXPECT_FALSE(three.failed);
    EXPECT_EQ(three.buffer.BuildingData.size(), 36u);
    EXPECT_TRUE(RunTxt(std::string(kHeader) + "4\n" + lines).failed);
    EXPECT_TRUE(RunTxt(std::string(kHeader) + "4\n" + lines + "\n").failed);
}

TEST(ImportTxtBuilding, EncodingsAndLineBreaksImportAlike) {
    const std::string plain = std::string(kHeader) + "1\r\n5 1 2 3 4\r\n";
    const auto expected = RunTxt(plain).buffer.BuildingData;
    ASSERT_EQ(expected.size(), 12u);

    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("a\rb\rc\r1\r5 1 2 3 4")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    std::string cr = plain;
    std::erase(cr, '\n');
    // a windows-1250 header (no byte-order mark) is decoded, not cut apart
    const std::string ansi = "D\xF9m\r\n\x8A\xED\xF8ka\r\n\x9E\r\n1\r\n5 1 2 3 4\r\n";
    for (const std::string& bytes :
         {utf16, cr, "\xEF\xBB\xBF" + plain, std::string("x\ny\nz\n1\n5 1 2 3 4"), ansi}) {
        const auto r = RunTxt(bytes);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.buffer.BuildingData, expected);
    }
}

TEST(ImportTxtBuilding, BadContentsFailAndLeaveTheBufferEmpty) {
    const std::string cases[] = {
        "only\nthree\nlines\n",
        std::string(kHeader) + "   \n",                     // count line without a word
        std::string(kHeader) + "twelve\n",                  // count does not convert
        std::string(kHeader) + "3\n1 0 0 0 0\n2 0 0 0 0\n", // fewer lines than the count
        std::string(kHeader) + "2147483647\n1 0 0 0 0\n",   // a huge count, no lines
        std::string(kHeader) + "1\n1 0 0 0\n",              // four fields
        std::string(kHeader) + "1\n 1 0 0 0 0\n",           // leading blank
        std::string(kHeader) + "1\n1  0 0 0 0\n",           // two blanks
        std::string(kHeader) + "1\n1\t0 0 0 0\n",           // tab between fields
        std::string(kHeader) + "1\n1 0 0 0 4294967295\n",   // decimal flags out of range
        std::string(kHeader) + "1\n1 a 0 0 0\n",            // letters
    };
    for (const std::string& bytes : cases) {
        // a building loaded before is discarded by a failing import
        TempDir dir;
        bv::BuildingBuffer buffer;
        bv::MemoryLog log;
        bool failed = false;
        bv::ImportTxtBuilding(dir.Write("good.txt", std::string(kHeader) + "1\n1 0 0 0 0\n"),
                              buffer, log, failed);
        ASSERT_FALSE(failed);
        bv::ImportTxtBuilding(dir.Write("bad.txt", bytes), buffer, log, failed);
        EXPECT_TRUE(failed) << bytes;
        EXPECT_TRUE(buffer.Empty()) << bytes;
        EXPECT_EQ(log.lines, std::vector<std::string>{"Chyba při zpracování souboru !!!"});
    }
}

TEST(ImportTxtBuilding, UnreadableFileLeavesTheImporter) {
    bv::BuildingBuffer buffer;
    buffer.BuildingData = {1, 2, 3};
    bv::MemoryLog log;
    bool failed = false;
    EXPECT_THROW(bv::ImportTxtBuilding("/nonexistent/house.txt", buffer, log, failed),
                 bv::FileError);
    EXPECT_TRUE(buffer.Empty());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(log.lines.empty());
}

TEST(BuildingBuffer, ReadersStayInsideADamagedBuffer) {
    bv::BuildingBuffer buffer;
    buffer.BuildingIndex = {0, 0, 0, 0, 0x30, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    buffer.BuildingData.assign(13, 0); // the entry says four records, one is there
    EXPECT_EQ(bv::ComponentCount(buffer, 0), 4);
    EXPECT_EQ(bv::ReadComponents(buffer, 0).size(), 1u);
    EXPECT_FALSE(bv::ReadIndexEntry(buffer, 1));
    EXPECT_TRUE(bv::ReadComponents(buffer, -1).empty());
}

} // namespace
