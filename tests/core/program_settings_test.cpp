// The program's six settings in the settings file.

#include "core/program_settings.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(ProgramSettings, ReadsTheSixKeysWithTheirDefaults) {
    const bv::ProgramSettings missing = bv::ProgramSettings::Read(bv::SettingsFile::FromText(""));
    EXPECT_EQ(missing.GraphicPath, "");
    EXPECT_EQ(missing.PricesPath, "");
    EXPECT_FALSE(missing.LoadFiles || missing.DownloadPrices || missing.OpenPrices ||
                 missing.RewritePrices);

    // Section and key names match in any letter case, and the space around the first equals sign
    // does not reach the value. The second section repeats load_files with 1, so a reader that
    // ignored section bounds would turn LoadFiles on and fail below.
    const bv::ProgramSettings read = bv::ProgramSettings::Read(bv::SettingsFile::FromText(
        "[Settings]\nGRAPHIC_PATH = /hry/uo/\nprices_path=/ceny/prices.xml\nload_files=true\n"
        "download_prices=2\nopen_prices=0x1\nrewrite_prices=0\n[jiné]\nload_files=1\n"));
    EXPECT_EQ(read.GraphicPath, "/hry/uo/");
    EXPECT_EQ(read.PricesPath, "/ceny/prices.xml");
    EXPECT_FALSE(read.LoadFiles); // a word is not an integer
    // Any nonzero integer counts as true, so 2 works as well as 1.
    EXPECT_TRUE(read.DownloadPrices);
    // Hexadecimal notation is accepted as an integer too.
    EXPECT_TRUE(read.OpenPrices);
    EXPECT_FALSE(read.RewritePrices);
}

TEST(ProgramSettings, WritesTheKeysInTheirOrderAndReadsThemBack) {
    // A foreign section with a non-ASCII key has to survive the write untouched and stay ahead of
    // the new section.
    bv::SettingsFile file = bv::SettingsFile::FromText("[jiné]\nklíč=hodnota\n");
    bv::ProgramSettings settings;
    settings.GraphicPath = "/hry/uo/";
    settings.PricesPath = "  ceník bez kontroly ";
    settings.DownloadPrices = true;
    settings.RewritePrices = true;
    settings.WriteTo(file);
    // The text starts with a UTF-8 byte order mark, uses CRLF although the input had bare LF, and
    // ends each section with a blank line. Flags are written as 0 or 1, and the spaces around the
    // price path are kept.
    EXPECT_EQ(file.ToText(), "\xEF\xBB\xBF[jiné]\r\nklíč=hodnota\r\n\r\n[settings]\r\n"
                             "graphic_path=/hry/uo/\r\nprices_path=  ceník bez kontroly \r\n"
                             "load_files=0\r\ndownload_prices=1\r\nopen_prices=0\r\n"
                             "rewrite_prices=1\r\n\r\n");
    const bv::ProgramSettings back = bv::ProgramSettings::Read(file);
    EXPECT_EQ(back.PricesPath, settings.PricesPath);
    EXPECT_TRUE(back.DownloadPrices && back.RewritePrices && !back.LoadFiles && !back.OpenPrices);
}

TEST(StoreProgramSettings, LogsTheOutcomeAndKeepsTheMemoryCopy) {
    const bv::test::TempDir dir;
    bv::ProgramSettings settings;
    settings.LoadFiles = true;

    bv::SettingsFile good((dir.path() / "bv_price_calculator.ini").string());
    bv::MemoryLog log;
    EXPECT_TRUE(bv::StoreProgramSettings(settings, good, log));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Nastavení bylo uloženo"});
    // Binary mode stops the stream from translating CRLF, so the bytes on disk can be compared
    // with ToText exactly.
    std::ifstream written(good.Path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << written.rdbuf();
    EXPECT_EQ(bytes.str(), good.ToText());

    // A file whose folder is a file cannot be written.
    const std::string notAFolder = dir.Write("not a folder", "bytes");
    bv::SettingsFile bad(notAFolder + "/bv_price_calculator.ini");
    log.lines.clear();
    EXPECT_FALSE(bv::StoreProgramSettings(settings, bad, log));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Nastavení se nepodařilo uložit !!!");
    EXPECT_FALSE(log.lines[1].empty());
    // The failed write does not undo the change in memory: the same object still answers with the
    // new value.
    EXPECT_TRUE(bv::ProgramSettings::Read(bad).LoadFiles);
    EXPECT_TRUE(std::filesystem::is_regular_file(notAFolder));
}

} // namespace
