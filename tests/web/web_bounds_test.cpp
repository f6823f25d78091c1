/*
 * Tests how the server bounds its clients: size and type of uploads, slow senders, number of
 * connections, work slots, shutdown and malformed requests. Where a test needs it, With changes a
 * limit so that it is reached within seconds. Raw HTTP goes over a socket: Connect opens it,
 * SendAll writes, Receive or ClosedWithin waits for an answer or a close; Fetch is used where an
 * ordinary client is enough. The onWork hook holds a request in the middle of its work, and
 * promises tell the test when that point is reached. Time checks leave slack around the nominal
 * limits.
 */
#include "web_test_support.h"

#include "tools/text_file.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using bv::test::Answer;
using bv::test::ClosedWithin;
using bv::test::Connect;
using bv::test::Fetch;
using bv::test::kSamples;
using bv::test::Receive;
using bv::test::SendAll;
using bv::test::TestServer;
using namespace std::chrono_literals;

class WebBounds : public bv::test::CurlTest {
protected:
    static TestServer::Setup With(const std::function<void(bv::web::ServerOptions&)>& change) {
        TestServer::Setup setup;
        change(setup.options);
        return setup;
    }
};

// Builds the head of a POST up to and including the blank line; the body is the caller's to add.
// An empty length asks for chunked coding instead of a Content-Length. more must be whole header
// lines, each ending in a line break, because the blank line follows it directly.
std::string PostHead(const std::string& path, const std::string& length,
                     const std::string& type = "application/octet-stream",
                     const std::string& more = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\n" + "Content-Type: " + type + "\r\n" +
           (length.empty() ? "Transfer-Encoding: chunked\r\n"
                           : "Content-Length: " + length + "\r\n") +
           more + "\r\n";
}

// Encodes a body as HTTP chunks of at most 0x4000 = 16,384 bytes, each led by its size in hex,
// with a zero chunk to end it. A body of 1,348,576 bytes becomes 82 chunks of size 4000 and one of
// 13e0 (5,088 bytes); an empty body is the end chunk alone.
std::string Chunked(const std::string& body) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 0x4000) {
        const std::size_t n = std::min<std::size_t>(0x4000, body.size() - at);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// A client that waits for the server's word before it sends its body: a
// refusal comes without a byte of the body.
TEST_F(WebBounds, ARefusedUploadIsAnsweredBeforeItsBodyIsSent) {
    TestServer server;
    // length is only announced in the head, never sent. 9 << 20 is 9,437,184 bytes, above the
    // default limit of 8,388,608, so the first three rows fail on size; the other two are small
    // enough and fail on type.
    const struct {
        const char* path;
        const char* type;
        std::size_t length;
        const char* status;
    } kCases[] = {
        {"/api/report", "application/octet-stream", 9 << 20, "HTTP/1.1 413"},
        {"/api/render", "application/octet-stream", 9 << 20, "HTTP/1.1 413"},
        {"/api/import", "application/octet-stream", 9 << 20, "HTTP/1.1 413"},
        {"/api/report", "text/plain", 100000, "HTTP/1.1 415"},
        {"/api/report", "multipart/form-data; boundary=x", 100, "HTTP/1.1 415"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.type);
        const int fd = Connect(server.server->Port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(
            fd, PostHead(c.path, std::to_string(c.length), c.type, "Expect: 100-continue\r\n")));
        const std::string answer = Receive(fd, 2000ms);
        ::close(fd);
        // A 100 Continue coming first would fail here, so the refusal has to take its place.
        EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 200);
        EXPECT_NE(answer.find("\"format\":1"), std::string::npos);
    }
}

// A client that sends its whole body before it reads (Python's http.client,
// a chunked upload) reads the refusal after it, on a connection kept open.
TEST_F(WebBounds, ARefusedUploadSentWholeGetsItsAnswer) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.maxDesign = 1 << 20; }));
    // 1,348,576 bytes are over the limit of 1,048,576 but under twice that, so the server still
    // reads the upload to its end; the next test goes past twice the limit.
    const std::string over((1 << 20) + 300000, 'x');
    const struct {
        const char* name;
        std::string request;
        const char* status;
    } kCases[] = {
        {"length", PostHead("/api/report", std::to_string(over.size())) + over, "HTTP/1.1 413"},
        {"chunked", PostHead("/api/report", "") + Chunked(over), "HTTP/1.1 413"},
        {"type", PostHead("/api/import", "300000", "text/plain") + over.substr(0, 300000),
         "HTTP/1.1 415"},
        {"method",
         "PUT /api/import HTTP/1.1\r\nHost: x\r\nContent-Length: 300000\r\n\r\n" +
             over.substr(0, 300000),
         "HTTP/1.1 405"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int fd = Connect(server.server->Port());
        ASSERT_GE(fd, 0);
        // The whole request, then a second one on the same connection.
        ASSERT_TRUE(SendAll(
            fd, c.request + "GET /api/status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        const std::string answer = Receive(fd, 3000ms);
        ::close(fd);
        EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 200);
        EXPECT_NE(answer.find("\"error\":"), std::string::npos);
        // The 200 belongs to the second request. It can only be recognized if the server has read
        // exactly the refused body and nothing more.
        EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer.substr(0, 400);
    }
}

TEST_F(WebBounds, AChunkedBodyFarOverTheLimitIsCutAsItComes) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.maxDesign = 100000; }));
    const int fd = Connect(server.server->Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, PostHead("/api/report", "")));
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
    for (int k = 0; k < 16; ++k) { // 256 KiB: past twice the limit, far from the end
        if (!SendAll(fd, chunk)) {
            break;
        }
    }
    // The connection is closed without the rest being read.
    bool closed = false;
    const std::string answer = Receive(fd, 2000ms, &closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    // Closing a socket with unread data can reset the connection and lose the answer on its way,
    // so an empty one is accepted.
    EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
}

TEST_F(WebBounds, TheLimitIsTheGivenSize) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.maxDesign = 1000; }));
    std::string design = bv::test::TxtDesign(30, {1302});
    // The padding below must lengthen the design: were it longer than 1,000 bytes, resize would
    // cut it.
    ASSERT_LT(design.size(), 1000u);
    design.resize(1000, '\n'); // blank lines after the components
    EXPECT_EQ(Fetch(server.Url("/api/import"), "POST", design).status, 200);
    EXPECT_EQ(Fetch(server.Url("/api/import"), "POST", design + "\n").status, 413);
}

// A client that sends a byte a second: of its headers, which must come
// whole within the timeout, or of its body, which must bring 1 KiB in three
// timeouts.
TEST_F(WebBounds, AClientThatTricklesIsDroppedWhileOthersAreServed) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.timeoutSeconds = 2; }));
    const std::string design = bv::ReadFileBytes(kSamples + "/house.txt");
    const std::string head = PostHead("/api/report", std::to_string(design.size()));
    struct Case {
        const char* name;
        std::string start;
        std::string drip;
        // The bounds lie around the nominal times for a timeout of 2 seconds: 2 for the headers, 3
        // * 2 = 6 for the body.
        std::chrono::milliseconds least;
        std::chrono::milliseconds most;
    };
    // The drip of 28 bytes would last 28 seconds and holds no line end, so the headers are never
    // finished before the 5 second bound.
    const Case kCases[] = {{"headers", "POST /api/report HTTP/1.1\r\n",
                            "X-Slow: abcdefghijklmnopqrst", 1500ms, 5000ms},
                           {"body", head, design, 5000ms, 12000ms}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int fd = Connect(server.server->Port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, c.start));
        const auto start = std::chrono::steady_clock::now();
        bool closed = false;
        for (std::size_t k = 0; k < c.drip.size() && !closed; ++k) {
            if (!SendAll(fd, c.drip.substr(k, 1))) {
                break;
            }
            // Another client is served meanwhile.
            EXPECT_EQ(Fetch(server.Url("/api/status")).status, 200);
            closed = ClosedWithin(fd, 1000ms);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        ::close(fd);
        EXPECT_TRUE(closed);
        EXPECT_GE(took, c.least);
        EXPECT_LT(took, c.most);
    }
}

// A slow but steady upload finishes however long it takes; one that brings
// less than 1 KiB in three timeouts is cut.
TEST_F(WebBounds, AnUploadIsTimedByWhatItSends) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.timeoutSeconds = 2; }));
    const std::string design = bv::test::TxtDesign(2500, {1302, 150});
    // At 1,500 bytes each half second, more than 30,000 bytes need over 20 pieces, so the upload
    // lasts at least ten seconds.
    ASSERT_GT(design.size(), 30000u);
    // Over 3 * 2 = 6 seconds the steady client brings about 12 pieces of 1,500 bytes, some 18,000,
    // well above the 1,024 required. The slow one brings about 600 and must be cut.
    const struct {
        const char* name;
        std::size_t piece;
        std::chrono::milliseconds every;
        bool finishes;
    } kCases[] = {{"steady", 1500, 500ms, true}, {"below the floor", 100, 1000ms, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int fd = Connect(server.server->Port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, PostHead("/api/report?format=csv", std::to_string(design.size()))));
        const auto start = std::chrono::steady_clock::now();
        bool closed = false;
        std::string answer;
        // The steady one takes ten seconds, five timeouts; the slow one is
        // given twenty.
        for (std::size_t at = 0;
             at < design.size() && !closed && std::chrono::steady_clock::now() - start < 20s;
             at += c.piece) {
            if (!SendAll(fd, design.substr(at, c.piece))) {
                closed = true;
                break;
            }
            // Pauses between pieces and at the same time collects an early answer or notes a
            // close.
            answer += Receive(fd, c.every, &closed);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        if (!closed) {
            answer += Receive(fd, 5000ms);
        }
        ::close(fd);
        if (c.finishes) {
            EXPECT_GT(took, 8s);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
        } else {
            EXPECT_TRUE(closed);
            EXPECT_GE(took, 4s);
        }
    }
}

// However long its work takes, a request being answered is not cut.
TEST_F(WebBounds, ARequestBeingAnsweredIsNeverCut) {
    TestServer server(With([](bv::web::ServerOptions& o) {
        // The work sleeps five times this timeout of one second, so a timer still running during
        // it would cut the connection.
        o.timeoutSeconds = 1;
        o.onWork = [] { std::this_thread::sleep_for(5s); };
    }));
    const Answer answer = Fetch(server.Url("/api/report?format=csv"), "POST",
                                bv::ReadFileBytes(kSamples + "/house.txt"));
    EXPECT_EQ(answer.status, 200);
}

TEST_F(WebBounds, TheDefaultTimeoutIsTenSeconds) {
    TestServer server;
    const int fd = Connect(server.server->Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "GET / HTTP/1.1\r\n"));
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    // The loop gives up after 14 seconds, so a server that never closes fails the check below
    // instead of hanging the test.
    while (!closed && std::chrono::steady_clock::now() - start < 14s) {
        // No line end is sent, so the headers stay unfinished. A failed send is ignored because
        // the next line finds the close.
        SendAll(fd, "X");
        closed = ClosedWithin(fd, 1000ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_GE(took, 9s);
}

// A table full of clients that send nothing: those that have sent least for
// longest make room, so that a new client is served at once.
TEST_F(WebBounds, AFullTableMakesRoomForANewClient) {
    constexpr unsigned kLimit = 6;
    TestServer server(With([](bv::web::ServerOptions& o) {
        o.connectionLimit = kLimit;
        // Set to 0 so that the limit for one address does not come into play: the idle clients
        // must be closed for lack of room, if at all.
        o.perIpLimit = 0;
        o.threads = 1;
    }));
    std::vector<int> idle;
    for (unsigned k = 0; k < kLimit; ++k) {
        idle.push_back(Connect(server.server->Port()));
        ASSERT_GE(idle.back(), 0);
        ASSERT_TRUE(SendAll(idle.back(), "GET / HTTP/1.1\r\n")); // and no more
    }
    std::this_thread::sleep_for(1500ms);
    // Without room the request would wait for the timeout, ten seconds.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(server.Url("/api/status")).status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    int closed = 0;
    for (const int fd : idle) {
        closed += ClosedWithin(fd, 10ms) ? 1 : 0;
        ::close(fd);
    }
    EXPECT_GE(closed, 1);
    EXPECT_LT(closed, static_cast<int>(kLimit));
}

TEST_F(WebBounds, ThePerAddressLimitLeavesOtherAddressesAlone) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.perIpLimit = 2; }));
    // Of three connections from one address one is closed: the pool's
    // threads take them in in any order.
    const int a = Connect(server.server->Port(), "127.0.0.1");
    const int b = Connect(server.server->Port(), "127.0.0.1");
    const int c = Connect(server.server->Port(), "127.0.0.1");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    std::this_thread::sleep_for(300ms);
    int closed = 0;
    for (const int fd : {a, b, c}) {
        closed += ClosedWithin(fd, 100ms) ? 1 : 0;
    }
    EXPECT_EQ(closed, 1);
    // A second loopback address counts as another client, so it is served while the first still
    // holds its two connections.
    const int other = Connect(server.server->Port(), "127.0.0.2");
    ASSERT_GE(other, 0);
    ASSERT_TRUE(SendAll(other, "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(Receive(other, 2000ms).starts_with("HTTP/1.1 200"));
    for (const int fd : {a, b, c, other}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

TEST_F(WebBounds, ASaturatedServerSaysWhenToComeBack) {
    // Declared before the server, so that they outlive it: its hook refers to them until it is
    // destroyed. entered tells the test that the only slot is taken, release lets its holder go
    // on.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    TestServer server(With([&](bv::web::ServerOptions& o) {
        o.workSlots = 1;
        o.slotWait = 200ms;
        o.onWork = [&] {
            // Only the first request to get here is held. A second set_value on the same promise
            // would throw, and later requests must pass through once they have a slot.
            if (first.exchange(false)) {
                entered.set_value();
                released.wait();
            }
        };
    }));
    const std::string design = bv::ReadFileBytes(kSamples + "/house.txt");
    auto held = std::async(std::launch::async,
                           [&] { return Fetch(server.Url("/api/report"), "POST", design); });
    // Without this wait the second request could take the slot first and be the one that is held,
    // and the test would block in Fetch.
    entered.get_future().wait();
    const Answer busy = Fetch(server.Url("/api/report"), "POST", design);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.Header("retry-after"), "1");
    EXPECT_EQ(nlohmann::json::parse(busy.body)["error"],
              "Server je přetížen, zkuste to za chvíli znovu");
    // What needs no slot is answered all the same.
    EXPECT_EQ(Fetch(server.Url("/api/status")).status, 200);
    // Must come before held.get(), which waits for an answer that cannot come until the hook
    // returns.
    release.set_value();
    EXPECT_EQ(held.get().status, 200);
    EXPECT_EQ(Fetch(server.Url("/api/report"), "POST", design).status, 200);
}

TEST_F(WebBounds, StopLetsTheRequestsInFlightFinish) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TestServer server(With([&](bv::web::ServerOptions& o) {
        o.onWork = [&] {
            // set_value may run once only, so just one request may reach the work in this test.
            entered.set_value();
            released.wait();
        };
    }));
    const std::string design = bv::ReadFileBytes(kSamples + "/house.txt");
    auto inFlight = std::async(std::launch::async,
                               [&] { return Fetch(server.Url("/api/report"), "POST", design); });
    entered.get_future().wait();
    // Stop waits for the request in flight, so it runs in a thread of its own while the test goes
    // on to release that request within the 5 seconds.
    auto stopped = std::async(std::launch::async, [&] { return server.server->Stop(5s); });
    std::this_thread::sleep_for(100ms);
    // No new connection once stopping.
    EXPECT_LT(Connect(server.server->Port()), 0);
    release.set_value();
    EXPECT_EQ(inFlight.get().status, 200);
    EXPECT_TRUE(stopped.get());
}

} // namespace

namespace {

// Requests the server cannot take as they stand, and paths with a control
// byte: the answer, and whether the connection is then closed.
TEST_F(WebBounds, MalformedRequestsAreRefusedInTheirOwnWords) {
    TestServer server;
    // Appended to requests that must end the connection; were the server to read on, this one
    // would be answered as well.
    const std::string next = "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
        const char* status;
        bool closes;
    } kCases[] = {
        // The rest of the body must not be read as a request of its own.
        {"two lengths",
         "POST /api/import HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
         "Content-Length: 5\r\nContent-Length: 40\r\n\r\nhello" +
             next,
         "HTTP/1.1 400", true},
        {"no host", "GET /api/status HTTP/1.1\r\n\r\n" + next, "HTTP/1.1 400", true},
        {"nul in the path", "GET /app.js%00.html HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404",
         false},
        {"line break in the path", "GET /app.js%0a HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404",
         false},
        {"delete in the path", "GET /index.html%7f HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404",
         false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int fd = Connect(server.server->Port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, c.request));
        bool closed = false;
        const std::string answer = Receive(fd, 1500ms, &closed);
        ::close(fd);
        EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 300);
        EXPECT_NE(answer.find("\"format\":1"), std::string::npos);
        EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos);
        // Receive notes a close within its 1,500 ms; the paths with a control byte are refused
        // with an ordinary 404 and leave the connection open.
        EXPECT_EQ(closed, c.closes);
        // One answer only: nothing after the refusal is taken as a request.
        EXPECT_EQ(answer.find("\nHTTP/1."), std::string::npos) << answer;
    }
    // The same lengths twice are one length; HTTP/1.0 needs no Host.
    for (const std::string& good :
         {std::string("GET /api/status HTTP/1.0\r\n\r\n"),
          std::string("POST /api/import HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                      "Content-Length: 4\r\nConnection: close\r\n\r\nabcd")}) {
        const int fd = Connect(server.server->Port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, good));
        const std::string answer = Receive(fd, 1500ms);
        ::close(fd);
        // The status is left open, as abcd is no readable design; only the wording of a malformed
        // request must be absent.
        EXPECT_TRUE(answer.starts_with("HTTP/1.")) << answer.substr(0, 300);
        EXPECT_EQ(answer.find("Požadavek"), std::string::npos) << answer;
    }
}

} // namespace
