/*
 * Checks how the four art files get from a folder on disk into the in-memory stores, and how that
 * folder is worked out from a path. The fixture keeps the stores, the loaded flag, the draw switch
 * and the log, and its load call hands all of them over; a test therefore seeds them first, loads,
 * then compares what changed and what stayed. Three outcomes are told apart by log text and state:
 * all files read, a file missing, a file present but unreadable. The last two tests check the path
 * functions directly, without a load.
 */
#include "art/art_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bv::ArtStores;
using bv::PlainDrawSwitch;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

const char* const kLoading = "Nahrávám grafické soubory do paměti ...";
// The message names all four files whichever one is absent, so the same lines are expected for
// each missing file.
const Lines kMissing = {kLoading, "Nebyly nalezeny všechny potřebné soubory:",
                        "art.mul, artidx.mul, bvart.mul, bvartidx.mul"};
const Lines kDone = {kLoading, "Hotovo."};

// A log that notes how many lines it held each time the window was let
// process its messages.
class RecordingLog : public bv::MemoryLog {
public:
    // Stores the line count at the moment of the call: a single pause of 1 means the window was
    // updated once, after the loading line and before the result line.
    void ProcessPendingMessages() override { pauses.push_back(lines.size()); }
    std::vector<std::size_t> pauses;
};

std::vector<std::uint8_t> AsBytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The four art files, each with contents of its own.
void WriteArtFiles(const fs::path& folder) {
    for (const char* name : {"artidx.mul", "art.mul", "bvartidx.mul", "bvart.mul"}) {
        // The text carries the file's own name, so a file that landed in the wrong store fails the
        // comparison. The temporary stream closes at the end of the statement, so the contents are
        // on disk before a load starts.
        std::ofstream(folder / name, std::ios::binary) << "contents of " << name;
    }
}

// Stands for art loaded before the test's own load; its bytes differ from what WriteArtFiles
// writes, so kept and replaced stores can be told apart.
ArtStores EarlierArt() {
    ArtStores stores;
    stores.ArtIndex = AsBytes("old index");
    stores.ArtData = AsBytes("old data");
    stores.CustomArtIndex = AsBytes("old world index");
    stores.CustomArtData = AsBytes("old world data");
    return stores;
}

bool IsEarlierArt(const ArtStores& stores) {
    const ArtStores earlier = EarlierArt();
    return stores.ArtIndex == earlier.ArtIndex && stores.ArtData == earlier.ArtData &&
           stores.CustomArtIndex == earlier.CustomArtIndex &&
           stores.CustomArtData == earlier.CustomArtData;
}

class LoadArtFilesTest : public ::testing::Test {
protected:
    // The log gathers lines over several calls, so a test that loads in a loop has to clear it
    // before each one.
    void Load(const std::string& path) {
        bv::LoadArtFiles(path, stores, graphicsLoaded, drawSwitch, log);
    }

    bv::test::TempDir dir;
    ArtStores stores;
    bool graphicsLoaded = false;
    PlainDrawSwitch drawSwitch;
    RecordingLog log;
};

TEST_F(LoadArtFilesTest, LoadsTheFourFilesIntoTheirStores) {
    WriteArtFiles(dir.path());
    Load((dir.path() / "art.mul").string());
    EXPECT_EQ(stores.ArtIndex, AsBytes("contents of artidx.mul"));
    EXPECT_EQ(stores.ArtData, AsBytes("contents of art.mul"));
    EXPECT_EQ(stores.CustomArtIndex, AsBytes("contents of bvartidx.mul"));
    EXPECT_EQ(stores.CustomArtData, AsBytes("contents of bvart.mul"));
    EXPECT_TRUE(graphicsLoaded);
    EXPECT_TRUE(drawSwitch.enabled);
    EXPECT_TRUE(drawSwitch.checked);
    EXPECT_EQ(log.lines, kDone);
    EXPECT_EQ(log.pauses, std::vector<std::size_t>{1});
}

TEST_F(LoadArtFilesTest, SuccessTicksTheSwitchTheUserUnticked) {
    WriteArtFiles(dir.path());
    stores = EarlierArt();
    graphicsLoaded = true;
    drawSwitch.enabled = true;
    // Starts from loaded art with drawing turned off, the state in which a load that kept the
    // user's choice would leave the switch unticked.
    drawSwitch.checked = false;
    Load(dir.path().string() + "/");
    EXPECT_TRUE(drawSwitch.checked);
    EXPECT_TRUE(graphicsLoaded);
    EXPECT_EQ(stores.ArtData, AsBytes("contents of art.mul"));
}

TEST_F(LoadArtFilesTest, MissingFileChangesNothing) {
    for (const char* missing : {"artidx.mul", "art.mul", "bvartidx.mul", "bvart.mul"}) {
        bv::test::TempDir folder;
        WriteArtFiles(folder.path());
        fs::remove(folder.path() / missing);
        // The order matters: the first pass runs with the name absent, and the second puts a
        // folder in the place that is still free.
        for (const bool folderInstead : {false, true}) {
            if (folderInstead) {
                fs::create_directory(folder.path() / missing); // a folder is not a file
            }
            stores = EarlierArt();
            graphicsLoaded = true;
            drawSwitch.enabled = true;
            // Unticked although art is loaded, so a load that ticked the switch before it noticed
            // the missing file would show.
            drawSwitch.checked = false;
            log.lines.clear();
            log.pauses.clear();
            Load(folder.path().string() + "/");
            EXPECT_EQ(log.lines, kMissing) << missing;
            EXPECT_EQ(log.pauses, std::vector<std::size_t>{1}) << missing;
            EXPECT_TRUE(IsEarlierArt(stores)) << missing;
            EXPECT_TRUE(graphicsLoaded) << missing;
            EXPECT_TRUE(drawSwitch.enabled) << missing;
            EXPECT_FALSE(drawSwitch.checked) << missing;
        }
    }
}

TEST_F(LoadArtFilesTest, FolderIsThePathUpToItsLastSlash) {
    // The art lies in dir; dir/sub exists and is empty.
    WriteArtFiles(dir.path());
    fs::create_directory(dir.path() / "sub");
    const std::string base = dir.path().string();
    struct Case {
        std::string path;
        bool found;
    };
    // Only the part up to the last "/" counts, so "/whatever.txt" need not exist. In
    // "/sub\artidx.mul" the last "/" stands before "sub", which gives dir; in base + "\artidx.mul"
    // it stands before dir's own name, which gives the parent folder, where the files are not.
    const Case cases[] = {
        {base + "/artidx.mul", true},
        {base + "/", true},
        {base + "/whatever.txt", true},
        {base + "/sub", false}, // a folder without a separator: that folder
#ifndef _WIN32
        {base + "/sub\\artidx.mul", true}, // "\" is part of a file name here
        {base + "/c:art.mul", true},       // and so is ":"
        {base + "\\artidx.mul", false},
#endif
        {base + "/sub/", false},
        {base + "/sub/artidx.mul", false},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        // A load that finds files missing leaves the flag as it was, so true from an earlier case
        // would otherwise carry over.
        graphicsLoaded = false;
        Load(c.path);
        EXPECT_EQ(log.lines, c.found ? kDone : kMissing) << c.path;
        EXPECT_EQ(graphicsLoaded, c.found) << c.path;
    }
}

TEST_F(LoadArtFilesTest, EmptyPathLooksInTheCurrentFolder) {
    WriteArtFiles(dir.path());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    Load("");
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before other tests run.
    fs::current_path(before);
    EXPECT_EQ(log.lines, kDone);
    EXPECT_EQ(stores.CustomArtData, AsBytes("contents of bvart.mul"));
}

TEST_F(LoadArtFilesTest, UnreadableFileEndsUnloadedAndUnticked) {
    WriteArtFiles(dir.path());
    const fs::path locked = dir.path() / "bvartidx.mul";
    fs::permissions(locked, fs::perms::none);
    // The superuser reads any file: the load then runs as nobody, in a child
    // process, for whom the locked file is locked too.
    const bool asNobody = ::geteuid() == 0;
    if (asNobody) {
        // Another user needs to enter the folder and read the other three files; otherwise the
        // load would fail for a reason other than the locked one.
        fs::permissions(dir.path(),
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (const char* name : {"art.mul", "artidx.mul", "bvart.mul"}) {
            fs::permissions(dir.path() / name, fs::perms::owner_all | fs::perms::others_read);
        }
    }
    stores = EarlierArt();
    graphicsLoaded = true;
    drawSwitch.enabled = true;
    drawSwitch.checked = true;
    // Load and checks stay together because a child process changes only its own copy of the
    // fixture, which the parent can't see.
    const auto loadAndCheck = [&] {
        Load(dir.path().string() + "/");
        EXPECT_EQ(log.lines, (Lines{kLoading, "Chyba při nahrávání souborů !!!"}));
        EXPECT_FALSE(graphicsLoaded);
        EXPECT_FALSE(drawSwitch.checked);
        EXPECT_TRUE(drawSwitch.enabled);
        // The stores read before the failure hold the new files.
        EXPECT_EQ(stores.ArtData, AsBytes("contents of art.mul"));
    };
    if (!asNobody) {
        loadAndCheck();
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Failures noted in the child stay in its memory, so the exit code carries them: 0 only if
        // the rights were dropped and no check failed. Leaving through _exit keeps the child from
        // running the remaining tests or the fixture's destructors.
        if (child == 0) {
            // The group goes first, since after setuid the process no longer has the right to
            // change it.
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            if (dropped) {
                loadAndCheck();
            }
            ::_exit(dropped && !::testing::Test::HasFailure() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code, so a normal exit is required before the code
        // is compared.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the load as nobody failed (status " << status << ")";
    }
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(ArtLookupFolder, AFolderTypedWithoutSeparatorIsLookedIn) {
    bv::test::TempDir dir;
    const std::string root = dir.path().string();
    fs::create_directory(dir.path() / "uo");
    std::ofstream(dir.path() / "uo" / "art.mul") << "x";
    // An existing folder gets a separator added; anything else is cut after its last "/". So "/uo"
    // stays whole because it is on disk, while "/uo/missing" falls back to "/uo/".
    const struct {
        std::string path;
        std::string folder;
    } cases[] = {
        {root + "/uo", root + "/uo/"},         // an existing folder, typed by hand
        {root + "/uo/", root + "/uo/"},        // ending in a separator: as written
        {root + "/uo/art.mul", root + "/uo/"}, // a file: its folder
        {root + "/uo/missing", root + "/uo/"}, // nothing there: the folder part
        {root + "/uo/art.mul/", root + "/uo/art.mul/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bv::ArtLookupFolder(c.path), c.folder) << c.path;
    }
}

// The slash itself is kept, so a file name can be appended directly; without a slash the result is
// empty.
TEST(ArtFolderOf, CutsAtTheLastSlashOnly) {
    EXPECT_EQ(bv::ArtFolderOf(""), "");
    EXPECT_EQ(bv::ArtFolderOf("art.mul"), "");
    EXPECT_EQ(bv::ArtFolderOf("/"), "/");
    EXPECT_EQ(bv::ArtFolderOf("a/b/c"), "a/b/");
#ifdef _WIN32
    EXPECT_EQ(bv::ArtFolderOf("C:\\UO\\art.mul"), "C:\\UO\\");
    // The drive's colon also ends the folder part here, and no backslash is added after it.
    EXPECT_EQ(bv::ArtFolderOf("C:art.mul"), "C:");
#else
    // "\" and ":" are ordinary characters of a file name here.
    EXPECT_EQ(bv::ArtFolderOf("C:\\UO\\art.mul"), "");
    EXPECT_EQ(bv::ArtFolderOf("/x/C:\\UO\\art.mul"), "/x/");
#endif
}

} // namespace
