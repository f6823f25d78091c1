/*
 * Feeds the price list loader input of extreme depth, size or count and checks that each load ends
 * in an ordinary result: complete tables with exact counts, or one failure line and an empty price
 * table. Each test builds its XML in memory, loads it into a Loaded of its own and then reads the
 * failed flag, the log and the tables. The test of the huge name goes through a file on disk, the
 * others hand the text over directly.
 */
#include "model/price_list.h"
#include "model_test_support.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

const char* const kGeneral = "Chyba při načítání definic z XML!";

struct Loaded {
    bv::PriceTable prices;
    bv::MaterialTable materials;
    bv::MemoryLog log;
    bool failed = false;
};

// The nested elements mean nothing to the loader and follow the one piece, so the counts stay at
// 1. A reader that called itself once per level could run out of stack here.
TEST(HostileInput, DeepNestingInsideAnItem) {
    constexpr int kDepth = 100000;
    std::string xml = "<prices><item id='1' name='A' price='1'><piece a='1' b='x'/>";
    for (int i = 0; i < kDepth; ++i) {
        xml += "<n>";
    }
    for (int i = 0; i < kDepth; ++i) {
        xml += "</n>";
    }
    xml += "</item></prices>";
    Loaded loaded;
    bv::LoadPriceListData(xml, loaded.prices, loaded.materials, loaded.log, loaded.failed);
    EXPECT_FALSE(loaded.failed);
    EXPECT_EQ(loaded.log.lines, (Lines{"Načteno itemů: 1", "Načteno materiálů: 1"}));
}

// Fully expanded, a9 is 10 to the power of 9 copies of a0, far more than memory should have to
// hold. The load must give up and leave no price behind.
TEST(HostileInput, EntityExpansionBombFailsTheLoad) {
    const std::string xml =
        bv::test::EntityBombDoctype("prices", "lollollollollollollollollollol") +
        "<prices><item id='1' name='&a9;' price='1'/></prices>";
    Loaded loaded;
    bv::LoadPriceListData(xml, loaded.prices, loaded.materials, loaded.log, loaded.failed);
    EXPECT_TRUE(loaded.failed);
    EXPECT_EQ(loaded.log.lines, (Lines{kGeneral}));
    EXPECT_TRUE(loaded.prices.Empty());
}

TEST(HostileInput, HundredMegabyteName) {
    constexpr std::size_t kSize = 100u << 20;
    std::string xml = "<prices><item id='1' price='1'><piece a='1' b='x'/><name>\n ";
    xml.append(kSize, 'N');
    xml += " \n</name></item></prices>";
    bv::test::TempDir folder;
    const std::string path = folder.Write("big.xml", xml);
    // clear() alone keeps the capacity; the shrink asks for the 100 MB back, so that the source
    // text need not stay in memory beside the loaded name.
    xml.clear();
    xml.shrink_to_fit();
    Loaded loaded;
    bv::LoadPriceList(path, loaded.prices, loaded.materials, loaded.log, loaded.failed);
    EXPECT_FALSE(loaded.failed);
    ASSERT_NE(loaded.prices.Find(1), nullptr);
    // The size is that of the letters alone: the blanks and line breaks around them are not part
    // of the name.
    EXPECT_EQ(loaded.prices.Find(1)->Name.size(), kSize);
}

TEST(HostileInput, MillionPiecesOnAWideRange) {
    constexpr int kPieces = 1000000;
    std::string xml = "<prices><item id='0-65535' name='A' price='1'>";
    // One piece takes 20 bytes, so 24 for each also covers the text before and after them and the
    // string need not grow in the loop.
    xml.reserve(kPieces * 24);
    for (int i = 0; i < kPieces; ++i) {
        xml += "<piece a='1' b='m'/>";
    }
    xml += "</item></prices>";
    Loaded loaded;
    bv::LoadPriceListData(xml, loaded.prices, loaded.materials, loaded.log, loaded.failed);
    EXPECT_FALSE(loaded.failed);
    // 65536 ids times 1000000 pieces is 65536000000, which needs a count wider than 32 bits.
    EXPECT_EQ(loaded.log.lines, (Lines{"Načteno itemů: 65536", "Načteno materiálů: 65536000000"}));
    EXPECT_EQ(loaded.materials.Materials(65535).size(), static_cast<std::size_t>(kPieces));
}

TEST(HostileInput, MillionIdsInOneList) {
    std::string ids;
    for (int i = 0; i < 1000000; ++i) {
        // The ids fall from 1000000 to 1 and the 0 comes last, so the list is in descending order
        // and has 1000001 ids.
        ids += std::to_string(1000000 - i) + ",";
    }
    ids += "0";
    const std::string xml =
        "<prices><item id='" + ids + "' name='A' price='1'><piece a='1' b='x'/></item></prices>";
    Loaded loaded;
    bv::LoadPriceListData(xml, loaded.prices, loaded.materials, loaded.log, loaded.failed);
    EXPECT_FALSE(loaded.failed);
    EXPECT_EQ(loaded.log.lines, (Lines{"Načteno itemů: 1000001", "Načteno materiálů: 1000001"}));
}

} // namespace
