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

// The largest design the web face takes by default.
inline constexpr std::size_t kDefaultMaxDesign = std::size_t{8} << 20;

// What the handler answers with.
struct HandlerContext {
    const ServerState& state;
    std::string decimalSeparator;
    std::string collationLocale;
    std::size_t maxDesign = kDefaultMaxDesign;
    // The most pixels of a picture the web face draws: what a phone's
    // browser holds in one canvas (4096 x 4096). The desktop and bvprice
    // render keep the drawing's own bound.
    std::uint64_t maxPicturePixels = std::uint64_t{4096} * 4096;
};

// The body of an upload, held to its limit: an append that would pass it
// keeps nothing more, frees what was kept and leaves the body over.
class DesignBody {
public:
    explicit DesignBody(std::size_t limit) : limit_(limit) {}

    // False, and the body over its limit, when the bytes do not fit.
    bool Append(std::string_view bytes);
    // Room for a body whose length is announced (not beyond the limit).
    void Reserve(std::uint64_t size);
    void Clear();

    bool Over() const { return over_; }
    std::size_t Limit() const { return limit_; }
    std::string_view View() const { return bytes_; }

private:
    std::size_t limit_;
    std::string bytes_;
    bool over_ = false;
};

// The 413 of a design over the limit.
Response TooLarge(std::size_t limit);

// What is known of a request once its headers are in: the method, the path
// (decoded, a control byte in it kept), its Content-Type and the length of
// its body when announced.
struct RequestHead {
    std::string_view method;
    std::string_view path;
    std::optional<std::string> contentType;
    std::optional<std::uint64_t> length;
};

// Whether the request may be served: the 404, 405, 413 or 415 it gets
// when not. Decided from the headers alone, before a byte of the body.
std::optional<Response> Admit(const RequestHead& head, const HandlerContext& context);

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

// Answers one admitted request. Pure over the state it reads: no sockets,
// no files; whatever the request holds, the answer is one of the statuses
// of the API (never 500 for bad input).
Response Serve(const Request& request, const HandlerContext& context);

// Admit, then Serve: the answer to a request taken whole.
Response Handle(const Request& request, const HandlerContext& context);

} // namespace bv::web
