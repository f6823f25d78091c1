#include "web/handler.h"

#include "art/draw_building.h"
#include "art/image_file.h"
#include "building/design_kind.h"
#include "model/calculate_price.h"
#include "model/report_formats.h"
#include "web/page_files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <new>

namespace bv::web {

namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Response JsonResponse(int status, const Json& json) {
    Response r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.text = Dump(json);
    return r;
}

Response TextResponse(std::string type, std::string text) {
    Response r;
    r.contentType = std::move(type);
    r.text = std::move(text);
    return r;
}

Response MethodNotAllowed(const char* allow) {
    Response r = ErrorResponse(405, std::string("Tato adresa přijímá jen metodu ") +
                                        (std::string_view(allow) == "POST" ? "POST" : "GET"));
    r.headers.emplace_back("Allow", allow);
    return r;
}

const std::string* QueryValue(const Request& request, std::string_view key) {
    const std::string* found = nullptr;
    for (const auto& [k, v] : request.query) {
        if (k == key) {
            found = &v; // the last one given wins
        }
    }
    return found;
}

bool IsGet(std::string_view method) {
    return method == "GET" || method == "HEAD";
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the media type (before any parameters, blanks around it and
// letter case ignored) is the given one.
bool MediaTypeIs(std::string_view header, std::string_view type) {
    header = header.substr(0, header.find(';'));
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) {
        header.remove_prefix(1);
    }
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) {
        header.remove_suffix(1);
    }
    return header.size() == type.size() && std::equal(header.begin(), header.end(), type.begin(),
                                                      [](char a, char b) { return Lower(a) == b; });
}

const PageFile* FindPageFile(std::string_view path) {
    if (path == "/") {
        path = "/index.html";
    }
    for (const PageFile& file : PageFiles()) {
        if (path == file.path) {
            return &file;
        }
    }
    return nullptr;
}

Response PageResponse(const PageFile& file) {
    Response r;
    r.contentType = file.type;
    r.body = file.bytes;
    r.page = true;
    return r;
}

Response NoPrices(const HandlerContext& context) {
    std::vector<std::string> lines;
    if (const auto error = context.state.LastError()) {
        lines.push_back(*error);
    }
    Response r = ErrorResponse(503, "Ceník není načten, cenu nelze spočítat", lines);
    r.headers.emplace_back("Retry-After", "60");
    return r;
}

// The design of a request: its kind, its name and the building imported
// from its body, or the error answer.
struct Upload {
    std::string name;
    DesignKind kind = DesignKind::None;
    MemoryLog log;
    BuildingBuffer building;
    DesignInfo design; // what the import found
};

std::optional<Response> ReadUpload(const Request& request, Upload& upload) {
    std::optional<DesignKind> forced;
    if (const std::string* as = QueryValue(request, "as")) {
        forced = DesignKindFromWord(*as);
        if (!forced) {
            return ErrorResponse(400, "Druh stavby (as) musí být txt nebo uoa");
        }
    }
    if (const std::string* name = QueryValue(request, "name")) {
        upload.name = *name;
    }
    upload.kind = DecideDesignKind(upload.name, request.body, forced);
    bool failed = false;
    upload.design =
        ImportDesignBytes(upload.kind, request.body, upload.building, upload.log, failed);
    if (failed) {
        return ErrorResponse(400, "Stavbu nelze načíst", upload.log.lines);
    }
    return std::nullopt;
}

Json TextOrNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Response Import(const Request& request) {
    Upload upload;
    if (auto error = ReadUpload(request, upload)) {
        return std::move(*error);
    }
    Json json;
    json["format"] = 1;
    json["kind"] = *DesignKindWord(upload.kind);
    json["components"] = upload.design.Components;
    json["name"] = TextOrNull(upload.design.Name);
    json["category"] = TextOrNull(upload.design.Category);
    json["subsection"] = TextOrNull(upload.design.Subsection);
    // The importer's own lines.
    json["lines"] = upload.log.lines;
    return JsonResponse(200, json);
}

Response Report(const Request& request, const HandlerContext& context) {
    ReportFormat format = ReportFormat::Json;
    if (const std::string* name = QueryValue(request, "format")) {
        const std::optional<ReportFormat> given = ReportFormatFromWord(*name);
        if (!given) {
            return ErrorResponse(400, "Formát (format) musí být json, csv nebo text");
        }
        format = *given;
    }
    // The list this request prices with, whatever is published meanwhile.
    const std::shared_ptr<const PriceSnapshot> prices = context.state.Prices();
    if (!prices) {
        return NoPrices(context);
    }
    Upload upload;
    if (auto error = ReadUpload(request, upload)) {
        return std::move(*error);
    }
    const Session& list = prices->session;
    const std::optional<PriceReport> report =
        CalculatePrice(list.prices, list.materials, upload.building, true, true, upload.log,
                       context.decimalSeparator, context.collationLocale);
    if (!report) {
        const char* guard =
            PriceReportGuard(list.prices, list.materials, upload.building, true, true);
        return ErrorResponse(400, guard != nullptr ? guard : "", upload.log.lines);
    }
    switch (format) {
    case ReportFormat::Json:
        return TextResponse("application/json; charset=utf-8",
                            PriceReportJson(*report, upload.name, prices->source, upload.design));
    case ReportFormat::Csv:
        return TextResponse("text/csv; charset=utf-8", PriceReportCsv(*report));
    case ReportFormat::Text:
        break;
    }
    std::size_t size = 0;
    for (const std::string& line : upload.log.lines) {
        size += line.size() + 1;
    }
    std::string text;
    text.reserve(size);
    for (const std::string& line : upload.log.lines) {
        text += line;
        text += '\n';
    }
    return TextResponse("text/plain; charset=utf-8", std::move(text));
}

Response Render(const Request& request, const HandlerContext& context) {
    const std::shared_ptr<const ArtSnapshot> art = context.state.Art();
    if (!art) {
        return ErrorResponse(503, "Grafické soubory nejsou načteny");
    }
    Upload upload;
    if (auto error = ReadUpload(request, upload)) {
        return std::move(*error);
    }
    // The lines in the order of the import that draws.
    upload.log.Add("Kreslení stavby ...");
    Bitmap32 bitmap;
    if (!DrawBuilding(upload.building, 0, art->art, bitmap, upload.log)) {
        return ErrorResponse(422, upload.log.lines.back(), upload.log.lines);
    }
    return TextResponse("image/png", EncodePng(bitmap));
}

Response Status(const HandlerContext& context) {
    const auto prices = context.state.Prices();
    const auto art = context.state.Art();
    const auto error = context.state.LastError();
    Json p;
    p["loaded"] = prices != nullptr;
    p["source"] = prices ? prices->source : context.state.Source();
    p["since"] = prices ? Json(IsoUtc(prices->since)) : Json(nullptr);
    p["items"] = prices ? prices->items : 0;
    p["ids"] = prices ? prices->ids : 0;
    p["materials"] = prices ? prices->materials : 0;
    p["error"] = error ? Json(*error) : Json(nullptr);
    Json a;
    a["loaded"] = art != nullptr;
    a["since"] = art ? Json(IsoUtc(art->since)) : Json(nullptr);
    Json json;
    json["format"] = 1;
    json["prices"] = std::move(p);
    json["art"] = std::move(a);
    return JsonResponse(200, json);
}

Response Route(const Request& request, const HandlerContext& context) {
    const std::string_view path = request.path;
    if (TakesDesign(path)) {
        if (request.method != "POST") {
            return MethodNotAllowed("POST");
        }
        // A client that names no type (a plain upload tool) is taken at its
        // word; one that names another type is told which one to send.
        if (request.contentType && !MediaTypeIs(*request.contentType, "application/octet-stream")) {
            return ErrorResponse(415, "Soubor stavby se posílá jako application/octet-stream");
        }
        if (request.body.size() > context.maxDesign) {
            return ErrorResponse(413, "Soubor stavby je větší než " +
                                          std::to_string(context.maxDesign) + " bajtů");
        }
        if (path == "/api/report") {
            return Report(request, context);
        }
        if (path == "/api/render") {
            return Render(request, context);
        }
        return Import(request);
    }
    if (path == "/api/prices" || path == "/api/status") {
        if (!IsGet(request.method)) {
            return MethodNotAllowed("GET, HEAD");
        }
        if (path == "/api/status") {
            return Status(context);
        }
        const auto prices = context.state.Prices();
        if (!prices) {
            return NoPrices(context);
        }
        return TextResponse("application/json; charset=utf-8", prices->pricesJson);
    }
    if (const PageFile* file = FindPageFile(path)) {
        if (!IsGet(request.method)) {
            return MethodNotAllowed("GET, HEAD");
        }
        return PageResponse(*file);
    }
    return ErrorResponse(404, "Stránka nenalezena");
}

} // namespace

std::vector<std::pair<std::string, std::string>> CommonHeaders(const Response& response) {
    return {{"X-Content-Type-Options", "nosniff"},
            {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
            {"Referrer-Policy", "no-referrer"},
            {"Cache-Control", response.page ? "no-cache" : "no-store"}};
}

Response ErrorResponse(int status, const std::string& error,
                       const std::vector<std::string>& lines) {
    Json json;
    json["format"] = 1;
    json["error"] = error;
    json["lines"] = lines;
    return JsonResponse(status, json);
}

bool TakesDesign(std::string_view path) {
    return path == "/api/report" || path == "/api/render" || path == "/api/import";
}

Response Handle(const Request& request, const HandlerContext& context) {
    try {
        return Route(request, context);
    } catch (const std::bad_alloc&) {
        Response r = ErrorResponse(503, "Server nemá dost paměti, zkuste to později");
        r.headers.emplace_back("Retry-After", "10");
        return r;
    } catch (const std::exception& e) {
        return ErrorResponse(500, std::string("Vnitřní chyba serveru: ") + e.what());
    }
}

} // namespace bv::web
