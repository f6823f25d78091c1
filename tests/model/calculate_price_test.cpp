/*
 * Checks the price calculation by loading a small XML price list into tables, encoding a building
 * from component ids or positioned components, and comparing the result with exact expected
 * values. Most tests go through CalculatePrice and compare the lines it leaves in a log, while the
 * floor test calls ComputePriceReport and compares numbers. The expected lines are assembled from
 * a fixed head followed by the part that depends on the case. Tables must be loaded before the
 * calculation runs, because an empty price or material table yields just an error message.
 */
#include "model/calculate_price.h"
#include "model/price_list.h"
#include "model_test_support.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;
using bv::test::MakeBuilding;

const char* const kFrame = "---------------------------";
const char* const kNoPrices = "Nepodařilo se získat údaje o cenách !!!";
const char* const kNoBuilding = "Nejdříve musíte naimportovat nějakou stavbu !!!";

using bv::test::Load;
using bv::test::Tables;

// Runs the calculation with both loaded flags true, so neither flag can stop the report. The
// locale can be changed because it decides the order of the material totals.
Lines Report(const Tables& t, const bv::BuildingBuffer& building,
             const std::string& locale = "cs_CZ") {
    bv::MemoryLog log;
    // This old line must be gone from a full report. Callers compare the whole result with text
    // that starts at the head, so a calculation that failed to clear the log would break them.
    log.Add("previous report");
    bv::CalculatePrice(t.prices, t.materials, building, true, true, log, ",", locale);
    return log.lines;
}

// The report's lines between its head and its tail.
Lines Head() {
    // Five lines, so the first item line of a report is at index 5. Tests that index into a report
    // directly depend on this count.
    return {kFrame, "- Počítání ceny za stavbu -", kFrame, "- Počet materiálů:        -", kFrame};
}

// Takes the first list by value, so it can be extended without touching the caller's list.
Lines Join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The quantity is written with a decimal comma. Three of these items need 3 * 2,5 = 7,5 of the
// material, which shows that the fraction survives parsing, multiplying and printing.
const char* const kOkno =
    R"(<item id="100" name="Okno" price="50"><piece a="2,5" b="Prkna"/></item>)";

TEST(CalculatePrice, ReportOfOneItem) {
    Tables t;
    Load(t, kOkno);
    EXPECT_EQ(Report(t, MakeBuilding({100, 100, 100})),
              Join(Head(), {"3x Okno (id 100 | cena: 150 st)", "-- 7,5x Prkna", kFrame,
                            "Chybějící ID: 0 z 1", kFrame, "- Celkové součty:         -", kFrame,
                            "Prkna (7,5x)", "+ 150 stříbrných", kFrame}));
}

TEST(CalculatePrice, ReportOfSharedMaterialsMissingIdsAndFreeItems) {
    Tables t;
    // The two spellings of hřebíky differ only in case and must stay separate materials: 3 * 4 =
    // 12 of one and 2 * 1 = 2 of the other. Prkna is shared by two items and adds up to 7,5 + 2 =
    // 9,5. Id 65536 does not fit a 16-bit component id, so that item must not appear.
    Load(t, R"(<item id="100" name="Okno" price="50"><piece a="2,5" b="Prkna"/>
                                                     <piece a="4" b="hřebíky"/></item>
               <item id="200" name="Dveře" price="0"><piece a="1" b="Prkna"/>
                                                     <piece a="1" b="Hřebíky"/></item>
               <item id="300" name="Střecha" price="1234"><piece a="0,1" b="Šindel"/></item>
               <item id="65536" name="Never" price="1"/>)");
    std::vector<std::uint16_t> ids{12, 300, 7, 100, 200, 3, 100, 200, 100};
    // Together with the single 300 above this makes 1000 pieces, so 1000 * 0,1 must print as a
    // clean 100. The ids are deliberately unsorted, while items and missing ids are expected in
    // ascending order. Six different ids occur and three have no price, hence "3 z 6".
    ids.insert(ids.end(), 999, 300);
    EXPECT_EQ(Report(t, MakeBuilding(ids)),
              Join(Head(), {"3x Okno (id 100 | cena: 150 st)",
                            "-- 7,5x Prkna",
                            "-- 12x hřebíky",
                            "2x Dveře (id 200 | cena: 0 st)",
                            "-- 2x Prkna",
                            "-- 2x Hřebíky",
                            "1000x Střecha (id 300 | cena: 1234000 st)",
                            "-- 100x Šindel",
                            kFrame,
                            "Chybějící ID: 3 z 6",
                            "3 (1x), 7 (1x), 12 (1x), ",
                            kFrame,
                            "- Celkové součty:         -",
                            kFrame,
                            "Hřebíky (2x)",
                            "hřebíky (12x)",
                            "Prkna (9,5x)",
                            "Šindel (100x)",
                            "+ 1 234 150 stříbrných",
                            kFrame}));
}

TEST(CalculatePrice, OneMissingIdHasALineOfItsOwn) {
    Tables t;
    Load(t, kOkno);
    const Lines report = Report(t, MakeBuilding({5000, 100, 5000}));
    // Indexes 7 to 10 follow the five head lines, the item and its material. A single missing id
    // is printed without the trailing comma and space that a list of several ids has.
    EXPECT_EQ(Lines(report.begin() + 7, report.begin() + 11),
              (Lines{kFrame, "Chybějící ID: 1 z 2", "5000 (2x)", kFrame}));
}

TEST(CalculatePrice, MaterialTotalsFollowTheLocale) {
    Tables t;
    // In Czech collation "ch" is a letter of its own that sorts after "h", so these names change
    // order between the two locales.
    Load(t, R"(<item id="1" name="A" price="1"><piece a="1" b="Chrastí"/><piece a="1" b="Hlína"/>
               <piece a="1" b="chrastí"/><piece a="1" b="Cihly"/></item>)");
    const auto totals = [&](const std::string& locale) {
        const Lines report = Report(t, MakeBuilding({1}), locale);
        // Cuts out the four material lines, leaving off the sum and the closing frame at the end.
        return Lines(report.end() - 6, report.end() - 2);
    };
    EXPECT_EQ(totals("cs_CZ"), (Lines{"Cihly (1x)", "Hlína (1x)", "Chrastí (1x)", "chrastí (1x)"}));
    // Without a locale "Ch" sorts as C followed by h, ahead of "Ci". The lowercase name still
    // stands beside its uppercase twin, so this is not a plain byte order, which would put it
    // last.
    EXPECT_EQ(totals(""), (Lines{"Chrastí (1x)", "chrastí (1x)", "Cihly (1x)", "Hlína (1x)"}));
}

TEST(CalculatePrice, SumsBeyond32BitsDoNotWrap) {
    Tables t;
    // The prices are the largest and smallest signed 32-bit values. 3 * 2147483647 = 6442450941,
    // and adding -2147483648 gives 4294967293, so both the item price and the total need 64 bits.
    Load(t, R"(<item id="1" name="Zlato" price="2147483647"><piece a="1" b="x"/></item>
               <item id="2" name="Dluh" price="-2147483648"/>)");
    const Lines report = Report(t, MakeBuilding({1, 2, 1, 1}));
    EXPECT_EQ(report[5], "3x Zlato (id 1 | cena: 6442450941 st)");
    EXPECT_EQ(report[7], "1x Dluh (id 2 | cena: -2147483648 st)");
    EXPECT_EQ(report[report.size() - 2], "+ 4 294 967 293 stříbrných");
}

TEST(CalculatePrice, FloorsSplitTheOnePriceCalculation) {
    Tables t;
    Load(t, R"(<item id="100" name="Okno" price="50"><piece a="1" b="Prkna"/></item>
               <item id="200" name="Zeď" price="7"><piece a="1" b="Kámen"/></item>
               <item id="300" name="Dluh" price="-3"/>)");
    using Floor = bv::PriceReport::Floor;
    // Only the id and the height matter for floors, so the other fields are zero.
    const auto at = [](std::uint16_t id, std::int16_t z) {
        return bv::MultiComponent{id, 0, 0, z, 0};
    };
    struct Case {
        const char* what;
        std::vector<bv::MultiComponent> parts;
        std::vector<Floor> floors;
    };
    // A floor number is (z - lowest z) / 20 + 1, and empty bands keep their number: heights 0, 20
    // and 60 give floors 1, 2 and 4. In the signed case 32767 - (-32768) = 65535, which falls in
    // floor 3277 from 32752 to 32771, so the upper bound must be held in more than 16 bits.
    // Missing ids are listed once per floor in ascending order, yet their components still count.
    const Case cases[] = {
        {"one floor, from Z 0 to 19",
         {at(100, 0), at(200, 19), at(1999, 5)},
         {{1, 0, 19, 3, 57, {1999}}}},
        {"bands of 20; a band without components is no floor",
         {at(200, 20), at(100, 0), at(2200, 65), at(1999, 39), at(1999, 79), at(300, 64),
          at(2200, 61), at(1999, 60)},
         {{1, 0, 19, 1, 50, {}}, {2, 20, 39, 2, 7, {1999}}, {4, 60, 79, 5, -3, {1999, 2200}}}},
        {"counted from the lowest component",
         {at(100, 10019), at(200, 10005), at(200, 10025)},
         {{1, 10005, 10024, 2, 57, {}}, {2, 10025, 10044, 1, 7, {}}}},
        {"heights read as signed 16 bits",
         {at(100, -32768), at(200, 32767), at(100, -32749)},
         {{1, -32768, -32749, 2, 100, {}}, {3277, 32752, 32771, 1, 7, {}}}},
        {"no components", {}, {}},
    };
    for (const Case& c : cases) {
        const bv::PriceReport report =
            bv::ComputePriceReport(t.prices, t.materials, bv::encode::Building(c.parts), "cs_CZ");
        // Stops the test on a mismatch, since the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(report.floors.size(), c.floors.size()) << c.what;
        std::int64_t sum = 0;
        std::uint32_t components = 0;
        for (std::size_t k = 0; k < c.floors.size(); ++k) {
            const Floor& got = report.floors[k];
            const Floor& want = c.floors[k];
            EXPECT_EQ(got.number, want.number) << c.what << " floor " << k;
            EXPECT_EQ(got.lowZ, want.lowZ) << c.what << " floor " << k;
            EXPECT_EQ(got.highZ, want.highZ) << c.what << " floor " << k;
            EXPECT_EQ(got.components, want.components) << c.what << " floor " << k;
            EXPECT_EQ(got.subtotal, want.subtotal) << c.what << " floor " << k;
            EXPECT_EQ(got.missing, want.missing) << c.what << " floor " << k;
            sum += got.subtotal;
            components += got.components;
        }
        // The subtotals must add up to the building's total and the component counts to its number
        // of parts, so no component is lost or counted on two floors.
        EXPECT_EQ(sum, report.total) << c.what;
        EXPECT_EQ(components, c.parts.size()) << c.what;
    }
}

TEST(CalculatePrice, FloorsLeaveTheReportAsItWas) {
    // The same ids on one floor and on three: the same lines.
    Tables t;
    Load(t, kOkno);
    const std::vector<std::uint16_t> ids{100, 7, 100};
    std::vector<bv::MultiComponent> tall;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        // Heights 0, 40 and 80 put the components on floors 1, 3 and 5. The remaining fields hold
        // distinct nonzero bytes, so an id read from the wrong offset would change the report.
        tall.push_back({ids[k], 0x0201, 0x0403, static_cast<std::int16_t>(40 * k), 0x0A090807u});
    }
    EXPECT_EQ(Report(t, bv::encode::Building(tall)), Report(t, MakeBuilding(ids)));
}

TEST(CalculatePrice, GuardsAddOneMessageAndKeepTheLog) {
    Tables full;
    Load(full, kOkno);
    Tables noMaterials;
    // An item without pieces fills the price table but leaves the materials empty, which is enough
    // to refuse the calculation.
    Load(noMaterials, R"(<item id="100" name="Okno" price="50"/>)");
    const Tables empty;
    const bv::BuildingBuffer building = MakeBuilding({100});
    const bv::BuildingBuffer noBuilding;
    struct Case {
        const char* what;
        // The cases hold references, so the tables and buildings they name must be declared before
        // the array and outlive it.
        const Tables& tables;
        bool pricesLoaded;
        const bv::BuildingBuffer& building;
        bool buildingLoaded;
        const char* message;
    };
    // Prices are checked before the building: when both are absent, only the price message
    // appears. Each loaded flag also refuses on its own, even if the data behind it is filled.
    const Case cases[] = {
        {"empty tables", empty, true, building, true, kNoPrices},
        {"no materials", noMaterials, true, building, true, kNoPrices},
        {"list not loaded", full, false, building, true, kNoPrices},
        {"nothing at all", empty, false, noBuilding, false, kNoPrices},
        {"empty building", full, true, noBuilding, true, kNoBuilding},
        {"building not loaded", full, true, building, false, kNoBuilding},
    };
    for (const Case& c : cases) {
        bv::MemoryLog log;
        log.Add("previous report");
        bv::CalculatePrice(c.tables.prices, c.tables.materials, c.building, c.pricesLoaded,
                           c.buildingLoaded, log, ",", "cs_CZ");
        // Unlike a full report, a refused calculation leaves the earlier lines in place and
        // appends its message.
        EXPECT_EQ(log.lines, (Lines{"previous report", c.message})) << c.what;
    }
}

// Index entries that do not describe whole records inside the data stream.
TEST(CalculatePrice, DamagedBuildingIsReadOnlyWithinItsData) {
    Tables t;
    Load(t, kOkno);
    // Replaces only the index and keeps the data of two 12-byte records, 24 bytes in all. An index
    // entry is 12 bytes and begins with the start and the length as little-endian 32-bit values.
    const auto withIndex = [](std::vector<std::uint8_t> index) {
        bv::BuildingBuffer b = MakeBuilding({100, 100});
        b.BuildingIndex = std::move(index);
        return b;
    };
    struct Case {
        const char* what;
        bv::BuildingBuffer building;
        const char* missingLine;
        const char* countLine; // the first line after the head
    };
    // A length of 256 is cut to the 24 bytes present and still yields both items. Start 12 with
    // length 23 yields the one whole record left. The bytes 244, 255, 255, 255 read as -12, and a
    // negative start or length yields no components.
    const Case cases[] = {
        {"length 0", withIndex({0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}), "Chybějící ID: 0 z 0",
         kFrame},
        {"length past the data", withIndex({0, 0, 0, 0, 0, 1, 0, 0, 255, 255, 255, 255}),
         "Chybějící ID: 0 z 1", "2x Okno (id 100 | cena: 100 st)"},
        {"length not whole records", withIndex({12, 0, 0, 0, 23, 0, 0, 0, 255, 255, 255, 255}),
         "Chybějící ID: 0 z 1", "1x Okno (id 100 | cena: 50 st)"},
        {"start past the data", withIndex({0, 1, 0, 0, 24, 0, 0, 0, 255, 255, 255, 255}),
         "Chybějící ID: 0 z 0", kFrame},
        {"negative start", withIndex({244, 255, 255, 255, 24, 0, 0, 0, 0, 0, 0, 0}),
         "Chybějící ID: 0 z 0", kFrame},
        {"negative length", withIndex({0, 0, 0, 0, 244, 255, 255, 255, 0, 0, 0, 0}),
         "Chybějící ID: 0 z 0", kFrame},
        {"no whole index entry", withIndex({0, 0, 0, 0, 24, 0, 0}), "Chybějící ID: 0 z 0", kFrame},
    };
    for (const Case& c : cases) {
        const Lines report = Report(t, c.building);
        // Guarantees that index 5 exists before it is read.
        ASSERT_GT(report.size(), 6u) << c.what;
        EXPECT_EQ(report[5], c.countLine) << c.what;
        // Searched for rather than indexed, because its position depends on whether item lines
        // come before it.
        EXPECT_NE(std::find(report.begin(), report.end(), c.missingLine), report.end()) << c.what;
    }
    // An index without usable components still counts as a building: the full report is printed
    // with a sum of 0 instead of the message about a missing building.
    const Lines empty = Report(t, withIndex({0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}));
    EXPECT_EQ(empty,
              Join(Head(), {kFrame, "Chybějící ID: 0 z 0", kFrame, "- Celkové součty:         -",
                            kFrame, "+ 0 stříbrných", kFrame}));
}

// Records what the report does with the log besides adding lines.
class RecordingLog : public bv::Log {
public:
    // Lines and call markers go into the same list, so one comparison checks their order relative
    // to each other.
    void Add(const std::string& line) override { events.push_back(line); }
    void Clear() override { events.push_back("<clear>"); }
    // Includes the markers, so it can exceed the number of lines added.
    std::size_t Count() const override { return events.size(); }
    void ProcessPendingMessages() override { events.push_back("<paint>"); }
    void BeginUpdate() override { events.push_back("<begin>"); }
    void EndUpdate() override { events.push_back("<end>"); }

    Lines events;
};

TEST(CalculatePrice, PaintsOnceAfterTheTitleAndHoldsRepaintingForTheRest) {
    Tables t;
    Load(t, kOkno);
    RecordingLog log;
    bv::CalculatePrice(t.prices, t.materials, MakeBuilding({100}), true, true, log, ",", "");
    // The clear comes first and the paint directly after the framed title, before the items are
    // listed. The closing marker is last, so the update that was begun is also ended once the
    // final frame is written.
    EXPECT_EQ(log.events, (Lines{"<clear>", kFrame, "- Počítání ceny za stavbu -", kFrame,
                                 "<paint>", "- Počet materiálů:        -", kFrame, "<begin>",
                                 "1x Okno (id 100 | cena: 50 st)", "-- 2,5x Prkna", kFrame,
                                 "Chybějící ID: 0 z 1", kFrame, "- Celkové součty:         -",
                                 kFrame, "Prkna (2,5x)", "+ 50 stříbrných", kFrame, "<end>"}));
}

} // namespace
