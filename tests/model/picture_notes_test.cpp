/*
 * Checks the one-line notes written for a tile and for a floor, the step from one floor to the
 * next, and the row that an id has in the price tree. Price tables are filled by the loader from
 * XML, while floors are written by hand. Larger sets of inputs run from a table, with a trace that
 * names the failing case.
 */
#include "model/picture_notes.h"
#include "model/price_tree.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using bv::test::Load;
using bv::test::Tables;
using Floor = bv::PriceReport::Floor;

TEST(PictureNotes, TileNoteNamesTheIdAndWhatTheListSays) {
    Tables t;
    Load(t, R"(<item id="150" name="Okno" price="50"><piece a="1" b="Prkna"/></item>
               <item id="$8001" name="Řádek&#10;druhý" price="0"><piece a="1" b="Sklo"/></item>)");
    // A case with loaded false expects the text of an unlisted id although the table does hold
    // 150: the flag decides, not the table.
    struct Case {
        const char* what;
        std::int32_t id;
        bool loaded;
        std::string note;
    };
    // The id is written in decimal and as at least four hex digits: $8001 in the list is 32769 /
    // 0x8001. The bytes EF BF BD are U+FFFD, which takes the place of the line break in the name.
    // The literal is split after them because the d of the next word is a hex digit and would be
    // read as part of \xBD.
    const Case cases[] = {
        {"priced", 150, true, "150 / 0x0096: Okno, 50 stříbrných"},
        {"lacking", 999, true, "999 / 0x03E7: není v ceníku"},
        {"no list loaded", 150, false, "150 / 0x0096: není v ceníku"},
        {"a name of two lines stays one line, a price of 0 is a price", 0x8001, true,
         "32769 / 0x8001: Řádek\xEF\xBF\xBD"
         "druhý, 0 stříbrných"},
        {"the highest id", 65535, true, "65535 / 0xFFFF: není v ceníku"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bv::TileNote(c.id, t.prices, c.loaded), c.note);
    }
}

TEST(PictureNotes, FloorNoteWithAndWithoutTheList) {
    // The 999 in the last member shows up in neither note; without the list the price is left out
    // as well.
    const Floor floor{2, 20, 39, 14, 300, {999}};
    EXPECT_EQ(bv::FloorNote(floor, true), "Patro 2 (Z 20–39) – itemů: 14, cena: 300 stříbrných");
    EXPECT_EQ(bv::FloorNote(floor, false), "Patro 2 (Z 20–39) – itemů: 14");
}

// 0 is the whole house, above the top floor; floors may skip a number.
TEST(PictureNotes, StepFloorWalksTheFloorsThatHoldComponents) {
    const std::vector<Floor> floors{
        {1, 0, 19, 3, 0, {}}, {2, 20, 39, 1, 0, {}}, {4, 60, 79, 1, 0, {}}};
    struct Case {
        std::int32_t chosen;
        bool up;
        std::int32_t next;
    };
    // The next floor is the nearest existing number in the chosen direction, so 2 up gives 4, and
    // 3, which is no floor, gives 4 or 2. Going down from 0 starts at the top floor, 4.
    const Case cases[] = {
        {0, false, 4}, {4, false, 2}, {2, false, 1}, {1, false, 1}, // down to the lowest
        {1, true, 2},  {2, true, 4},  {4, true, 0},  {0, true, 0},  // up to the whole house
        {3, true, 4},  {3, false, 2}, {9, false, 4}, {9, true, 0},  // numbers that are no floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chosen) + (c.up ? " up" : " down"));
        EXPECT_EQ(bv::StepFloor(floors, c.chosen, c.up), c.next);
    }
    // Without floors only the whole house is left, whatever number was chosen.
    EXPECT_EQ(bv::StepFloor({}, 0, false), 0);
    EXPECT_EQ(bv::StepFloor({}, 2, true), 0);

    // Unlike StepFloor, FindFloor takes exact numbers only: 3 is skipped by the floors and 0 is
    // not an entry of the list.
    ASSERT_NE(bv::FindFloor(floors, 4), nullptr);
    EXPECT_EQ(bv::FindFloor(floors, 4)->lowZ, 60);
    EXPECT_EQ(bv::FindFloor(floors, 3), nullptr);
    EXPECT_EQ(bv::FindFloor(floors, 0), nullptr);
}

// The tree's line of an id, in the tree's sorted order.
TEST(PictureNotes, TreeRowOfAnId) {
    Tables t;
    Load(t, R"(<item id="1301" name="Podlaha" price="40"><piece a="1" b="Prkna"/></item>
               <item id="1201,1202" name="Okno" price="50"><piece a="1" b="Prkna"/></item>)");
    // Item 1301 is written first but gets the last row, and the two ids of the other item get a
    // row each.
    const bv::PriceTree tree = bv::PriceTree::Build(t.prices, t.materials, ",", "");
    EXPECT_EQ(tree.RowOf(1201), std::optional<std::size_t>(0));
    EXPECT_EQ(tree.RowOf(1202), std::optional<std::size_t>(1));
    EXPECT_EQ(tree.RowOf(1301), std::optional<std::size_t>(2));
    EXPECT_EQ(tree.RowOf(999), std::nullopt);
    EXPECT_EQ(bv::PriceTree().RowOf(1201), std::nullopt);
}

} // namespace
