/*
 * Drives a running test server over HTTP and holds its answers against fixed values or against
 * what the command line gives for the same input. The fixture owns a server, Fetch sends one
 * request and returns status, headers and body, and RunCli supplies the expected reports, pictures
 * and price listing. Reports and pictures must agree to the byte, so both sides have to work from
 * the same price list and art. Tests that need a server without either start a second one beside
 * the fixture's.
 */
#include "web_test_support.h"

#include "support/temp_dir.h"
#include "tools/text_file.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using bv::test::Answer;
using bv::test::Fetch;
using bv::test::kSamplePrices;
using bv::test::kSamples;
using bv::test::RunCli;
using bv::test::TestServer;
using Json = nlohmann::json;

// The headers every answer carries: a page file may be kept but is checked
// again, an answer of the API is never kept.
void ExpectCommonHeaders(const Answer& answer, bool page) {
    EXPECT_EQ(answer.Header("x-content-type-options"), "nosniff");
    EXPECT_TRUE(answer.Header("content-security-policy").starts_with("default-src 'self'"))
        << answer.Header("content-security-policy");
    // A refusal counts as an answer of the API here even on a page path, so the 404 for
    // /nothing.html is expected with no-store.
    EXPECT_EQ(answer.Header("cache-control"), page ? "no-cache" : "no-store");
}

// Percent-encodes a name for use as a query value, byte by byte. Letters, digits, dot, dash and
// underscore stay; another byte becomes a percent sign and two hex digits, so a slash (0x2F) gives
// 2 and 15, written %2F. A non-ASCII character becomes one escape for each of its UTF-8 bytes.
std::string Query(const std::string& name) {
    std::string out;
    for (const char ch : name) {
        // Where char is signed, a byte above 0x7F would be negative, which isalnum does not accept
        // and which would make the hex index negative.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            static const char* hex = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class WebApi : public bv::test::CurlTest {
protected:
    TestServer server;
};

TEST_F(WebApi, ReportsAreTheBytesOfTheCommandLine) {
    bv::test::TempDir dir;
    // A large design: ids of the list and ids it lacks.
    const std::string big = dir.Write(
        "big.txt", bv::test::TxtDesign(100000, {1302, 150, 1404, 1405, 4242, 32769, 65535}));
    const struct {
        const char* format;
        const char* type;
    } kFormats[] = {{"json", "application/json; charset=utf-8"},
                    {"csv", "text/csv; charset=utf-8"},
                    {"text", "text/plain; charset=utf-8"}};
    // The web names the list by its file name alone, as bvprice run in the
    // list's folder does.
    const bv::test::InFolder inSamples(kSamples);
    for (const std::string& design : {kSamples + "/house.txt", kSamples + "/house.uoa", big}) {
        for (const auto& format : kFormats) {
            SCOPED_TRACE(design + " " + format.format);
            const bv::test::CliRun expected =
                RunCli({"report", "--format", format.format, "prices.xml", design});
            ASSERT_EQ(expected.status, 0);
            const Answer answer =
                Fetch(server.Url("/api/report?format=" + std::string(format.format) +
                                 "&name=" + Query(design)),
                      "POST", bv::ReadFileBytes(design));
            ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
            EXPECT_EQ(answer.Header("content-type"), format.type);
            EXPECT_TRUE(answer.body == expected.out) << answer.body.substr(0, 300);
            ExpectCommonHeaders(answer, false);
        }
    }
}

// Pins which evidence counts first: the forced kind decides over the name and the bytes, the
// content of a text export beats a .uoa name, then the name decides, and without a name the
// leading bytes do.
TEST_F(WebApi, TheKindComesFromTheNameTheBytesOrTheForcedKind) {
    const std::string uoa = bv::ReadFileBytes(kSamples + "/house.uoa");
    const std::string txt = bv::ReadFileBytes(kSamples + "/house.txt");
    // Both texts describe the same three parts, yet only numComponents passes under a .uoa name:
    // its header lines mark it as a text export, while free lines are accepted just where the TXT
    // importer is used anyway.
    const std::string freeLines = "Muj dum\r\nautor: Jan\r\n\r\n3 dily\r\n"
                                  "1302 0 0 0 0\r\n1302 1 0 0 0\r\n1302 2 0 0 0\r\n";
    const std::string numComponents = "6 version\r\n1 template id\r\n-1 item version\r\n"
                                      "3 num components\r\n"
                                      "1302 0 0 0 0\r\n1302 1 0 0 0\r\n1302 2 0 0 0\r\n";
    // body refers to the strings above instead of copying them, so these must outlive the table.
    // kind is null for a refused design.
    const struct {
        std::string query;
        const std::string& body;
        long status;
        const char* kind;
    } kCases[] = {
        {"name=house.uoa", uoa, 200, "uoa"},
        {"name=HOUSE.UOA", uoa, 200, "uoa"},
        {"as=uoa", uoa, 200, "uoa"},
        {"name=house.txt&as=uoa", uoa, 200, "uoa"},
        {"", txt, 200, "txt"},
        {"name=export.uoa", txt, 200, "txt"}, // a text export, whatever its name
        {"name=free.txt", freeLines, 200, "txt"},
        {"", freeLines, 200, "txt"},
        {"name=num.txt", numComponents, 200, "txt"},
        {"name=num.uoa", numComponents, 200, "txt"},
        {"name=free.uoa", freeLines, 400, nullptr}, // no text export: the UOA importer's
        {"name=house.txt", uoa, 400, nullptr},      // any other name: the TXT importer's
        {"", uoa, 200, "uoa"},                      // no name: by the bytes 01 00
        {"name=", uoa, 200, "uoa"},
        {"as=txt", uoa, 400, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.query);
        const Answer answer = Fetch(server.Url("/api/import?" + c.query), "POST", c.body);
        ASSERT_EQ(answer.status, c.status) << answer.body;
        // A refusal has no kind to read, and the null pointer must not reach the comparison, which
        // would treat it as a string.
        if (c.kind != nullptr) {
            EXPECT_EQ(Json::parse(answer.body)["kind"], c.kind);
        }
    }
}

TEST_F(WebApi, ImportTellsTheDesignsTexts) {
    const Answer uoa = Fetch(server.Url("/api/import?name=house.uoa"), "POST",
                             bv::ReadFileBytes(kSamples + "/house.uoa"));
    ASSERT_EQ(uoa.status, 200);
    EXPECT_EQ(Json::parse(uoa.body),
              Json::parse(R"({"format": 1, "kind": "uoa", "components": 241, "name": "Malý dům",
                              "category": "Domy", "subsection": "Dvoupatrové",
                              "lines": ["Jméno: Malý dům", "Kategorie: Domy",
                                        "Podsekce: Dvoupatrové"]})"));
    const Answer txt = Fetch(server.Url("/api/import?name=house.txt"), "POST",
                             bv::ReadFileBytes(kSamples + "/house.txt"));
    ASSERT_EQ(txt.status, 200);
    EXPECT_EQ(Json::parse(txt.body),
              Json::parse(R"({"format": 1, "kind": "txt", "components": 241, "name": null,
                              "category": null, "subsection": null, "lines": []})"));
}

TEST_F(WebApi, RenderIsThePictureOfTheCommandLine) {
    bv::test::TempDir dir;
    for (const char* design : {"house.txt", "house.uoa"}) {
        SCOPED_TRACE(design);
        const std::string png = (dir.path() / "out.png").string();
        // Both passes draw to the same path. A failed run must stop the test, or the second pass
        // could compare with the picture left by the first.
        ASSERT_EQ(
            RunCli({"render", "--art", bv::test::kSampleArt, kSamples + "/" + design, png}).status,
            0);
        const Answer answer = Fetch(server.Url(std::string("/api/render?name=") + design), "POST",
                                    bv::ReadFileBytes(kSamples + "/" + design));
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.Header("content-type"), "image/png");
        EXPECT_TRUE(answer.body == bv::ReadFileBytes(png));
    }
}

TEST_F(WebApi, PageFilesAreServed) {
    for (const char* path :
         {"/", "/index.html", "/app.js", "/style.css", "/favicon.svg", "/favicon.ico"}) {
        SCOPED_TRACE(path);
        const Answer answer = Fetch(server.Url(path));
        ASSERT_EQ(answer.status, 200);
        EXPECT_FALSE(answer.body.empty());
        ExpectCommonHeaders(answer, true);
    }
    EXPECT_EQ(Fetch(server.Url("/")).Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(Fetch(server.Url("/")).body, Fetch(server.Url("/index.html")).body);
    EXPECT_TRUE(Fetch(server.Url("/app.js")).Header("content-type").starts_with("text/javascript"));
    EXPECT_TRUE(Fetch(server.Url("/style.css")).Header("content-type").starts_with("text/css"));
    // The icon that every browser asks for is the page's own.
    EXPECT_EQ(Fetch(server.Url("/favicon.ico")).Header("content-type"), "image/svg+xml");
    EXPECT_EQ(Fetch(server.Url("/favicon.ico")).body, Fetch(server.Url("/favicon.svg")).body);
}

// Walks the JSON items and the command line's listing side by side. at is the offset of the
// current item's line in the listing, and child runs over the lines below it: first the price
// line, which is skipped, then one line for each material.
TEST_F(WebApi, PricesAreTheTreesItemsInTheTreesOrder) {
    const Answer answer = Fetch(server.Url("/api/prices"));
    ASSERT_EQ(answer.status, 200);
    ExpectCommonHeaders(answer, false);
    const Json json = Json::parse(answer.body);
    EXPECT_EQ(json["format"], 1);
    // Each item's line is a top-level line of the command line's tree, in
    // the tree's order, and its material lines are the lines under it.
    const std::string listing = RunCli({"prices", kSamplePrices}).out;
    std::size_t at = 0;
    for (const Json& item : json["items"]) {
        const std::string line = item["line"];
        // The newlines around the line keep it from matching part of a longer or an indented line,
        // and mean that even the first item needs a line before it. After a hit at is at least 1,
        // so at - 1 is the newline before the previous item: an item that stands only earlier in
        // the listing is not found.
        const std::size_t found = listing.find("\n" + line + "\n", at == 0 ? 0 : at - 1);
        ASSERT_NE(found, std::string::npos) << line;
        at = found + 1;
        std::size_t child = at + line.size() + 1;
        child = listing.find('\n', child) + 1; // the price line
        for (const Json& material : item["materials"]) {
            const std::string text = material["line"];
            // The three bytes are two spaces of indent and the newline: Prkna (0.5x) has 12 bytes,
            // so 15 are compared and child moves on by 15.
            EXPECT_EQ(listing.substr(child, text.size() + 3), "  " + text + "\n");
            child += text.size() + 3;
        }
    }
    const auto roof = std::find_if(json["items"].begin(), json["items"].end(),
                                   [](const Json& i) { return i["name"] == "Břidlicová střecha"; });
    ASSERT_NE(roof, json["items"].end());
    // The delimiter j is needed because the text itself contains a closing bracket followed by a
    // quote, as after id 1404, which would end a plain raw string. ids holds the pair 1404 and
    // 1409, while the line shows just 1404.
    EXPECT_EQ(*roof, Json::parse(R"j({"ids": [[1404, 1409]], "name": "Břidlicová střecha",
        "price": 70, "line": "Břidlicová střecha (id 1404)",
        "materials": [{"name": "Břidlice", "amount": 3.0, "line": "Břidlice (3x)"},
                      {"name": "Prkna", "amount": 0.5, "line": "Prkna (0.5x)"}]})j"));
}

TEST_F(WebApi, StatusTellsWhatIsLoaded) {
    const Answer answer = Fetch(server.Url("/api/status"));
    ASSERT_EQ(answer.status, 200);
    Json json = Json::parse(answer.body);
    // The since values change from run to run, so they are checked for their type, then erased to
    // let the rest be compared as a whole.
    EXPECT_TRUE(json["prices"]["since"].is_string());
    EXPECT_TRUE(json["art"]["since"].is_string());
    json["prices"].erase("since");
    json["art"].erase("since");
    // The list by its file name: the server's folders stay on the server.
    EXPECT_EQ(json, Json::parse(R"({"format": 1, "prices": {"loaded": true, "source": "prices.xml",
        "items": 31, "ids": 113, "materials": 221, "error": null, "changed": null},
        "art": {"loaded": true},
        "limits": {"design_bytes": 8388608, "picture_pixels": 16777216}})"));

    // Set up without a price list and art. since must then be null, yet present, as a const Json
    // may only be indexed by a key that exists.
    TestServer empty({std::nullopt, false, {}, {}});
    const Json none = Json::parse(Fetch(empty.Url("/api/status")).body);
    EXPECT_EQ(none["prices"]["loaded"], false);
    EXPECT_TRUE(none["prices"]["since"].is_null());
    EXPECT_EQ(none["art"], Json::parse(R"({"loaded": false, "since": null})"));
}

TEST_F(WebApi, ErrorsHaveTheirStatusAndTheirCzechLines) {
    const std::string house = bv::ReadFileBytes(kSamples + "/house.txt");
    // Two tiles 17,600 pixels apart: too wide to draw.
    const std::string wide = bv::test::TxtDesign(1, {1302}) + "1302 400 -400 0 0\r\n";
    // The generated header counts one component, but a second line was added by hand, so the count
    // must be raised to match; the replaced text is 12 characters long. The picture then measures
    // 17,600 + 44 = 17,644 pixels across, above the 16,384 allowed.
    std::string wideDesign = wide;
    wideDesign.replace(wideDesign.find("1 components"), 12, "2 components");
    // An empty error means that the row leaves the message open: it must still be a non-empty
    // string, but neither its wording nor lines is compared. body and type are optional so that a
    // GET can be sent without them.
    struct Case {
        const char* method;
        std::string path;
        std::optional<std::string> body;
        std::optional<std::string> type;
        long status;
        std::string error;
        std::vector<std::string> lines;
    };
    const Case kCases[] = {
        {"GET", "/api/report", std::nullopt, std::nullopt, 405, "", {}},
        {"PUT", "/api/render", house, "application/octet-stream", 405, "", {}},
        {"POST", "/api/prices", house, "application/octet-stream", 405, "", {}},
        {"DELETE", "/", std::nullopt, std::nullopt, 405, "", {}},
        {"POST", "/api/report", house, "text/plain", 415, "", {}},
        {"POST", "/api/report", house, "application/x-www-form-urlencoded", 415, "", {}},
        {"POST", "/api/report?format=xml", house, "application/octet-stream", 400, "", {}},
        {"POST", "/api/report?as=bmp", house, "application/octet-stream", 400, "", {}},
        {"POST",
         "/api/report?name=x.txt",
         "6 version\n1 template id\n-1 item version\n2 components\n1302 0 0\n",
         "application/octet-stream",
         400,
         "Stavbu nelze načíst",
         {"Chyba při zpracování souboru !!!"}},
        {"POST",
         "/api/report?name=x.uoa",
         "xxxx",
         "application/octet-stream",
         400,
         "Stavbu nelze načíst",
         {"Špatná verze souboru !!!"}},
        {"POST",
         "/api/report?name=picture.png",
         "\x89PNG",
         "application/octet-stream",
         400,
         "Stavbu nelze načíst",
         {"Chyba při zpracování souboru !!!"}},
        {"POST",
         "/api/report",
         bv::test::TxtDesign(0, {1}),
         "application/octet-stream",
         400,
         "Nejdříve musíte naimportovat nějakou stavbu !!!",
         {"Nejdříve musíte naimportovat nějakou stavbu !!!"}},
        {"POST",
         "/api/render",
         wideDesign,
         "application/octet-stream",
         422,
         "Stavba je příliš velká na vykreslení (17644 x 44 pixelů, nejvýše 16384 x 16384) !!!",
         {"Kreslení stavby ...",
          "Stavba je příliš velká na vykreslení (17644 x 44 pixelů, nejvýše 16384 x 16384) !!!"}},
        {"GET", "/nothing.html", std::nullopt, std::nullopt, 404, "", {}},
        {"GET", "/../../etc/passwd", std::nullopt, std::nullopt, 404, "", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Answer answer = Fetch(server.Url(c.path), c.method, c.body, c.type);
        ASSERT_EQ(answer.status, c.status) << answer.body;
        ExpectCommonHeaders(answer, false);
        EXPECT_EQ(answer.Header("content-type"), "application/json; charset=utf-8");
        const Json json = Json::parse(answer.body);
        EXPECT_EQ(json["format"], 1);
        EXPECT_TRUE(json["error"].is_string() && !json["error"].get<std::string>().empty());
        if (!c.error.empty()) {
            EXPECT_EQ(json["error"], c.error);
            EXPECT_EQ(json["lines"], Json(c.lines));
        }
        // HTTP requires a 405 to name the allowed methods in an Allow header.
        if (c.status == 405) {
            EXPECT_FALSE(answer.Header("allow").empty());
        }
    }
}

TEST_F(WebApi, AnUploadWithoutAContentTypeIsTaken) {
    const Answer answer = Fetch(server.Url("/api/report?format=csv"), "POST",
                                bv::ReadFileBytes(kSamples + "/house.txt"), std::nullopt);
    EXPECT_EQ(answer.status, 200) << answer.body;
    // Media types ignore case, and a parameter such as charset must not turn a known type into a
    // refused one.
    const Answer typed = Fetch(server.Url("/api/report?format=csv"), "POST",
                               bv::ReadFileBytes(kSamples + "/house.txt"),
                               "Application/Octet-Stream; charset=binary");
    EXPECT_EQ(typed.status, 200) << typed.body;
}

TEST_F(WebApi, WithoutListOrArtTheServerSaysWhatIsMissing) {
    TestServer empty({std::nullopt, false, {}, {}});
    const std::string house = bv::ReadFileBytes(kSamples + "/house.txt");
    const Answer report = Fetch(empty.Url("/api/report"), "POST", house);
    EXPECT_EQ(report.status, 503);
    EXPECT_EQ(Json::parse(report.body)["error"], "Ceník není načten, cenu nelze spočítat");
    EXPECT_EQ(report.Header("retry-after"), "60");
    const Answer prices = Fetch(empty.Url("/api/prices"));
    EXPECT_EQ(prices.status, 503);
    EXPECT_EQ(prices.Header("retry-after"), "60");
    const Answer render = Fetch(empty.Url("/api/render"), "POST", house);
    EXPECT_EQ(render.status, 503);
    EXPECT_EQ(Json::parse(render.body)["error"], "Grafické soubory nejsou načteny");
    // The import needs neither.
    EXPECT_EQ(Fetch(empty.Url("/api/import"), "POST", house).status, 200);
}

TEST_F(WebApi, EachRequestLeavesOneAccessLineWithoutTheDesign) {
    // The id 4321 serves as a marker: it stands in the uploaded design, so finding it in a line
    // would show that content was logged.
    const std::string secret = bv::test::TxtDesign(3, {4321});
    Fetch(server.Url("/api/report?format=text&name=tajne.txt"), "POST", secret);
    Fetch(server.Url("/api/status"));
    // A path that would start a line of its own stays on its line.
    EXPECT_EQ(Fetch(server.Url("/x%0D%0Abvprice%20serve:%20GET%20/forged%1B[2J")).status, 404);
    // A line is written once the answer has gone, which the client may see
    // a moment earlier.
    std::vector<std::string> lines;
    // Polls for about 200 * 10 ms = 2 seconds and goes on as soon as three finished lines are
    // there; if they never come, the size check below fails.
    for (int k = 0; k < 200; ++k) {
        lines = server.Lines();
        if (std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.ends_with(" ms"); }) >= 3) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> access;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("4321"), std::string::npos) << line;
        if (line.find(" ms") != std::string::npos) {
            access.push_back(line);
        }
    }
    // Written as each answer has gone, in either order.
    ASSERT_EQ(access.size(), 3u);
    // Sorting gives a fixed order whatever the order of writing: G comes before P, and among the
    // GET lines /api before /x.
    std::sort(access.begin(), access.end());
    EXPECT_TRUE(access[0].starts_with("bvprice serve: GET /api/status 200 ")) << access[0];
    EXPECT_TRUE(access[1].starts_with("bvprice serve: GET /x")) << access[1];
    EXPECT_NE(access[1].find(" 404 "), std::string::npos) << access[1];
    // The encoded line break and escape byte of the request must not appear raw, as they could
    // split the line or steer a terminal.
    EXPECT_EQ(access[1].find_first_of("\r\n\x1b"), std::string::npos) << access[1];
    // The status follows the path directly, so the query with the file name tajne.txt is not part
    // of the line.
    EXPECT_TRUE(access[2].starts_with("bvprice serve: POST /api/report 200 ")) << access[2];
    EXPECT_TRUE(access[1].ends_with(" ms"));
}

} // namespace
