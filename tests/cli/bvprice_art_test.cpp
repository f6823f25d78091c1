#include "cli/bvprice.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/little_endian.h"
#include "tools/safe_file.h"
#include "tools/text_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using bv::test::TempDir;

const std::string kArt = std::string(BV_BINARY_DIR) + "/samples/art";
const std::string kSamples = BV_SAMPLES_DIR;

std::pair<int, std::string> RunCli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = bv::cli::RunBvprice(args, out, err);
    return {status, out.str() + err.str()};
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    return bv::ReadUInt32Le(bytes.data() + at);
}

TEST(BvpriceArt, SizesOfTheSampleTilesAndTheEntryMapping) {
    // 0 and 0x7FFF use the first and last item entries of the client's pair,
    // 0x8000 and 0xFFFF those of the world's pair; the samples fill neither
    const auto [status, out] =
        RunCli({"art", kArt, "0", "0x7FFF", "0x8000", "0xFFFF", "1301", "32769", "2200"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.substr(0, out.find("1301")), "0 -\n0x7FFF -\n0x8000 -\n0xFFFF -\n");
    EXPECT_NE(out.find("1301 44 44\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n32769 "), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("2200 -\n")) << out;
}

// A negative id is an id that has no art, not an option; the decimal
// separator may be given to any command, before or after it.
TEST(BvpriceArt, OperandsThatLookLikeOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"art", kArt, "-1", "0"}, "-1 -\n0 -\n"},
        {{"art", kArt, "-9", "-90"}, "-9 -\n-90 -\n"},
        {{"--decimal-separator", ",", "art", kArt, "-5"}, "-5 -\n"},
        {{"art", kArt, "0", "--decimal-separator=."}, "0 -\n"},
    };
    for (const Case& c : cases) {
        const auto [status, out] = RunCli(c.args);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, c.out);
    }
}

TEST(BvpriceArt, RenderAndPreviewWriteTheRawForm) {
    TempDir dir;
    const std::string picture = (dir.path() / "house.raw").string();
    const auto [status, out] = RunCli({"render", "--art", kArt, kSamples + "/house.uoa", picture});
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Jméno: Malý dům\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Vykresleno itemů: 241\n"), std::string::npos) << out;
    const std::string raw = bv::ReadFileBytes(picture);
    ASSERT_GE(raw.size(), 8u);
    const std::uint32_t width = Le32(raw, 0);
    const std::uint32_t height = Le32(raw, 4);
    EXPECT_GT(width, 300u);
    EXPECT_GT(height, 300u);
    EXPECT_EQ(raw.size(), 8u + 4u * width * height);

    const std::string tile = (dir.path() / "floor.raw").string();
    EXPECT_EQ(RunCli({"preview", "--art", kArt, "1301", tile}).first, 0);
    const std::string preview = bv::ReadFileBytes(tile);
    ASSERT_EQ(preview.size(), 8u + 4u * 44 * 44);
    EXPECT_EQ(Le32(preview, 0), 44u);
    EXPECT_EQ(Le32(preview, 8), 0xFFF0F0F0u); // the diamond's corner shows the background
}

// OUT that cannot be written: exit 2, the reason on standard error, and an
// older file of that name keeps its bytes.
TEST(BvpriceArt, OutThatCannotBeWrittenExitsWithTwo) {
    TempDir dir;
    for (const char* name : {"house.png", "house.raw", "tile.png"}) {
        const std::string picture = dir.Write(name, "earlier");
        const bool tile = std::string(name).starts_with("tile");
        bv::SetFileFaults({.failRename = 1, .error = ENOSPC});
        std::ostringstream out;
        std::ostringstream err;
        const int status = bv::cli::RunBvprice(
            tile ? std::vector<std::string>{"preview", "--art", kArt, "1301", picture}
                 : std::vector<std::string>{"render", "--art", kArt, kSamples + "/house.uoa",
                                            picture},
            out, err);
        bv::SetFileFaults({});
        EXPECT_EQ(status, 2) << name;
        EXPECT_EQ(err.str(), "bvprice: " + bv::FileWriteErrorMessage(picture, ENOSPC) + "\n");
        EXPECT_EQ(bv::ReadFileBytes(picture), "earlier") << name;
        EXPECT_EQ(bv::test::FileNames(dir.path()), std::set<std::string>{name});
        std::filesystem::remove(picture);
    }
}

TEST(BvpriceArt, MissingArtAndMissingFilesExitWithOne) {
    TempDir dir;
    const auto [noArt, noArtOut] =
        RunCli({"preview", "--art", kArt, "2200", (dir.path() / "x.png").string()});
    EXPECT_EQ(noArt, 1);
    EXPECT_TRUE(noArtOut.ends_with("Položka 2200 nemá grafiku !!!\n")) << noArtOut;

    const auto [missing, missingOut] = RunCli({"art", dir.path().string(), "1301"});
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(missingOut, "Nahrávám grafické soubory do paměti ...\n"
                          "Nebyly nalezeny všechny potřebné soubory:\n"
                          "art.mul, artidx.mul, bvart.mul, bvartidx.mul\n");

    // A building too large to draw: no picture, and an older file keeps its bytes.
    const std::string picture = dir.Write("house.raw", "earlier");
    const auto [tooLarge, tooLargeOut] =
        RunCli({"render", "--art", kArt,
                dir.Write("wide.txt", "h\r\nh\r\nh\r\n2\r\n1301 0 0 0 0\r\n1301 400 400 0 0\r\n"),
                picture});
    EXPECT_EQ(tooLarge, 1);
    EXPECT_TRUE(tooLargeOut.ends_with("Kreslení stavby ...\n"
                                      "Stavba je příliš velká na vykreslení (44 x 17644 pixelů, "
                                      "nejvýše 16384 x 16384) !!!\n"
                                      "Hotovo.\n"))
        << tooLargeOut;
    EXPECT_EQ(bv::ReadFileBytes(picture), "earlier");
}

} // namespace
