#pragma once

#include "art/pick_map.h"
#include "web/web_state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv::web {

// One HTTP request as the handler sees it: the method, the path without the
// query, the query's arguments already decoded (in order, a missing value
// as empty), the Content-Type header when there is one, and the whole body.
struct Request {
    std::string_view method;
    std::string_view path;
    std::vector<std::pair<std::string, std::string>> query;
    std::optional<std::string> contentType;
    std::string_view body;
};

// The answer: status, media type, body and the headers of its own (Allow,
// Retry-After); the headers every answer carries are CommonHeaders. A page
// file's body is a view of the bytes built into the program; any other body
// is held in text.
struct Response {
    int status = 200;
    std::string contentType;
    std::string text;
    std::string_view body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool page = false; // a file of the page rather than an answer of the API

    std::string_view Body() const { return body.data() != nullptr ? body : std::string_view(text); }
};

// The headers of every answer: no sniffing, the page's own resources only,
// and what may be cached (the page: kept but checked again; the API: never).
std::vector<std::pair<std::string, std::string>> CommonHeaders(const Response& response);

// What the handler answers with.
struct HandlerContext {
    const ServerState& state;
    std::string decimalSeparator;
    std::string collationLocale;
    std::size_t maxDesign = std::size_t{8} << 20;
    // The most pixels of a picture the web face draws: what a phone's
    // browser holds in one canvas (4096 x 4096). The desktop and bvprice
    // render keep the drawing's own bound.
    std::uint64_t maxPicturePixels = std::uint64_t{4096} * 4096;
};

// The error answer: {"format": 1, "error": text, "lines": lines}.
Response ErrorResponse(int status, const std::string& error,
                       const std::vector<std::string>& lines = {});

// Whether the path names an endpoint that takes a design in its body.
bool TakesDesign(std::string_view path);

// The price list's name as the web face shows it: its file name, never the
// folders of the server it lies in.
std::string PublicSourceName(const std::string& source);
// A text about the list (a load's failure) with the folder of the source
// left out wherever the text names it.
std::string WithoutSourceFolder(std::string text, const std::string& source);

// The pick map in the compact form of the page's answer: the cells in
// row-major order as runs of equal cells, each run two little-endian int32,
// the component's place in the buffer plus one (0 where no tile is) and the
// run's length.
std::string PickRuns(const PickMap& pick);

// The base64 form (RFC 4648, with padding) of bytes.
std::string Base64(std::string_view bytes);

// Answers one request. Pure over the state it reads: no sockets, no files;
// whatever the request holds, the answer is one of the statuses of the API
// (never 500 for bad input). A body above maxDesign is 413.
Response Handle(const Request& request, const HandlerContext& context);

} // namespace bv::web
