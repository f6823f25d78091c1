#include "support/file_faults.h"
#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/safe_file.h"
#include "tools/settings_file.h"
#include "tools/text_file.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bv::SettingsFile;
using bv::test::TempDir;

// The order of these calls is the order of the lines in a new file, so FirstWriteGivesExactBytes
// depends on it. An empty string gives a line ending in "=", and false gives "0".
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
    // The saved form starts with a UTF-8 byte order mark, ends lines with CRLF and puts an empty
    // line after each section, the last one included.
    EXPECT_EQ(bv::ReadFileBytes(path), "\xEF\xBB\xBF[settings]\r\ngraphic_path=\r\nprices_path=\r\n"
                                       "load_files=0\r\ndownload_prices=0\r\nopen_prices=0\r\n"
                                       "rewrite_prices=0\r\n\r\n");
}

TEST(SettingsFile, ReadingRules) {
    const auto s = SettingsFile::FromText("\xEF\xBB\xBF"
                                          "ignored=before any section\r"
                                          "; a comment\n"
                                          "  [ Settings ]  \r\n"
                                          // DEL is trimmed like the blanks
                                          "\x7F\tGraphic_Path\x7F = \x7F/home/hráč/uo/ \x7F\n"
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
    // The later [OTHER] is merged into [other], so more=1 moves up behind "plain line", which is
    // kept although it has no "=". Both comment lines disappear.
    auto s = SettingsFile::FromText("; comment\r\n[other]\r\nkeep=me\r\nplain line\r\n"
                                    "[settings]\r\nopen_prices=1\r\n; gone\r\nlast=x\r\n"
                                    "[OTHER]\r\nmore=1\r\n");
    // The existing line keeps the spelling of its key from the file: open_prices=0, not
    // OPEN_PRICES=0.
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
    // The header keeps its first spelling, and é matches É, so case folding has to reach beyond
    // ASCII. The repeated key A=4 stays in the text.
    auto s = SettingsFile::FromText("[Jiné]\na=1\n[settings]\nb=2\n[JINÉ]\nc=3\n[jiné]\nA=4\n");
    // With a=1 and A=4 in the merged section, the first line wins.
    EXPECT_EQ(s.ReadString("JINÉ", "a", ""), "1");
    s.WriteString("jInÉ", "d", "5");
    EXPECT_EQ(s.ToText(), "\xEF\xBB\xBF[Jiné]\r\na=1\r\nc=3\r\nA=4\r\nd=5\r\n\r\n"
                          "[settings]\r\nb=2\r\n\r\n");
}

// A FIFO in place of the settings file would keep the start waiting for a
// writer; it is an error naming the file, found without waiting, and nothing
// is stored into it. The check runs in a child process that an alarm ends,
// so that waiting fails the test instead of hanging it.
TEST(SettingsFile, AFifoIsAnErrorFoundWithoutWaiting) {
    TempDir dir;
    const std::string path = (dir.path() / "bv_price_calculator.ini").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(5);
        const std::string reason = "Soubor „" + path + "“ nelze otevřít: není to obyčejný soubor";
        try {
            const SettingsFile settings(path);
            ::_exit(1);
        } catch (const bv::FileError& e) {
            if (e.what() != reason) {
                ::_exit(2);
            }
        }
        try {
            SettingsFile settings(path, std::string());
            settings.WriteBool("settings", "load_files", true);
            settings.UpdateFile();
            ::_exit(3);
        } catch (const bv::FileError& e) {
            ::_exit(e.what() == "Soubor „" + path + "“ nelze uložit: není to obyčejný soubor" ? 0
                                                                                              : 4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A link to a device in place of the settings file is no settings file: OK
// in the settings would otherwise "store" them into /dev/zero. The link
// stays as it was.
TEST(SettingsFile, ALinkToADeviceIsNotWritten) {
    TempDir dir;
    const std::string path = (dir.path() / "bv_price_calculator.ini").string();
    std::filesystem::create_symlink("/dev/zero", path);
    SettingsFile settings(path, std::string());
    settings.WriteBool("settings", "load_files", true);
    try {
        settings.UpdateFile();
        ADD_FAILURE() << "written";
    } catch (const bv::FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Soubor „" + path + "“ nelze uložit: není to obyčejný soubor");
    }
    EXPECT_EQ(std::filesystem::read_symlink(path), "/dev/zero");
}

// Only a settings file that is not there is missing. One that is there and
// cannot be read is an error naming the file and the reason: the kernel's
// own files stand in for an unreadable file, since the superuser reads any
// other (a write-only sysctl refuses everyone, and reading this process's
// memory at offset 0 is an I/O error). A device and a file larger than any
// settings are errors too, and neither is read.
TEST(SettingsFile, OnlyAFileThatIsNotThereIsMissing) {
    TempDir dir;
    const std::string file = dir.Write("file.txt", "x");
    struct Case {
        const char* name;
        std::string path;
        const char* reason; // nothing: missing
    };
    const Case cases[] = {
        {"not there", (dir.path() / "none.ini").string(), nullptr},
        {"below a file", file + "/bv_price_calculator.ini", nullptr},
        {"a link to nothing", "link-to-nothing", nullptr},
        {"a folder", "folder", "je to složka, ne soubor"},
        {"no right to read", "/proc/sys/vm/drop_caches", "přístup odepřen"},
        {"an I/O error", "/proc/self/mem", "chyba čtení nebo zápisu na zařízení"},
        {"a loop of links", "loop", "příliš mnoho symbolických odkazů za sebou"},
        {"a link to a device", "/dev/zero", "není to obyčejný soubor"},
        {"as large as the bound", "bound", nullptr},
        {"over the bound", "over", "soubor je větší než 4 MiB"},
    };
    std::filesystem::create_symlink("nowhere.ini", dir.path() / "link-to-nothing");
    std::filesystem::create_directory(dir.path() / "folder");
    std::filesystem::create_symlink("loop", dir.path() / "loop");
    // Sparse files: nothing but their size is on disk.
    ASSERT_EQ(::truncate(dir.Write("bound", "").c_str(), bv::kSettingsFileLimit), 0);
    ASSERT_EQ(::truncate(dir.Write("over", "").c_str(), bv::kSettingsFileLimit + 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unreadable files are reached through a link, as a settings
        // file beside the program may be.
        std::string path = c.path;
        if (path.starts_with("/proc/") || path.starts_with("/dev/")) {
            path = (dir.path() / (c.path.substr(c.path.find('/', 1) + 1, 3) + ".ini")).string();
            std::filesystem::create_symlink(c.path, path);
        } else if (!path.starts_with("/")) {
            path = (dir.path() / path).string();
        }
        if (c.reason == nullptr) {
            EXPECT_EQ(SettingsFile(path).ToText(), "\xEF\xBB\xBF");
            continue;
        }
        try {
            const SettingsFile settings(path);
            ADD_FAILURE() << "read as " << settings.ToText();
        } catch (const bv::FileError& e) {
            EXPECT_EQ(std::string(e.what()), "Soubor „" + path + "“ nelze otevřít: " + c.reason);
        }
    }
}

// A key written for the first time goes to the end of its section, wherever
// that section stands in the file.
TEST(SettingsFile, ANewKeyGoesToTheEndOfItsSection) {
    struct Case {
        const char* name;
        const char* file;
        // Given without the byte order mark, which the loop below puts in front. A section without
        // keys, such as [x], still comes back as its header and an empty line.
        const char* written;
    };
    const Case cases[] = {
        {"only section", "[settings]\r\na=1\r\n", "[settings]\r\na=1\r\nload_files=1\r\n\r\n"},
        {"settings first, another section last", "[settings]\r\na=1\r\n[jiné]\r\nb=2\r\n",
         "[settings]\r\na=1\r\nload_files=1\r\n\r\n[jiné]\r\nb=2\r\n\r\n"},
        {"settings in the middle", "[x]\r\n[Settings]\r\na=1\r\n[y]\r\nc=3\r\n",
         "[x]\r\n\r\n[Settings]\r\na=1\r\nload_files=1\r\n\r\n[y]\r\nc=3\r\n\r\n"},
        {"no settings section yet", "[jiné]\r\nb=2\r\n",
         "[jiné]\r\nb=2\r\n\r\n[settings]\r\nload_files=1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        auto s = SettingsFile::FromText(c.file);
        s.WriteBool("settings", "load_files", true);
        EXPECT_EQ(s.ToText(), std::string("\xEF\xBB\xBF") + c.written) << c.name;
    }
}

TEST(SettingsFile, InvalidUtf8IsKeptByteForByte) {
    // \xE8 followed by "e" is a broken sequence, and \xFD never occurs in UTF-8. The literal is
    // split because "e" is a hex digit and would be taken into the escape. The rest already has
    // the saved form, so the round trip can be compared exactly.
    const std::string text = "\xEF\xBB\xBF[settings]\r\nprices_path=C:\\\xE8"
                             "ern\xFD\r\n\r\n";
    EXPECT_EQ(SettingsFile::FromText(text).ToText(), text);
}

TEST(SettingsFile, AMissingConfigurationFolderIsMade) {
    TempDir dir;
    // Two folder levels are missing, and UpdateFile has to make both.
    const std::string path = (dir.path() / "config/bv_price_calculator/settings.ini").string();
    SettingsFile settings(path);
    settings.WriteBool("settings", "load_files", true);
    settings.UpdateFile();
    EXPECT_TRUE(SettingsFile(path).ReadBool("settings", "load_files", false));
}

TEST(SettingsFile, AReadOnlyFileIsNotWrittenAndStaysAsItWas) {
    TempDir dir;
    const std::string path = dir.Write("bv_price_calculator.ini", "[settings]\r\nload_files=1\r\n");
    // On POSIX, a rename over a file needs write permission on the folder, not on the file, so
    // these bits alone would not stop a replacement. The refusal has to come from looking at the
    // file's own mode.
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
    // The original has no byte order mark, so any rewrite would show here, even one with the same
    // values.
    EXPECT_EQ(bv::ReadFileBytes(path), "[settings]\r\nload_files=1\r\n");
    // the memory copy keeps the new value
    EXPECT_FALSE(settings.ReadBool("settings", "load_files", true));
}

TEST(SettingsFile, AFolderThatCannotTakeTheFileFails) {
    TempDir dir;
    // a file stands where the folder would be
    SettingsFile settings(dir.Write("file", "") + "/bv_price_calculator.ini");
    // Building the object on such a path does not throw; the error comes with the save.
    settings.WriteBool("settings", "load_files", true);
    EXPECT_THROW(settings.UpdateFile(), bv::FileError);
}

// The settings writer and the shared safe replacement together.
class SettingsFileWriting : public ::testing::Test {
protected:
    // Runs also when a failed ASSERT or an exception leaves a test early, so injected faults
    // cannot leak into later tests.
    void TearDown() override { bv::SetFileFaults({}); }

    std::set<std::string> Names() const { return bv::test::FileNames(dir.path()); }

    TempDir dir;
    // Initialized from dir, so it must stay declared after it.
    const std::string path = (dir.path() / "bv_price_calculator.ini").string();
};

// Each failing step of the way leaves the old file byte for byte, no
// temporary beside it, and a Czech message naming the file.
TEST_F(SettingsFileWriting, AFailingStepLeavesTheOldFile) {
    const std::string old = "[settings]\r\nprices_path=/stary/prices.xml\r\n";
    for (const bv::test::FileFaultCase& c : bv::test::FileFaultCases()) {
        // Restores the same starting file for each fault case.
        dir.Write("bv_price_calculator.ini", old);
        SettingsFile settings(path);
        WriteDefaults(settings);
        // Set after the file is written and loaded, so that the save alone meets the faults.
        bv::SetFileFaults(c.faults);
        try {
            settings.UpdateFile();
            // ADD_FAILURE does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": the file was written";
        } catch (const bv::FileError& e) {
            EXPECT_EQ(std::string(e.what()), bv::FileWriteErrorMessage(path, c.faults.error))
                << c.name;
        }
        // Cleared before the checks below and before the next round prepares its file.
        bv::SetFileFaults({});
        EXPECT_EQ(bv::ReadFileBytes(path), old) << c.name;
        EXPECT_EQ(Names(), std::set<std::string>{"bv_price_calculator.ini"}) << c.name;
    }
}

// A link planted where a fixed temporary name would be is never followed:
// the file it points at keeps its bytes.
TEST_F(SettingsFileWriting, APlantedLinkIsNotFollowed) {
    for (const bool named : {false, true}) {
        const std::string victim = dir.Write("victim", "not yours");
        // The link from the first round may still be there, and create_symlink fails on an
        // existing name. Removing a missing file is not an error.
        std::filesystem::remove(path + ".tmp");
        std::filesystem::create_symlink(victim, path + ".tmp");
        bv::SetFileFaults({.namedTemporary = named});
        SettingsFile settings(path);
        settings.WriteBool("settings", "load_files", named);
        settings.UpdateFile();
        EXPECT_EQ(bv::ReadFileBytes(victim), "not yours") << named;
        // The default is the opposite of the value saved, so a lost write cannot pass.
        EXPECT_EQ(SettingsFile(path).ReadBool("settings", "load_files", !named), named);
        // symlink_status does not follow links, so this looks at the path itself: the result must
        // be a plain file, not a link.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    }
}

TEST_F(SettingsFileWriting, AnExistingFileKeepsItsMode) {
    for (const auto mode : {0600u, 0640u, 0604u, 0666u}) {
        dir.Write("bv_price_calculator.ini", "[settings]\r\n");
        // Set explicitly because the umask can cut the mode of a newly created file, for example
        // 0666 to 0644.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        SettingsFile settings(path);
        WriteDefaults(settings);
        settings.UpdateFile();
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask removes the file type bits: 0100640 & 07777 is 0640.
        EXPECT_EQ(info.st_mode & 07777, mode);
        // The default "x" tells a stored empty value from a missing key.
        EXPECT_TRUE(SettingsFile(path).ReadString("settings", "graphic_path", "x").empty());
    }
}

// Two programs saving at once while a third reads: every read sees one whole
// file, never an empty or half-written one, and no save is refused.
TEST_F(SettingsFileWriting, TwoWritersAndAReaderAtOnce) {
    // Texts of some size, so that a write takes several calls.
    const auto text = [](char letter) {
        auto s = SettingsFile::FromText("");
        s.WriteString("settings", "prices_path", std::string(300000, letter));
        return s;
    };
    const SettingsFile first = text('a');
    const SettingsFile second = text('b');
    // The two complete texts. A cut-off file or a mix of both letters equals neither.
    const std::set<std::string> whole = {first.ToText(), second.ToText()};
    // The file has to exist before the first read, which may come before any save.
    dir.Write("bv_price_calculator.ini", first.ToText());

    // Both writers start together, when the gate closes.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> writers;
    for (const SettingsFile* settings : {&first, &second}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Each child closes its own copy of the write end. While any copy is open the read below
        // cannot see the end of the pipe, so a child keeping one would block itself until the
        // alarm.
        if (child == 0) {
            ::alarm(30);
            ::close(gate[1]);
            char ignored = 0;
            // Nothing is ever written to the pipe; the read returns 0 once the parent and both
            // children have closed their write ends.
            [[maybe_unused]] const ssize_t opened = ::read(gate[0], &ignored, 1);
            // The parent's objects were made without a path, so the child builds one from the same
            // text that saves to the shared path.
            const SettingsFile mine = SettingsFile::FromText(settings->ToText(), path);
            try {
                for (int k = 0; k < 200; ++k) {
                    mine.UpdateFile();
                }
            } catch (const bv::FileError&) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        writers.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int reads = 0;
    int bad = 0;
    int failedSaves = 0;
    std::size_t done = 0;
    // WNOHANG returns at once while a child is running, so the reads go on between the checks
    // until both have ended. The alarm in each child bounds the loop.
    while (done < writers.size()) {
        for (pid_t& child : writers) {
            int status = 0;
            if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
                // A child that caught a FileError or was ended by a signal counts as one failure.
                failedSaves += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
                // Marks the child as collected. The test for child > 0 then skips it, since
                // waitpid with 0 would wait for any child of the process group.
                child = 0;
                ++done;
            }
        }
        ++reads;
        if (whole.count(bv::ReadFileBytes(path)) == 0) {
            ++bad;
        }
    }
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    // Whichever save came last, the final file is one of the two whole texts, and no temporary is
    // left beside it.
    EXPECT_EQ(whole.count(bv::ReadFileBytes(path)), 1u);
    EXPECT_EQ(Names(), std::set<std::string>{"bv_price_calculator.ini"});
}

} // namespace
