#include "support/temp_dir.h"
#include "tools/platform.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bv::test::TempDir;

TEST(SettingsFilePath, BesideTheProgramUnlessItsFolderIsNotWritable) {
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    EXPECT_EQ(bv::SettingsFilePath(folder, "s.ini"), folder + "s.ini");

    // a folder that cannot take the file: the user's configuration folder
    std::filesystem::create_directory(dir.path() / "ro");
    const std::string readOnly = dir.path().string() + "/ro/";
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
    setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    EXPECT_EQ(bv::SettingsFilePath(readOnly, "s.ini"), "/home/u/.cfg/bv_price_calculator/s.ini");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(bv::SettingsFilePath(readOnly, "s.ini"), "/home/u/.config/bv_price_calculator/s.ini");
}

TEST(SettingsFilePath, AFileBesideTheProgramIsKept) {
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    dir.Write("s.ini", "[settings]\n");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    EXPECT_EQ(bv::SettingsFilePath(folder, "s.ini"), folder + "s.ini");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

TEST(Platform, FoldersAndFiles) {
    EXPECT_EQ(bv::FolderPart("/a/b/prices.xml"), "/a/b/");
    EXPECT_EQ(bv::FolderPart("prices.xml"), "");
    EXPECT_EQ(bv::FolderPart("a\\b:c"), ""); // ordinary file-name characters here
    TempDir dir;
    EXPECT_FALSE(bv::FileExists(dir.path().string()));
    EXPECT_TRUE(bv::FileExists(dir.Write("f", "x")));
    EXPECT_TRUE(bv::ProgramFolder().ends_with("/tests/"));
}

// Sets environment variables for one scope and puts the old values back.
class Environment {
public:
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
    const mode_t oldMask = ::umask(022);
    for (const Case& c : cases) {
        Environment env;
        env.Set("TEMP", c.temp);
        env.Set("TMPDIR", c.tmpdir);
        env.Set("XDG_CACHE_HOME", c.xdgCacheHome.empty() ? nullptr : c.xdgCacheHome.c_str());
        env.Set("HOME", home.c_str());
        EXPECT_EQ(bv::TemporaryFolder(), c.folder) << c.name;
        if (c.temp == nullptr && c.tmpdir == nullptr) {
            // made for the user alone, its missing parents too
            struct stat info {};
            ASSERT_EQ(::stat(c.folder.c_str(), &info), 0) << c.name;
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0700u) << c.name;
            const std::string parent = c.folder.substr(0, c.folder.rfind('/'));
            ASSERT_EQ(::stat(parent.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "rel"));
    ::umask(oldMask);

    // a folder that stands there keeps its mode
    Environment env;
    env.Set("TEMP", nullptr);
    env.Set("TMPDIR", nullptr);
    env.Set("XDG_CACHE_HOME", cache.c_str());
    ::chmod((cache + "/bv_price_calculator").c_str(), 0750);
    EXPECT_EQ(bv::TemporaryFolder(), cache + "/bv_price_calculator");
    struct stat info {};
    ASSERT_EQ(::stat((cache + "/bv_price_calculator").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
}

} // namespace
