/*
 * Checks how a pixel is traced back to the id of the tile drawn there, and how chosen tiles are
 * marked. A PickMap holds for each pixel an index into a list of ids, or kNone. ComponentIds
 * builds such a list from a building, IdAt and TintLayer look ids up through map and list
 * together, and BlendLayer lays a layer over a picture.
 */
#include "art/pick_map.h"
#include "support/file_encoders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using bv::Bitmap32;
using bv::PickMap;
constexpr std::int32_t kNone = PickMap::kNone;

// The repeated 150 stays in the list, because the position is what a map's cells refer to.
TEST(PickMap, ComponentIdsAreInBufferOrder) {
    const bv::BuildingBuffer building =
        bv::encode::Building({{150, 0, 0, 0}, {7, 1, 0, 0}, {150, 0, 1, 3}});
    EXPECT_EQ(bv::ComponentIds(building, 0), (std::vector<std::uint16_t>{150, 7, 150}));
    EXPECT_TRUE(bv::ComponentIds(building, 1).empty());
}

// Cells run row by row: (2, 1) is cell 1 * 3 + 2 = 5, which holds index 0 and so id 1999. (0, 1)
// is cell 3, whose index 2 lies past the two ids.
TEST(PickMap, IdAtNamesTheTileOnTop) {
    const std::vector<std::uint16_t> ids{1999, 150};
    const PickMap pick{3, 2, {0, 1, kNone, 2, 1, 0}};
    struct Case {
        std::int32_t x, y;
        std::optional<std::uint16_t> id;
    };
    const Case cases[] = {
        {0, 0, 1999},         {1, 0, 150},           {2, 0, std::nullopt}, // no tile
        {0, 1, std::nullopt},                                              // past the ids
        {2, 1, 1999},         {-1, 0, std::nullopt}, {3, 0, std::nullopt}, {0, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bv::IdAt(pick, ids, c.x, c.y), c.id) << c.x << ", " << c.y;
    }
    EXPECT_EQ(bv::IdAt(PickMap{2, 2, {0}}, ids, 0, 0), std::nullopt); // cells do not match
}

// Cells 0 and 3 hold components 0 and 2, both id 1999, so only they get the colour; the others
// stay 0, fully transparent.
TEST(PickMap, TintLayerMarksTheTilesOfTheChosenIds) {
    // Components 0 and 2 are id 1999, 1 is id 150; 3 lies past the ids.
    const std::vector<std::uint16_t> ids{1999, 150, 1999};
    const PickMap pick{3, 2, {0, 1, kNone, 2, 3, 1}};
    std::vector<std::uint16_t> asked;
    const Bitmap32 layer = bv::TintLayer(
        pick, ids,
        [&](std::uint16_t id) {
            asked.push_back(id);
            return id == 1999;
        },
        0x80FF0000u);
    ASSERT_EQ(layer.width, 3);
    ASSERT_EQ(layer.height, 2);
    EXPECT_EQ(layer.pixels, (std::vector<std::uint32_t>{0x80FF0000u, 0, 0, 0x80FF0000u, 0, 0}));
    EXPECT_EQ(asked, (std::vector<std::uint16_t>{1999, 150})); // once per id

    // A map whose cells do not match its size gives no layer.
    EXPECT_TRUE(bv::TintLayer(
                    PickMap{2, 2, {0}}, ids, [](std::uint16_t) { return true; }, 1)
                    .Empty());
}

// In the last case alpha 0x80 is 128 of 255, so red and blue rise from 0 to 255 * 128 / 255 = 128,
// or 0x80. The picture's own alpha is kept.
TEST(PickMap, BlendLayerMixesByTheLayersAlpha) {
    struct Case {
        const char* what;
        std::uint32_t under, over, blended;
    };
    const Case cases[] = {
        {"transparent layer leaves the pixel", 0xFF102030u, 0x00FFFFFFu, 0xFF102030u},
        {"opaque layer covers it, the picture's alpha stays", 0x80102030u, 0xFFFF0000u,
         0x80FF0000u},
        {"half and half", 0xFF000000u, 0x80FF00FFu, 0xFF800080u},
    };
    for (const Case& c : cases) {
        Bitmap32 picture;
        picture.SetSize(1, 1);
        picture.pixels[0] = c.under;
        Bitmap32 layer;
        layer.SetSize(1, 1);
        layer.pixels[0] = c.over;
        bv::BlendLayer(picture, layer);
        EXPECT_EQ(picture.pixels[0], c.blended) << c.what;
    }
    // Sizes that differ leave the picture alone.
    Bitmap32 picture;
    picture.SetSize(2, 1);
    picture.Fill(0xFF000000u);
    Bitmap32 layer;
    layer.SetSize(1, 1);
    // Opaque white over black would show in any pixel that was blended after all.
    layer.Fill(0xFFFFFFFFu);
    bv::BlendLayer(picture, layer);
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0xFF000000u, 0xFF000000u}));
}

} // namespace
