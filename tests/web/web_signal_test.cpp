/*
 * Runs the bvprice program as a real child process and sends it a stop signal while requests are
 * only half sent, so that real signal handling and the exit status are tested. The path is the
 * same in both tests: the port is read from the child's standard error, raw sockets connect and
 * send part of a request, the signal goes out, the rest follows, and the answers and then the exit
 * status are checked. The port has to be read before anything else, since the child is told to
 * listen on port 0 and the system picks the number.
 */
#include "web_test_support.h"

#include "tools/text_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

namespace {

using bv::test::Connect;
using bv::test::Receive;
using bv::test::SendAll;
using namespace std::chrono_literals;

// bvprice serve as a child process, its standard error on a pipe.
class ServeChild {
public:
    // ignoreInterrupt: started as a shell starts a background job, with
    // SIGINT ignored.
    ServeChild(std::vector<std::string> args, bool ignoreInterrupt) {
        // When the pipe fails, pid_ and err_ stay -1: the destructor then does nothing and Port
        // gives 0.
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            if (ignoreInterrupt) {
                // An ignored signal stays ignored across execv, so setting it here is enough for
                // the new program to start that way.
                std::signal(SIGINT, SIG_IGN);
            }
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            // The pointers borrow from args and program, which live until execv replaces the
            // process.
            std::vector<char*> argv;
            static std::string program = BV_BVPRICE;
            argv.push_back(program.data());
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            // execv finds the end of the list by this null. It returns only on failure, and _exit
            // then leaves without running the exit handlers inherited from the test process.
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has closed its write end, so reading here reaches the end once the child is
        // gone.
        err_ = fds[0];
    }
    ~ServeChild() {
        // A child already reaped must not be signalled, as its pid may belong to another process
        // by then. Otherwise a test that stopped early leaves no server behind.
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) {
            ::close(err_);
        }
    }

    // The port of the "naslouchá na" line; 0 when it does not come.
    std::uint16_t Port() {
        const std::string marker = "naslouchá na http://127.0.0.1:";
        // The line may come in pieces, so text_ gathers them. A silent child costs 100 waits of
        // 100 ms, about 10 s.
        for (int k = 0; k < 100; ++k) {
            text_ += Receive(err_, 100ms);
            const std::size_t at = text_.find(marker);
            // The slash after the port shows that the number is whole: "...:41" is read on,
            // "...:41873/" gives 41873.
            const std::size_t end =
                at == std::string::npos ? at : text_.find('/', at + marker.size());
            if (end != std::string::npos) {
                return static_cast<std::uint16_t>(
                    std::stoi(text_.substr(at + marker.size(), end - at - marker.size())));
            }
        }
        return 0;
    }

    const std::string& Text() const { return text_; }

    void Signal(int signal) const { ::kill(pid_, signal); }

    // The exit status, -1 when it did not end normally within the time.
    int Wait(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Polled with WNOHANG so that the limit holds. A child killed by the signal itself gives
        // -1, not 0, and after a timeout waited_ stays false, which leaves the killing to the
        // destructor.
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    bool waited_ = false;
    std::string text_;
};

TEST(WebSignal, AStopSignalLetsTheRequestsInFlightFinish) {
    const std::string design = bv::ReadFileBytes(bv::test::kSamples + "/house.txt");
    const struct {
        int signal;
        bool ignoredAtStart;
    } kCases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGINT, true}};
    for (const auto& c : kCases) {
        const int signal = c.signal;
        SCOPED_TRACE(std::to_string(signal) + (c.ignoredAtStart ? " ignored at start" : ""));
        ServeChild child({"serve", "--listen", "127.0.0.1:0", "--prices", bv::test::kSamplePrices,
                          "--art", bv::test::kSampleArt},
                         c.ignoredAtStart);
        const std::uint16_t port = child.Port();
        ASSERT_NE(port, 0) << child.Text();
        // Four uploads, each half sent when the signal comes.
        std::vector<int> clients;
        // For 1001 bytes, 500 go before the signal and 501 after it; Content-Length announces all
        // 1001, so the server has to wait for the rest.
        const std::size_t half = design.size() / 2;
        for (int k = 0; k < 4; ++k) {
            const int fd = Connect(port);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(SendAll(fd, "POST /api/report?format=csv HTTP/1.1\r\nHost: x\r\n"
                                    "Content-Type: application/octet-stream\r\n"
                                    "Connection: close\r\nContent-Length: " +
                                        std::to_string(design.size()) + "\r\n\r\n" +
                                        design.substr(0, half)));
            clients.push_back(fd);
        }
        // Time for the server to take up the uploads before the signal, and below, time for the
        // signal to act before they are completed.
        std::this_thread::sleep_for(200ms);
        child.Signal(signal);
        std::this_thread::sleep_for(300ms);
        for (const int fd : clients) {
            ASSERT_TRUE(SendAll(fd, design.substr(half)));
            // The 3 s limit the silence, not the whole answer; "Connection: close" lets the read
            // end as soon as the server closes.
            const std::string answer = Receive(fd, 3000ms);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
            EXPECT_NE(answer.find("celkem"), std::string::npos);
            ::close(fd);
        }
        EXPECT_EQ(child.Wait(15s), 0);
    }
}

// One answer read from a connection kept open: its head and body, by its
// Content-Length; empty when none came whole within the time.
std::string ReadAnswer(int fd, std::string& pending, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Bytes past the first answer stay in pending for the caller. With the blank line at 80
        // and a length of 20, the answer is the first 104 bytes.
        const std::size_t blank = pending.find("\r\n\r\n");
        if (blank != std::string::npos) {
            const std::size_t at = pending.find("Content-Length: ");
            if (at != std::string::npos && at < blank) {
                // 16 is the length of "Content-Length: "; stoul stops at the line end.
                const std::size_t size = std::stoul(pending.substr(at + 16));
                if (pending.size() >= blank + 4 + size) {
                    std::string answer = pending.substr(0, blank + 4 + size);
                    pending.erase(0, blank + 4 + size);
                    return answer;
                }
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            return "";
        }
        bool closed = false;
        const std::string got = Receive(fd, 100ms, &closed);
        pending += got;
        // The last bytes and the close can come from the same Receive, so those bytes get one more
        // look before giving up.
        if (closed && got.empty()) {
            return "";
        }
    }
}

// Clients that keep their connections open: after the signal a request
// under way gets its answer, with "Connection: close", and nothing more is
// served on its connection; an idle connection is closed; the server ends at
// once, with 0.
TEST(WebSignal, AStopSignalEndsKeptConnectionsAfterTheirAnswer) {
    const std::string design = bv::ReadFileBytes(bv::test::kSamples + "/house.txt");
    ServeChild child({"serve", "--listen", "127.0.0.1:0", "--prices", bv::test::kSamplePrices},
                     false);
    const std::uint16_t port = child.Port();
    ASSERT_NE(port, 0) << child.Text();
    const std::string status = "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n";
    const int idle = Connect(port);
    const int busy = Connect(port);
    ASSERT_GE(idle, 0);
    ASSERT_GE(busy, 0);
    // A first answered request on each connection shows that the server has accepted it and means
    // to keep it open.
    for (const int fd : {idle, busy}) {
        std::string pending;
        ASSERT_TRUE(SendAll(fd, status));
        const std::string answer = ReadAnswer(fd, pending, 3000ms);
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
        EXPECT_EQ(answer.find("Connection: close"), std::string::npos);
    }
    // The busy client's next request is half sent when the signal comes.
    const std::size_t half = design.size() / 2;
    ASSERT_TRUE(SendAll(busy, "POST /api/report?format=csv HTTP/1.1\r\nHost: x\r\n"
                              "Content-Type: application/octet-stream\r\nContent-Length: " +
                                  std::to_string(design.size()) + "\r\n\r\n" +
                                  design.substr(0, half)));
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    child.Signal(SIGTERM);
    // Checked while the busy request is still incomplete, so the idle connection may not wait for
    // it.
    EXPECT_TRUE(bv::test::ClosedWithin(idle, 3000ms));
    ASSERT_TRUE(SendAll(busy, design.substr(half) + status)); // and one more after it
    std::string pending;
    const std::string answer = ReadAnswer(busy, pending, 3000ms);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
    EXPECT_NE(answer.find("celkem"), std::string::npos);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    // Nothing more on that connection: the request after it is not served.
    bool closed = false;
    // The start of a second answer may already have been read into pending, so both parts are
    // searched.
    const std::string more = pending + Receive(busy, 3000ms, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(more.find("HTTP/1.1"), std::string::npos) << more;
    EXPECT_EQ(child.Wait(5s), 0);
    // Bounds the whole stop, which the separate limits above would let run longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    ::close(idle);
    ::close(busy);
}

} // namespace
