#include "web/handler.h"

#include "art/draw_building.h"
#include "art/image_file.h"
#include "building/design_kind.h"
#include "model/calculate_price.h"
#include "model/report_formats.h"
#include "tools/func_tools.h"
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
    } else if (path == "/favicon.ico") {
        // Asked for by every browser that is not told of the page's icon.
        path = "/favicon.svg";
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
        lines.push_back(WithoutSourceFolder(*error, context.state.Source()));
    }
    Response r = ErrorResponse(503, "Ceník není načten, cenu nelze spočítat", lines);
    r.headers.emplace_back("Retry-After", "60");
    return r;
}

// The design of a request: its kind, its name and the building imported
// from its body, or the error answer.
struct Upload {
    std::string name;
    DesignKind kind = DesignKind::Txt;
    MemoryLog log;
    BuildingBuffer building;
    DesignInfo design; // what the import found
};

constexpr const char* kNotADesign = "Stavbu nelze načíst";
// What the page's upload says of a file that is no design: what is expected.
constexpr const char* kNotADesignUpload =
    "Soubor nelze načíst jako návrh stavby: očekává se export z UO Architectu do TXT (.txt) "
    "nebo soubor UO Architectu (.uoa).";
constexpr const char* kNoArt = "Grafické soubory nejsou načteny";

std::optional<Response> ReadUpload(const Request& request, Upload& upload,
                                   const char* notADesign = kNotADesign) {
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
        return ErrorResponse(400, notADesign, upload.log.lines);
    }
    return std::nullopt;
}

Json TextOrNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// What /api/import tells of an imported design: its kind, its number of
// components, its texts and the importer's own lines.
void AddDesignJson(const Upload& upload, Json& json) {
    json["kind"] = DesignKindWord(upload.kind);
    json["components"] = upload.design.Components;
    json["name"] = TextOrNull(upload.design.Name);
    json["category"] = TextOrNull(upload.design.Category);
    json["subsection"] = TextOrNull(upload.design.Subsection);
    json["lines"] = upload.log.lines;
}

Response Import(const Request& request) {
    Upload upload;
    if (auto error = ReadUpload(request, upload)) {
        return std::move(*error);
    }
    Json json;
    json["format"] = 1;
    AddDesignJson(upload, json);
    return JsonResponse(200, json);
}

// The texts of a log, a line break after each line.
std::string LogText(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines) {
        size += line.size() + 1;
    }
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// The report of an uploaded building priced with the list, written into the
// upload's log as the price command writes it; nothing when the report's
// guard stops it (NothingToPrice then tells why).
std::optional<PriceReport> PriceUpload(const Session& list, Upload& upload,
                                       const HandlerContext& context) {
    return CalculatePrice(list.prices, list.materials, upload.building, true, true, upload.log,
                          context.decimalSeparator, context.collationLocale);
}

Response NothingToPrice(const Session& list, const Upload& upload) {
    const char* guard = PriceReportGuard(list.prices, list.materials, upload.building, true, true);
    return ErrorResponse(400, guard != nullptr ? guard : "", upload.log.lines);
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
    const std::optional<PriceReport> report = PriceUpload(prices->session, upload, context);
    if (!report) {
        return NothingToPrice(prices->session, upload);
    }
    switch (format) {
    case ReportFormat::Json:
        return TextResponse(
            "application/json; charset=utf-8",
            PriceReportJson(*report, upload.name, PublicSourceName(prices->source), upload.design));
    case ReportFormat::Csv:
        return TextResponse("text/csv; charset=utf-8", PriceReportCsv(*report));
    case ReportFormat::Text:
        break;
    }
    return TextResponse("text/plain; charset=utf-8", LogText(upload.log.lines));
}

// Why the web face does not draw the building: a picture of more pixels
// than a phone's canvas holds; nothing when it may be drawn (a box over the
// drawing's own bound is left to the drawing, which refuses it in its own
// words).
std::optional<std::string> PictureTooBig(const BuildingBuffer& building, const ArtStores& art,
                                         const HandlerContext& context) {
    const PictureSize size = BuildingPictureSize(building, 0, art);
    const auto pixels =
        static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
    if (size.width > kMaxBitmapSide || size.height > kMaxBitmapSide ||
        pixels <= context.maxPicturePixels) {
        return std::nullopt;
    }
    return "Nákres stavby by měl " + std::to_string(size.width) + " x " +
           std::to_string(size.height) + " pixelů, víc, než prohlížeč v telefonu udrží (nejvýše " +
           FormatThousands(static_cast<std::int64_t>(context.maxPicturePixels)) + " pixelů)";
}

// Draws the imported building for the web: nothing when it was drawn,
// otherwise why not (which the log gets too).
std::optional<std::string> DrawForWeb(const BuildingBuffer& building, const ArtStores& art,
                                      Bitmap32& bitmap, MemoryLog& log,
                                      const HandlerContext& context, DrawOptions options = {}) {
    log.Add("Kreslení stavby ...");
    if (auto tooBig = PictureTooBig(building, art, context)) {
        log.Add(*tooBig);
        return tooBig;
    }
    std::string refusal;
    options.refusal = &refusal;
    if (!DrawBuilding(building, 0, art, bitmap, log, options)) {
        return refusal;
    }
    return std::nullopt;
}

void AppendInt32Le(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

// A picture of the page's answer: its PNG and its pick map, both base64.
Json PictureJson(const Bitmap32& bitmap, const PickMap& pick) {
    Json json;
    json["width"] = bitmap.width;
    json["height"] = bitmap.height;
    json["png"] = Base64(EncodePng(bitmap));
    json["pick"] = Base64(PickRuns(pick));
    return json;
}

// The most floors whose cut-aways the page's answer carries; a design of
// more floors gets the whole house alone, as does one whose cut-aways
// would hold more pixels together than one picture may.
constexpr std::size_t kMostFloorPictures = 8;

Response Render(const Request& request, const HandlerContext& context) {
    const std::shared_ptr<const ArtSnapshot> art = context.state.Art();
    if (!art) {
        return ErrorResponse(503, kNoArt);
    }
    Upload upload;
    if (auto error = ReadUpload(request, upload)) {
        return std::move(*error);
    }
    // The lines in the order of the import that draws.
    Bitmap32 bitmap;
    if (const auto refusal = DrawForWeb(upload.building, art->art, bitmap, upload.log, context)) {
        return ErrorResponse(422, *refusal, upload.log.lines);
    }
    return TextResponse("image/png", EncodePng(bitmap));
}

// The one upload of the page: the design's information, its report and its
// picture in one answer, so that a design crosses the network once.
//   {"format": 1, "design": {as /api/import, without "format"},
//    "report": {the report of /api/report?format=json},
//    "picture": {"width", "height", "png": base64} or null,
//    "picture_error": why there is no picture, or null}
// The report's bytes stand in the answer as /api/report gives them.
Response Design(const Request& request, const HandlerContext& context) {
    const std::shared_ptr<const PriceSnapshot> prices = context.state.Prices();
    if (!prices) {
        return NoPrices(context);
    }
    Upload upload;
    if (auto error = ReadUpload(request, upload, kNotADesignUpload)) {
        return std::move(*error);
    }
    Json design;
    AddDesignJson(upload, design);
    const std::optional<PriceReport> report = PriceUpload(prices->session, upload, context);
    if (!report) {
        return NothingToPrice(prices->session, upload);
    }
    Json picture = nullptr;
    Json pictureError = nullptr;
    Json components = Json::array();
    Json floorPictures = Json::array();
    if (const std::shared_ptr<const ArtSnapshot> art = context.state.Art()) {
        MemoryLog drawLog;
        Bitmap32 bitmap;
        PickMap pick;
        const auto refusal =
            DrawForWeb(upload.building, art->art, bitmap, drawLog, context, {&pick, 0});
        if (!refusal) {
            picture = PictureJson(bitmap, pick);
            components = ComponentIds(upload.building, 0);
            // The cut-away of each floor below the top one; the top one's is
            // the whole house. The cut-aways together hold no more pixels
            // than one picture may, so a large house costs one drawing more
            // at most, and gets its sums per floor over the whole picture.
            const std::size_t floors = report->floors.size();
            const auto pixels = static_cast<std::uint64_t>(bitmap.width) *
                                static_cast<std::uint64_t>(bitmap.height);
            const bool cutAways =
                floors <= kMostFloorPictures && (floors - 1) * pixels <= context.maxPicturePixels;
            for (std::size_t k = 0; cutAways && k + 1 < floors; ++k) {
                const std::int32_t number = report->floors[k].number;
                if (DrawBuilding(upload.building, 0, art->art, bitmap, drawLog, {&pick, number})) {
                    Json floor = PictureJson(bitmap, pick);
                    floor["floor"] = number;
                    floorPictures.push_back(std::move(floor));
                }
            }
        } else {
            pictureError = *refusal;
        }
    } else {
        pictureError = kNoArt;
    }
    Json rest;
    rest["picture"] = std::move(picture);
    rest["picture_error"] = std::move(pictureError);
    rest["components"] = std::move(components);
    rest["floor_pictures"] = std::move(floorPictures);
    rest["text"] = LogText(upload.log.lines);
    rest["csv"] = PriceReportCsv(*report);
    std::string text = R"({"format":1,"design":)";
    text += Dump(design);
    text += R"(,"report":)";
    text += PriceReportJson(*report, upload.name, PublicSourceName(prices->source), upload.design);
    // The rest of the members, after the report's.
    const std::string tail = Dump(rest);
    text += ',';
    text.append(tail, 1, std::string::npos);
    return TextResponse("application/json; charset=utf-8", std::move(text));
}

Response Status(const HandlerContext& context) {
    const auto prices = context.state.Prices();
    const auto art = context.state.Art();
    const auto error = context.state.LastError();
    Json p;
    p["loaded"] = prices != nullptr;
    p["source"] = PublicSourceName(prices ? prices->source : context.state.Source());
    p["since"] = prices ? Json(IsoUtc(prices->since)) : Json(nullptr);
    p["items"] = prices ? prices->items : 0;
    p["ids"] = prices ? prices->ids : 0;
    p["materials"] = prices ? prices->materials : 0;
    p["error"] = error ? Json(WithoutSourceFolder(*error, context.state.Source())) : Json(nullptr);
    // When a refresh last changed the list, and how many ids it touched.
    Json changed = nullptr;
    if (prices && prices->change) {
        const PriceDiffSummary& summary = prices->change->summary;
        changed["at"] = IsoUtc(prices->change->at);
        changed["added"] = summary.added;
        changed["removed"] = summary.removed;
        changed["renamed"] = summary.renamed;
        changed["repriced"] = summary.repriced;
        changed["materials_changed"] = summary.materialsChanged;
    }
    p["changed"] = std::move(changed);
    Json a;
    a["loaded"] = art != nullptr;
    a["since"] = art ? Json(IsoUtc(art->since)) : Json(nullptr);
    // What the server takes and draws, so that a page refuses a file too big
    // before it is sent.
    Json limits;
    limits["design_bytes"] = context.maxDesign;
    limits["picture_pixels"] = context.maxPicturePixels;
    Json json;
    json["format"] = 1;
    json["prices"] = std::move(p);
    json["art"] = std::move(a);
    json["limits"] = std::move(limits);
    return JsonResponse(200, json);
}

// The paths answered with a list, and the methods they take.
bool ListPath(std::string_view path) {
    return path == "/api/prices" || path == "/api/status";
}

bool HasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// An admitted request: the path is one of ours, the method and the body
// are what it takes.
Response Route(const Request& request, const HandlerContext& context) {
    const std::string_view path = request.path;
    if (TakesDesign(path)) {
        if (path == "/api/report") {
            return Report(request, context);
        }
        if (path == "/api/render") {
            return Render(request, context);
        }
        if (path == "/api/design") {
            return Design(request, context);
        }
        return Import(request);
    }
    if (ListPath(path)) {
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
        return PageResponse(*file);
    }
    return ErrorResponse(404, "Stránka nenalezena");
}

} // namespace

bool DesignBody::Append(std::string_view bytes) {
    if (over_ || bytes.size() > limit_ - bytes_.size()) {
        over_ = true;
        Clear();
        return false;
    }
    bytes_.append(bytes);
    return true;
}

void DesignBody::Reserve(std::uint64_t size) {
    if (size <= limit_) {
        bytes_.reserve(static_cast<std::size_t>(size));
    }
}

void DesignBody::Clear() {
    bytes_.clear();
    bytes_.shrink_to_fit();
}

Response TooLarge(std::size_t limit) {
    return ErrorResponse(413, "Soubor stavby je větší než " + std::to_string(limit) + " bajtů");
}

std::optional<Response> Admit(const RequestHead& head, const HandlerContext& context) {
    const std::string_view path = head.path;
    // A control byte never names a file of ours, whatever follows it.
    if (HasControlByte(path)) {
        return ErrorResponse(404, "Stránka nenalezena");
    }
    if (TakesDesign(path)) {
        if (head.method != "POST") {
            return MethodNotAllowed("POST");
        }
        // A client that names no type (a plain upload tool) is taken at its
        // word; one that names another type is told which one to send.
        if (head.contentType && !MediaTypeIs(*head.contentType, "application/octet-stream")) {
            return ErrorResponse(415, "Soubor stavby se posílá jako application/octet-stream");
        }
        if (head.length && *head.length > context.maxDesign) {
            return TooLarge(context.maxDesign);
        }
        return std::nullopt;
    }
    if (ListPath(path) || FindPageFile(path) != nullptr) {
        if (!IsGet(head.method)) {
            return MethodNotAllowed("GET, HEAD");
        }
        return std::nullopt;
    }
    return ErrorResponse(404, "Stránka nenalezena");
}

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

std::string PublicSourceName(const std::string& source) {
    const std::size_t slash = source.rfind('/');
    return slash == std::string::npos ? source : source.substr(slash + 1);
}

std::string WithoutSourceFolder(std::string text, const std::string& source) {
    const std::size_t slash = source.rfind('/');
    if (slash == std::string::npos) {
        return text;
    }
    const std::string folder = source.substr(0, slash + 1);
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        text.erase(at, folder.size());
    }
    return text;
}

std::string PickRuns(const PickMap& pick) {
    std::string out;
    const std::vector<std::int32_t>& cells = pick.components;
    for (std::size_t k = 0; k < cells.size();) {
        std::size_t end = k + 1;
        while (end < cells.size() && cells[end] == cells[k] && end - k < 0x7FFFFFFF) {
            ++end;
        }
        AppendInt32Le(out, cells[k] == PickMap::kNone ? 0 : cells[k] + 1);
        AppendInt32Le(out, static_cast<std::int32_t>(end - k));
        k = end;
    }
    return out;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t k = 0;
    for (; k + 3 <= bytes.size(); k += 3) {
        const std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[k])} << 16 |
                                std::uint32_t{static_cast<unsigned char>(bytes[k + 1])} << 8 |
                                std::uint32_t{static_cast<unsigned char>(bytes[k + 2])};
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (k < bytes.size()) {
        const bool two = k + 1 < bytes.size();
        const std::uint32_t v =
            std::uint32_t{static_cast<unsigned char>(bytes[k])} << 16 |
            (two ? std::uint32_t{static_cast<unsigned char>(bytes[k + 1])} << 8 : 0);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += two ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool TakesDesign(std::string_view path) {
    return path == "/api/report" || path == "/api/render" || path == "/api/import" ||
           path == "/api/design";
}

Response Serve(const Request& request, const HandlerContext& context) {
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

Response Handle(const Request& request, const HandlerContext& context) {
    const RequestHead head{request.method, request.path, request.contentType, request.body.size()};
    if (auto refused = Admit(head, context)) {
        return std::move(*refused);
    }
    return Serve(request, context);
}

} // namespace bv::web
