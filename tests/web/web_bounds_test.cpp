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

class WebBounds : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    static TestServer::Setup With(const std::function<void(bv::web::ServerOptions&)>& change) {
        TestServer::Setup setup;
        change(setup.options);
        return setup;
    }
};

std::string PostHead(const std::string& path, const std::string& length) {
    return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\n" +
           "Content-Type: application/octet-stream\r\n" +
           (length.empty() ? "Transfer-Encoding: chunked\r\n"
                           : "Content-Length: " + length + "\r\n") +
           "\r\n";
}

TEST_F(WebBounds, ABodyOverTheLimitIsRefusedBeforeItIsSent) {
    TestServer server;
    for (const char* path : {"/api/report", "/api/render", "/api/import"}) {
        SCOPED_TRACE(path);
        const int fd = Connect(server.server->Port());
        ASSERT_GE(fd, 0);
        // Only the headers of a 9 MiB upload: the answer comes without a
        // byte of the body.
        ASSERT_TRUE(SendAll(fd, PostHead(path, std::to_string(9 << 20))));
        const std::string answer = Receive(fd, 2000ms);
        ::close(fd);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
        EXPECT_NE(answer.find("\"format\":1"), std::string::npos);
    }
}

TEST_F(WebBounds, AChunkedBodyOverTheLimitIsCutAsItComes) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.maxDesign = 100000; }));
    const int fd = Connect(server.server->Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, PostHead("/api/report", "")));
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
    for (int k = 0; k < 8; ++k) { // 128 KiB: past the limit, far from the end
        if (!SendAll(fd, chunk)) {
            break;
        }
    }
    // The connection is closed without the rest being read; the answer, if
    // the library gets it out first, is the 413.
    bool closed = false;
    const std::string answer = Receive(fd, 2000ms, &closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
}

TEST_F(WebBounds, TheLimitIsTheGivenSize) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.maxDesign = 1000; }));
    std::string design = bv::test::TxtDesign(30, {1302});
    ASSERT_LT(design.size(), 1000u);
    design.resize(1000, '\n'); // blank lines after the components
    EXPECT_EQ(Fetch(server.Url("/api/import"), "POST", design).status, 200);
    EXPECT_EQ(Fetch(server.Url("/api/import"), "POST", design + "\n").status, 413);
}

// A client that sends a byte a second: of its headers, or of its body.
TEST_F(WebBounds, AClientThatTricklesIsDroppedWhileOthersAreServed) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.timeoutSeconds = 2; }));
    const std::string design = bv::ReadFileBytes(kSamples + "/house.txt");
    const std::string head = PostHead("/api/report", std::to_string(design.size()));
    struct Case {
        const char* name;
        std::string start;
        std::string drip;
    };
    const Case kCases[] = {{"headers", "POST /api/report HTTP/1.1\r\n", "X-Slow: abcdefghijk"},
                           {"body", head, design}};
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
        EXPECT_GE(took, 1500ms);
        EXPECT_LT(took, 5000ms);
    }
}

TEST_F(WebBounds, TheDefaultTimeoutIsTenSeconds) {
    TestServer server;
    const int fd = Connect(server.server->Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "GET / HTTP/1.1\r\n"));
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < 14s) {
        SendAll(fd, "X");
        closed = ClosedWithin(fd, 1000ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_GE(took, 9s);
}

TEST_F(WebBounds, TheConnectionLimitHoldsAndTheConnectionsBelowItAreServed) {
    constexpr unsigned kLimit = 6;
    TestServer server(With([](bv::web::ServerOptions& o) {
        o.connectionLimit = kLimit;
        o.perIpLimit = 0;
    }));
    std::vector<int> idle;
    for (unsigned k = 0; k + 1 < kLimit; ++k) {
        idle.push_back(Connect(server.server->Port()));
        ASSERT_GE(idle.back(), 0);
    }
    // One below the limit: served.
    EXPECT_EQ(Fetch(server.Url("/api/status")).status, 200);
    idle.push_back(Connect(server.server->Port()));
    ASSERT_GE(idle.back(), 0);
    // At the limit a further connection is not taken in: its request waits
    // unanswered until a place is free.
    const int over = Connect(server.server->Port());
    ASSERT_GE(over, 0);
    ASSERT_TRUE(SendAll(over, "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(Receive(over, 500ms), "");
    for (const int fd : idle) {
        EXPECT_FALSE(ClosedWithin(fd, 10ms)); // the ones in are kept
    }
    ::close(idle.back());
    idle.pop_back();
    EXPECT_TRUE(Receive(over, 2000ms).starts_with("HTTP/1.1 200"));
    ::close(over);
    for (const int fd : idle) {
        ::close(fd);
    }
}

TEST_F(WebBounds, ThePerAddressLimitLeavesOtherAddressesAlone) {
    TestServer server(With([](bv::web::ServerOptions& o) { o.perIpLimit = 2; }));
    const int a = Connect(server.server->Port(), "127.0.0.1");
    const int b = Connect(server.server->Port(), "127.0.0.1");
    const int c = Connect(server.server->Port(), "127.0.0.1");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(c < 0 || ClosedWithin(c, 2000ms));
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
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    TestServer server(With([&](bv::web::ServerOptions& o) {
        o.workSlots = 1;
        o.slotWait = 200ms;
        o.onWork = [&] {
            if (first.exchange(false)) {
                entered.set_value();
                released.wait();
            }
        };
    }));
    const std::string design = bv::ReadFileBytes(kSamples + "/house.txt");
    auto held = std::async(std::launch::async,
                           [&] { return Fetch(server.Url("/api/report"), "POST", design); });
    entered.get_future().wait();
    const Answer busy = Fetch(server.Url("/api/report"), "POST", design);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.Header("retry-after"), "1");
    EXPECT_EQ(nlohmann::json::parse(busy.body)["error"],
              "Server je přetížen, zkuste to za chvíli znovu");
    // What needs no slot is answered all the same.
    EXPECT_EQ(Fetch(server.Url("/api/status")).status, 200);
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
            entered.set_value();
            released.wait();
        };
    }));
    const std::string design = bv::ReadFileBytes(kSamples + "/house.txt");
    auto inFlight = std::async(std::launch::async,
                               [&] { return Fetch(server.Url("/api/report"), "POST", design); });
    entered.get_future().wait();
    auto stopped = std::async(std::launch::async, [&] { return server.server->Stop(5s); });
    std::this_thread::sleep_for(100ms);
    // No new connection once stopping.
    EXPECT_LT(Connect(server.server->Port()), 0);
    release.set_value();
    EXPECT_EQ(inFlight.get().status, 200);
    EXPECT_TRUE(stopped.get());
}

} // namespace
