#include "web/web_server.h"

#include "tools/code_page.h"
#include "web/handler.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bv::web {

namespace {

using Clock = std::chrono::steady_clock;

// A fixed number of slots for the work of a request: a request takes one
// for its pricing or drawing, waiting at most a given time for it. Slots go
// to the waiting requests in the order they came, so that none waits much
// longer than the others.
class WorkSlots {
public:
    explicit WorkSlots(unsigned count) : free_(count) {}

    // A slot held until the lease ends.
    class Lease {
    public:
        Lease() = default;
        explicit Lease(WorkSlots& slots) : slots_(&slots) {}
        Lease(Lease&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (slots_ != nullptr) {
                slots_->Give();
            }
        }
        explicit operator bool() const { return slots_ != nullptr; }

    private:
        WorkSlots* slots_ = nullptr;
    };

    // A slot, or an empty lease when none came free within the wait.
    Lease Take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        if (free_ > 0 && queue_.empty()) {
            --free_;
            return Lease(*this);
        }
        Waiter waiter;
        const auto place = queue_.insert(queue_.end(), &waiter);
        if (waiter.turn.wait_for(lock, wait, [&] { return waiter.granted; })) {
            return Lease(*this);
        }
        queue_.erase(place); // still waiting: Give takes a waiter out as it grants
        return {};
    }

private:
    void Give() {
        const std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            ++free_;
            return;
        }
        Waiter* next = queue_.front();
        queue_.pop_front();
        next->granted = true;
        next->turn.notify_one();
    }

    struct Waiter {
        std::condition_variable turn;
        bool granted = false;
    };
    std::mutex mutex_;
    std::list<Waiter*> queue_;
    unsigned free_;
};

// The watch over slow clients: a connection's body must bring this much in
// every window (three timeouts), which is looked at in this many steps.
constexpr std::uint64_t kWindowFloor = 1024;
constexpr std::size_t kWindowSteps = 30;

// One connection, for the watch over slow clients and for the stop.
struct Link {
    int fd = -1;
    // Where the connection's current request is: waiting for its headers
    // (since the connection began, or since the request before ended),
    // taking its body, or being answered.
    enum class Phase { Headers, Body, Answer };
    Phase phase = Phase::Headers;
    Clock::time_point since = Clock::now();
    std::uint64_t received = 0; // bytes of the current body
    // received as it was at the last kWindowSteps + 1 steps of the watch.
    std::array<std::uint64_t, kWindowSteps + 1> steps{};
    std::size_t stepped = 0;
    std::uint64_t requests = 0;
    std::uint64_t idleSeen = 0; // requests + 1 when last seen idle at a stop
    bool cut = false;
    // The text the library decoded last for this connection, when it held a
    // control byte (the path is decoded after the query's arguments).
    bool decodedControl = false;
    std::string decoded;
};

// One request while it is read and answered.
struct Exchange {
    explicit Exchange(std::size_t limit) : body(limit) {}
    Clock::time_point start = Clock::now();
    std::string method;
    std::string path;
    bool takesDesign = false;
    bool answered = false;
    bool close = false; // the connection ends with the answer
    // The answer decided when the headers came: the body is not kept but
    // read to its end (up to a bound), so that the client reads the answer.
    std::optional<Response> refusal;
    std::uint64_t received = 0; // of the body, kept or not
    DesignBody body;
    int status = 0;
    std::size_t bytes = 0;
};

bool HasControlByte(const char* text, std::size_t size) {
    for (std::size_t k = 0; k < size; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

struct WebServer::Impl {
    const ServerState& state;
    ServerOptions options;
    HandlerContext context;
    WorkSlots slots;
    WorkSlots drawSlots;
    MHD_Daemon* daemon = nullptr;
    std::string host;
    bool ipv6 = false;
    std::uint16_t port = 0;
    std::atomic<std::size_t> inFlight{0};
    std::atomic<bool> stopping{false};

    // The open connections and the thread that closes those whose request
    // makes no progress, and makes room when the table is near full.
    std::mutex linksMutex;
    std::unordered_set<Link*> links;
    std::condition_variable sweepWake;
    bool sweepNow = false;
    bool sweepStop = false;
    std::thread sweeper;

    // A connection younger than this is not dropped to make room: a new
    // client has had no time to send.
    static constexpr std::chrono::milliseconds kRoomGrace{1000};

    std::chrono::milliseconds Timeout() const {
        return std::chrono::seconds(options.timeoutSeconds);
    }
    std::chrono::milliseconds Step() const { return 3 * Timeout() / kWindowSteps; }
    // The connections above which the ones that have sent least are dropped.
    std::size_t HighWater() const {
        const std::size_t limit = options.connectionLimit;
        return limit - std::max<std::size_t>(1, limit / 16);
    }
    // How much of a refused body is read before the connection is closed.
    std::uint64_t DiscardBound() const { return std::uint64_t{2} * options.maxDesign; }

    static void Cut(Link& link) {
        // The library sees the connection end and closes it; the descriptor
        // stays open until the closed notice, which takes the links' lock.
        ::shutdown(link.fd, SHUT_RDWR);
        link.cut = true;
    }

    void Sweep() {
        std::unique_lock lock(linksMutex);
        const auto every =
            std::min<std::chrono::milliseconds>(std::chrono::milliseconds(200), Step());
        auto nextStep = Clock::now() + Step();
        for (;;) {
            sweepWake.wait_for(lock, every, [&] { return sweepStop || sweepNow; });
            if (sweepStop) {
                return;
            }
            sweepNow = false;
            const auto now = Clock::now();
            const bool step = now >= nextStep;
            if (step) {
                nextStep = now + Step();
            }
            std::size_t open = 0;
            for (Link* link : links) {
                if (link->cut) {
                    continue;
                }
                ++open;
                if (link->phase == Link::Phase::Headers && now - link->since > Timeout()) {
                    Cut(*link); // headers must come whole within the timeout
                } else if (link->phase == Link::Phase::Body && step) {
                    link->steps[link->stepped % link->steps.size()] = link->received;
                    ++link->stepped;
                    // Full: the oldest step is a whole window back.
                    if (link->stepped >= link->steps.size() &&
                        link->received - link->steps[link->stepped % link->steps.size()] <
                            kWindowFloor) {
                        Cut(*link);
                    }
                }
            }
            MakeRoom(open, now);
        }
    }

    // With the table near full, the connections that have sent least for
    // longest go, so that a new client is taken in at once.
    void MakeRoom(std::size_t open, Clock::time_point now) {
        if (open <= HighWater()) {
            return;
        }
        struct Candidate {
            Link* link;
            double rate;
            Clock::duration age;
        };
        std::vector<Candidate> candidates;
        for (Link* link : links) {
            const auto age = now - link->since;
            if (!link->cut && link->phase != Link::Phase::Answer && age >= kRoomGrace) {
                candidates.push_back({link,
                                      static_cast<double>(link->received) /
                                          std::chrono::duration<double>(age).count(),
                                      age});
            }
        }
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.rate != b.rate ? a.rate < b.rate : a.age > b.age;
        });
        const std::size_t drop = std::min(open - HighWater(), candidates.size());
        for (std::size_t k = 0; k < drop; ++k) {
            Cut(*candidates[k].link);
        }
    }

    static std::string LogText(const std::string& text, std::size_t most) {
        std::string line = OneLineText(text);
        if (line.size() > most) {
            std::size_t cut = most;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
                --cut; // not inside a character
            }
            line.resize(cut);
            line += "…";
        }
        return line;
    }

    void OnConnection(MHD_Connection* connection, void** linkContext,
                      MHD_ConnectionNotificationCode code) {
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            // Without memory for its record the connection is not watched.
            auto* link = new (std::nothrow) Link;
            if (link == nullptr) {
                *linkContext = nullptr;
                return;
            }
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            link->fd = info != nullptr ? info->connect_fd : -1;
            const std::lock_guard lock(linksMutex);
            try {
                links.insert(link);
                *linkContext = link;
            } catch (const std::bad_alloc&) {
                delete link;
                *linkContext = nullptr;
                return;
            }
            if (links.size() > HighWater()) {
                sweepNow = true;
                sweepWake.notify_all();
            }
            return;
        }
        auto* link = static_cast<Link*>(*linkContext);
        if (link == nullptr) {
            return;
        }
        *linkContext = nullptr;
        {
            const std::lock_guard lock(linksMutex);
            links.erase(link);
            delete link;
        }
        sweepWake.notify_all(); // a stop waits for the last one
    }

    static Link* LinkOf(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<Link*>(info->socket_context) : nullptr;
    }

    // The library's decoding of the path and of the query's arguments, which
    // notes a control byte: a C string would end at a NUL and hide what
    // follows it.
    static std::size_t Unescape(MHD_Connection* connection, char* text) {
        const std::size_t size = MHD_http_unescape(text);
        if (Link* link = LinkOf(connection)) {
            link->decodedControl = HasControlByte(text, size);
            if (link->decodedControl) {
                link->decoded.assign(text, size);
            }
        }
        return size;
    }

    void Enter(MHD_Connection* connection, Link::Phase phase) {
        Link* link = LinkOf(connection);
        if (link == nullptr) {
            return;
        }
        const std::lock_guard lock(linksMutex);
        if (phase == Link::Phase::Body) {
            link->since = Clock::now();
            link->received = 0;
            link->stepped = 0;
            ++link->requests;
        }
        link->phase = phase;
    }

    void Received(MHD_Connection* connection, std::uint64_t bytes) {
        if (Link* link = LinkOf(connection)) {
            const std::lock_guard lock(linksMutex);
            link->received += bytes;
        }
    }

    Impl(const ServerState& s, ServerOptions o, unsigned processors)
        : state(s), options(std::move(o)), context{s, options.decimalSeparator,
                                                   options.collationLocale, options.maxDesign},
          slots(options.workSlots != 0 ? options.workSlots : 2 * processors),
          drawSlots(std::max(1u, options.drawSlots)) {}

    MHD_Result Queue(MHD_Connection* connection, Exchange& exchange, const Response& response,
                     bool head) {
        const std::string_view body = response.Body();
        MHD_Response* r =
            response.page
                ? MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                  MHD_RESPMEM_PERSISTENT)
                : MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                  MHD_RESPMEM_MUST_COPY);
        if (r == nullptr) {
            return MHD_NO;
        }
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
        for (const auto& [name, value] : CommonHeaders(response)) {
            MHD_add_response_header(r, name.c_str(), value.c_str());
        }
        for (const auto& [name, value] : response.headers) {
            MHD_add_response_header(r, name.c_str(), value.c_str());
        }
        if (exchange.close || stopping.load()) {
            MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
        }
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
        MHD_destroy_response(r);
        Enter(connection, Link::Phase::Answer);
        exchange.answered = true;
        exchange.status = response.status;
        exchange.bytes = head ? 0 : body.size();
        return queued;
    }

    static std::optional<std::string> Header(MHD_Connection* connection, const char* name) {
        const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    }

    Request MakeRequest(MHD_Connection* connection, const Exchange& exchange) const {
        Request request;
        request.method = exchange.method;
        request.path = exchange.path;
        request.contentType = Header(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
        MHD_get_connection_values(
            connection, MHD_GET_ARGUMENT_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char* value) {
                static_cast<Request*>(cls)->query.emplace_back(key != nullptr ? key : "",
                                                               value != nullptr ? value : "");
                return MHD_YES;
            },
            &request);
        request.body = exchange.body.View();
        return request;
    }

    MHD_Result OnRequest(MHD_Connection* connection, const char* url, const char* method,
                         const char* version, const char* uploadData, std::size_t* uploadSize,
                         void** cls) {
        auto* exchange = static_cast<Exchange*>(*cls);
        if (exchange == nullptr) {
            exchange = new Exchange(options.maxDesign);
            *cls = exchange;
            inFlight.fetch_add(1);
            exchange->method = method != nullptr ? method : "";
            exchange->path = url != nullptr ? url : "";
            if (Link* link = LinkOf(connection); link != nullptr && link->decodedControl) {
                exchange->path = link->decoded; // what follows a NUL included
                link->decodedControl = false;
            }
            exchange->takesDesign = TakesDesign(exchange->path);
            Enter(connection, Link::Phase::Body);
            return First(connection, *exchange, version != nullptr ? version : "");
        }
        if (*uploadSize > 0) {
            const std::size_t size = *uploadSize;
            *uploadSize = 0;
            Received(connection, size);
            exchange->received += size;
            if (exchange->answered) {
                return MHD_YES;
            }
            if (!exchange->refusal && exchange->takesDesign) {
                if (exchange->body.Append(std::string_view(uploadData, size))) {
                    return MHD_YES;
                }
                // A body sent without its length, found too large as it comes.
                exchange->refusal = TooLarge(options.maxDesign);
            }
            // Not kept; past the bound the connection is closed.
            return exchange->received <= DiscardBound() ? MHD_YES : MHD_NO;
        }
        if (exchange->answered) {
            return MHD_YES;
        }
        if (exchange->refusal) {
            return Queue(connection, *exchange, *exchange->refusal, exchange->method == "HEAD");
        }
        return Answer(connection, *exchange);
    }

    static Response Busy() {
        Response busy = ErrorResponse(503, "Server je přetížen, zkuste to za chvíli znovu");
        busy.headers.emplace_back("Retry-After", "1");
        return busy;
    }

    // The Content-Length headers of the request: their number, and whether
    // they all say the same.
    static std::pair<int, bool> Lengths(MHD_Connection* connection) {
        struct Seen {
            int count = 0;
            bool same = true;
            std::string first;
        } seen;
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char* value) {
                auto& s = *static_cast<Seen*>(cls);
                if (key != nullptr && EqualNoCase(key, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
                    const std::string text = value != nullptr ? value : "";
                    if (s.count++ == 0) {
                        s.first = text;
                    } else if (text != s.first) {
                        s.same = false;
                    }
                }
                return MHD_YES;
            },
            &seen);
        return {seen.count, seen.same};
    }

    // A request the server cannot take as it stands: 400, and the
    // connection closed, so that nothing of it is read as a request.
    static std::optional<Response> Malformed(MHD_Connection* connection, std::string_view version) {
        if (const auto [count, same] = Lengths(connection); count > 1 && !same) {
            return ErrorResponse(400, "Požadavek má více různých hlaviček Content-Length");
        }
        if (version == MHD_HTTP_VERSION_1_1 && !Header(connection, MHD_HTTP_HEADER_HOST)) {
            return ErrorResponse(400, "Požadavek HTTP/1.1 nemá hlavičku Host");
        }
        return std::nullopt;
    }

    // The request's headers are in: what it gets is decided here, once.
    // A refused request is answered at once when its client waits for our
    // word before sending the body (Expect: 100-continue), or announces more
    // than is read and discarded; otherwise once its body is in, so that a
    // client that sends the whole body before it reads gets the answer.
    MHD_Result First(MHD_Connection* connection, Exchange& exchange, std::string_view version) {
        if (auto malformed = Malformed(connection, version)) {
            exchange.close = true;
            return Queue(connection, exchange, *malformed, false);
        }
        std::optional<std::uint64_t> length;
        if (const auto text = Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
            std::uint64_t size = 0;
            const auto [end, error] =
                std::from_chars(text->data(), text->data() + text->size(), size);
            if (error == std::errc() && end == text->data() + text->size()) {
                length = size;
            }
        }
        const RequestHead head{exchange.method, exchange.path,
                               Header(connection, MHD_HTTP_HEADER_CONTENT_TYPE), length};
        exchange.refusal = Admit(head, context);
        if (!exchange.refusal) {
            if (exchange.takesDesign && length) {
                exchange.body.Reserve(*length);
            }
            return MHD_YES;
        }
        const auto expect = Header(connection, MHD_HTTP_HEADER_EXPECT);
        if ((expect && EqualNoCase(*expect, "100-continue")) ||
            (length && *length > DiscardBound())) {
            return Queue(connection, exchange, *exchange.refusal, exchange.method == "HEAD");
        }
        return MHD_YES;
    }

    MHD_Result Answer(MHD_Connection* connection, Exchange& exchange) {
        Enter(connection, Link::Phase::Answer); // the request is in: its work is not timed
        const Request request = MakeRequest(connection, exchange);
        const bool head = exchange.method == "HEAD";
        if (!exchange.takesDesign) {
            return Queue(connection, exchange, Serve(request, context), head);
        }
        const bool draws = exchange.path == "/api/render";
        const auto start = Clock::now();
        const WorkSlots::Lease slot = slots.Take(options.slotWait);
        if (!slot) {
            return Queue(connection, exchange, Busy(), head);
        }
        const WorkSlots::Lease drawSlot =
            draws ? drawSlots.Take(
                        options.slotWait -
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start))
                  : WorkSlots::Lease();
        if (draws && !drawSlot) {
            return Queue(connection, exchange, Busy(), head);
        }
        if (options.onWork) {
            options.onWork();
        }
        Response response = Serve(request, context);
        exchange.body.Clear();
        return Queue(connection, exchange, response, head);
    }

    void OnCompleted(MHD_Connection* connection, void** cls, MHD_RequestTerminationCode code) {
        if (Link* link = connection != nullptr ? LinkOf(connection) : nullptr) {
            const std::lock_guard lock(linksMutex);
            link->since = Clock::now();
            link->received = 0;
            link->phase = Link::Phase::Headers;
        }
        auto* exchange = static_cast<Exchange*>(*cls);
        if (exchange == nullptr) {
            return;
        }
        *cls = nullptr;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - exchange->start)
                .count();
        try {
            // The method and the path come from the client: one line of
            // text, cut short, so that they cannot forge lines of their own.
            std::string line = "bvprice serve: ";
            line += LogText(exchange->method, 16);
            line += ' ';
            line += LogText(exchange->path, 200);
            line += ' ';
            if (exchange->answered) {
                line += std::to_string(exchange->status);
                line += ' ';
                line += std::to_string(exchange->bytes);
                line += " B";
            } else {
                line += code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? "- vypršel čas"
                                                                       : "- spojení ukončeno";
            }
            line += ' ';
            line += std::to_string(ms);
            line += " ms";
            WriteLogLine(options.log, line);
        } catch (...) {
            // A line that cannot be written is not written.
        }
        delete exchange;
        inFlight.fetch_sub(1);
    }

    // At a stop: closes each connection that waits for a request when
    // nothing has come on it at two looks in a row (a request that has come
    // whole is taken by the library at once), and tells whether any is left.
    bool CloseIdle() {
        const std::lock_guard lock(linksMutex);
        for (Link* link : links) {
            if (link->cut || link->phase != Link::Phase::Headers) {
                link->idleSeen = 0;
                continue;
            }
            int pending = 0;
            if (::ioctl(link->fd, FIONREAD, &pending) != 0 || pending > 0) {
                link->idleSeen = 0;
                continue;
            }
            if (link->idleSeen == link->requests + 1) {
                Cut(*link);
            } else {
                link->idleSeen = link->requests + 1;
            }
        }
        return !links.empty();
    }
};

bool ParseListenAddress(const std::string& text, std::string& host, std::uint16_t& port,
                        bool& ipv6) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return false;
    }
    std::string address = text.substr(0, colon);
    ipv6 = address.size() >= 2 && address.front() == '[' && address.back() == ']';
    if (ipv6) {
        address = address.substr(1, address.size() - 2);
    }
    const std::string digits = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > 65535) {
        return false;
    }
    unsigned char buffer[sizeof(in6_addr)];
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, address.c_str(), buffer) != 1) {
        return false;
    }
    host = address;
    port = static_cast<std::uint16_t>(value);
    return true;
}

WebServer::WebServer(const ServerState& state, ServerOptions options) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    unsigned threads = options.threads;
    if (threads == 0) {
        // The library keeps each connection on one thread of its pool: with
        // only one thread per processor, some processors idle while others
        // hold two busy connections. The work slots, two per processor,
        // bound what runs at once (one per processor measured slower: each
        // handed-over slot costs a thread switch).
        threads = 4 * processors;
    }
    impl_ = std::make_unique<Impl>(state, std::move(options), processors);
    Impl& impl = *impl_;
    std::uint16_t port = 0;
    if (!ParseListenAddress(impl.options.listen, impl.host, port, impl.ipv6)) {
        throw ServerError("adresa „" + impl.options.listen +
                          "“ není ADRESA:PORT (např. 127.0.0.1:8080 nebo [::1]:8080)");
    }
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    if (impl.ipv6) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        inet_pton(AF_INET6, impl.host.c_str(), &v6.sin6_addr);
        address = reinterpret_cast<const sockaddr*>(&v6);
    } else {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        inet_pton(AF_INET, impl.host.c_str(), &v4.sin_addr);
        address = reinterpret_cast<const sockaddr*>(&v4);
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC;
    if (impl.ipv6) {
        flags |= MHD_USE_IPv6;
    }
    const MHD_AccessHandlerCallback onRequest =
        [](void* cls, MHD_Connection* connection, const char* url, const char* method,
           const char* version, const char* uploadData, std::size_t* uploadSize, void** exchange) {
            // Nothing may leave a callback of the C library: memory running
            // out while a body comes in closes that connection only.
            try {
                return static_cast<Impl*>(cls)->OnRequest(connection, url, method, version,
                                                          uploadData, uploadSize, exchange);
            } catch (...) {
                return MHD_NO;
            }
        };
    const MHD_RequestCompletedCallback onCompleted = [](void* cls, MHD_Connection* connection,
                                                        void** exchange,
                                                        MHD_RequestTerminationCode code) {
        static_cast<Impl*>(cls)->OnCompleted(connection, exchange, code);
    };
    const MHD_NotifyConnectionCallback onConnection = [](void* cls, MHD_Connection* connection,
                                                         void** linkContext,
                                                         MHD_ConnectionNotificationCode code) {
        static_cast<Impl*>(cls)->OnConnection(connection, linkContext, code);
    };
    std::size_t (*const unescape)(void*, MHD_Connection*,
                                  char*) = [](void*, MHD_Connection* connection, char* text) {
        return Impl::Unescape(connection, text);
    };
    impl.daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, onRequest, &impl, MHD_OPTION_SOCK_ADDR, address,
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT,
        impl.options.connectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT, impl.options.perIpLimit,
        MHD_OPTION_CONNECTION_TIMEOUT, impl.options.timeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, impl.options.connectionMemory,
        MHD_OPTION_NOTIFY_COMPLETED, onCompleted, &impl, MHD_OPTION_NOTIFY_CONNECTION, onConnection,
        &impl, MHD_OPTION_UNESCAPE_CALLBACK, unescape, nullptr, MHD_OPTION_END);
    if (impl.daemon == nullptr) {
        throw ServerError("na adrese " + impl.options.listen +
                          " nelze naslouchat (je obsazená, nebo chybí oprávnění)");
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(impl.daemon, MHD_DAEMON_INFO_BIND_PORT);
    impl.port = info != nullptr ? info->port : port;
    impl.sweeper = std::thread([&impl] { impl.Sweep(); });
}

WebServer::~WebServer() {
    Stop(std::chrono::milliseconds(0));
}

std::uint16_t WebServer::Port() const {
    return impl_->port;
}

std::string WebServer::Url() const {
    const std::string host = impl_->ipv6 ? "[" + impl_->host + "]" : impl_->host;
    return "http://" + host + ":" + std::to_string(impl_->port) + "/";
}

std::size_t WebServer::InFlight() const {
    return impl_->inFlight.load();
}

bool WebServer::Stop(std::chrono::milliseconds grace) {
    Impl& impl = *impl_;
    if (impl.daemon == nullptr) {
        return true;
    }
    impl.stopping = true;
    const MHD_socket listener = MHD_quiesce_daemon(impl.daemon);
    if (listener != MHD_INVALID_SOCKET) {
        ::close(listener);
    }
    // Every answer from now on closes its connection; the connections left
    // are those still being read or answered, and those that wait for a
    // request, which are closed as soon as none has come on them.
    const auto end = Clock::now() + grace;
    bool finished = !impl.CloseIdle();
    while (!finished && Clock::now() < end) {
        {
            std::unique_lock lock(impl.linksMutex);
            impl.sweepWake.wait_for(lock, std::chrono::milliseconds(50));
        }
        finished = !impl.CloseIdle();
    }
    MHD_stop_daemon(impl.daemon);
    impl.daemon = nullptr;
    {
        const std::lock_guard lock(impl.linksMutex);
        impl.sweepStop = true;
    }
    impl.sweepWake.notify_all();
    impl.sweeper.join();
    return finished;
}

} // namespace bv::web
