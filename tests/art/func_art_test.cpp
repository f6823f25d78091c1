#include "art/func_art.h"
#include "art_builder.h"
#include "tools/func_tools.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using bv::ArtStores;
using bv::Bitmap32;
using namespace bv::test;

constexpr std::uint32_t kUntouched = 0x12345678u;

Bitmap32 Canvas(std::int32_t width, std::int32_t height) {
    Bitmap32 bitmap;
    bitmap.SetSize(width, height);
    bitmap.Fill(kUntouched);
    return bitmap;
}

// ---------------------------------------------------------------- ids

TEST(ArtEntry, EachIdReadsItsOwnEntryOfItsOwnPair) {
    struct Case {
        std::int32_t id;
        bool world;
        std::size_t offset;
    };
    const Case cases[] = {
        {0, false, 196608},
        {0x7FFF, false, 589812},
        {0x8000, true, 196608},
        {0xFFFF, true, 589812},
    };
    for (const Case& c : cases) {
        // Every entry of both indexes points at a decoy tile 9 pixels wide at
        // byte 0 of its data store; only the id's own entry points at the
        // 7-pixel tile, which lies only in the id's own data store.
        ArtStores stores;
        const Bytes decoy = SolidTile(9, 1, 0);
        const Bytes target = SolidTile(7, 2, 0);
        for (Bytes* index : {&stores.ArtIndex, &stores.CustomArtIndex}) {
            for (std::size_t k = 0; k < 0xC000; ++k) {
                bv::AppendInt32Le(*index, 0);
                bv::AppendInt32Le(*index, static_cast<std::int32_t>(decoy.size()));
                bv::AppendInt32Le(*index, 0);
            }
        }
        stores.ArtData = decoy;
        stores.CustomArtData = decoy;
        Bytes& data = c.world ? stores.CustomArtData : stores.ArtData;
        const auto lookup = static_cast<std::int32_t>(data.size());
        data.insert(data.end(), target.begin(), target.end());
        Bytes& index = c.world ? stores.CustomArtIndex : stores.ArtIndex;
        bv::PutInt32Le(index.data() + c.offset, lookup);

        EXPECT_TRUE(bv::ArtExists(stores, c.id)) << c.id;
        EXPECT_EQ(bv::ArtWidth(stores, c.id), 7) << c.id;
        EXPECT_EQ(bv::ArtHeight(stores, c.id), 2) << c.id;
    }
}

TEST(ArtEntry, NoArtRules) {
    struct Case {
        const char* what;
        std::int32_t lookup;
        std::int32_t length;
        std::size_t dataSize;
        bool exists;
    };
    const Case cases[] = {
        {"Lookup -1", -1, 100, 64, false},
        {"Length 0", 0, 0, 64, false},
        {"Length negative", 0, -5, 64, false},
        {"Lookup 0, Length 1", 0, 1, 64, true},
        {"Length shorter than the tile", 0, 1, 12, true},
        {"row table cut by the store's end", 0, 1, 11, false},
        {"Lookup negative", -2, 100, 64, false},
        {"Lookup at the store's end", 64, 100, 64, false},
        {"header cut by the store's end", 57, 100, 64, false},
        {"Lookup far beyond the store", 0x7FFFFFFF, 100, 64, false},
        {"empty data store", 0, 100, 0, false},
    };
    for (const Case& c : cases) {
        ArtStores stores;
        stores.ArtData = SolidTile(3, 2, 0x001F);
        stores.ArtData.resize(c.dataSize, 0);
        SetEntry(stores, 5, c.lookup, c.length);

        EXPECT_EQ(bv::ArtExists(stores, 5), c.exists) << c.what;
        EXPECT_EQ(bv::ArtWidth(stores, 5), c.exists ? 3 : 0) << c.what;
        EXPECT_EQ(bv::ArtHeight(stores, 5), c.exists ? 2 : 0) << c.what;
        if (!c.exists) {
            Bitmap32 bitmap = Canvas(4, 4);
            bv::DrawArt(stores, 5, 0, 0, bitmap);
            EXPECT_EQ(bitmap.pixels, Canvas(4, 4).pixels) << c.what;
        }
    }
}

TEST(ArtEntry, EntriesOutsideTheIndexHaveNoArt) {
    ArtStores stores;
    AddTile(stores, 0, SolidTile(2, 2, 1));
    AddTile(stores, 0x8000, SolidTile(2, 2, 1));
    ASSERT_TRUE(bv::ArtExists(stores, 0));
    ASSERT_TRUE(bv::ArtExists(stores, 0x8000));

    // Ids beyond the index's last entry, and ids that are not 16-bit tile
    // numbers.
    for (const std::int32_t id : {1, 0x7FFF, 0x8001, 0xFFFF, -1, -12, 0x10000, 0x7FFFFFFF}) {
        EXPECT_FALSE(bv::ArtExists(stores, id)) << id;
        EXPECT_EQ(bv::ArtWidth(stores, id), 0) << id;
    }

    // An index of 196608 bytes holds no item entry at all.
    ArtStores shortIndex = stores;
    shortIndex.ArtIndex.resize(196608);
    shortIndex.CustomArtIndex.resize(196608);
    EXPECT_FALSE(bv::ArtExists(shortIndex, 0));
    EXPECT_FALSE(bv::ArtExists(shortIndex, 0x8000));

    // A last entry that the index does not hold whole (its size is not a
    // multiple of 12) has no art, even when Lookup and Length are there.
    ArtStores partial = stores;
    partial.ArtIndex.resize(196608 + 8);
    EXPECT_FALSE(bv::ArtExists(partial, 0));
    EXPECT_EQ(bv::ArtHeight(partial, 0), 0);
}

// ---------------------------------------------------------------- decoding

TEST(DrawArt, RunsSkipFromTheEndOfTheRunBefore) {
    ArtStores stores;
    AddTile(stores, 1, Tile(8, {TileRow{{3, {0x7C00, 0x03E0}}, {1, {0x001F}}}}));
    Bitmap32 bitmap = Canvas(10, 3);
    bv::DrawArt(stores, 1, 2, 1, bitmap);

    Bitmap32 expected = Canvas(10, 3);
    expected.SetPixel(2 + 3, 1, 0xFFF80000u);
    expected.SetPixel(2 + 4, 1, 0xFF00F800u);
    expected.SetPixel(2 + 6, 1, 0xFF0000F8u);
    EXPECT_EQ(bitmap.pixels, expected.pixels);
}

TEST(DrawArt, ColoursAndTheTransparentValue) {
    struct Case {
        std::uint16_t pixel;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {0x0000, 0xFF000000u}, {0x7C00, 0xFFF80000u}, {0x03E0, 0xFF00F800u}, {0x001F, 0xFF0000F8u},
        {0x4210, 0xFF808080u}, {0xFFFF, 0xFFF8F8F8u}, {0x8421, 0xFF080808u}, {0x7FFF, kUntouched},
    };
    std::vector<std::uint16_t> pixels;
    for (const Case& c : cases) {
        pixels.push_back(c.pixel);
    }
    ArtStores stores;
    AddTile(stores, 1, Tile(8, {TileRow{{0, pixels}}}));
    Bitmap32 bitmap = Canvas(8, 1);
    bv::DrawArt(stores, 1, 0, 0, bitmap);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(bitmap.pixels[k], cases[k].colour) << std::hex << cases[k].pixel;
    }
}

TEST(DrawArt, EveryColourInRunsOfEveryLength) {
    // All 65536 values, cut into runs of 1 to 37 pixels at changing columns,
    // with every third pixel transparent in every fourth row; a quarter of
    // them per tile, as a tile's row offsets reach 128 KB only.
    for (std::uint32_t next = 0; next < 0x10000;) {
        const std::uint32_t end = next + 0x4000;
        std::vector<TileRow> rows;
        for (int r = 0; next < end; ++r) {
            const auto length = static_cast<std::size_t>(r % 37 + 1);
            TileRun run{static_cast<std::uint16_t>(r % 5), {}};
            for (std::size_t k = 0; k < length && next < end; ++k) {
                run.pixels.push_back(r % 4 == 3 && k % 3 == 1 ? std::uint16_t{0x7FFF}
                                                              : static_cast<std::uint16_t>(next++));
            }
            rows.push_back(TileRow{run});
        }
        ArtStores stores;
        AddTile(stores, 1, Tile(64, rows));
        Bitmap32 bitmap = Canvas(64, static_cast<std::int32_t>(rows.size()));
        bv::DrawArt(stores, 1, 0, 0, bitmap);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const TileRun& run = rows[r][0];
            for (std::int32_t x = 0; x < 64; ++x) {
                const std::int32_t k = x - run.skip;
                const bool inRun = k >= 0 && k < static_cast<std::int32_t>(run.pixels.size());
                const std::uint16_t p = inRun ? run.pixels[static_cast<std::size_t>(k)] : 0x7FFF;
                const std::uint32_t want = p == 0x7FFF ? kUntouched : bv::Color16To32(p);
                ASSERT_EQ(bitmap.Pixel(x, static_cast<std::int32_t>(r)), want)
                    << "row " << r << " column " << x << " value " << std::hex << p;
            }
        }
    }
}

TEST(DrawArt, TransparentPixelsKeepTheirOwnBitmapPixel) {
    // Runs of 1 to 70 pixels, each with one transparent pixel that walks from
    // the first to the last place (and rows with none and with all), over a
    // bitmap whose every pixel differs: the drawing must keep exactly the
    // pixel under a transparent one.
    for (std::size_t length = 1; length <= 70; ++length) {
        std::vector<TileRow> rows;
        for (std::size_t hole = 0; hole <= length + 1; ++hole) {
            TileRun run{static_cast<std::uint16_t>(length % 3), {}};
            for (std::size_t k = 0; k < length; ++k) {
                const bool transparent = hole == length + 1 || k == hole;
                run.pixels.push_back(transparent ? std::uint16_t{0x7FFF}
                                                 : static_cast<std::uint16_t>(length * 97 + k));
            }
            rows.push_back(TileRow{run});
        }
        ArtStores stores;
        AddTile(stores, 1, Tile(80, rows));
        const auto height = static_cast<std::int32_t>(rows.size());
        Bitmap32 under;
        under.SetSize(80, height);
        for (std::size_t i = 0; i < under.pixels.size(); ++i) {
            under.pixels[i] = 0x01000000u + static_cast<std::uint32_t>(i);
        }
        Bitmap32 bitmap = under;
        bv::DrawArt(stores, 1, 0, 0, bitmap);
        for (std::int32_t r = 0; r < height; ++r) {
            const TileRun& run = rows[static_cast<std::size_t>(r)][0];
            for (std::int32_t x = 0; x < 80; ++x) {
                const std::int32_t k = x - run.skip;
                const bool inRun = k >= 0 && k < static_cast<std::int32_t>(run.pixels.size());
                const std::uint16_t p = inRun ? run.pixels[static_cast<std::size_t>(k)] : 0x7FFF;
                const std::uint32_t want = p == 0x7FFF ? under.Pixel(x, r) : bv::Color16To32(p);
                ASSERT_EQ(bitmap.Pixel(x, r), want)
                    << "length " << length << " row " << r << " column " << x;
            }
        }
    }
}

TEST(DrawArt, RowsStartWhereTheirOffsetsPoint) {
    // Row 0's run list lies after row 1's in the data, and row 2 shares row 0's.
    Bytes tile = {0, 0, 0, 0};
    bv::AppendUInt16Le(tile, 2);
    bv::AppendUInt16Le(tile, 3);
    bv::AppendUInt16Le(tile, 6); // row 0: word 6
    bv::AppendUInt16Le(tile, 0); // row 1: word 0
    bv::AppendUInt16Le(tile, 6); // row 2: word 6
    for (const std::uint16_t word : std::initializer_list<std::uint16_t>{
             1, 1, 0x001F, 0, 0, 0, /* word 6: */ 0, 1, 0x7C00, 0, 0}) {
        bv::AppendUInt16Le(tile, word);
    }
    ArtStores stores;
    AddTile(stores, 1, tile);
    Bitmap32 bitmap = Canvas(2, 3);
    bv::DrawArt(stores, 1, 0, 0, bitmap);
    EXPECT_EQ(bitmap.pixels, (std::vector<std::uint32_t>{0xFFF80000u, kUntouched, kUntouched,
                                                         0xFF0000F8u, 0xFFF80000u, kUntouched}));
}

TEST(DrawArt, ClipsToTheBitmapPixelByPixel) {
    ArtStores stores;
    AddTile(stores, 1, SolidTile(4, 3, 0x001F));
    const struct {
        std::int32_t x, y;
    } places[] = {{0, 0}, {-2, -1}, {3, 3}, {-4, 0}, {0, -3}, {5, 0}, {1, 4}, {-100000, 2}};
    for (const auto& place : places) {
        Bitmap32 bitmap = Canvas(5, 5);
        bv::DrawArt(stores, 1, place.x, place.y, bitmap);
        for (std::int32_t y = 0; y < 5; ++y) {
            for (std::int32_t x = 0; x < 5; ++x) {
                const bool covered =
                    x >= place.x && x < place.x + 4 && y >= place.y && y < place.y + 3;
                EXPECT_EQ(bitmap.Pixel(x, y), covered ? 0xFF0000F8u : kUntouched)
                    << place.x << "," << place.y << " at " << x << "," << y;
            }
        }
    }
}

TEST(DrawArt, RunsBeyondTheTileWidthAreDrawnWhereTheBitmapAllows) {
    ArtStores stores;
    AddTile(stores, 1, Tile(2, {TileRow{{3, {0x001F, 0x001F}}}}));
    Bitmap32 bitmap = Canvas(5, 1);
    bv::DrawArt(stores, 1, 0, 0, bitmap);
    EXPECT_EQ(bitmap.Pixel(3, 0), 0xFF0000F8u);
    EXPECT_EQ(bitmap.Pixel(4, 0), 0xFF0000F8u);
    EXPECT_EQ(bitmap.Pixel(2, 0), kUntouched);
}

TEST(DrawArt, TileOfHeightZeroDrawsNothing) {
    ArtStores stores;
    AddTile(stores, 1, Tile(4, {}));
    ASSERT_TRUE(bv::ArtExists(stores, 1));
    Bitmap32 bitmap = Canvas(4, 4);
    bv::DrawArt(stores, 1, 0, 0, bitmap);
    EXPECT_EQ(bitmap.pixels, Canvas(4, 4).pixels);
}

// ---------------------------------------------------------------- damaged tiles

// Draws id 1 into a 16 x 4 bitmap and returns the pixels drawn, as 1 for a
// drawn pixel and 0 for an untouched one, row by row.
std::string Drawn(const ArtStores& stores) {
    Bitmap32 bitmap = Canvas(16, 4);
    bv::DrawArt(stores, 1, 0, 0, bitmap);
    std::string out;
    for (std::int32_t y = 0; y < bitmap.height; ++y) {
        for (std::int32_t x = 0; x < bitmap.width; ++x) {
            out.push_back(bitmap.Pixel(x, y) == kUntouched ? '0' : '1');
        }
        out.push_back('/');
    }
    return out;
}

TEST(DrawArtDamaged, RowOffsetTableCutShort) {
    Bytes tile = SolidTile(3, 4, 0x001F);
    tile.resize(8 + 2 * 2); // header and two of the four row offsets
    ArtStores stores;
    AddTile(stores, 1, tile);
    // A tile whose row table runs past the store has no art: a few bytes
    // cannot ask for a picture of thousands of rows.
    EXPECT_FALSE(bv::ArtExists(stores, 1));
    EXPECT_EQ(bv::ArtHeight(stores, 1), 0);
    EXPECT_EQ(Drawn(stores), "0000000000000000/0000000000000000/0000000000000000/"
                             "0000000000000000/");
}

TEST(DrawArtDamaged, RowOffsetPastTheStoreEnd) {
    Bytes tile = SolidTile(3, 3, 0x001F);
    tile[8 + 2] = 0xFF; // row 1 points far beyond the store
    tile[8 + 3] = 0x7F;
    ArtStores stores;
    AddTile(stores, 1, tile);
    EXPECT_EQ(Drawn(stores), "1110000000000000/0000000000000000/1110000000000000/"
                             "0000000000000000/");
}

TEST(DrawArtDamaged, RunListWithoutEndStopsAtTheStoreEnd) {
    // One row whose list of one-pixel runs never ends: the store ends first.
    Bytes tile = {0, 0, 0, 0};
    bv::AppendUInt16Le(tile, 16);
    bv::AppendUInt16Le(tile, 1);
    bv::AppendUInt16Le(tile, 0);
    for (int k = 0; k < 5; ++k) {
        bv::AppendUInt16Le(tile, 1);      // skip one pixel
        bv::AppendUInt16Le(tile, 1);      // one pixel
        bv::AppendUInt16Le(tile, 0x001F); // the pixel
    }
    bv::AppendUInt16Le(tile, 0); // a run header cut in half
    ArtStores stores;
    AddTile(stores, 1, tile);
    EXPECT_EQ(Drawn(stores), "0101010101000000/0000000000000000/0000000000000000/"
                             "0000000000000000/");
}

TEST(DrawArtDamaged, RunLongerThanTheStoreDrawsWhatIsThere) {
    Bytes tile = {0, 0, 0, 0};
    bv::AppendUInt16Le(tile, 16);
    bv::AppendUInt16Le(tile, 2);
    bv::AppendUInt16Le(tile, 0);
    bv::AppendUInt16Le(tile, 0); // both rows use the same run list
    bv::AppendUInt16Le(tile, 2);
    bv::AppendUInt16Le(tile, 500); // 500 pixels promised
    for (int k = 0; k < 3; ++k) {
        bv::AppendUInt16Le(tile, 0x001F); // three there
    }
    tile.push_back(0x1F); // and half a pixel
    ArtStores stores;
    AddTile(stores, 1, tile);
    EXPECT_EQ(Drawn(stores), "0011100000000000/0011100000000000/0000000000000000/"
                             "0000000000000000/");
}

TEST(DrawArtDamaged, HugeSkipsAndLengthsStayInside) {
    ArtStores stores;
    AddTile(stores, 1,
            Tile(16, {TileRow{{0xFFFF, {0x001F}}, {0, {0x001F}}},
                      TileRow{{2, std::vector<std::uint16_t>(0xFFFF, 0x001F)}}}));
    EXPECT_EQ(Drawn(stores), "0000000000000000/0011111111111111/0000000000000000/"
                             "0000000000000000/");
}

// A tile of 65535 x 65535 pixels whose rows all point at one long list of
// one-pixel runs, which never ends before the store does; the k-th pixel is
// pixel(k).
template <class Pixel> Bytes HugeTileOfOneRunList(Pixel pixel) {
    Bytes tile = {0, 0, 0, 0};
    bv::AppendUInt16Le(tile, 0xFFFF);
    bv::AppendUInt16Le(tile, 0xFFFF);
    for (int r = 0; r < 0xFFFF; ++r) {
        bv::AppendUInt16Le(tile, 0);
    }
    for (int k = 0; k < 200000; ++k) {
        bv::AppendUInt16Le(tile, 0);
        bv::AppendUInt16Le(tile, 1);
        bv::AppendUInt16Le(tile, pixel(k));
    }
    return tile;
}

TEST(DrawArtDamaged, HugeTileInASmallStoreEndsQuickly) {
    // The decoding is bounded by the bitmap, not by rows times the store's
    // length.
    ArtStores stores;
    AddTile(stores, 1, HugeTileOfOneRunList([](int) { return std::uint16_t{0x001F}; }));
    EXPECT_EQ(Drawn(stores), "1111111111111111/1111111111111111/1111111111111111/"
                             "1111111111111111/");

    // Its preview would take 16 GB: it is left empty.
    Bitmap32 preview = Canvas(2, 2);
    bv::DrawArtPreview(stores, 1, preview, 0xFF000000u);
    EXPECT_TRUE(preview.Empty());
    EXPECT_TRUE(preview.pixels.empty());
}

// ---------------------------------------------------------------- converted tiles

// Tiles for the converted draws. 1: 5 x 4, every pixel its own colour. 2:
// rows with transparent pixels at a run's start, inside and at its end, a run
// wholly transparent, a row that starts where the row above ends, and a run
// that goes on where the one before ended. 3: 4 wide with several
// runs a row reaching to column 11. 4: its second run is cut by the store's
// end. 5: row 1's offset points past the store. 6 has Lookup -1. 0x8001 is
// from the world's pair.
ArtStores ConvertedTestArt() {
    constexpr std::uint16_t T = 0x7FFF;
    ArtStores stores;
    std::vector<TileRow> shaded;
    for (std::uint16_t r = 0; r < 4; ++r) {
        TileRun run{0, {}};
        for (std::uint16_t k = 0; k < 5; ++k) {
            run.pixels.push_back(static_cast<std::uint16_t>(0x0100 + 5 * r + k));
        }
        shaded.push_back(TileRow{run});
    }
    AddTile(stores, 1, Tile(5, shaded));
    AddTile(stores, 2,
            Tile(6, {TileRow{{0, {T, 0x0111, 0x0222, T, 0x0333, T}}},
                     TileRow{{1, {T, T, T}}, {1, {0x0444, 0x0555}}},
                     TileRow{{0, {0x0666}}, {0, {0x0777, 0x0888}}, {1, {0x0999}}}}));
    AddTile(stores, 3,
            Tile(4, {TileRow{{0, {0x1000, 0x1001}}, {3, {0x1002}}, {5, {0x1003, 0x1004}}},
                     TileRow{{9, {0x1005, 0x1006, 0x1007}}}, TileRow{}}));
    Bytes shortRun = SolidTile(3, 3, 0x2000);
    // The last row keeps two of its three pixels and half the third, and no end.
    shortRun.resize(shortRun.size() - 4 - 1);
    Bytes pastEnd = SolidTile(4, 3, 0x3000);
    pastEnd[8 + 2] = 0xFF;
    pastEnd[8 + 3] = 0x7F;
    AddTile(stores, 5, pastEnd);
    SetEntry(stores, 6, -1, 10);
    AddTile(stores, 0x8001, SolidTile(3, 5, 0x4000));
    AddTile(stores, 4, shortRun); // last in its store
    return stores;
}

// Where the first pixels of two bitmaps of the same size differ, or "".
std::string FirstDifference(const Bitmap32& got, const Bitmap32& want) {
    for (std::int32_t y = 0; y < want.height; ++y) {
        for (std::int32_t x = 0; x < want.width; ++x) {
            if (got.Pixel(x, y) != want.Pixel(x, y)) {
                return std::to_string(x) + "," + std::to_string(y) + ": " +
                       std::to_string(got.Pixel(x, y)) + " instead of " +
                       std::to_string(want.Pixel(x, y));
            }
        }
    }
    return "";
}

TEST(ConvertedTiles, DrawTheSamePixelsAsDrawArt) {
    constexpr std::size_t kDefault = bv::ConvertedTiles::kDefaultPixelBound;
    struct Case {
        const char* what;
        std::int32_t width, height;
        std::size_t pixelBound;
        std::vector<std::array<std::int32_t, 3>> draws; // id, x, y
    };
    const Case cases[] = {
        {"each tile inside, some twice, over each other",
         24,
         12,
         kDefault,
         {{1, 0, 0}, {2, 3, 1}, {3, 8, 2}, {1, 2, 5}, {2, 10, 6}, {3, 0, 8}, {2, 4, 2}}},
        {"clipped on every side",
         9,
         6,
         kDefault,
         {{1, -2, -1}, {2, 6, 4}, {3, -5, 3}, {1, 7, -3}, {2, -4, 5}, {3, 6, 0}, {1, -9, 0}}},
        // The first draw converts the columns a bitmap of its width can show;
        // a later draw further left needs more of them.
        {"first far right, then left of the bitmap",
         10,
         4,
         kDefault,
         {{3, 9, 0}, {3, -6, 1}, {3, 0, 2}, {2, 8, 0}, {2, -3, 1}}},
        {"first left of the bitmap, then inside", 10, 4, kDefault, {{3, -6, 0}, {3, 2, 1}}},
        {"tile far above and below", 8, 4, kDefault, {{1, 0, -100}, {1, 1, 2}, {1, 2, 100}}},
        {"no tile converted", 12, 6, 0, {{1, 0, 0}, {2, 3, 1}, {3, 1, 2}, {2, 5, 3}}},
        {"room for the first tile only",
         12,
         6,
         40,
         {{1, 0, 0}, {2, 3, 1}, {1, 5, 2}, {2, 1, 3}, {3, 2, 0}}},
        {"damaged, missing and world tiles",
         12,
         6,
         kDefault,
         {{4, 0, 0},
          {5, 3, 1},
          {6, 0, 0},
          {-1, 0, 0},
          {0x10000, 0, 0},
          {0x8001, 8, 1},
          {4, 6, 3},
          {5, -1, 2},
          {7, 0, 0}}},
        {"empty bitmap", 0, 0, kDefault, {{1, 0, 0}, {2, -1, -1}}},
    };
    const ArtStores stores = ConvertedTestArt();
    for (const Case& c : cases) {
        Bitmap32 under;
        under.SetSize(c.width, c.height);
        for (std::size_t i = 0; i < under.pixels.size(); ++i) {
            under.pixels[i] = 0x01000000u + static_cast<std::uint32_t>(i);
        }
        Bitmap32 want = under;
        Bitmap32 got = under;
        bv::ConvertedTiles tiles(stores, c.pixelBound);
        // The same draws once more with a pick map, each under its number,
        // against the pixels DrawArt paints on a canvas no tile colour has.
        Bitmap32 picked = under;
        bv::PickMap pick{c.width, c.height,
                         std::vector<std::int32_t>(under.pixels.size(), bv::PickMap::kNone)};
        std::vector<std::int32_t> wantPick = pick.components;
        bv::ConvertedTiles pickingTiles(stores, c.pixelBound);
        std::int32_t number = 0;
        for (const auto& [id, x, y] : c.draws) {
            bv::DrawArt(stores, id, x, y, want);
            tiles.Draw(id, x, y, got);
            ASSERT_EQ(FirstDifference(got, want), "")
                << c.what << ": tile " << id << " at " << x << "," << y;
            Bitmap32 painted;
            painted.SetSize(c.width, c.height);
            bv::DrawArt(stores, id, x, y, painted);
            for (std::size_t i = 0; i < painted.pixels.size(); ++i) {
                if (painted.pixels[i] != 0) {
                    wantPick[i] = number;
                }
            }
            pickingTiles.Draw(id, x, y, picked, &pick, number++);
            ASSERT_EQ(FirstDifference(picked, want), "")
                << c.what << ", picking: tile " << id << " at " << x << "," << y;
            ASSERT_EQ(pick.components, wantPick)
                << c.what << ", pick map: tile " << id << " at " << x << "," << y;
        }
    }
}

TEST(ConvertedTiles, HugeTileInASmallStoreStaysBounded) {
    // Drawn with its top inside the bitmap, all of it, and from above it,
    // with the memory bound and without.
    ArtStores stores;
    AddTile(stores, 1,
            HugeTileOfOneRunList([](int k) { return static_cast<std::uint16_t>(k & 0x7FFE); }));
    for (const std::size_t bound :
         {std::size_t{0}, std::size_t{1000}, bv::ConvertedTiles::kDefaultPixelBound}) {
        Bitmap32 want = Canvas(40, 4);
        Bitmap32 got = Canvas(40, 4);
        bv::ConvertedTiles tiles(stores, bound);
        for (const std::int32_t y : {1, -0xFFFD, 2}) {
            bv::DrawArt(stores, 1, 3, y, want);
            tiles.Draw(1, 3, y, got);
        }
        EXPECT_EQ(FirstDifference(got, want), "") << bound;
    }
    // Wholly transparent and far left of the bitmap: the conversion gives
    // up within its bound instead of walking every row to the left edge.
    AddTile(stores, 2, HugeTileOfOneRunList([](int) { return std::uint16_t{0x7FFF}; }));
    for (const std::size_t bound :
         {std::size_t{0}, std::size_t{1000}, bv::ConvertedTiles::kDefaultPixelBound}) {
        Bitmap32 want = Canvas(40, 4);
        Bitmap32 got = Canvas(40, 4);
        bv::ConvertedTiles tiles(stores, bound);
        bv::DrawArt(stores, 2, -1000000, 0, want);
        tiles.Draw(2, -1000000, 0, got);
        EXPECT_EQ(FirstDifference(got, want), "") << bound;
    }
}

// ---------------------------------------------------------------- preview

TEST(DrawArtPreview, WorldIdTakesSizeAndPixelsFromTheWorldPair) {
    ArtStores stores;
    AddTile(stores, 1, SolidTile(5, 5, 0x7C00)); // the same entry number in the client's pair
    AddTile(stores, 0x8001, Tile(3, {TileRow{{1, {0x001F}}}, TileRow{{0, {0x03E0, 0x7FFF}}}}));
    Bitmap32 preview = Canvas(9, 9);
    bv::DrawArtPreview(stores, 0x8001, preview, 0x00C0C0C0u);
    EXPECT_EQ(preview.width, 3);
    EXPECT_EQ(preview.height, 2);
    const std::uint32_t bg = 0xFFC0C0C0u; // the background is made opaque
    EXPECT_EQ(preview.pixels,
              (std::vector<std::uint32_t>{bg, 0xFF0000F8u, bg, 0xFF00F800u, bg, bg}));
}

TEST(DrawArtPreview, TileOfWidthZeroGivesAnEmptyBitmap) {
    ArtStores stores;
    AddTile(stores, 1, Tile(0, {TileRow{}, TileRow{}}));
    Bitmap32 preview = Canvas(3, 3);
    bv::DrawArtPreview(stores, 1, preview, 0xFFFFFFFFu);
    EXPECT_EQ(preview.width, 0);
    EXPECT_TRUE(preview.Empty());
    EXPECT_TRUE(preview.pixels.empty());
}

// ---------------------------------------------------------------- transparency

TEST(MakeColorTransparent, ClearsAlphaOfExactlyTheMatchingColour) {
    struct Case {
        std::uint32_t key;
        std::uint32_t before;
        std::uint32_t after;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu},
        {0xFFFFFFFFu, 0xFFFEFFFFu, 0xFFFEFFFFu}, {0x00FFFFFFu, 0x80FFFFFFu, 0x00FFFFFFu},
        {0x12FF00FFu, 0xFFFF00FFu, 0x00FF00FFu}, {0xFF000000u, 0x7F000000u, 0x00000000u},
        {0xFF000000u, 0xFF000001u, 0xFF000001u},
    };
    for (const Case& c : cases) {
        Bitmap32 bitmap;
        bitmap.SetSize(2, 1);
        bitmap.pixels = {c.before, 0x11223344u};
        bv::MakeColorTransparent(bitmap, c.key);
        EXPECT_EQ(bitmap.pixels[0], c.after) << std::hex << c.key << " " << c.before;
        EXPECT_EQ(bitmap.pixels[1], 0x11223344u);
    }
}

} // namespace

namespace {

// Found by fuzzing: eight bytes of header claiming 16000 x 16000 made the
// preview fill a picture of a gigabyte.
TEST(DrawArtDamaged, AHugeHeaderInAFewBytesHasNoPreview) {
    ArtStores stores;
    stores.ArtData.assign(64, 0);
    bv::PutUInt16Le(stores.ArtData.data() + 4, 16000); // width
    bv::PutUInt16Le(stores.ArtData.data() + 6, 16000); // height
    SetEntry(stores, 7, 0, 64);
    EXPECT_FALSE(bv::ArtExists(stores, 7));
    Bitmap32 preview = Canvas(4, 4);
    bv::DrawArtPreview(stores, 7, preview, 0xFFF0F0F0u);
    EXPECT_TRUE(preview.Empty());
}

} // namespace
