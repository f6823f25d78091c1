#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/settings_file.h"
#include "tools/text_file.h"

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using bv::SettingsFile;
using bv::test::TempDir;

void WriteDefaults(SettingsFile& s) {
    s.WriteString("settings", "graphic_path", "");
    s.WriteString("settings", "prices_path", "");
    for (const char* key : {"load_files", "download_prices", "open_prices", "rewrite_prices"}) {
        s.WriteBool("settings", key, false);
    }
}

TEST(SettingsFile, FirstWriteGivesExactBytes) {
    TempDir dir;
    const std::string path = (dir.path() / "bv_price_calculator.ini").string();
    SettingsFile settings(path); // no file yet: an empty set, nothing created
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(settings.ReadString("settings", "graphic_path", "x"), "x");
    WriteDefaults(settings);
    settings.UpdateFile();
    EXPECT_EQ(bv::ReadFileBytes(path), "\xEF\xBB\xBF[settings]\r\ngraphic_path=\r\nprices_path=\r\n"
                                       "load_files=0\r\ndownload_prices=0\r\nopen_prices=0\r\n"
                                       "rewrite_prices=0\r\n\r\n");
}

TEST(SettingsFile, ReadingRules) {
    const auto s = SettingsFile::FromText("\xEF\xBB\xBF"
                                          "ignored=before any section\r"
                                          "; a comment\n"
                                          "  [ Settings ]  \r\n"
                                          "\tGraphic_Path = /home/hráč/uo/ \n"
                                          "prices_path==\"quoted\" \n"
                                          "load_files=true\n"
                                          "download_prices=2\n"
                                          "open_prices=0x1\n"
                                          "rewrite_prices=0\n"
                                          "just a line\n");
    EXPECT_EQ(s.ReadString("SETTINGS", "graphic_path", ""), "/home/hráč/uo/");
    EXPECT_EQ(s.ReadString("settings", "prices_path", ""), "=\"quoted\"");
    EXPECT_EQ(s.ReadString("settings", "ignored", "none"), "none");
    EXPECT_FALSE(s.ReadBool("settings", "load_files", false));
    EXPECT_TRUE(s.ReadBool("settings", "load_files", true)); // not an integer: the default
    EXPECT_TRUE(s.ReadBool("settings", "download_prices", false));
    EXPECT_TRUE(s.ReadBool("settings", "open_prices", false));
    EXPECT_FALSE(s.ReadBool("settings", "rewrite_prices", true));
    EXPECT_FALSE(s.ReadBool("settings", "missing", false));
}

TEST(SettingsFile, WritingKeepsSectionsAndOrderAndDropsComments) {
    auto s = SettingsFile::FromText("; comment\r\n[other]\r\nkeep=me\r\nplain line\r\n"
                                    "[settings]\r\nopen_prices=1\r\n; gone\r\nlast=x\r\n"
                                    "[OTHER]\r\nmore=1\r\n");
    s.WriteBool("Settings", "OPEN_PRICES", false);                     // replaced where it stands
    s.WriteString("settings", "prices_path", "C:\\ceník\\prices.xml"); // appended
    s.WriteString("new", "k", "v");
    EXPECT_EQ(s.ToText(), "\xEF\xBB\xBF[other]\r\nkeep=me\r\nplain line\r\nmore=1\r\n\r\n"
                          "[settings]\r\nopen_prices=0\r\nlast=x\r\n"
                          "prices_path=C:\\ceník\\prices.xml\r\n\r\n"
                          "[new]\r\nk=v\r\n\r\n");
}

// Sections met again under another letter case are one section, its lines in
// file order; a new key goes to the end of it.
TEST(SettingsFile, SectionsOfTheSameNameAreOne) {
    auto s = SettingsFile::FromText("[Jiné]\na=1\n[settings]\nb=2\n[JINÉ]\nc=3\n[jiné]\nA=4\n");
    EXPECT_EQ(s.ReadString("JINÉ", "a", ""), "1");
    s.WriteString("jInÉ", "d", "5");
    EXPECT_EQ(s.ToText(), "\xEF\xBB\xBF[Jiné]\r\na=1\r\nc=3\r\nA=4\r\nd=5\r\n\r\n"
                          "[settings]\r\nb=2\r\n\r\n");
}

// A FIFO in place of the settings file would keep the start waiting for a
// writer; it counts as no file. The check runs in a child process that an
// alarm ends, so that waiting fails the test instead of hanging it.
TEST(SettingsFile, AFifoCountsAsNoFile) {
    TempDir dir;
    const std::string path = (dir.path() / "bv_price_calculator.ini").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(5);
        const SettingsFile settings(path);
        ::_exit(settings.ToText() == "\xEF\xBB\xBF" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SettingsFile, InvalidUtf8IsKeptByteForByte) {
    const std::string text = "\xEF\xBB\xBF[settings]\r\nprices_path=C:\\\xE8"
                             "ern\xFD\r\n\r\n";
    EXPECT_EQ(SettingsFile::FromText(text).ToText(), text);
}

TEST(SettingsFile, AMissingConfigurationFolderIsMade) {
    TempDir dir;
    const std::string path = (dir.path() / "config/bv_price_calculator/settings.ini").string();
    SettingsFile settings(path);
    settings.WriteBool("settings", "load_files", true);
    settings.UpdateFile();
    EXPECT_TRUE(SettingsFile(path).ReadBool("settings", "load_files", false));
}

TEST(SettingsFile, AReadOnlyFileIsNotWrittenAndStaysAsItWas) {
    TempDir dir;
    const std::string path = dir.Write("bv_price_calculator.ini", "[settings]\r\nload_files=1\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    SettingsFile settings(path);
    EXPECT_TRUE(settings.ReadBool("settings", "load_files", false));
    settings.WriteBool("settings", "load_files", false);
    try {
        settings.UpdateFile();
        FAIL() << "a read-only file was written";
    } catch (const bv::FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Soubor „" + path + "“ nelze uložit: přístup odepřen");
    }
    EXPECT_EQ(bv::ReadFileBytes(path), "[settings]\r\nload_files=1\r\n");
    // the memory copy keeps the new value
    EXPECT_FALSE(settings.ReadBool("settings", "load_files", true));
}

TEST(SettingsFile, AFolderThatCannotTakeTheFileFails) {
    TempDir dir;
    // a file stands where the folder would be
    SettingsFile settings(dir.Write("file", "") + "/bv_price_calculator.ini");
    settings.WriteBool("settings", "load_files", true);
    EXPECT_THROW(settings.UpdateFile(), bv::FileError);
}

} // namespace
