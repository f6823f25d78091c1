#include "support/temp_dir.h"
#include "tools/platform.h"

#include <cstdlib>
#include <filesystem>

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
    setenv("TEMP", "/var/tmp/x/", 1);
    EXPECT_EQ(bv::TemporaryFolder(), "/var/tmp/x");
    unsetenv("TEMP");
    EXPECT_TRUE(bv::ProgramFolder().ends_with("/tests/"));
}

} // namespace
