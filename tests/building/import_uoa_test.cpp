#include "building/func_multi.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using bv::test::HexBytes;
using bv::test::TempDir;
using bv::test::ToHex;

struct Import {
    bv::BuildingBuffer buffer;
    bv::MemoryLog log;
    bool failed = false;
    bv::DesignInfo found;
};

Import RunUoa(const std::string& bytes) {
    TempDir dir;
    Import result;
    result.buffer.BuildingData = {9, 9, 9}; // a building loaded before
    result.found = bv::ImportUoaBuilding(dir.Write("house.uoa", bytes), result.buffer, result.log,
                                         result.failed);
    return result;
}

const char* const kSkipped = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";

TEST(ImportUoaBuilding, WorkedExampleGivesExactBytes) {
    const auto r = RunUoa(HexBytes("01 00 01 03 44 75 6D 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                   "00 00 00 00 00 01 00 00 00 64 00 02 00 FF FF 05 00 00 00 00 "
                                   "00"));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"Jméno: Dum"});
    EXPECT_EQ(ToHex(r.buffer.BuildingData), "64 00 00 00 FF FF 00 00 00 00 00 00");
    EXPECT_EQ(ToHex(r.buffer.BuildingIndex), "00 00 00 00 0C 00 00 00 FF FF FF FF");
}

TEST(ImportUoaBuilding, StringsFlagsAndInformationLines) {
    // name absent (flag 2), category present but empty, subsection in
    // windows-1250; the last component's four skipped bytes are missing
    const auto r = RunUoa(HexBytes("01 00 02 01 00 01 05 8E 69 76 6F 74 ") + HexBytes(kSkipped) +
                          HexBytes("02 00 00 00 01 00 00 00 00 00 00 00 AA AA AA AA "
                                   "02 00 02 00 00 00 00 00"));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"Podsekce: Život"});
    // what was found comes back beside the lines: an empty text is none
    EXPECT_EQ(r.found.Name, std::nullopt);
    EXPECT_EQ(r.found.Category, std::nullopt);
    EXPECT_EQ(r.found.Subsection, "Život");
    EXPECT_EQ(r.found.Components, 2);
    EXPECT_EQ(ToHex(r.buffer.BuildingData),
              "01 00 FF FF 00 00 00 00 00 00 00 00 02 00 01 00 00 00 00 00 00 00 00 00");
}

// The three texts come from the file: line breaks, escape sequences, NUL and
// the code page's undefined bytes (C1 controls) are shown as U+FFFD, so each
// text stays on its one line.
TEST(ImportUoaBuilding, ControlCharactersInTheTextsStayOnTheirLine) {
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    // name "Dům\r\nKategorie: x", category ESC "[2J" NUL, subsection 0x81
    const auto imported = RunUoa(HexBytes("01 00 01 11 44 F9 6D 0D 0A 4B 61 74 65 67 6F 72 69 65 "
                                          "3A 20 78 01 05 1B 5B 32 4A 00 01 02 81 61 ") +
                                 HexBytes(kSkipped) + HexBytes("00 00 00 00"));
    ASSERT_FALSE(imported.failed);
    EXPECT_EQ(imported.log.lines,
              (std::vector<std::string>{"Jméno: Dům" + r + r + "Kategorie: x",
                                        "Kategorie: " + r + "[2J" + r, "Podsekce: " + r + "a"}));
    // the texts themselves come back as read, for a face that shows them
    // its own way
    EXPECT_EQ(imported.found.Name, "Dům\r\nKategorie: x");
    EXPECT_EQ(imported.found.Category, std::string("\x1B[2J\0", 5));
}

TEST(ImportUoaBuilding, LongLengthsInSevenBitGroups) {
    // a name of 200 letters: length C8 01
    const std::string name(200, 'a');
    const auto r = RunUoa(HexBytes("01 00 01 C8 01") + name + HexBytes("00 00 ") +
                          HexBytes(kSkipped) + HexBytes("00 00 00 00"));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"Jméno: " + name});
    EXPECT_TRUE(r.buffer.BuildingData.empty());
    EXPECT_EQ(ToHex(r.buffer.BuildingIndex), "00 00 00 00 00 00 00 00 FF FF FF FF");
}

TEST(ImportUoaBuilding, Failures) {
    struct Case {
        const char* hex;
        std::vector<std::string> log;
    };
    const std::string wrongVersion = "Špatná verze souboru !!!";
    const std::string failed = "Chyba při zpracování souboru !!!";
    const Case cases[] = {
        {"00 01 01 03 44 75 6D", {wrongVersion}},
        {"00 00 01 03 44 75 6D", {wrongVersion}}, // version 0
        {"02 00 01 03 44 75 6D", {wrongVersion}},
        {"01", {failed}},
        {"01 00 00 00", {failed}},                                    // missing flag byte
        {"01 00 01 80 80 80 80 80 00", {failed}},                     // invalid length
        {"01 00 01 FF FF FF FF 07", {failed}},                        // negative length
        {"01 00 01 FF FF FF FF 03 41", {failed}},                     // length beyond the file
        {"01 00 01 03 44 75 6D 00 00 00 00", {"Jméno: Dum", failed}}, // no count
        // a count of 2147483647 with no components after it
        {"01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF 7F", {failed}},
        // two components announced, one there
        {"01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 "
         "01 00 00 00 00 00 00 00 00 00 00 00",
         {failed}},
    };
    for (const Case& c : cases) {
        const auto r = RunUoa(HexBytes(c.hex));
        EXPECT_TRUE(r.failed) << c.hex;
        EXPECT_TRUE(r.buffer.Empty()) << c.hex;
        EXPECT_EQ(r.log.lines, c.log) << c.hex;
        // nothing is found in a design that fails, not even a name logged
        EXPECT_EQ(r.found.Name, std::nullopt) << c.hex;
    }
}

} // namespace
