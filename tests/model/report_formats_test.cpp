/*
 * Checks the JSON and CSV forms of a price report and the number format they rely on. For JSON,
 * CalculatePrice writes the text report to a log and returns the report itself; TextFromJson then
 * rebuilds the text from the parsed JSON, and the two must match line for line. This is done for
 * the sample files and for a large generated design. The CSV tests fill a PriceReport by hand and
 * compare the complete output, quotes and line ends included. The remaining tests cover numbers
 * under other locales, infinite amounts and bytes that are not UTF-8.
 */
#include "model/calculate_price.h"
#include "model/price_list.h"
#include "model/report_formats.h"
#include "model_test_support.h"
#include "tools/func_tools.h"

#include <nlohmann/json.hpp>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;
using nlohmann::json;

const char* const kFrame = "---------------------------";

// The lines of the text report, written again from the JSON form alone.
Lines TextFromJson(const json& doc) {
    Lines lines = {kFrame, "- Počítání ceny za stavbu -", kFrame, "- Počet materiálů:        -",
                   kFrame};
    // The separator must be the one ExpectJsonMatchesText passes to CalculatePrice. A null amount,
    // which stands for infinity, would make get throw, so this works for finite amounts only.
    const auto general = [](const json& amount) {
        return bv::FormatGeneral(amount.get<double>(), ",");
    };
    for (const json& item : doc.at("items")) {
        // Both sides are read as 64-bit numbers, so a large count times a large price is not cut
        // to 32 bits here.
        EXPECT_EQ(item.at("subtotal").get<std::int64_t>(),
                  item.at("count").get<std::int64_t>() * item.at("unit_price").get<std::int64_t>());
        lines.push_back(std::to_string(item.at("count").get<std::uint32_t>()) + "x " +
                        item.at("name").get<std::string>() + " (id " +
                        std::to_string(item.at("id").get<std::int32_t>()) + " | cena: " +
                        std::to_string(item.at("subtotal").get<std::int64_t>()) + " st)");
        for (const json& m : item.at("materials")) {
            lines.push_back("-- " + general(m.at("amount")) + "x " +
                            m.at("name").get<std::string>());
        }
    }
    lines.push_back(kFrame);
    const json& missing = doc.at("missing");
    // An id is either priced or missing, so the two lists together give the number of different
    // ids: 3 items and 1 missing id read "1 z 4".
    std::size_t distinct = doc.at("items").size() + missing.size();
    lines.push_back("Chybějící ID: " + std::to_string(missing.size()) + " z " +
                    std::to_string(distinct));
    std::string missingLine;
    for (const json& m : missing) {
        missingLine += std::to_string(m.at("id").get<std::int32_t>()) + " (" +
                       std::to_string(m.at("count").get<std::uint32_t>()) + "x), ";
    }
    // The text report drops the closing ", " only when a single id is missing: "5000 (2x)" stands
    // alone, but two ids read "5000 (2x), 5001 (1x), " with the separator kept at the end.
    if (missing.size() == 1) {
        missingLine.resize(missingLine.size() - 2);
    }
    // With nothing missing the text has no such line at all, not an empty one.
    if (!missing.empty()) {
        lines.push_back(missingLine);
    }
    lines.push_back(kFrame);
    lines.push_back("- Celkové součty:         -");
    lines.push_back(kFrame);
    for (const json& m : doc.at("materials")) {
        lines.push_back(m.at("name").get<std::string>() + " (" + general(m.at("amount")) + "x)");
    }
    lines.push_back("+ " + bv::FormatThousands(doc.at("total").get<std::int64_t>()) +
                    " stříbrných");
    lines.push_back(kFrame);
    return lines;
}

// The report of a building as text and as parsed JSON.
void ExpectJsonMatchesText(const bv::test::Tables& t, const bv::BuildingBuffer& building) {
    // One run gives both forms: the text goes to this fresh log and the numbers to the returned
    // report. The log must hold nothing else, as its lines are compared as a whole.
    bv::MemoryLog log;
    const auto report =
        bv::CalculatePrice(t.prices, t.materials, building, true, true, log, ",", "cs_CZ");
    // Ends this helper before the empty optional would be dereferenced below.
    ASSERT_TRUE(report.has_value());
    const json doc = json::parse(bv::PriceReportJson(*report, "dům.txt", "ceník.xml"));
    EXPECT_EQ(doc.at("format"), 1);
    EXPECT_EQ(doc.at("design"), "dům.txt");
    EXPECT_EQ(doc.at("prices"), "ceník.xml");
    // The order counts too: items, materials and missing ids must stand in the JSON arrays in the
    // order of the text.
    EXPECT_EQ(TextFromJson(doc), log.lines);
}

void LoadFile(bv::test::Tables& t, const std::string& path) {
    bv::MemoryLog log;
    bool failed = false;
    bv::LoadPriceList(path, t.prices, t.materials, log, failed);
    ASSERT_FALSE(failed);
}

TEST(ReportFormats, JsonCarriesTheNumbersOfTheTextReportForTheSamples) {
    bv::test::Tables t;
    LoadFile(t, BV_SAMPLES_DIR "/prices.xml");
    for (const char* name : {"/house.txt", "/house.uoa"}) {
        SCOPED_TRACE(name);
        // BV_SAMPLES_DIR is a string literal, joined to "/prices.xml" above by the compiler; here
        // it must become a std::string before name can be added.
        const std::string path = std::string(BV_SAMPLES_DIR) + name;
        bv::BuildingBuffer building;
        bv::MemoryLog log;
        bool failed = false;
        if (path.ends_with(".uoa")) {
            bv::ImportUoaBuilding(path, building, log, failed);
        } else {
            bv::ImportTxtBuilding(path, building, log, failed);
        }
        ASSERT_FALSE(failed);
        ExpectJsonMatchesText(t, building);
    }
}

TEST(ReportFormats, JsonCarriesTheNumbersOfTheTextReportForALargeDesign) {
    // 3 000 priced ids of 1 000 items with amounts that no short decimal
    // writes, and 100 000 components, some of ids the list lacks.
    std::string items;
    const char* const names[] = {"Prkna", "prkna", "Hřebíky", "Sklo, čiré", "Kámen &quot;A&quot;"};
    // Item i owns ids 3i to 3i + 2, so the list covers 0 to 2999 without gaps. Every seventh price
    // is zero or negative. Item 12 has ids 36-38, price 12 and one piece of "1,0121E-1", which is
    // 0.10121.
    for (int i = 0; i < 1000; ++i) {
        items += "<item id=\"" + std::to_string(3 * i) + "-" + std::to_string(3 * i + 2) +
                 "\" name=\"Položka " + std::to_string(i) + "\" price=\"" +
                 std::to_string(i % 7 == 0 ? -i : i) + "\">";
        for (int k = 0; k < 1 + i % 3; ++k) {
            items += "<piece a=\"" + std::to_string(k + 1) + ",0" + std::to_string(i) +
                     "1E-1\" b=\"" + names[(i + k) % 5] + "\"/>";
        }
        items += "</item>";
    }
    bv::test::Tables t;
    bv::test::Load(t, items);
    std::vector<std::uint16_t> ids;
    // A fixed seed makes the same design on each run, and unsigned arithmetic wraps without
    // undefined behaviour. The shift drops the lowest bits, which repeat after short cycles in
    // such a generator. The first id is 1877, of item 625. Ids 3000 to 3199 are not in the list
    // and come out as missing.
    std::uint32_t seed = 7;
    for (int c = 0; c < 100000; ++c) {
        seed = seed * 1103515245u + 12345u;
        ids.push_back(static_cast<std::uint16_t>((seed >> 8) % 3200));
    }
    ExpectJsonMatchesText(t, bv::test::MakeBuilding(ids));
}

TEST(ReportFormats, CsvQuotesWhatNeedsIt) {
    bv::PriceReport report;
    // In order: id, name, count, unit price, subtotal and materials. The values cover a comma, a
    // double quote and a line feed inside names.
    report.items.push_back(
        {100, "Okno, velké", 3, 50, 150, {{"Prkna \"dubová\"", 7.5}, {"Sklo\nčiré", 0.1}}});
    report.missing.push_back({5000, 2});
    report.totals = {{"Prkna \"dubová\"", 7.5}, {"Sklo\nčiré", 0.1}};
    report.distinctIds = 2;
    report.total = 150;
    // Each row has seven fields, so unused ones stay as empty places between commas. Rows end in
    // CRLF while the LF inside a quoted name is kept, quotes are doubled, and amounts use a point
    // because a comma would split the field.
    EXPECT_EQ(bv::PriceReportCsv(report), "druh,id,název,počet,cena za kus,mezisoučet,množství\r\n"
                                          "položka,100,\"Okno, velké\",3,50,150,\r\n"
                                          "materiál položky,100,\"Prkna \"\"dubová\"\"\",,,,7.5\r\n"
                                          "materiál položky,100,\"Sklo\nčiré\",,,,0.1\r\n"
                                          "chybějící,5000,,2,,,\r\n"
                                          "materiál,,\"Prkna \"\"dubová\"\"\",,,,7.5\r\n"
                                          "materiál,,\"Sklo\nčiré\",,,,0.1\r\n"
                                          "celkem,,,,,150,\r\n");
}

// A name that a spreadsheet would take for a formula is made text with a
// "'" before it, wherever it stands; numbers, negative ones too, never are.
// A field is quoted for a comma, a semicolon, a double quote, a CR or an LF
// alone.
TEST(ReportFormats, CsvNamesAreNeverFormulas) {
    // The field is the exact CSV text expected for the name, with the added "'" and any quotes
    // around it.
    struct Case {
        const char* name;
        const char* field;
    };
    // The "'" goes in first and the quoting is put around it, so "=A1,B1" becomes "'=A1,B1" inside
    // double quotes. Only the first character decides: "Prkna=1", " =1" and "'=1" stay as they
    // are.
    const Case cases[] = {
        {"=1+2", "'=1+2"},
        {"+420 Prkna", "'+420 Prkna"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\r=1", "\"'\r=1\""},
        {"=A1,B1", "\"'=A1,B1\""},
        // a Czech spreadsheet splits on ";": quoted, the formula stays inside
        {"x;=1+1;", "\"x;=1+1;\""},
        {";", "\";\""},
        {"=1;2", "\"'=1;2\""},
        {"a\rb", "\"a\rb\""},
        {"\r", "\"'\r\""},
        {"a\nb", "\"a\nb\""},
        {"Prkna=1", "Prkna=1"},
        {" =1", " =1"},
        {"'=1", "'=1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bv::PriceReport report;
        // The name stands in all three places that take one: the item, its material and the
        // totals. The negative numbers beside it must come out bare, as -50 and not '-50.
        report.items.push_back({100, c.name, 3, -50, -150, {{c.name, -2.5}}});
        report.totals = {{c.name, -2.5}};
        report.distinctIds = 1;
        report.total = -150;
        const std::string field = c.field;
        EXPECT_EQ(bv::PriceReportCsv(report),
                  "druh,id,název,počet,cena za kus,mezisoučet,množství\r\n"
                  "položka,100," +
                      field +
                      ",3,-50,-150,\r\n"
                      "materiál položky,100," +
                      field +
                      ",,,,-2.5\r\n"
                      "materiál,," +
                      field + ",,,,-2.5\r\ncelkem,,,,,-150,\r\n");
    }
}

TEST(ReportFormats, NumbersReadBackExactlyWhateverTheLocale) {
    // Under a locale with a decimal comma, where the machine has one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer from setlocale may be overwritten by the next call, so the name is copied before
    // the locale changes.
    const std::string saved = previous != nullptr ? previous : "C";
    // A locale that is not installed leaves the current one in place, so on a machine with neither
    // the test still runs, only without a decimal comma.
    const auto commaLocale = [] {
        return std::setlocale(LC_NUMERIC, "cs_CZ.UTF-8") != nullptr ||
               std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    };
    commaLocale();
    // The list includes the smallest and the largest positive double, and 0.30000000000000004,
    // which needs 17 digits to differ from 0.3.
    for (const double value :
         {0.0, 0.1, 7.5, 1.0 / 3.0, 0.30000000000000004, 1e-300, 123456789012345678.0, 1e21,
          -2.5e-7, 4.9406564584124654e-324, 1.7976931348623157e308}) {
        const std::string text = bv::RoundTripNumber(value);
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        // strtod expects the decimal sign of the current locale, so the text is read back under
        // "C"; the comma locale is then set again for the next value to be written.
        std::setlocale(LC_NUMERIC, "C");
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        commaLocale();
    }
    EXPECT_EQ(bv::RoundTripNumber(std::numeric_limits<double>::infinity()), "inf");
    // The locale belongs to the whole process and would carry over into later tests. The checks
    // above are EXPECT, which do not return early, so this line is reached even when one fails.
    std::setlocale(LC_NUMERIC, saved.c_str());

    // JSON has no infinity: such an amount is null.
    bv::PriceReport report;
    report.totals = {{"Prkna", std::numeric_limits<double>::infinity()}};
    EXPECT_TRUE(json::parse(bv::PriceReportJson(report, "a", "b"))
                    .at("materials")[0]
                    .at("amount")
                    .is_null());
}

TEST(ReportFormats, JsonReplacesBytesThatAreNotUtf8) {
    bv::PriceReport report;
    // FF and FE cannot occur in UTF-8. Each becomes its own U+FFFD, the bytes EF BF BD, so two bad
    // bytes give two marks and the rest of the name is kept. An empty report still has its items
    // array and a total of 0.
    const json doc = json::parse(bv::PriceReportJson(report, "d\xFF\xFE.txt", "ceník.xml"));
    EXPECT_EQ(doc.at("design"), "d\xEF\xBF\xBD\xEF\xBF\xBD.txt");
    EXPECT_TRUE(doc.at("items").empty());
    EXPECT_EQ(doc.at("total"), 0);
}

} // namespace
