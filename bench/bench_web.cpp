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

void WebSlowLoris(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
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
