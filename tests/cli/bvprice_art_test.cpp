/*
 * Runs the command-line program inside the test process on the sample art and house, and checks
 * exit statuses, messages and the bytes of raw pictures. RunCli carries most calls and joins both
 * outputs; the test that needs the error text alone calls the program itself. Render builds on
 * RunCli and turns a raw picture into pixels, so that the later tests can compare whole pictures.
 * Where a command must fail to replace a picture, an older file is written first and has to keep
 * its bytes.
 */
#include "cli/bvprice.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/little_endian.h"
#include "tools/safe_file.h"
#include "tools/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using bv::test::TempDir;

// The build draws this art set into its binary directory, so the sample_art target has to run
// before these tests.
const std::string kArt = std::string(BV_BINARY_DIR) + "/samples/art";
const std::string kSamples = BV_SAMPLES_DIR;

// Standard output comes first and standard error after it, whatever the order in which they were
// written. A check on the end of the text therefore sees the error lines when there are some.
std::pair<int, std::string> RunCli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = bv::cli::RunBvprice(args, out, err);
    return {status, out.str() + err.str()};
}

// The caller must make sure that four bytes are there from at on; nothing here checks it.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    return bv::ReadUInt32Le(bytes.data() + at);
}

TEST(BvpriceArt, SizesOfTheSampleTilesAndTheEntryMapping) {
    // 0 and 0x7FFF use the first and last item entries of the client's pair,
    // 0x8000 and 0xFFFF those of the world's pair; the samples fill neither
    const auto [status, out] =
        RunCli({"art", kArt, "0", "0x7FFF", "0x8000", "0xFFFF", "1301", "32769", "2200"});
    EXPECT_EQ(status, 0);
    // Ids are echoed as they were typed, hexadecimal included, and a dash stands for an id without
    // art.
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
    // Status 0 and a dash show that -1 and -90 were looked up as ids and not refused as unknown
    // options.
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
    // The raw form is width and height, four bytes each, then four bytes per pixel. For the 44 x
    // 44 tile below that gives 8 + 4 * 1936 = 7752 bytes.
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
        // Clearing the faults right after the run keeps them away from the file work of the checks
        // and of the next round.
        bv::SetFileFaults({});
        EXPECT_EQ(status, 2) << name;
        EXPECT_EQ(err.str(), "bvprice: " + bv::FileWriteErrorMessage(picture, ENOSPC) + "\n");
        EXPECT_EQ(bv::ReadFileBytes(picture), "earlier") << name;
        // The directory may hold the target and nothing else, so a failed write must leave no
        // helper file behind. The remove below keeps this listing exact in the next round, which
        // expects another name.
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

    // The fresh directory holds no art, so all four file names are listed as not found.
    const auto [missing, missingOut] = RunCli({"art", dir.path().string(), "1301"});
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(missingOut, "Nahrávám grafické soubory do paměti ...\n"
                          "Nebyly nalezeny všechny potřebné soubory:\n"
                          "art.mul, artidx.mul, bvart.mul, bvartidx.mul\n");

    // A building too large to draw: no picture, and an older file keeps its bytes.
    const std::string picture = dir.Write("house.raw", "earlier");
    // The second tile lies 400 steps along both x and y. x minus y stays 0, so the picture is one
    // tile wide, 44; each step adds 22 pixels of height, and 800 * 22 + 44 = 17644 is over the
    // limit of 16384.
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

namespace {

// A rendered raw picture: its size and ARGB pixels.
struct Raw {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Each call on one directory writes the same house.raw, so the pixels are returned by value and a
// later call leaves earlier pictures intact. expectInLog ties the result to the intended run, for
// instance by the number of components drawn.
Raw Render(TempDir& dir, std::vector<std::string> extra, const std::string& expectInLog) {
    const std::string picture = (dir.path() / "house.raw").string();
    std::vector<std::string> args{"render", "--art", kArt, kSamples + "/house.txt", picture};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto [status, out] = RunCli(args);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(expectInLog), std::string::npos) << out;
    const std::string raw = bv::ReadFileBytes(picture);
    Raw r;
    // A failed EXPECT does not leave the function, so a short file can get here; the sizes are
    // read only when all eight bytes exist.
    if (raw.size() < 8) {
        return r;
    }
    r.width = Le32(raw, 0);
    r.height = Le32(raw, 4);
    for (std::size_t at = 8; at + 4 <= raw.size(); at += 4) {
        r.pixels.push_back(Le32(raw, at));
    }
    return r;
}

TEST(BvpriceArt, RenderFloorIsACutAwayOnTheWholeCanvas) {
    // The sample house: 97 components on floor 1 (Z 0-19), 74 on floor 2,
    // 70 on floor 3 (Z 40-49).
    TempDir dir;
    // The floors add up: 97, then 97 + 74 = 171, then 171 + 70 = 241. A floor is drawn together
    // with those below it.
    const Raw whole = Render(dir, {}, "Vykresleno itemů: 241\n");
    const Raw first = Render(dir, {"--floor", "1"}, "Vykresleno itemů: 97\n");
    const Raw two = Render(dir, {"--floor=2"}, "Vykresleno itemů: 171\n");
    const Raw all = Render(dir, {"--floor", "3"}, "Vykresleno itemů: 241\n");
    // With equal canvas sizes, one index means the same place in each picture, which the pixel
    // comparisons below rely on.
    for (const Raw* r : {&first, &two, &all}) {
        EXPECT_EQ(r->width, whole.width);
        EXPECT_EQ(r->height, whole.height);
    }
    EXPECT_EQ(all.pixels, whole.pixels);
    EXPECT_NE(two.pixels, whole.pixels);
    // The top rows hold only the roof: empty in the cut-aways.
    ASSERT_EQ(first.pixels.size(), whole.pixels.size());
    // Twenty rows of pixels, where 0 is a pixel with nothing drawn on it. The whole house must
    // have some other value here, floor 1 none.
    const auto topRows = 20 * static_cast<std::ptrdiff_t>(whole.width);
    EXPECT_NE(std::count(whole.pixels.begin(), whole.pixels.begin() + topRows, 0u), topRows);
    EXPECT_EQ(std::count(first.pixels.begin(), first.pixels.begin() + topRows, 0u), topRows);

    // Floors are whole numbers from 1 on, for render alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", "--art", kArt, kSamples + "/house.txt", "x.raw",
                                   "--floor", "0"},
          {"render", "--art", kArt, kSamples + "/house.txt", "x.raw", "--floor", "patro"},
          {"report", "--floor", "1", kSamples + "/prices.xml", kSamples + "/house.txt"}}) {
        // Bad arguments give 2, unlike the 1 that missing art gives.
        EXPECT_EQ(RunCli(args).first, 2) << args.back();
    }
}

TEST(BvpriceArt, RenderMissingTintsOnlyTheTilesTheListLacks) {
    // On floor 1 the two barrels (id 1999, not in the sample list) show: the
    // tint raises their red and blue and lowers their green; no other pixel
    // changes. A list that has every id tints nothing.
    TempDir dir;
    const std::string prices = kSamples + "/prices.xml";
    const Raw plain = Render(dir, {"--floor", "1"}, "Vykresleno itemů: 97\n");
    const Raw tinted = Render(dir, {"--floor", "1", "--missing", prices}, "Načteno itemů: 113\n");
    ASSERT_EQ(tinted.pixels.size(), plain.pixels.size());
    std::size_t changed = 0;
    for (std::size_t k = 0; k < plain.pixels.size(); ++k) {
        const std::uint32_t was = plain.pixels[k];
        const std::uint32_t is = tinted.pixels[k];
        if (was == is) {
            continue;
        }
        ++changed;
        // Pixels are ARGB: alpha must stay equal, while the other channels may also stand still,
        // since red already at 255 cannot rise.
        ASSERT_EQ(is >> 24, was >> 24) << k;
        ASSERT_GE((is >> 16) & 0xFF, (was >> 16) & 0xFF) << k;
        ASSERT_LE((is >> 8) & 0xFF, (was >> 8) & 0xFF) << k;
        ASSERT_GE(is & 0xFF, was & 0xFF) << k;
    }
    // The lower bound shows that the barrels were tinted at all, the upper one that the tint did
    // not spread over the picture.
    EXPECT_GT(changed, 500u);
    EXPECT_LT(changed, 10000u);

    std::string full = bv::ReadFileBytes(prices);
    // The one item carries two ids and raises the count by two, 113 + 2 = 115. It goes in before
    // the last closing tag so that it lands inside the list.
    full.insert(
        full.rfind("</prices>"),
        R"(<item id="1999,2200" name="Sud" price="1"><piece amount="1" material="Dřevo"/></item>)");
    const Raw none = Render(dir, {"--floor", "1", "--missing", dir.Write("full.xml", full)},
                            "Načteno itemů: 115\n");
    EXPECT_EQ(none.pixels, plain.pixels);

    // A list that cannot be read: exit 1, no picture.
    const auto [status, out] =
        RunCli({"render", "--art", kArt, kSamples + "/house.txt", (dir.path() / "y.raw").string(),
                "--missing", (dir.path() / "none.xml").string()});
    EXPECT_NE(status, 0) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "y.raw"));
}

} // namespace
