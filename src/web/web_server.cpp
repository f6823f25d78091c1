#include "web/web_server.h"

#include "tools/code_page.h"
#include "web/handler.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

namespace bv::web {

namespace {

// A fixed number of slots for the work of a request: a request takes one
// for its pricing or drawing, waiting at most a given time for it. Slots go
// to the waiting requests in the order they came, so that none waits much
// longer than the others.
class WorkSlots {
public:
    explicit WorkSlots(unsigned count) : free_(count) {}

    bool Take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        if (free_ > 0 && queue_.empty()) {
            --free_;
            return true;
        }
        Waiter waiter;
        const auto place = queue_.insert(queue_.end(), &waiter);
        if (waiter.turn.wait_for(lock, wait, [&] { return waiter.granted; })) {
            return true;
        }
        queue_.erase(place); // still waiting: Give takes a waiter out as it grants
        return false;
    }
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

private:
    struct Waiter {
        std::condition_variable turn;
        bool granted = false;
    };
    std::mutex mutex_;
    std::list<Waiter*> queue_;
    unsigned free_;
};

// One connection, for the watch over slow clients: when its current request
// began (the connection's start, or the end of the request before), how many
// bytes of its body have come, and whether it is being answered.
struct Link {
    int fd = -1;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::uint64_t received = 0;
    bool answering = false;
    bool cut = false;
};

// One request while it is read and answered.
struct Exchange {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string method;
    std::string path;
    bool takesDesign = false;
    bool answered = false;
    bool refused = false; // the body is no longer kept
    std::string body;
    int status = 0;
    std::size_t bytes = 0;
};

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
    std::mutex stopMutex;
    std::condition_variable idle;

    // The open connections and the thread that closes those whose request
    // makes no progress.
    std::mutex linksMutex;
    std::unordered_set<Link*> links;
    std::condition_variable sweepWake;
    bool sweepStop = false;
    std::thread sweeper;

    // A request must have come whole within the timeout, which each 16 KiB
    // of its body lengthens by a second: a client that sends a byte now and
    // then (to hold the connection) is cut, a slow upload is not.
    static constexpr std::uint64_t kBytesPerSecond = std::uint64_t{16} * 1024;

    void Sweep() {
        std::unique_lock lock(linksMutex);
        while (
            !sweepWake.wait_for(lock, std::chrono::milliseconds(200), [&] { return sweepStop; })) {
            const auto now = std::chrono::steady_clock::now();
            for (Link* link : links) {
                if (link->answering || link->cut) {
                    continue;
                }
                const auto allowed = std::chrono::seconds(options.timeoutSeconds) +
                                     std::chrono::seconds(link->received / kBytesPerSecond);
                if (now - link->since > allowed) {
                    // The library sees the connection end and closes it; the
                    // descriptor stays open until the closed notice, which
                    // takes this lock.
                    ::shutdown(link->fd, SHUT_RDWR);
                    link->cut = true;
                }
            }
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
            }
            return;
        }
        auto* link = static_cast<Link*>(*linkContext);
        if (link == nullptr) {
            return;
        }
        *linkContext = nullptr;
        const std::lock_guard lock(linksMutex);
        links.erase(link);
        delete link;
    }

    static Link* LinkOf(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<Link*>(info->socket_context) : nullptr;
    }

    // Marks the connection's request as answered (no longer watched) or,
    // with answering false, the start of its next request.
    void Progress(MHD_Connection* connection, std::uint64_t received, bool answering) {
        Link* link = LinkOf(connection);
        if (link == nullptr) {
            return;
        }
        const std::lock_guard lock(linksMutex);
        link->received += received;
        link->answering = answering;
    }

    Impl(const ServerState& s, ServerOptions o, unsigned processors)
        : state(s), options(std::move(o)), context{s, options.decimalSeparator,
                                                   options.collationLocale, options.maxDesign},
          slots(options.workSlots != 0 ? options.workSlots : 2 * processors),
          drawSlots(std::max(1u, options.drawSlots)) {}

    void Log(const std::string& line) const {
        if (options.log) {
            options.log(line);
            return;
        }
        // One write per line, so that lines of several threads do not mix.
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    }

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
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
        MHD_destroy_response(r);
        Progress(connection, 0, true);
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
        request.body = exchange.body;
        return request;
    }

    MHD_Result OnRequest(MHD_Connection* connection, const char* url, const char* method,
                         const char* uploadData, std::size_t* uploadSize, void** cls) {
        auto* exchange = static_cast<Exchange*>(*cls);
        if (exchange == nullptr) {
            exchange = new Exchange;
            *cls = exchange;
            inFlight.fetch_add(1);
            exchange->method = method != nullptr ? method : "";
            exchange->path = url != nullptr ? url : "";
            exchange->takesDesign = TakesDesign(exchange->path);
            return First(connection, *exchange);
        }
        if (*uploadSize > 0) {
            const std::size_t size = *uploadSize;
            *uploadSize = 0;
            if (exchange->answered || exchange->refused || !exchange->takesDesign) {
                return MHD_YES; // not kept
            }
            if (exchange->body.size() + size > options.maxDesign) {
                // A body sent without its length is cut as soon as it is too
                // large.
                exchange->refused = true;
                exchange->body.clear();
                exchange->body.shrink_to_fit();
                return Queue(connection, *exchange, TooLarge(), false) == MHD_YES ? MHD_YES
                                                                                  : MHD_NO;
            }
            exchange->body.append(uploadData, size);
            Progress(connection, size, false);
            return MHD_YES;
        }
        if (exchange->answered) {
            return MHD_YES;
        }
        return Answer(connection, *exchange);
    }

    static Response Busy() {
        Response busy = ErrorResponse(503, "Server je přetížen, zkuste to za chvíli znovu");
        busy.headers.emplace_back("Retry-After", "1");
        return busy;
    }

    Response TooLarge() const {
        return ErrorResponse(413, "Soubor stavby je větší než " +
                                      std::to_string(options.maxDesign) + " bajtů");
    }

    // The request's headers are in: an upload that cannot be taken is
    // refused before its body is read.
    MHD_Result First(MHD_Connection* connection, Exchange& exchange) {
        if (!exchange.takesDesign) {
            return MHD_YES;
        }
        Request request = MakeRequest(connection, exchange);
        if (exchange.method != "POST" || request.contentType) {
            Response early = Handle(request, context);
            if (early.status == 405 || early.status == 415) {
                return Queue(connection, exchange, early, false);
            }
        }
        if (const auto length = Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
            std::uint64_t size = 0;
            const auto [end, error] =
                std::from_chars(length->data(), length->data() + length->size(), size);
            if (error == std::errc() && end == length->data() + length->size()) {
                if (size > options.maxDesign) {
                    return Queue(connection, exchange, TooLarge(), false);
                }
                exchange.body.reserve(static_cast<std::size_t>(size));
            }
        }
        return MHD_YES;
    }

    MHD_Result Answer(MHD_Connection* connection, Exchange& exchange) {
        Progress(connection, 0, true); // the request is in: its work is not timed
        const Request request = MakeRequest(connection, exchange);
        const bool head = exchange.method == "HEAD";
        if (!exchange.takesDesign) {
            return Queue(connection, exchange, Handle(request, context), head);
        }
        const bool draws = exchange.path == "/api/render";
        const auto start = std::chrono::steady_clock::now();
        if (!slots.Take(options.slotWait)) {
            return Queue(connection, exchange, Busy(), head);
        }
        if (draws && !drawSlots.Take(options.slotWait -
                                     std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start))) {
            slots.Give();
            return Queue(connection, exchange, Busy(), head);
        }
        if (options.onWork) {
            options.onWork();
        }
        Response response = Handle(request, context);
        if (draws) {
            drawSlots.Give();
        }
        slots.Give();
        exchange.body.clear();
        exchange.body.shrink_to_fit();
        return Queue(connection, exchange, response, head);
    }

    void OnCompleted(MHD_Connection* connection, void** cls, MHD_RequestTerminationCode code) {
        if (Link* link = connection != nullptr ? LinkOf(connection) : nullptr) {
            const std::lock_guard lock(linksMutex);
            link->since = std::chrono::steady_clock::now();
            link->received = 0;
            link->answering = false;
        }
        auto* exchange = static_cast<Exchange*>(*cls);
        if (exchange == nullptr) {
            return;
        }
        *cls = nullptr;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - exchange->start)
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
            Log(line);
        } catch (...) {
            // A line that cannot be written is not written.
        }
        delete exchange;
        {
            const std::lock_guard lock(stopMutex);
            inFlight.fetch_sub(1);
        }
        idle.notify_all();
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
        [](void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
           const char* uploadData, std::size_t* uploadSize, void** exchange) {
            // Nothing may leave a callback of the C library: memory running
            // out while a body comes in closes that connection only.
            try {
                return static_cast<Impl*>(cls)->OnRequest(connection, url, method, uploadData,
                                                          uploadSize, exchange);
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
    impl.daemon =
        MHD_start_daemon(flags, port, nullptr, nullptr, onRequest, &impl, MHD_OPTION_SOCK_ADDR,
                         address, MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT,
                         impl.options.connectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                         impl.options.perIpLimit, MHD_OPTION_CONNECTION_TIMEOUT,
                         impl.options.timeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                         impl.options.connectionMemory, MHD_OPTION_NOTIFY_COMPLETED, onCompleted,
                         &impl, MHD_OPTION_NOTIFY_CONNECTION, onConnection, &impl, MHD_OPTION_END);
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
    const MHD_socket listener = MHD_quiesce_daemon(impl.daemon);
    if (listener != MHD_INVALID_SOCKET) {
        ::close(listener);
    }
    bool finished = false;
    {
        std::unique_lock lock(impl.stopMutex);
        finished = impl.idle.wait_for(lock, grace, [&] { return impl.inFlight.load() == 0; });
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
