/*
 * Checks that WriteImageFile chooses between PNG and a raw dump by the ending of the file name,
 * that both forms keep the pixels unchanged, and that a write which cannot finish throws
 * bv::FileError. Raw output is compared byte by byte, while PNG output is decoded again with
 * libpng in ReadPng and compared as pixels. Each test works in a TempDir of its own, and several
 * share the constant kSample. One test also arms faults through bv::SetFileFaults, which must be
 * cleared before the results are read back.
 */
#include "art/image_file.h"

#include "art/art_files.h"
#include "art/draw_building.h"
#include "building/func_multi.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/little_endian.h"
#include "tools/safe_file.h"
#include "tools/text_file.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using bv::Bitmap32;
using bv::WriteImageFile;
namespace fs = std::filesystem;

// The given vector replaces the one SetSize made, so it must hold exactly width * height values,
// row by row from the top.
Bitmap32 Picture(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels) {
    Bitmap32 bitmap;
    bitmap.SetSize(width, height);
    bitmap.pixels = std::move(pixels);
    return bitmap;
}

// A PNG read back into 32-bit ARGB pixels.
Bitmap32 ReadPng(const std::string& path) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    // Blue comes first in memory and alpha last, so the bytes 30 20 10 FF read as a little-endian
    // number give 0xFF102030. The format must be set before PNG_IMAGE_SIZE, which computes the
    // buffer size from it.
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, which is why pixel k can be found at byte
    // 4 * k below.
    EXPECT_NE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr), 0) << image.message;
    Bitmap32 bitmap;
    bitmap.SetSize(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height));
    for (std::size_t k = 0; k < bitmap.pixels.size(); ++k) {
        const std::uint8_t* p = bytes.data() + 4 * k;
        bitmap.pixels[k] = bv::ReadUInt32Le(p);
    }
    png_image_free(&image);
    return bitmap;
}

// Searching backwards from position 0 can match only at the very start, so this is a prefix test
// for the eight signature bytes.
bool IsPng(const std::string& bytes) {
    return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

// Width and height differ, so swapping them would show. The alphas run from 0 to 0xFF, and
// 0x01020304 has colours larger than its alpha, which would not survive being premultiplied.
const Bitmap32 kSample =
    Picture(3, 2, {0xFF102030u, 0x80FFFFFFu, 0x00000000u, 0x7F00FF00u, 0xFFFFFFFFu, 0x01020304u});

// Width 3 and height 2 take four bytes each, then every pixel goes out lowest byte first:
// 0xFF102030 becomes 30 20 10 FF.
TEST(WriteImageFile, RawFormIsSizeThenPixelsLittleEndian) {
    bv::test::TempDir dir;
    const std::string path = (dir.path() / "picture.raw").string();
    WriteImageFile(path, kSample);
    EXPECT_EQ(bv::test::ToHex(bv::ReadFileBytes(path)), "03 00 00 00 02 00 00 00 "
                                                        "30 20 10 FF FF FF FF 80 00 00 00 00 "
                                                        "00 FF 00 7F FF FF FF FF 04 03 02 01");
}

TEST(WriteImageFile, NamesEndingInPngGetAPng) {
    bv::test::TempDir dir;
    const struct {
        const char* name;
        bool png;
    } cases[] = {{"a.png", true},      {"b.PNG", true}, {"c.pNg", true}, {"png", false},
                 {"d.png.raw", false}, {"epng", false}, {"f.pn", false}, {".png", true},
                 {"g.png ", false},    {"h.bin", false}};
    for (const auto& c : cases) {
        const std::string path = (dir.path() / c.name).string();
        WriteImageFile(path, kSample);
        const std::string bytes = bv::ReadFileBytes(path);
        EXPECT_EQ(IsPng(bytes), c.png) << c.name;
        if (c.png) {
            const Bitmap32 back = ReadPng(path);
            EXPECT_EQ(back.width, 3) << c.name;
            EXPECT_EQ(back.height, 2) << c.name;
            EXPECT_EQ(back.pixels, kSample.pixels) << c.name;
        } else {
            // Eight bytes of size, then four for each of the six pixels.
            EXPECT_EQ(bytes.size(), 8u + 4 * 6) << c.name;
        }
    }
}

TEST(WriteImageFile, BitmapWithoutPixels) {
    bv::test::TempDir dir;
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{7, 0}}) {
        Bitmap32 empty;
        empty.SetSize(width, height);
        const std::string raw = (dir.path() / "empty.raw").string();
        WriteImageFile(raw, empty);
        // The raw header keeps the one side that is not zero. Both sides are below 128, so a
        // single byte at offset 0 or 4 holds the whole number: 7 by 0 starts with 07 and the rest
        // is zero.
        std::string header(8, '\0');
        header[0] = static_cast<char>(width);
        header[4] = static_cast<char>(height);
        EXPECT_EQ(bv::ReadFileBytes(raw), header);

        // A PNG cannot be empty: one fully transparent pixel stands for nothing.
        const std::string png = (dir.path() / "empty.png").string();
        WriteImageFile(png, empty);
        const Bitmap32 back = ReadPng(png);
        EXPECT_EQ(back.width, 1);
        EXPECT_EQ(back.height, 1);
        EXPECT_EQ(back.pixels, std::vector<std::uint32_t>{0u});
    }
}

// One pixel makes 8 + 4 = 12 bytes; anything left of the older 1000 would make the file longer.
TEST(WriteImageFile, ReplacesAnExistingFileWhole) {
    bv::test::TempDir dir;
    const std::string path = dir.Write("old.raw", std::string(1000, 'x'));
    WriteImageFile(path, Picture(1, 1, {0xFFFFFFFFu}));
    EXPECT_EQ(bv::ReadFileBytes(path).size(), 12u);
}

TEST(WriteImageFile, FileThatCannotBeWrittenThrows) {
    bv::test::TempDir dir;
    for (const char* name : {"no-such-folder/picture.png", "no-such-folder/picture.raw"}) {
        const std::string path = (dir.path() / name).string();
        try {
            WriteImageFile(path, kSample);
            ADD_FAILURE() << name << " was written";
        } catch (const bv::FileError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("nelze uložit"), std::string::npos);
        }
    }
    // A folder of that name.
    EXPECT_THROW(WriteImageFile(dir.path().string(), kSample), bv::FileError);

    // The skip comes after the folder checks, so those still run on systems without this device.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    Bitmap32 large;
    large.SetSize(300, 300);
    large.Fill(0xFF336699u);
    for (const bool png : {false, true}) {
        // /dev/full takes every write and then fails with "no space left".
        const fs::path link = dir.path() / (png ? "full.png" : "full.raw");
        // The link lets the name end in .png or .raw, which picks the form, while the data still
        // goes to the device.
        fs::create_symlink("/dev/full", link);
        try {
            WriteImageFile(link.string(), large);
            ADD_FAILURE() << link << " was written";
        } catch (const bv::FileError& error) {
            EXPECT_NE(std::string(error.what()).find("nelze uložit: na disku není místo"),
                      std::string::npos)
                << error.what();
        }
        // Cleaning up after the failure must not take the device itself away.
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
}

// A picture written over an older file: each failing step of the way leaves
// the older file byte for byte, no temporary beside it, and a Czech message.
TEST(WriteImageFile, AFailingStepLeavesTheOlderFile) {
    Bitmap32 large;
    large.SetSize(300, 300);
    for (std::size_t k = 0; k < large.pixels.size(); ++k) {
        // The cast keeps the low 32 bits of the product, which scatters neighbouring values. The
        // PNG therefore stays large, as the case that fails the second write needs more than one
        // write.
        large.pixels[k] = static_cast<std::uint32_t>(k * 2654435761u); // compresses badly
    }
    // A picture is written in several pieces: a later one may fail too.
    std::vector<bv::test::FileFaultCase> cases = bv::test::FileFaultCases();
    cases.push_back({"second write, I/O error", {.failWrite = 2, .error = EIO}});
    bv::test::TempDir dir;
    for (const char* name : {"picture.png", "picture.raw"}) {
        for (const bv::test::FileFaultCase& c : cases) {
            // The older file is put in place before the faults are armed, so that they strike only
            // WriteImageFile.
            const std::string path = dir.Write(name, "an older picture");
            bv::SetFileFaults(c.faults);
            try {
                WriteImageFile(path, large);
                ADD_FAILURE() << name << ", " << c.name << ": written";
            } catch (const bv::FileError& error) {
                // The whole message is compared, so it has to name the path the caller gave and
                // not a temporary one.
                EXPECT_EQ(std::string(error.what()),
                          bv::FileWriteErrorMessage(path, c.faults.error))
                    << name << ", " << c.name;
            }
            bv::SetFileFaults({});
            EXPECT_EQ(bv::ReadFileBytes(path), "an older picture") << name << ", " << c.name;
            EXPECT_EQ(bv::test::FileNames(dir.path()), std::set<std::string>{name}) << c.name;
            // Without this, picture.png would still be there during the picture.raw round and the
            // set of names would not match.
            fs::remove(path);
        }
    }
}

// Four by four needs 16 pixels and there are 3. The fields are set directly because SetSize would
// make them agree.
TEST(WriteImageFile, BitmapWhoseFieldsDisagreeIsRefused) {
    bv::test::TempDir dir;
    Bitmap32 broken;
    broken.width = 4;
    broken.height = 4;
    broken.pixels.resize(3);
    const std::string path = (dir.path() / "broken.png").string();
    EXPECT_THROW(WriteImageFile(path, broken), bv::FileError);
    EXPECT_FALSE(fs::exists(path));
}

TEST(WriteImageFile, SampleHouseRoundTrips) {
    bv::ArtStores art;
    bool graphicsLoaded = false;
    bv::PlainDrawSwitch drawSwitch;
    bv::MemoryLog log;
    bv::LoadArtFiles(BV_BINARY_DIR "/samples/art/", art, graphicsLoaded, drawSwitch, log);
    ASSERT_TRUE(graphicsLoaded);
    bv::BuildingBuffer building;
    bool loadFailed = false;
    bv::ImportTxtBuilding(BV_SAMPLES_DIR "/house.txt", building, log, loadFailed);
    ASSERT_FALSE(loadFailed);
    Bitmap32 picture;
    bv::DrawBuilding(building, 0, art, picture, log);
    // An empty picture would be saved as a one-pixel PNG, so the comparison below would fail for a
    // fault in the drawing.
    ASSERT_FALSE(picture.Empty());

    bv::test::TempDir dir;
    const std::string path = (dir.path() / "house.png").string();
    WriteImageFile(path, picture);
    const Bitmap32 back = ReadPng(path);
    EXPECT_EQ(back.width, picture.width);
    EXPECT_EQ(back.height, picture.height);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the pixel vectors.
    EXPECT_TRUE(back.pixels == picture.pixels);
}

} // namespace
