// The web face's request path over arbitrary requests: a method, a path, a
// query string (split and decoded as the server's library does), a content
// type and a body, through the same handler the server answers with, against
// a small price list and one tile of art. No input may give a 500, an answer
// outside the API's statuses, or a JSON answer that does not parse.
#include "model/price_list.h"
#include "support/file_encoders.h"
#include "web/handler.h"

#include <microhttpd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

const char* const kPrices = R"(<?xml version="1.0" encoding="UTF-8"?>
<prices>
  <item id="1" name="Zeď" price="120"><piece amount="6" material="Kámen"/></item>
  <item id="2,3-5" name="Okno &lt;b&gt;" price="50"><piece amount="2,5" material="Prkna"/></item>
</prices>
)";

bv::web::ServerState& State() {
    static bv::web::ServerState state;
    static const bool ready = [] {
        bv::web::ServerState& s = state;
        auto prices = std::make_shared<bv::web::PriceSnapshot>();
        bool failed = false;
        bv::LoadPriceListData(kPrices, prices->session.prices, prices->session.materials,
                              prices->log, failed);
        if (failed) {
            std::abort();
        }
        prices->source = "prices.xml";
        bv::web::FinishSnapshot(*prices, ".", "");
        s.PublishPrices(prices);
        auto art = std::make_shared<bv::web::ArtSnapshot>();
        const bv::encode::Bytes tile = bv::encode::TileBytes(2, {{{0, {0x1234, 0x4321}}}});
        bv::encode::AddArtTile(art->art.ArtIndex, art->art.ArtData, bv::encode::ArtEntry(1), tile);
        s.PublishArt(art);
        return true;
    }();
    (void)ready;
    return state;
}

// A query string's part as the server's library decodes it: "+" is a blank,
// then its own unescaping of "%XX".
std::string Decode(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '+', ' ');
    out.resize(MHD_http_unescape(out.data()));
    return out;
}

std::vector<std::pair<std::string, std::string>> Arguments(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        const std::size_t eq = part.find('=');
        out.emplace_back(Decode(part.substr(0, eq)),
                         eq == std::string_view::npos ? "" : Decode(part.substr(eq + 1)));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS"};
    static const char* const kPaths[] = {"/api/report", "/api/render", "/api/import",
                                         "/api/prices", "/api/status", "/",
                                         "/app.js",     "/style.css",  "/index.html"};
    static const char* const kTypes[] = {"application/octet-stream", "text/plain",
                                         "application/octet-stream; charset=x", ""};
    const std::string method = kMethods[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
    const std::uint8_t pathPick = input.ConsumeIntegral<std::uint8_t>();
    const std::string path =
        pathPick < 240 ? kPaths[pathPick % 9] : input.ConsumeRandomLengthString(64);
    const std::string query = input.ConsumeRandomLengthString(256);
    const std::uint8_t typePick = input.ConsumeIntegral<std::uint8_t>();
    std::optional<std::string> type;
    if (typePick < 200) {
        type = kTypes[typePick % 4];
    } else if (typePick < 230) {
        type = input.ConsumeRandomLengthString(64);
    }
    const std::string body = input.ConsumeRemainingBytesAsString();

    bv::web::Request request;
    request.method = method;
    request.path = path;
    request.query = Arguments(query);
    request.contentType = type;
    request.body = body;
    // Pictures are kept small, so that each input runs within the fuzzer's
    // time; how the limit is applied is the same at any size.
    const bv::web::HandlerContext context{State(), ".", "", 4096, std::uint64_t{512} * 512};
    const bv::web::Response response = bv::web::Handle(request, context);
    switch (response.status) {
    case 200:
    case 400:
    case 404:
    case 405:
    case 413:
    case 415:
    case 422:
    case 503:
        break;
    default:
        std::abort();
    }
    if (response.contentType.starts_with("application/json") &&
        !nlohmann::json::accept(response.Body())) {
        std::abort();
    }
    return 0;
}
