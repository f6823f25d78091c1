/*
 * Checks /api/design, which answers one uploaded design with its parsed form, its report and its
 * picture, against other ways of getting the same results. Apart from the Base64 test, each test
 * starts a TestServer, posts design bytes with Fetch and reads the JSON that comes back, next to
 * what /api/import, /api/report or the bvprice commands give for the same input. FromBase64 and
 * PngSize decode the pictures here without help from bv::web::Base64, so an error in the server's
 * encoder cannot cancel itself out. Further tests cover refusals with their Czech texts, the pixel
 * limits and the names of the server's folders. The last one also calls bv::web::Handle directly,
 * on a state of its own.
 */
#include "web_test_support.h"

#include "support/temp_dir.h"
#include "tools/text_file.h"
#include "web/handler.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

using bv::test::Answer;
using bv::test::Fetch;
using bv::test::kSamplePrices;
using bv::test::kSamples;
using bv::test::RunCli;
using bv::test::TestServer;
using Json = nlohmann::json;

// Each digit pushes 6 bits in at the bottom of bits, and a byte goes out as soon as 8 are waiting.
// For "Zg==" the digits are 25 and 32: 25 << 6 | 32 is 1632 with 12 bits held, and 1632 >> 4 is
// 102, the letter f. The text must hold nothing but digits of the alphabet before its padding;
// line breaks are not skipped.
std::string FromBase64(const std::string& text) {
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        // Padding ends the data. The 2 or 4 bits still held at this point are filler from the
        // encoder and are dropped.
        if (c == '=') {
            break;
        }
        // Bits already written are not cleared. They move up and fall off the top of the unsigned
        // value, which is well defined, and the 0xFF mask below hides them until then.
        bits = bits << 6 | static_cast<std::uint32_t>(kDigits.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// The width and height of a PNG, from its IHDR chunk.
std::pair<int, int> PngSize(const std::string& png) {
    // The step through unsigned char keeps bytes from 0x80 up from turning negative and spoiling
    // the OR of the four parts. Because at() checks the range, data shorter than 24 bytes throws
    // instead of giving a made-up size.
    const auto at = [&](std::size_t k) {
        return static_cast<int>(static_cast<unsigned char>(png.at(k)));
    };
    // The 8-byte signature, the chunk length and the chunk type take 16 bytes, so the width starts
    // at 16 and the height at 20, both with the high byte first. A side of 5104 is stored as 00 00
    // 13 F0: 19 << 8 is 4864, plus 240.
    return {at(16) << 24 | at(17) << 16 | at(18) << 8 | at(19),
            at(20) << 24 | at(21) << 16 | at(22) << 8 | at(23)};
}

// Adds nothing to CurlTest; it gives the tests below a suite name of their own.
class WebDesign : public bv::test::CurlTest {};

TEST_F(WebDesign, Base64IsThatOfRfc4648) {
    using namespace std::string_view_literals;
    // The inputs run from 0 to 6 bytes, so each padding length occurs. The last one needs the sv
    // suffix, since a plain C string would end before its zero byte; its 24 bits split into 63,
    // 63, 56 and 0, which are the digits //4A.
    const std::pair<std::string_view, const char*> kCases[] = {
        {""sv, ""},
        {"f"sv, "Zg=="},
        {"fo"sv, "Zm8="},
        {"foo"sv, "Zm9v"},
        {"foob"sv, "Zm9vYg=="},
        {"fooba"sv, "Zm9vYmE="},
        {"foobar"sv, "Zm9vYmFy"},
        {"\xff\xfe\x00"sv, "//4A"},
    };
    for (const auto& [bytes, text] : kCases) {
        EXPECT_EQ(bv::web::Base64(bytes), text) << bytes;
    }
}

TEST_F(WebDesign, OneUploadAnswersWithTheDesignItsReportAndItsPicture) {
    TestServer server;
    bv::test::TempDir dir;
    // The report command below gets prices.xml and the design as bare file names, so it depends on
    // running in the samples folder. The object needs a name to live until the end of the test.
    const bv::test::InFolder inSamples(kSamples);
    for (const char* name : {"house.txt", "house.uoa"}) {
        SCOPED_TRACE(name);
        const std::string design = kSamples + "/" + name;
        const std::string bytes = bv::ReadFileBytes(design);
        const Answer answer =
            Fetch(server.Url(std::string("/api/design?name=") + name), "POST", bytes);
        ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
        EXPECT_EQ(answer.Header("content-type"), "application/json; charset=utf-8");
        const Json json = Json::parse(answer.body);
        EXPECT_EQ(json["format"], 1);

        // The design as /api/import tells it, the report as bvprice report
        // gives it, the picture as bvprice render draws it.
        Json imported = Json::parse(
            Fetch(server.Url(std::string("/api/import?name=") + name), "POST", bytes).body);
        // The import answer carries its own format number at the top level. Here that number
        // stands beside the design and not inside it, so it has to go before the two are compared.
        imported.erase("format");
        EXPECT_EQ(json["design"], imported);
        const bv::test::CliRun report = RunCli({"report", "--format", "json", "prices.xml", name});
        EXPECT_EQ(json["report"], Json::parse(report.out));
        // Comparing parsed JSON ignores spacing and the order of keys. This search is stricter:
        // the command's output must occur in the answer byte for byte.
        EXPECT_NE(answer.body.find(report.out), std::string::npos)
            << "the report's bytes stand in the answer";
        const std::string png = (dir.path() / "out.png").string();
        ASSERT_EQ(RunCli({"render", "--art", bv::test::kSampleArt, design, png}).status, 0);
        const std::string expected = bv::ReadFileBytes(png);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole PNG files.
        EXPECT_TRUE(FromBase64(json["picture"]["png"]) == expected);
        EXPECT_EQ(std::make_pair(json["picture"]["width"].get<int>(),
                                 json["picture"]["height"].get<int>()),
                  PngSize(expected));
        EXPECT_TRUE(json["picture_error"].is_null());

        // The pick map covers the picture and names components of the
        // palette; the report's other forms are those of /api/report.
        const std::string runs = FromBase64(json["picture"]["pick"]);
        // One run is 8 bytes, a component number and then a length, each a 32-bit integer with the
        // low byte first. The check must stop the test here, because int32At reads with an
        // unchecked index and would pass the end of a cut-off run.
        ASSERT_EQ(runs.size() % 8, 0u);
        std::int64_t cells = 0;
        std::int64_t covered = 0;
        const auto int32At = [&](std::size_t k) {
            std::uint32_t v = 0;
            // Starts at the highest byte, so the bytes F1 00 00 00 build up to 241.
            for (int b = 3; b >= 0; --b) {
                v = v << 8 | static_cast<unsigned char>(runs[k + static_cast<std::size_t>(b)]);
            }
            return static_cast<std::int32_t>(v);
        };
        for (std::size_t k = 0; k < runs.size(); k += 8) {
            const std::int32_t component = int32At(k);
            const std::int32_t length = int32At(k + 4);
            ASSERT_GE(component, 0);
            ASSERT_LE(component, 241);
            ASSERT_GT(length, 0);
            // Run lengths add up to the cells of the whole picture, with component 0 counted too.
            // The covered sum leaves 0 out, so a map of nothing but background would fail the
            // check after the loop.
            cells += length;
            covered += component > 0 ? length : 0;
        }
        // Both sides are widened before the multiplication, so the product is computed in 64 bits.
        EXPECT_EQ(cells, json["picture"]["width"].get<std::int64_t>() *
                             json["picture"]["height"].get<std::int64_t>());
        EXPECT_GT(covered, 0);
        EXPECT_EQ(json["components"].size(), 241u);
        // There is one cut-away fewer than there are floors, as the whole picture already shows
        // the house up to its top floor. A report without floors would wrap the unsigned
        // subtraction and fail here.
        EXPECT_EQ(json["floor_pictures"].size(), json["report"]["floors"].size() - 1);
        for (const auto& [format, key] : {std::pair{"text", "text"}, std::pair{"csv", "csv"}}) {
            EXPECT_EQ(json[key], Fetch(server.Url(std::string("/api/report?format=") + format +
                                                  "&name=" + name),
                                       "POST", bytes)
                                     .body);
        }
    }
}

TEST_F(WebDesign, WhatCannotBeDoneIsSaidInCzech) {
    // Three servers differ in what they have loaded: the defaults, a price list without art, and
    // no price list at all.
    TestServer server;
    TestServer noArt({kSamplePrices, false, {}, {}});
    TestServer nothing({std::nullopt, false, {}, {}});
    const std::string house = bv::ReadFileBytes(kSamples + "/house.txt");

    // Without art the report comes, and the picture's place says why not.
    const Answer plain = Fetch(noArt.Url("/api/design"), "POST", house);
    ASSERT_EQ(plain.status, 200);
    const Json json = Json::parse(plain.body);
    EXPECT_EQ(json["report"]["total"], 14670);
    EXPECT_TRUE(json["picture"].is_null());
    EXPECT_EQ(json["picture_error"], "Grafické soubory nejsou načteny");

    // Holds a reference to one of the servers above, so they must outlive the table. Where lines
    // is empty, the answer must still carry an empty array; null would not compare equal.
    const struct {
        TestServer& server;
        const char* method;
        std::string query;
        std::string body;
        long status;
        std::string error;
        std::vector<std::string> lines;
    } kCases[] = {
        {server,
         "POST",
         "name=obrazek.png",
         "\x89PNG\r\n",
         400,
         "Soubor nelze načíst jako návrh stavby: očekává se export z UO Architectu do TXT (.txt) "
         "nebo soubor UO Architectu (.uoa).",
         {"Chyba při zpracování souboru !!!"}},
        {server,
         "POST",
         "name=x.uoa",
         "xxxx",
         400,
         "Soubor nelze načíst jako návrh stavby: očekává se export z UO Architectu do TXT (.txt) "
         "nebo soubor UO Architectu (.uoa).",
         {"Špatná verze souboru !!!"}},
        {server,
         "POST",
         "",
         bv::test::TxtDesign(0, {1}),
         400,
         "Nejdříve musíte naimportovat nějakou stavbu !!!",
         {"Nejdříve musíte naimportovat nějakou stavbu !!!"}},
        {nothing, "POST", "", house, 503, "Ceník není načten, cenu nelze spočítat", {}},
        {server, "GET", "", "", 405, "Tato adresa přijímá jen metodu POST", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.query + " " + std::to_string(c.status));
        // The method is compared as a std::string because two char pointers would compare
        // addresses and not text. GET goes out without a body.
        const Answer answer =
            Fetch(c.server.Url("/api/design?" + c.query), c.method,
                  c.method == std::string("GET") ? std::nullopt : std::optional(c.body));
        ASSERT_EQ(answer.status, c.status) << answer.body;
        const Json error = Json::parse(answer.body);
        EXPECT_EQ(error["error"], c.error);
        EXPECT_EQ(error["lines"], Json(c.lines));
    }
}

TEST_F(WebDesign, APictureBeyondAPhonesCanvasIsRefusedOnTheWebAlone) {
    TestServer server;
    bv::test::TempDir dir;
    // Two floor tiles 230 cells apart on both axes: 5104 x 5104 pixels,
    // 26 million, within the drawing's own bound of 16384 a side.
    std::string spread = bv::test::TxtDesign(1, {1302}) + "1302 230 0 0 0\r\n";
    // The header states the number of components, so the line added by hand needs the count raised
    // to 2. The replaced text is 12 characters long; if it were not found, replace would throw and
    // the test would fail at once.
    spread.replace(spread.find("1 components"), 12, "2 components");
    const std::string file = dir.Write("spread.txt", spread);
    // The numbers fit 22 pixels for each cell plus one tile of 44: 230 * 22 + 44 is 5104. The
    // square of that is 26 050 816, above the limit of 16 777 216, which is 4096 * 4096.
    const std::string reason = "Nákres stavby by měl 5104 x 5104 pixelů, víc, než prohlížeč v "
                               "telefonu udrží (nejvýše 16 777 216 pixelů)";

    const Answer render = Fetch(server.Url("/api/render"), "POST", spread);
    ASSERT_EQ(render.status, 422) << render.body;
    const Json refused = Json::parse(render.body);
    EXPECT_EQ(refused["error"], reason);
    EXPECT_EQ(refused["lines"], Json({"Kreslení stavby ...", reason}));

    // The same upload is no error here. The report is still worth sending, so the status is 200
    // and the reason moves to picture_error.
    const Answer design = Fetch(server.Url("/api/design"), "POST", spread);
    ASSERT_EQ(design.status, 200) << design.body;
    const Json json = Json::parse(design.body);
    EXPECT_TRUE(json["picture"].is_null());
    EXPECT_EQ(json["picture_error"], reason);
    EXPECT_EQ(json["report"]["total"], 110);

    // The command line draws it as before.
    const std::string png = (dir.path() / "spread.png").string();
    ASSERT_EQ(RunCli({"render", "--art", bv::test::kSampleArt, file, png}).status, 0);
    EXPECT_EQ(PngSize(bv::ReadFileBytes(png)), std::make_pair(5104, 5104));
}

TEST_F(WebDesign, CutAwaysHoldNoMorePixelsThanOnePicture) {
    TestServer server;
    // Three floors on a picture of 3344 x 3504 pixels (11.7 million): the two
    // cut-aways would hold 23 million, so the answer has the whole house
    // alone, and the floors' sums all the same.
    std::string tall =
        bv::test::TxtDesign(1, {1302}) + "1302 150 0 0 0\r\n1302 0 0 20 0\r\n1302 0 0 40 0\r\n";
    tall.replace(tall.find("1 components"), 12, "4 components");
    const Answer answer = Fetch(server.Url("/api/design"), "POST", tall);
    ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
    const Json json = Json::parse(answer.body);
    // Four components make three floors, because two of them share height 0. The width is 150 * 22
    // + 44 = 3344, and the 40 steps of height add 160 rows. One picture stays under the limit of
    // 16 777 216 pixels, but two cut-aways of that size do not.
    EXPECT_EQ(json["report"]["floors"].size(), 3u);
    EXPECT_TRUE(json["picture"].is_object());
    EXPECT_EQ(json["floor_pictures"], Json::array());

    // A small house of two floors gets the cut-away of its lower one.
    std::string small = bv::test::TxtDesign(1, {1302}) + "150 0 0 20 0\r\n";
    small.replace(small.find("1 components"), 12, "2 components");
    const Json two = Json::parse(Fetch(server.Url("/api/design"), "POST", small).body);
    ASSERT_EQ(two["floor_pictures"].size(), 1u);
    EXPECT_EQ(two["floor_pictures"][0]["floor"], 1);
}

TEST_F(WebDesign, TheServersFoldersStayOnTheServer) {
    bv::test::TempDir dir;
    // The folder name is a marker: finding tajna anywhere in an answer means that a path got out.
    std::filesystem::create_directories(dir.path() / "tajna" / "slozka");
    const std::string folder = (dir.path() / "tajna" / "slozka").string();
    const std::string list = folder + "/cenik.xml";
    std::filesystem::copy_file(kSamplePrices, list);
    const std::string house = bv::ReadFileBytes(kSamples + "/house.uoa");
    {
        TestServer server({list, true, {}, {}});
        const Json status = Json::parse(Fetch(server.Url("/api/status")).body);
        EXPECT_EQ(status["prices"]["source"], "cenik.xml");
        const Answer report =
            Fetch(server.Url("/api/report?format=json&name=house.uoa"), "POST", house);
        EXPECT_EQ(Json::parse(report.body)["prices"], "cenik.xml");
        const Answer design = Fetch(server.Url("/api/design?name=house.uoa"), "POST", house);
        EXPECT_EQ(Json::parse(design.body)["report"]["prices"], "cenik.xml");
        // Searches the whole body, so a path in a field that is not compared above is noticed as
        // well.
        for (const Answer& answer : {report, design}) {
            EXPECT_EQ(answer.body.find("tajna"), std::string::npos);
        }
    }
    // A list that cannot be had is named by its file name in the reason too.
    bv::web::ServerState state;
    bv::web::FeedOptions options;
    options.log = [](const std::string&) {};
    // Sets source before it throws, so the feed knows which path to shorten in the message. The
    // exception must end inside Refresh, which reports it as false.
    options.loader = [&](bv::Session&, bv::CommandHost&, std::string& source) -> bool {
        source = folder + "/cenik.xml";
        throw std::runtime_error("Soubor „" + source + "“ nelze uložit: disk je plný");
    };
    bv::web::PriceFeed feed(state, options);
    EXPECT_FALSE(feed.Refresh());
    const bv::web::HandlerContext context{state, ".", "", std::size_t{8} << 20};
    const auto ask = [&](std::string_view method, std::string_view path) {
        // Copies the body into a string, since the response it belongs to is a temporary that ends
        // with this statement.
        return std::string(
            bv::web::Handle({method, path, {}, std::nullopt, house}, context).Body());
    };
    const Json status = Json::parse(ask("GET", "/api/status"));
    EXPECT_EQ(status["prices"]["source"], "cenik.xml");
    EXPECT_EQ(status["prices"]["error"], "Soubor „cenik.xml“ nelze uložit: disk je plný");
    // No list was ever loaded into this state, so pricing is refused, and the reason given is the
    // load error with its path shortened.
    const Json refused = Json::parse(ask("POST", "/api/design"));
    EXPECT_EQ(refused["lines"], Json({"Soubor „cenik.xml“ nelze uložit: disk je plný"}));
}

} // namespace
