#pragma once

#include "web/handler.h"
#include "web/log_line.h"
#include "web/web_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bv::web {

// The bounds and the address of a server.
struct ServerOptions {
    // "ADDR:PORT": an IPv4 address, or an IPv6 one in brackets; port 0 picks
    // a free one.
    std::string listen = "127.0.0.1:8080";
    unsigned threads = 0;            // the pool's threads; 0: one per processor
    unsigned connectionLimit = 2048; // connections open at once
    unsigned perIpLimit = 64;        // connections of one address; 0: no limit
    // A connection that sends nothing for this long is closed, and so is one
    // whose headers take longer, or whose body brings less than 1 KiB in
    // three times this long. A request being answered is never cut.
    unsigned timeoutSeconds = 10;
    std::size_t connectionMemory = std::size_t{64} * 1024; // headers and buffers of one connection
    std::size_t maxDesign = kDefaultMaxDesign;
    // The pricings and drawings that run at once (0: two per processor), and how
    // long a request waits for one before it is told to come back.
    unsigned workSlots = 0;
    std::chrono::milliseconds slotWait{2000};
    // The drawings among them: a picture may take up to 1 GiB.
    unsigned drawSlots = 2;
    std::string decimalSeparator = ".";
    std::string collationLocale;
    // Runs inside a work slot before each pricing or drawing: a seam for the
    // tests, which hold a slot with it.
    std::function<void()> onWork;
    // Where the access lines go; empty: standard error.
    LogSink log;
};

// Thrown when the server cannot start, with the Czech reason.
struct ServerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The HTTP server of the web face: listens at once, serves from the state
// on the pool's threads until stopped. Throws ServerError when the address
// is not valid or cannot be listened on.
class WebServer {
public:
    WebServer(const ServerState& state, ServerOptions options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The port listened on, and the server's address "http://ADDR:PORT/".
    std::uint16_t Port() const;
    std::string Url() const;

    // Stops listening and answers every request from then on with
    // "Connection: close"; closes the connections that wait for a request
    // as soon as none has come on them, lets the requests in flight and
    // those already sent finish for up to grace, then closes every
    // connection. Returns whether all had finished.
    bool Stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

    // The requests begun and not yet answered.
    std::size_t InFlight() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// "ADDR:PORT" as a socket address; false when it is not one.
bool ParseListenAddress(const std::string& text, std::string& host, std::uint16_t& port,
                        bool& ipv6);

} // namespace bv::web
