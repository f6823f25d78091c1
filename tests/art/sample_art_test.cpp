#include "art/art_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The art set that the build draws for the samples.
TEST(SampleArt, HasATileForEveryIdOfTheSampleHouse) {
    bv::ArtStores art;
    bool graphicsLoaded = false;
    bv::PlainDrawSwitch drawSwitch;
    bv::MemoryLog log;
    bv::LoadArtFiles(BV_BINARY_DIR "/samples/art/", art, graphicsLoaded, drawSwitch, log);
    ASSERT_TRUE(graphicsLoaded) << "run the build's sample_art target first";

    for (const std::int32_t id : {150, 151, 152, 160, 161, 162, 170, 171, 180, 181, 190, 1301, 1302,
                                  1401, 1402, 1403, 0x8001, 0x8002, 1999}) {
        EXPECT_TRUE(bv::ArtExists(art, id)) << id;
        EXPECT_EQ(bv::ArtWidth(art, id), 44) << id;
        // Each tile draws something of its own size.
        bv::Bitmap32 preview;
        bv::DrawArtPreview(art, id, preview, 0xFF000000u);
        EXPECT_NE(std::count(preview.pixels.begin(), preview.pixels.end(), 0xFF000000u),
                  static_cast<std::ptrdiff_t>(preview.pixels.size()))
            << id;
    }
    for (const std::int32_t id : {1301, 1302}) {
        EXPECT_EQ(bv::ArtHeight(art, id), 44) << id;
    }
    // 2200 is in the index but has no tile.
    EXPECT_GT(art.ArtIndex.size(), 12u * (0x4000 + 2200));
    EXPECT_FALSE(bv::ArtExists(art, 2200));
}

} // namespace
