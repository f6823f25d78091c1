#pragma once

// A server of the web face run inside the test, the HTTP client the tests
// talk to it with (libcurl), and raw sockets for the clients that misbehave.

#include "art/art_files.h"
#include "cli/bvprice.h"
#include "tools/func_tools.h"
#include "web/price_feed.h"
#include "web/web_server.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bv::test {

inline const std::string kSamples = BV_SAMPLES_DIR;
inline const std::string kSampleArt = std::string(BV_BINARY_DIR) + "/samples/art";
inline const std::string kSamplePrices = kSamples + "/prices.xml";

// The fixture of a suite that talks HTTP through libcurl: libcurl is set up
// once, before the suite's first test.
class CurlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// What the client got: the status (0 when the transfer failed), the headers
// with lower-case names, and the body.
struct Answer {
    long status = 0;
    std::map<std::string, std::string> headers;
    std::string body;

    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// One request through libcurl: a body, when given, is POSTed with the
// content type given (none: no Content-Type header at all).
inline Answer Fetch(const std::string& url, const std::string& method = "GET",
                    const std::optional<std::string>& body = std::nullopt,
                    const std::optional<std::string>& contentType = "application/octet-stream") {
    Answer answer;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, contentType ? ("Content-Type: " + *contentType).c_str()
                                                     : "Content-Type:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" && method != "POST") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "POST" && !body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    }
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
            static_cast<std::string*>(out)->append(data, n);
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t n, void* out) {
            const std::string line(data, n);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                std::string value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ')) {
                    value.erase(0, 1);
                }
                while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
                    value.pop_back();
                }
                (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
            }
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

// A server of the web face inside the test, with its access lines kept.
class TestServer {
public:
    struct Setup {
        std::optional<std::string> prices = kSamplePrices;
        bool art = true;
        web::ServerOptions options;
        std::chrono::milliseconds checkEvery{1000};
    };

    TestServer() : TestServer(Setup{}) {}
    explicit TestServer(Setup setup) {
        setup.options.listen = "127.0.0.1:0";
        setup.options.decimalSeparator = EnvironmentDecimalSeparator();
        setup.options.collationLocale = EnvironmentCollationLocale();
        setup.options.log = [this](const std::string& line) { Keep(line); };
        if (setup.art) {
            auto art = std::make_shared<web::ArtSnapshot>();
            MemoryLog log;
            bool loaded = false;
            PlainDrawSwitch drawSwitch;
            LoadArtFiles(kSampleArt + "/", art->art, loaded, drawSwitch, log);
            if (loaded) {
                state.PublishArt(std::move(art));
            }
        }
        if (setup.prices) {
            web::FeedOptions feedOptions;
            feedOptions.file = *setup.prices;
            feedOptions.checkEvery = setup.checkEvery;
            feedOptions.decimalSeparator = setup.options.decimalSeparator;
            feedOptions.collationLocale = setup.options.collationLocale;
            feedOptions.log = [this](const std::string& line) { Keep(line); };
            feed = std::make_unique<web::PriceFeed>(state, feedOptions);
            feed->Start();
        }
        server = std::make_unique<web::WebServer>(state, setup.options);
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server->Port()) + path;
    }

    std::vector<std::string> Lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void Keep(const std::string& line) {
        const std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // Before the server and the feed, which write into them until they are
    // gone.
    std::mutex mutex_;
    std::vector<std::string> lines_;

public:
    web::ServerState state;
    std::unique_ptr<web::PriceFeed> feed;
    std::unique_ptr<web::WebServer> server;
};

// bvprice run in-process: its exit status and standard output.
struct CliRun {
    int status = 0;
    std::string out;
};
inline CliRun RunCli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::RunBvprice(args, out, err);
    return {status, out.str()};
}

// The working folder changed for the life of the object, so that bvprice
// names the files it is given as they are given.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path old_;
};

// A TCP connection of our own to 127.0.0.1:port, from the source address
// given; -1 when it cannot be made.
inline int Connect(std::uint16_t port, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// What arrives on the socket until the peer closes it or nothing comes for
// the time given; closed tells which.
inline std::string Receive(int fd, std::chrono::milliseconds wait, bool* closed = nullptr) {
    std::string got;
    if (closed != nullptr) {
        *closed = false;
    }
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
            return got;
        }
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (closed != nullptr) {
                *closed = true;
            }
            return got;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// Whether the peer has closed the connection (a read gives its end or an
// error) within the time given.
inline bool ClosedWithin(int fd, std::chrono::milliseconds wait) {
    bool closed = false;
    Receive(fd, wait, &closed);
    return closed;
}

// A UO Architect text export of n components, ids cycling through ids.
inline std::string TxtDesign(std::size_t n, const std::vector<int>& ids) {
    std::string text =
        "6 version\r\n1 template id\r\n-1 item version\r\n" + std::to_string(n) + " components\r\n";
    for (std::size_t k = 0; k < n; ++k) {
        text += std::to_string(ids[k % ids.size()]) + " " + std::to_string(k % 50) + " " +
                std::to_string((k / 50) % 50) + " " + std::to_string(k / 2500) + " 0\r\n";
    }
    return text;
}

} // namespace bv::test
