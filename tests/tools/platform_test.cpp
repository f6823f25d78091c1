/*
 * Checks where the program keeps its settings, deployment and temporary files, which depends on
 * environment variables, folder ownership and what already exists on disk. The tests steer this
 * with TempDir folders and with two guards that change variables and put the old values back at
 * the end of their scope. Some checks need a folder owned by another user, which only the
 * superuser can arrange, so they expect something else or are skipped without that right. The
 * order of steps matters within a test, because later checks use the files and folders that
 * earlier calls made.
 */
#include "support/temp_dir.h"
#include "tools/platform.h"
#include "tools/settings_file.h"
#include "tools/text_file.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bv::test::TempDir;

// Sets an environment variable for the life of the object; nullptr unsets it.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before the variable is changed, as the text that getenv returns may be
            // overwritten by setenv.
            old_ = old;
        }
        Set(value);
    }
    ~EnvironmentVariable() { Set(old_ ? old_->c_str() : nullptr); }
    // A copy would put the old value back a second time, possibly after someone else had set a new
    // one.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    void Set(const char* value) {
        if (value != nullptr) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* name_;
    // Empty when the variable was not set at all, which differs from being set to an empty text:
    // the destructor unsets it in the first case.
    std::optional<std::string> old_;
};

TEST(SettingsFileLocation, BesideAProgramOfTheUsersOwnElseInTheConfigurationFolder) {
    TempDir own;
    const std::string ownFolder = own.path().string() + "/";
    // A folder of someone else's: only the superuser can make one here.
    TempDir other;
    const std::string otherFolder = other.path().string() + "/";
    // Without the superuser's right the folder stays the user's own, and the last row then expects
    // the file beside the program.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(other.path().c_str(), 65534, 65534), 0);
    }
    const EnvironmentVariable home("HOME", "/home/u");

    struct Case {
        const char* name;
        std::string folder;
        const char* xdg;
        std::string expected;
    };
    // The folders under /usr and /opt are refused by their place, not only by their owner: when
    // the test runs as the superuser, they normally belong to that same user. An XDG_CONFIG_HOME
    // that is relative or empty falls back to .config in HOME.
    const Case cases[] = {
        {"own folder", ownFolder, "/home/u/.cfg", ownFolder + "s.ini"},
        {"/usr", "/usr/bin/", "/home/u/.cfg", "/home/u/.cfg/bv_price_calculator/s.ini"},
        {"/opt", "/opt/", nullptr, "/home/u/.config/bv_price_calculator/s.ini"},
        {"relative XDG_CONFIG_HOME is ignored", "/usr/bin/", "cfg",
         "/home/u/.config/bv_price_calculator/s.ini"},
        {"empty XDG_CONFIG_HOME", "/usr/bin/", "", "/home/u/.config/bv_price_calculator/s.ini"},
        {"someone else's folder", otherFolder, "/home/u/.cfg",
         root ? "/home/u/.cfg/bv_price_calculator/s.ini" : otherFolder + "s.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so the old value is back before the next row sets its own.
        const EnvironmentVariable xdg("XDG_CONFIG_HOME", c.xdg);
        const bv::SettingsLocation where = bv::SettingsFileLocation(c.folder, "s.ini");
        EXPECT_EQ(where.writeTo, c.expected);
        // No settings file stands beside the program in these rows, so both names are the same;
        // the next test covers the case where they part.
        EXPECT_EQ(where.readFrom, c.expected);
    }
}

TEST(SettingsFileLocation, AFileBesideAnInstalledProgramIsReadButNotWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder of someone else's needs the superuser";
    }
    TempDir installed;
    const std::string folder = installed.path().string() + "/";
    const std::string beside = installed.Write("s.ini", "[settings]\n");
    // Only the folder changes hands, after the file has been written into it. That is enough to
    // make it an installed program's folder.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    TempDir config;
    // An empty folder, so the user has no copy of the settings yet and the one beside the program
    // must be read.
    const EnvironmentVariable xdg("XDG_CONFIG_HOME", config.path().c_str());
    const std::string own = config.path().string() + "/bv_price_calculator/s.ini";

    bv::SettingsLocation where = bv::SettingsFileLocation(folder, "s.ini");
    EXPECT_EQ(where.readFrom, beside);
    EXPECT_EQ(where.writeTo, own);

    // once written, the user's own copy is the one read
    bv::SettingsFile settings(where.writeTo, where.readFrom);
    settings.WriteBool("settings", "load_files", true);
    settings.UpdateFile();
    // The change went to the user's copy alone; the installed file keeps its bytes.
    EXPECT_EQ(bv::ReadFileBytes(beside), "[settings]\n");
    where = bv::SettingsFileLocation(folder, "s.ini");
    EXPECT_EQ(where.readFrom, own);
    // The default is false, so true can only come from the value written above.
    EXPECT_TRUE(
        bv::SettingsFile(where.writeTo, where.readFrom).ReadBool("settings", "load_files", false));
}

TEST(DeploymentFilePlaces, BesideTheProgramThenTheSystemFolder) {
    ::unsetenv("CREDENTIALS_DIRECTORY");
    const std::vector<std::string> places = bv::DeploymentFilePlaces("/x/bin/", "d.ini");
    // Must stop the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], "/x/bin/d.ini");
    EXPECT_TRUE(places[1].ends_with("/etc/d.ini"));
}

// A service's credential comes first; a relative or empty folder is none.
TEST(DeploymentFilePlaces, AServicesCredentialComesFirst) {
    ::setenv("CREDENTIALS_DIRECTORY", "/run/credentials/bvprice-serve.service", 1);
    std::vector<std::string> places = bv::DeploymentFilePlaces("/x/bin/", "d.ini");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], "/run/credentials/bvprice-serve.service/d.ini");
    EXPECT_EQ(places[1], "/x/bin/d.ini");
    // Neither value begins with a slash, so the list goes back to the two ordinary places.
    for (const char* folder : {"", "run/credentials"}) {
        ::setenv("CREDENTIALS_DIRECTORY", folder, 1);
        places = bv::DeploymentFilePlaces("/x/bin/", "d.ini");
        EXPECT_EQ(places.size(), 2u) << folder;
    }
    ::unsetenv("CREDENTIALS_DIRECTORY");
}

TEST(Platform, FoldersAndFiles) {
    // The closing slash stays, so a file name can be added directly; a name without a folder gives
    // an empty text.
    EXPECT_EQ(bv::FolderPart("/a/b/prices.xml"), "/a/b/");
    EXPECT_EQ(bv::FolderPart("prices.xml"), "");
    EXPECT_EQ(bv::FolderPart("a\\b:c"), ""); // ordinary file-name characters here
    TempDir dir;
    EXPECT_FALSE(bv::FileExists(dir.path().string()));
    EXPECT_TRUE(bv::FileExists(dir.Write("f", "x")));
    // Holds only while the test program itself is built into a folder named tests.
    EXPECT_TRUE(bv::ProgramFolder().ends_with("/tests/"));
}

// Sets environment variables for one scope and puts the old values back.
class Environment {
public:
    // Puts the values back in the order they were saved, so a name should be Set once per object:
    // after two calls the value between them would win.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    // nullptr unsets the variable.
    void Set(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        // An empty optional records that the variable was not set, so the destructor removes it
        // instead of leaving it empty.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name.c_str(), value, 1);
        } else {
            unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(TemporaryFolder, TempThenTmpdirThenAFolderOfTheUsersOwn) {
    TempDir dir;
    const std::string home = (dir.path() / "home").string();
    const std::string cache = (dir.path() / "cache").string();
    // The cache folder is deliberately not made, so the call under test has to create it together
    // with its parent.
    std::filesystem::create_directory(home);
    struct Case {
        const char* name;
        const char* temp;
        const char* tmpdir;
        std::string xdgCacheHome; // empty: unset
        std::string folder;
    };
    const Case cases[] = {
        {"TEMP before TMPDIR", "/var/tmp/a/", "/var/tmp/b", "", "/var/tmp/a"},
        {"TMPDIR without TEMP", nullptr, "/var/tmp/b", "", "/var/tmp/b"},
        {"an empty TEMP does not count", "", "/var/tmp/b", "", "/var/tmp/b"},
        {"the cache folder", nullptr, nullptr, cache + "/", cache + "/bv_price_calculator"},
        {"a relative cache folder is ignored", nullptr, nullptr, "rel/cache",
         home + "/.cache/bv_price_calculator"},
        {"no cache folder: the home's", nullptr, nullptr, "", home + "/.cache/bv_price_calculator"},
    };
    // With this mask a folder made in the ordinary way would get 0755, so finding 0700 below shows
    // that the mode was chosen on purpose.
    const mode_t oldMask = ::umask(022);
    for (const Case& c : cases) {
        Environment env;
        env.Set("TEMP", c.temp);
        env.Set("TMPDIR", c.tmpdir);
        // The table marks an unset variable by an empty text, which has to become nullptr here, or
        // the variable would be set to nothing.
        env.Set("XDG_CACHE_HOME", c.xdgCacheHome.empty() ? nullptr : c.xdgCacheHome.c_str());
        env.Set("HOME", home.c_str());
        EXPECT_EQ(bv::TemporaryFolder(), c.folder) << c.name;
        // Only rows with neither TEMP nor TMPDIR lead to a folder that must exist; for the others
        // just the name is compared.
        if (c.temp == nullptr && c.tmpdir == nullptr) {
            // made for the user alone, its missing parents too
            struct stat info {};
            ASSERT_EQ(::stat(c.folder.c_str(), &info), 0) << c.name;
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            // The mask drops the file type, which stat puts into the same number, and keeps the
            // permission and special bits.
            EXPECT_EQ(info.st_mode & 07777, 0700u) << c.name;
            // Cuts off the last part: the cache folder in one row and .cache in the home in the
            // others.
            const std::string parent = c.folder.substr(0, c.folder.rfind('/'));
            ASSERT_EQ(::stat(parent.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u) << c.name;
        }
    }
    // A relative name that was used after all would have left this folder in the current
    // directory.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "rel"));
    ::umask(oldMask);

    // a folder that stands there keeps its mode
    Environment env;
    env.Set("TEMP", nullptr);
    env.Set("TMPDIR", nullptr);
    env.Set("XDG_CACHE_HOME", cache.c_str());
    ::chmod((cache + "/bv_price_calculator").c_str(), 0750);
    // The folder exists since the cache row of the table and has just been given 0750, so this
    // call must find it and leave its mode alone.
    EXPECT_EQ(bv::TemporaryFolder(), cache + "/bv_price_calculator");
    struct stat info {};
    ASSERT_EQ(::stat((cache + "/bv_price_calculator").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
}

} // namespace
