#include "art/draw_building.h"
#include "art_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using bv::ArtStores;
using bv::Bitmap32;
using bv::BuildingBuffer;
using bv::MemoryLog;
using namespace bv::test;

// A part of a test building: item id, x, y, z (flags 0).
using Part = bv::MultiComponent;
using bv::encode::Building;

// Colours of the test tiles, as drawn.
constexpr std::uint16_t kRed = 0x7C00, kGreen = 0x03E0, kBlue = 0x001F, kGrey = 0x4210;
constexpr std::uint32_t kRed32 = 0xFFF80000u, kGreen32 = 0xFF00F800u, kBlue32 = 0xFF0000F8u,
                        kGrey32 = 0xFF808080u;

// Tiles by id. 1, 2: 44 x 44 red and green; 3: 45 x 10 blue; 4: 44 x 60 grey;
// 5, 6: 88 x 44 red and green; 7: 88 x 60 blue; 8: a 44 x 44 frame, one
// pixel wide, with a transparent inside; 10: 60 x 44 and 11: 61 x 44 red.
// 20 has Lookup -1, 21 Length 0; 22 lies beyond the index.
ArtStores TestArt() {
    ArtStores stores;
    AddTile(stores, 1, SolidTile(44, 44, kRed));
    AddTile(stores, 2, SolidTile(44, 44, kGreen));
    AddTile(stores, 3, SolidTile(45, 10, kBlue));
    AddTile(stores, 4, SolidTile(44, 60, kGrey));
    AddTile(stores, 5, SolidTile(88, 44, kRed));
    AddTile(stores, 6, SolidTile(88, 44, kGreen));
    AddTile(stores, 7, SolidTile(88, 60, kBlue));
    std::vector<TileRow> frame(44, TileRow{{0, {kBlue}}, {42, {kBlue}}});
    frame.front() = frame.back() = TileRow{{0, std::vector<std::uint16_t>(44, kBlue)}};
    AddTile(stores, 8, Tile(44, frame));
    AddTile(stores, 10, SolidTile(60, 44, kRed));
    AddTile(stores, 11, SolidTile(61, 44, kRed));
    SetEntry(stores, 20, -1, 100);
    SetEntry(stores, 21, 0, 0);
    return stores;
}

struct Drawing {
    Bitmap32 bitmap;
    MemoryLog log;
};

Drawing Draw(const std::vector<Part>& parts) {
    Drawing drawing;
    bv::DrawBuilding(Building(parts), 0, TestArt(), drawing.bitmap, drawing.log);
    return drawing;
}

TEST(DrawBuilding, CanvasIsTheBoxOfTheTiles) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::int32_t width, height;
        // Pixels that must show a colour: x, y, colour.
        std::vector<std::array<std::uint32_t, 3>> pixels;
    };
    const Case cases[] = {
        {"one 44 x 44 tile at 0, 0", {{1, 0, 0, 0}}, 44, 44, {{0, 0, kRed32}, {43, 43, kRed32}}},
        {"second tile 22 right and 22 down, over the first",
         {{1, 0, 0, 0}, {2, 1, 0, 0}},
         66,
         66,
         {{0, 0, kRed32},
          {21, 43, kRed32},
          {22, 22, kGreen32},
          {43, 43, kGreen32},
          {65, 65, kGreen32},
          {65, 0, 0},
          {0, 65, 0}}},
        {"the same in the other buffer order",
         {{2, 1, 0, 0}, {1, 0, 0, 0}},
         66,
         66,
         {{0, 0, kRed32}, {22, 22, kGreen32}, {43, 43, kGreen32}}},
        // Left of the 45-wide tile is -22 (45 div 2 is 22), its Right 23; the
        // 44-wide tile spans -22 .. 22 and lies over it.
        {"odd width", {{3, 0, 0, 0}, {1, 0, 0, 0}}, 45, 44, {{0, 40, kRed32}, {44, 40, kBlue32}}},
        {"z 5 is drawn after and 20 pixels higher",
         {{2, 0, 0, 5}, {1, 0, 0, 0}},
         44,
         64,
         {{0, 0, kGreen32}, {0, 43, kGreen32}, {0, 44, kRed32}, {0, 63, kRed32}}},
        // The starting values 1000 and -1000 of the box take part.
        {"tile far right and low",
         {{1, 60, 0, 0}},
         342,
         320,
         {{298, 276, kRed32}, {341, 319, kRed32}, {297, 276, 0}, {0, 0, 0}}},
        {"tile far left and high", {{1, -60, 0, 0}}, 342, 364, {{0, 0, kRed32}, {44, 0, 0}}},
        {"no components", {}, 0, 0, {}},
        {"no component with art", {{20, 0, 0, 0}, {22, 5, 5, 0}}, 0, 0, {}},
        {"components without art take no part in the box",
         {{1, 0, 0, 0}, {20, 200, 0, 0}, {21, -200, 0, 0}, {22, 0, 300, 0}, {1, 1, 0, 0}},
         66,
         66,
         {{0, 0, kRed32}, {65, 65, kRed32}}},
    };
    for (const Case& c : cases) {
        const Drawing d = Draw(c.parts);
        EXPECT_EQ(d.bitmap.width, c.width) << c.what;
        EXPECT_EQ(d.bitmap.height, c.height) << c.what;
        ASSERT_EQ(d.bitmap.pixels.size(), static_cast<std::size_t>(c.width * c.height)) << c.what;
        for (const auto& [x, y, colour] : c.pixels) {
            EXPECT_EQ(d.bitmap.Pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)),
                      colour)
                << c.what << " at " << x << "," << y;
        }
        EXPECT_EQ(d.log.lines,
                  std::vector<std::string>{"Vykresleno itemů: " + std::to_string(c.parts.size())})
            << c.what;
    }
}

TEST(DrawBuilding, PaintersOrderAndTies) {
    // The 88-wide tiles at (1, 0) and (0, 1) share X + Y and overlap around
    // picture x 0. Each case names a canvas pixel where the two overlap and
    // the colour that must end on top there.
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::int32_t x, y;
        std::uint32_t onTop;
    };
    const Case cases[] = {
        {"the shorter tile is drawn first", {{7, 1, 0, 0}, {5, 0, 1, 0}}, 66, 58, kBlue32},
        {"the shorter tile is drawn first, other order",
         {{5, 0, 1, 0}, {7, 1, 0, 0}},
         66,
         58,
         kBlue32},
        {"equal in all three: the later one goes underneath",
         {{5, 1, 0, 0}, {6, 0, 1, 0}},
         66,
         42,
         kRed32},
        {"equal in all three, other order", {{6, 0, 1, 0}, {5, 1, 0, 0}}, 66, 42, kGreen32},
        {"the same cell: the earlier one stays on top",
         {{6, 0, 1, 0}, {5, 0, 1, 0}},
         10,
         10,
         kGreen32},
        {"negative Z before Z 0", {{6, 1, 0, -1}, {5, 0, 1, 0}}, 66, 42, kRed32},
        {"lower key before higher key whatever the Z",
         {{6, 1, 1, 0}, {5, 1, 0, 3}},
         44,
         39,
         kGreen32},
    };
    for (const Case& c : cases) {
        const Drawing d = Draw(c.parts);
        ASSERT_FALSE(d.bitmap.Empty()) << c.what;
        EXPECT_EQ(d.bitmap.Pixel(c.x, c.y), c.onTop) << c.what;
    }
}

// The picture by the plain rules: each component inserted into the list by
// three scans from the front (past smaller keys, then past equal keys with a
// smaller Z, then past equal both with a smaller tile height), the box from
// the tiles with art, then DrawArt of each of them in list order.
Bitmap32 PaintedByInsertion(const std::vector<Part>& parts, const ArtStores& stores) {
    struct Item {
        Part part;
        std::uint16_t height = 0;
    };
    const auto key = [](const Item& item) { return item.part.X + item.part.Y; };
    std::vector<Item> list;
    std::int32_t minLeft = 1000, minTop = 1000, maxRight = -1000, maxBottom = -1000;
    const auto left = [&](const Part& p) {
        return (p.X - p.Y) * 22 - bv::ArtWidth(stores, p.ItemId) / 2;
    };
    const auto top = [&](const Part& p) {
        return (p.X + p.Y) * 22 - p.Z * 4 - bv::ArtHeight(stores, p.ItemId);
    };
    for (const Part& part : parts) {
        const Item item{part, bv::ArtHeight(stores, part.ItemId)};
        std::size_t at = 0;
        while (at < list.size() && key(list[at]) < key(item)) {
            ++at;
        }
        while (at < list.size() && key(list[at]) == key(item) && list[at].part.Z < part.Z) {
            ++at;
        }
        while (at < list.size() && key(list[at]) == key(item) && list[at].part.Z == part.Z &&
               list[at].height < item.height) {
            ++at;
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), item);
        if (bv::ArtExists(stores, part.ItemId)) {
            minLeft = std::min(minLeft, left(part));
            minTop = std::min(minTop, top(part));
            maxRight = std::max(maxRight, left(part) + bv::ArtWidth(stores, part.ItemId));
            maxBottom = std::max(maxBottom, top(part) + bv::ArtHeight(stores, part.ItemId));
        }
    }
    Bitmap32 bitmap;
    bitmap.SetSize(maxRight - minLeft, maxBottom - minTop);
    for (const Item& item : list) {
        bv::DrawArt(stores, item.part.ItemId, left(item.part) - minLeft, top(item.part) - minTop,
                    bitmap);
    }
    return bitmap;
}

TEST(DrawBuilding, PictureIsThatOfThePlainRules) {
    // Crowded cells with many ties in X + Y, Z and tile height, tiles of the
    // same size in different colours, a frame, a tile with transparent
    // pixels in its runs, and ids without art.
    ArtStores stores = TestArt();
    std::vector<TileRow> sieve(40);
    for (std::size_t r = 0; r < sieve.size(); ++r) {
        TileRun run{static_cast<std::uint16_t>(r % 3), {}};
        for (std::size_t k = 0; k < 40; ++k) {
            run.pixels.push_back((r + k) % 3 == 0 ? 0x7FFF
                                                  : static_cast<std::uint16_t>(r * 40 + k));
        }
        sieve[r].push_back(run);
    }
    AddTile(stores, 9, Tile(44, sieve));
    const std::uint16_t ids[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 22};
    const std::int16_t zs[] = {-130, -4, 0, 0, 0, 5, 5, 20, 100};
    std::mt19937 random(11);
    std::vector<Part> parts;
    const auto cell = [&] { return static_cast<std::int16_t>(static_cast<int>(random() % 9) - 4); };
    for (int k = 0; k < 600; ++k) {
        const std::uint16_t id = ids[random() % std::size(ids)];
        const std::int16_t x = cell();
        const std::int16_t y = cell();
        parts.push_back({id, x, y, zs[random() % std::size(zs)]});
    }
    const Bitmap32 want = PaintedByInsertion(parts, stores);
    const BuildingBuffer building = Building(parts);
    Bitmap32 got;
    MemoryLog log;
    bv::DrawBuilding(building, 0, stores, got, log);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    std::size_t differ = 0;
    while (differ < want.pixels.size() && got.pixels[differ] == want.pixels[differ]) {
        ++differ;
    }
    EXPECT_EQ(differ, want.pixels.size())
        << "first differs at " << differ % static_cast<std::size_t>(want.width) << ","
        << differ / static_cast<std::size_t>(want.width);
}

TEST(DrawBuilding, IdsFarApartKeepTheirOwnTileSizes) {
    // Ids 3 (45 x 10 blue) and 1027 (44 x 60 grey), 1024 apart, met in turn:
    // each tile is placed and sized by its own id.
    ArtStores stores = TestArt();
    AddTile(stores, 1027, SolidTile(44, 60, kGrey));
    Drawing d;
    bv::DrawBuilding(Building({{3, 1, 1, 0}, {1027, 0, 0, 0}, {3, 1, 1, 0}}), 0, stores, d.bitmap,
                     d.log);
    EXPECT_EQ(d.bitmap.width, 45);
    EXPECT_EQ(d.bitmap.height, 60 + 44);
    EXPECT_EQ(d.bitmap.Pixel(0, 0), kGrey32);
    EXPECT_EQ(d.bitmap.Pixel(44, 103), kBlue32);
}

TEST(DrawBuilding, TenComponentsThreeWithoutArt) {
    const Drawing d = Draw({{1, 0, 0, 0},
                            {20, 9, 9, 0},
                            {1, 1, 0, 0},
                            {1, 2, 0, 0},
                            {21, -9, 0, 0},
                            {1, 0, 1, 0},
                            {1, 0, 2, 0},
                            {22, 0, -9, 0},
                            {1, 1, 1, 0},
                            {2, 2, 2, 0}});
    // Seven tiles within x - y from -2 to 2 and x + y from 0 to 4.
    EXPECT_EQ(d.bitmap.width, 4 * 22 + 44);
    EXPECT_EQ(d.bitmap.height, 4 * 22 + 44);
    EXPECT_EQ(d.log.lines, std::vector<std::string>{"Vykresleno itemů: 10"});
    EXPECT_EQ(d.bitmap.Pixel(66, 131), kGreen32);
}

TEST(DrawBuilding, SecondDrawingOfTheSameSizeLeavesNothingOfTheFirst) {
    const ArtStores stores = TestArt();
    Bitmap32 bitmap;
    MemoryLog log;
    bv::DrawBuilding(Building({{1, 0, 0, 0}}), 0, stores, bitmap, log);
    ASSERT_EQ(bitmap.Pixel(20, 20), kRed32);
    bv::DrawBuilding(Building({{8, 0, 0, 0}}), 0, stores, bitmap, log);
    ASSERT_EQ(bitmap.width, 44);
    ASSERT_EQ(bitmap.height, 44);
    EXPECT_EQ(bitmap.Pixel(0, 0), kBlue32);
    EXPECT_EQ(bitmap.Pixel(20, 20), 0u);
    EXPECT_EQ(bitmap.Pixel(1, 42), 0u);

    // A drawing without tiles empties the bitmap.
    bv::DrawBuilding(Building({}), 0, stores, bitmap, log);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_TRUE(bitmap.pixels.empty());
}

TEST(DrawBuilding, EntryThatIsNotThereDrawsNothing) {
    Bitmap32 bitmap;
    MemoryLog log;
    bv::DrawBuilding(Building({{1, 0, 0, 0}}), 1, TestArt(), bitmap, log);
    bv::DrawBuilding(BuildingBuffer{}, 0, TestArt(), bitmap, log);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Vykresleno itemů: 0", "Vykresleno itemů: 0"}));
}

TEST(DrawBuilding, PictureTooLargeIsNotDrawn) {
    struct Case {
        std::vector<Part> parts;
        std::string tooLarge; // empty when it is drawn
    };
    // Tile 10 is 60 wide, tile 11 61 wide: from X - Y = 0 to X - Y = 742 the
    // box is 30 + 742 * 22 + 30 (or 31) pixels wide.
    const Case cases[] = {
        {{{10, 0, 0, 0}, {10, 371, -371, 0}}, ""},
        {{{10, 0, 0, 0}, {11, 371, -371, 0}}, "16385 x 44"},
        {{{1, 0, 0, 0}, {1, 400, 400, 0}}, "44 x 17644"},
        {{{1, 0, 0, 0}, {1, 0, 0, 4096}}, "44 x 16428"},
        {{{1, -32768, 32767, 0}, {1, 32767, -32768, 0}}, "2883584 x 44"},
    };
    for (const Case& c : cases) {
        Bitmap32 bitmap;
        bitmap.SetSize(3, 2);
        bitmap.Fill(kGrey32);
        MemoryLog log;
        std::string refusal;
        const bool drawn =
            bv::DrawBuilding(Building(c.parts), 0, TestArt(), bitmap, log, {.refusal = &refusal});
        EXPECT_EQ(drawn, c.tooLarge.empty()) << c.tooLarge;
        // the reason comes back as the log has it, and only for a refusal
        EXPECT_EQ(refusal, drawn ? "" : log.lines.back()) << c.tooLarge;
        if (c.tooLarge.empty()) {
            EXPECT_EQ(bitmap.width, 16384);
            EXPECT_EQ(bitmap.height, 44);
            EXPECT_EQ(log.lines, std::vector<std::string>{"Vykresleno itemů: 2"});
        } else {
            // nothing of the earlier picture remains
            EXPECT_EQ(bitmap.width, 0) << c.tooLarge;
            EXPECT_EQ(bitmap.height, 0) << c.tooLarge;
            EXPECT_TRUE(bitmap.pixels.empty()) << c.tooLarge;
            EXPECT_EQ(log.lines,
                      std::vector<std::string>{"Stavba je příliš velká na vykreslení (" +
                                               c.tooLarge + " pixelů, nejvýše 16384 x 16384) !!!"});
        }
    }
}

// The pick map of a drawing, drawn with it in one pass.
struct PickedDrawing {
    Bitmap32 bitmap;
    bv::PickMap pick;
    MemoryLog log;
    bool drawn = false;
};

PickedDrawing DrawPicked(const std::vector<Part>& parts, std::int32_t floors = 0,
                         const ArtStores& stores = TestArt()) {
    PickedDrawing d;
    d.drawn = bv::DrawBuilding(Building(parts), 0, stores, d.bitmap, d.log, {&d.pick, floors});
    return d;
}

constexpr std::int32_t kNone = bv::PickMap::kNone;

TEST(DrawBuilding, PickMapNamesTheComponentOnTop) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        // x, y and the place in the buffer of the component on top there.
        std::vector<std::array<std::int32_t, 3>> cells;
    };
    const Case cases[] = {
        {"one tile", {{1, 0, 0, 0}}, {{0, 0, 0}, {43, 43, 0}}},
        {"the tile in front wins; empty pixels name none",
         {{1, 0, 0, 0}, {2, 1, 0, 0}},
         {{0, 0, 0}, {21, 43, 0}, {22, 22, 1}, {65, 65, 1}, {65, 0, kNone}, {0, 65, kNone}}},
        {"the same in the other buffer order",
         {{2, 1, 0, 0}, {1, 0, 0, 0}},
         {{0, 0, 1}, {22, 22, 0}, {65, 0, kNone}}},
        {"higher Z wins", {{2, 0, 0, 5}, {1, 0, 0, 0}}, {{0, 0, 0}, {0, 44, 1}, {0, 43, 0}}},
        {"equal in all three: the earlier one on top, as drawn",
         {{5, 1, 0, 0}, {6, 0, 1, 0}},
         {{66, 42, 0}}},
        {"equal in all three, other order", {{6, 0, 1, 0}, {5, 1, 0, 0}}, {{66, 42, 0}}},
        {"a transparent pixel leaves the tile below on top",
         {{8, 0, 0, 0}, {1, 0, 0, 0}},
         {{0, 0, 0}, {43, 20, 0}, {20, 20, 1}, {1, 42, 1}}},
        {"a frame over nothing leaves its inside empty", {{8, 0, 0, 0}}, {{20, 20, kNone}}},
        {"components without art keep their places",
         {{20, 0, 0, 0}, {22, 5, 5, 0}, {1, 0, 0, 0}},
         {{0, 0, 2}}},
    };
    for (const Case& c : cases) {
        const PickedDrawing d = DrawPicked(c.parts);
        const Drawing plain = Draw(c.parts);
        // The map changes nothing of the picture or the log.
        EXPECT_EQ(d.bitmap.pixels, plain.bitmap.pixels) << c.what;
        EXPECT_EQ(d.log.lines, plain.log.lines) << c.what;
        ASSERT_EQ(d.pick.width, d.bitmap.width) << c.what;
        ASSERT_EQ(d.pick.height, d.bitmap.height) << c.what;
        ASSERT_EQ(d.pick.components.size(), d.bitmap.pixels.size()) << c.what;
        for (const auto& [x, y, component] : c.cells) {
            EXPECT_EQ(d.pick.At(x, y), component) << c.what << " at " << x << "," << y;
        }
        EXPECT_EQ(d.pick.At(-1, 0), kNone);
        EXPECT_EQ(d.pick.At(0, d.pick.height), kNone);
    }
}

TEST(DrawBuilding, PickMapAgreesWithThePictureOfACrowdedDesign) {
    // Every pixel a tile painted names a component whose tile has that
    // pixel's colour, and only those pixels name one. Tiles 1 to 7 have
    // colours of their own but for 1 and 5 (red) and 2 and 6 (green); 8 is a
    // frame. Tile 2 is drawn through the converted spans, tile 7 each time
    // straight from the store, as a tile too large for the cache is.
    const ArtStores stores = TestArt();
    std::mt19937 random(5);
    std::vector<Part> parts;
    const std::uint16_t ids[] = {1, 2, 3, 4, 5, 6, 7, 8, 20};
    for (int k = 0; k < 400; ++k) {
        parts.push_back({ids[random() % std::size(ids)],
                         static_cast<std::int16_t>(static_cast<int>(random() % 7) - 3),
                         static_cast<std::int16_t>(static_cast<int>(random() % 7) - 3),
                         static_cast<std::int16_t>(random() % 3 * 5)});
    }
    const PickedDrawing d = DrawPicked(parts, 0, stores);
    ASSERT_TRUE(d.drawn);
    EXPECT_EQ(d.bitmap.pixels, Draw(parts).bitmap.pixels);
    const auto colourOf = [](std::uint16_t id) {
        switch (id) {
        case 1:
        case 5:
            return kRed32;
        case 2:
        case 6:
            return kGreen32;
        case 3:
        case 7:
        case 8:
            return kBlue32;
        default:
            return kGrey32;
        }
    };
    for (std::int32_t y = 0; y < d.bitmap.height; ++y) {
        for (std::int32_t x = 0; x < d.bitmap.width; ++x) {
            const std::int32_t component = d.pick.At(x, y);
            const std::uint32_t pixel = d.bitmap.Pixel(x, y);
            if (component == kNone) {
                ASSERT_EQ(pixel, 0u) << x << "," << y;
            } else {
                ASSERT_EQ(pixel, colourOf(parts[static_cast<std::size_t>(component)].ItemId))
                    << x << "," << y;
            }
        }
    }
}

TEST(DrawBuilding, PickMapOfABuildingNotDrawnIsEmpty) {
    bv::PickMap pick;
    pick.width = 2;
    pick.height = 1;
    pick.components = {3, 4};
    Bitmap32 bitmap;
    MemoryLog log;
    EXPECT_FALSE(bv::DrawBuilding(Building({{1, 0, 0, 0}, {1, 400, 400, 0}}), 0, TestArt(), bitmap,
                                  log, {&pick}));
    EXPECT_EQ(pick.width, 0);
    EXPECT_EQ(pick.height, 0);
    EXPECT_TRUE(pick.components.empty());
    EXPECT_EQ(pick.At(0, 0), kNone);
}

TEST(DrawBuilding, CutAwayDrawsTheLowerFloorsOnTheWholeCanvas) {
    // Red at Z 0 and 19 (floor 1), green at Z 20 (floor 2), blue frame at 45
    // (floor 3), one id without art on floor 2; all on one cell.
    const std::vector<Part> parts{
        {1, 0, 0, 0}, {2, 0, 0, 20}, {1, 0, 0, 19}, {8, 0, 0, 45}, {20, 0, 0, 30}};
    const PickedDrawing whole = DrawPicked(parts);
    ASSERT_EQ(whole.bitmap.width, 44);
    ASSERT_EQ(whole.bitmap.height, 44 + 45 * 4);
    struct Case {
        std::int32_t floors;
        std::string log;
        // x, y, colour and component there.
        std::vector<std::array<std::uint32_t, 4>> cells;
    };
    const auto none = static_cast<std::uint32_t>(kNone);
    const Case cases[] = {
        {1,
         "Vykresleno itemů: 2",
         {{0, 180 + 43, kRed32, 0}, {0, 104, kRed32, 2}, {0, 100, 0, none}, {0, 0, 0, none}}},
        {2, "Vykresleno itemů: 4", {{0, 100, kGreen32, 1}, {0, 147, kRed32, 2}, {0, 99, 0, none}}},
        {3, "Vykresleno itemů: 5", {{0, 0, kBlue32, 3}, {20, 20, 0, none}, {20, 100, kGreen32, 1}}},
        {9, "Vykresleno itemů: 5", {{0, 0, kBlue32, 3}}},
    };
    for (const Case& c : cases) {
        const PickedDrawing d = DrawPicked(parts, c.floors);
        EXPECT_EQ(d.bitmap.width, whole.bitmap.width) << c.floors;
        EXPECT_EQ(d.bitmap.height, whole.bitmap.height) << c.floors;
        EXPECT_EQ(d.log.lines, std::vector<std::string>{c.log}) << c.floors;
        for (const auto& [x, y, colour, component] : c.cells) {
            const auto at = [&](std::uint32_t v) { return static_cast<std::int32_t>(v); };
            EXPECT_EQ(d.bitmap.Pixel(at(x), at(y)), colour) << c.floors << " at " << x << "," << y;
            EXPECT_EQ(d.pick.At(at(x), at(y)), at(component))
                << c.floors << " at " << x << "," << y;
        }
    }
    // All floors is the whole picture.
    EXPECT_EQ(DrawPicked(parts, 3).bitmap.pixels, whole.bitmap.pixels);
}

TEST(DrawBuilding, CutAwayCountsFloorsFromTheLowestComponent) {
    // A design whose heights all exceed 10000 keeps an offset after the
    // import: its lowest component is on floor 1 wherever it stands.
    const std::vector<Part> parts{{1, 0, 0, 100}, {2, 1, 0, 119}, {8, 0, 1, 120}};
    const PickedDrawing d = DrawPicked(parts, 1);
    EXPECT_EQ(d.log.lines, std::vector<std::string>{"Vykresleno itemů: 2"});
    const PickedDrawing negative = DrawPicked({{1, 0, 0, -30}, {2, 1, 0, -11}, {2, 0, 1, -10}}, 1);
    EXPECT_EQ(negative.log.lines, std::vector<std::string>{"Vykresleno itemů: 2"});
}

} // namespace

namespace {

// A pathological but valid design: 200 000 components, all the same tile on
// the same cell. Every one ties with every other, which a draw list built by
// insertion would pay for with the square of the count.
TEST(DrawBuilding, EveryComponentTheSameTile) {
    const std::vector<Part> parts(200000, Part{1, 0, 0, 0});
    const Drawing drawing = Draw(parts);
    EXPECT_EQ(drawing.log.lines, std::vector<std::string>{"Vykresleno itemů: 200000"});
    EXPECT_EQ(drawing.bitmap.width, 44);
    EXPECT_EQ(drawing.bitmap.height, 44);
    EXPECT_EQ(drawing.bitmap.Pixel(0, 0), kRed32);
}

} // namespace
