// The web face under load: the real "bvprice serve" as a child process,
// priced by our own libcurl clients over loopback with keep-alive.
//
//   WebReport/<design>/<connections>: the sample house and a 10,000-component
//     design at 1, nproc and 4 x nproc connections: requests per second, p50
//     and p99 latency. Beside it CliReport/<design>, the in-process time of
//     one "bvprice report" of the same design, and the goal it sets: at
//     nproc connections at least 0.8 x nproc / that time per second
//     (goal_ratio >= 1). At 4 x nproc, p99 against 5 x the single
//     connection's p50 (tail_ratio <= 1).
//   WebRss: the server's resident memory after a warm-up of 10,000 requests
//     and after 100,000 (growth within 10 %).
//   WebSlowLoris: 1,000 idle connections that never finish their headers,
//     from 127.0.0.2 on (50 per address, under the per-address limit); the
//     slowest of 50 requests of a normal client from 127.0.0.1 (within 1 s).
//   WebFullTable: 2,100 such connections from 42 addresses, more than the
//     table's 2,048, each opened again as soon as the server closes it; the
//     median and the slowest of 20 requests of a new client, each on a
//     connection of its own (within 1 s).
//   WebSlowUpload: a 160 KiB design sent at 8 KiB/s finishes (its seconds
//     and status), while a client that sends 30 bytes a second, less than
//     1 KiB in 30 s, is cut (its seconds).
#include "cli/bvprice.h"
#include "tools/text_file.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <latch>
#include <map>
#include <poll.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kSamples = BV_SAMPLES_DIR;

unsigned Processors() {
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string TxtDesign(std::size_t n) {
    static const int kIds[] = {1301, 1302, 1303, 150, 1404, 1405, 4242, 32769};
    std::string text =
        "6 version\r\n1 template id\r\n-1 item version\r\n" + std::to_string(n) + " components\r\n";
    for (std::size_t k = 0; k < n; ++k) {
        text += std::to_string(kIds[k % 8]) + " " + std::to_string(k % 40) + " " +
                std::to_string((k / 40) % 40) + " " + std::to_string(k / 1600) + " 0\r\n";
    }
    return text;
}

// The designs, as files for the command line and bytes for the server.
struct Design {
    std::string path;
    std::string bytes;
};
const Design& DesignOf(int which) {
    static const Design house{kSamples + "/house.txt", bv::ReadFileBytes(kSamples + "/house.txt")};
    static const Design big = [] {
        Design d{"/tmp/bvprice-bench-web-10k.txt", TxtDesign(10000)};
        std::ofstream(d.path, std::ios::binary) << d.bytes;
        return d;
    }();
    return which == 0 ? house : big;
}

// bvprice serve as a child, its standard error in a file (the access lines
// would fill a pipe).
class Server {
public:
    Server() {
        char name[] = "/tmp/bvprice-bench-web-XXXXXX";
        const int fd = ::mkstemp(name);
        log_ = name;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fd, STDERR_FILENO);
            const std::string prices = kSamples + "/prices.xml";
            const std::string art = std::string(BV_BINARY_DIR) + "/samples/art";
            ::execl(BV_BVPRICE, BV_BVPRICE, "serve", "--listen", "127.0.0.1:0", "--prices",
                    prices.c_str(), "--art", art.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fd);
        const std::string marker = "naslouchá na http://127.0.0.1:";
        for (int k = 0; k < 500 && port_ == 0; ++k) {
            const std::string text = bv::ReadFileBytes(log_);
            const std::size_t at = text.find(marker);
            if (at != std::string::npos) {
                port_ = std::stoi(text.substr(at + marker.size()));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ~Server() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::unlink(log_.c_str());
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The child's resident memory in MiB.
    double RssMiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stod(line.substr(6)) / 1024.0;
            }
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string log_;
};

Server& TheServer() {
    static Server server;
    return server;
}

// One client connection, kept alive between its requests.
class Client {
public:
    Client(const std::string& url, const std::string& body) : body_(body) {
        curl_ = curl_easy_init();
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        headers_ = curl_slist_append(headers_, "Content-Type: application/octet-stream");
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(
            curl_, CURLOPT_WRITEFUNCTION, +[](char*, size_t, size_t n, void* out) {
                *static_cast<std::size_t*>(out) += n;
                return n;
            });
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &received_);
    }
    ~Client() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // One request; its latency, or a negative one when it failed.
    double Once() {
        const auto start = Clock::now();
        long status = 0;
        if (curl_easy_perform(curl_) != CURLE_OK) {
            return -1;
        }
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return status == 200 ? ms : -1;
    }

private:
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    const std::string& body_;
    std::size_t received_ = 0;
};

struct LoadResult {
    double seconds = 0;
    std::vector<double> latencies;
    std::size_t failures = 0;
};

// requests spread over the connections, after a warm-up of as many again
// tenths on the same connections (a connection is not opened anew between
// the two, which the per-address limit would count twice).
LoadResult Load(const std::string& url, const std::string& body, unsigned connections,
                std::size_t requests) {
    LoadResult result;
    std::vector<std::vector<double>> each(connections);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failures{0};
    const std::size_t warmUp = std::max<std::size_t>(1, requests / 10 / connections);
    std::latch warm(static_cast<std::ptrdiff_t>(connections) + 1);
    std::latch go(1);
    std::vector<std::thread> threads;
    for (unsigned c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            Client client(url, body);
            for (std::size_t k = 0; k < warmUp; ++k) {
                client.Once();
            }
            warm.count_down();
            go.wait();
            while (next.fetch_add(1) < requests) {
                const double ms = client.Once();
                if (ms < 0) {
                    ++failures;
                } else {
                    each[c].push_back(ms);
                }
            }
        });
    }
    warm.arrive_and_wait();
    const auto start = Clock::now();
    go.count_down();
    for (std::thread& t : threads) {
        t.join();
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& v : each) {
        result.latencies.insert(result.latencies.end(), v.begin(), v.end());
    }
    std::sort(result.latencies.begin(), result.latencies.end());
    result.failures = failures;
    return result;
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    const auto k = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[k];
}

// The in-process time of one "bvprice report" of each design, and the
// single-connection p50, measured once and kept for the ratios.
std::map<int, double> cliSeconds;
std::map<int, double> singleP50;

double CliSecondsOf(int which) {
    if (!cliSeconds.count(which)) {
        const Design& design = DesignOf(which);
        const std::vector<std::string> args{"report", "--format", "json", kSamples + "/prices.xml",
                                            design.path};
        double best = 1e9;
        for (int k = 0; k < 30; ++k) {
            std::ostringstream out;
            std::ostringstream err;
            const auto start = Clock::now();
            bv::cli::RunBvprice(args, out, err);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
        cliSeconds[which] = best;
    }
    return cliSeconds[which];
}

void CliReport(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Design& design = DesignOf(which);
    const std::vector<std::string> args{"report", "--format", "json", kSamples + "/prices.xml",
                                        design.path};
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        benchmark::DoNotOptimize(bv::cli::RunBvprice(args, out, err));
    }
    state.SetLabel(which == 0 ? "house" : "10k");
}

void WebReport(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int which = static_cast<int>(state.range(0));
    const unsigned connections = static_cast<unsigned>(state.range(1));
    const Design& design = DesignOf(which);
    Server& server = TheServer();
    const std::string url = server.Url("/api/report?format=json&name=" + design.path);
    const std::size_t requests = which == 0 ? 20000 : 3000;
    LoadResult result;
    for (auto _ : state) {
        result = Load(url, design.bytes, connections, requests);
        state.SetIterationTime(result.seconds);
    }
    const double rps = static_cast<double>(result.latencies.size()) / result.seconds;
    const double p50 = Percentile(result.latencies, 0.50);
    const double p99 = Percentile(result.latencies, 0.99);
    if (connections == 1) {
        singleP50[which] = p50;
    }
    state.counters["rps"] = rps;
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["failures"] = static_cast<double>(result.failures);
    const double cli = CliSecondsOf(which);
    state.counters["cli_ms"] = cli * 1000;
    if (connections == Processors()) {
        const double goal = 0.8 * Processors() / cli;
        state.counters["goal_rps"] = goal;
        state.counters["goal_ratio"] = rps / goal;
    }
    if (connections == 4 * Processors() && singleP50.count(which)) {
        state.counters["tail_ratio"] = p99 / (5 * singleP50[which]);
    }
    state.SetLabel(std::string(which == 0 ? "house" : "10k") + ", " + std::to_string(connections) +
                   " connections");
}

void WebRss(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Server& server = TheServer();
    const Design& design = DesignOf(0);
    const std::string url = server.Url("/api/report?format=json&name=house.txt");
    double warm = 0;
    double end = 0;
    for (auto _ : state) {
        // The warm-up: 10,000 requests; then 100,000.
        LoadResult result = Load(url, design.bytes, Processors(), 9000);
        warm = server.RssMiB();
        result = Load(url, design.bytes, Processors(), 90000);
        state.SetIterationTime(result.seconds);
        end = server.RssMiB();
    }
    state.counters["rss_warm_mib"] = warm;
    state.counters["rss_end_mib"] = end;
    state.counters["growth_pct"] = (end - warm) / warm * 100;
}

int ConnectFrom(const std::string& from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The rest of the descriptors this process may have.
void RaiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

void WebSlowLoris(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    RaiseDescriptorLimit();
    Server& server = TheServer();
    const Design& design = DesignOf(0);
    double slowest = 0;
    std::size_t open = 0;
    std::size_t failures = 0;
    for (auto _ : state) {
        std::vector<int> idle;
        for (int k = 0; k < 1000; ++k) {
            const std::string from = "127.0.0." + std::to_string(2 + k / 50);
            const int fd = ConnectFrom(from, server.Port());
            if (fd >= 0) {
                const char* partial = "GET / HTTP/1.1\r\nHost: x\r\n";
                [[maybe_unused]] const ssize_t n =
                    ::send(fd, partial, std::strlen(partial), MSG_NOSIGNAL);
                idle.push_back(fd);
            }
        }
        open = idle.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = Clock::now();
        Client client(server.Url("/api/report?format=json&name=house.txt"), design.bytes);
        slowest = 0;
        failures = 0;
        for (int k = 0; k < 50; ++k) {
            const double ms = client.Once();
            if (ms < 0) {
                ++failures;
            }
            slowest = std::max(slowest, ms);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        for (const int fd : idle) {
            ::close(fd);
        }
    }
    state.counters["idle_connections"] = static_cast<double>(open);
    state.counters["slowest_ms"] = slowest;
    state.counters["failures"] = static_cast<double>(failures);
}

void WebFullTable(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    RaiseDescriptorLimit();
    Server& server = TheServer();
    const Design& design = DesignOf(0);
    constexpr int kSlow = 2100;
    const char* partial = "GET / HTTP/1.1\r\nHost: x\r\n";
    double median = 0;
    double slowest = 0;
    std::size_t failures = 0;
    std::atomic<std::size_t> reopened{0};
    for (auto _ : state) {
        std::vector<pollfd> slow(kSlow);
        auto open = [&](int k) {
            const int fd = ConnectFrom("127.0.0." + std::to_string(2 + k / 50), server.Port());
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t n =
                    ::send(fd, partial, std::strlen(partial), MSG_NOSIGNAL);
            }
            slow[static_cast<std::size_t>(k)] = {fd, POLLIN, 0};
        };
        for (int k = 0; k < kSlow; ++k) {
            open(k);
        }
        // The attacker: every connection the server closes is opened again.
        std::atomic<bool> done{false};
        std::thread attacker([&] {
            while (!done) {
                if (::poll(slow.data(), slow.size(), 20) <= 0) {
                    continue;
                }
                for (int k = 0; k < kSlow; ++k) {
                    auto& p = slow[static_cast<std::size_t>(k)];
                    if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                        ::close(p.fd);
                        open(k);
                        reopened.fetch_add(1);
                    }
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::vector<double> times;
        failures = 0;
        const auto start = Clock::now();
        for (int k = 0; k < 20; ++k) {
            Client client(server.Url("/api/report?format=json&name=house.txt"), design.bytes);
            const double ms = client.Once();
            if (ms < 0) {
                ++failures;
            } else {
                times.push_back(ms);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        done = true;
        attacker.join();
        for (const pollfd& p : slow) {
            if (p.fd >= 0) {
                ::close(p.fd);
            }
        }
        std::sort(times.begin(), times.end());
        median = times.empty() ? -1 : Percentile(times, 0.5);
        slowest = times.empty() ? -1 : times.back();
    }
    state.counters["slow_connections"] = kSlow;
    state.counters["reopened"] = static_cast<double>(reopened.load());
    state.counters["median_ms"] = median;
    state.counters["slowest_ms"] = slowest;
    state.counters["failures"] = static_cast<double>(failures);
}

// Sends the request's bytes at the pace given (bytes every 125 ms) until
// they are all sent or the server closes; the seconds it took and the
// status line's code (0: cut).
std::pair<double, int> SendAtPace(int port, const std::string& request, std::size_t perStep) {
    const int fd = ConnectFrom("127.0.0.1", port);
    const auto start = Clock::now();
    int status = 0;
    for (std::size_t at = 0; fd >= 0 && at < request.size(); at += perStep) {
        const std::string piece = request.substr(at, perStep);
        if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(piece.size())) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 125) > 0) {
            char buffer[64] = {};
            if (::recv(fd, buffer, sizeof buffer - 1, MSG_PEEK) <= 0) {
                break; // cut
            }
        }
    }
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        char buffer[64] = {};
        if (::poll(&p, 1, 10000) > 0 && ::recv(fd, buffer, sizeof buffer - 1, 0) > 12 &&
            std::strncmp(buffer, "HTTP/1.1 ", 9) == 0) {
            status = std::atoi(buffer + 9);
        }
        ::close(fd);
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), status};
}

void WebSlowUpload(benchmark::State& state) {
    Server& server = TheServer();
    std::string body = TxtDesign(8000);
    body.resize(160 * 1024, '\n'); // blank lines after the components
    const std::string request = "POST /api/report?format=csv HTTP/1.1\r\nHost: x\r\n"
                                "Content-Type: application/octet-stream\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    std::pair<double, int> upload;
    std::pair<double, int> trickle;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::thread slow([&] { trickle = SendAtPace(server.Port(), request, 4); }); // 32 B/s
        upload = SendAtPace(server.Port(), request, 1024);                          // 8 KiB/s
        slow.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["upload_kib"] = static_cast<double>(body.size()) / 1024;
    state.counters["upload_s"] = upload.first;
    state.counters["upload_status"] = upload.second;
    state.counters["trickle_cut_s"] = trickle.first;
    state.counters["trickle_status"] = trickle.second;
}

void ReportArgs(benchmark::internal::Benchmark* b) {
    for (const int which : {0, 1}) {
        for (const unsigned c : {1u, Processors(), 4 * Processors()}) {
            b->Args({which, static_cast<long>(c)});
        }
    }
}

} // namespace

BENCHMARK(CliReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WebReport)
    ->Apply(ReportArgs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WebRss)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WebSlowLoris)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WebFullTable)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WebSlowUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
