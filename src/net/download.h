#pragma once

#include "tools/log.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Where the price list is fetched from and with which credentials: values of
// the deployment, read from the file bv_price_calculator.deploy.ini beside
// the program (section "download", keys server, user, password, ca_file,
// max_size).
struct DeploymentConfig {
    std::string server; // host, or host:port
    std::string user;
    std::string password;
    std::string caFile; // a CA bundle for a private server; empty: the system's roots
    // Why the file cannot serve (it stands there but cannot be read, or a
    // value is not valid); empty when it can.
    std::string problem;
    // The largest price list accepted, in bytes; 0: the downloader's own
    // bound.
    std::uint64_t maxSize = 0;
};

inline constexpr const char* kDeploymentFileName = "bv_price_calculator.deploy.ini";

// Reads the deployment file; nothing when it is missing or names no server.
// A file that stands there but cannot be read gives a config whose problem
// says so.
std::optional<DeploymentConfig> ReadDeploymentConfig(const std::string& path);

// The deployment file of the first place that has one naming a server, or
// one that stands there but cannot be read. When no place names a server,
// the config's problem says so and names every place looked at.
DeploymentConfig FindDeploymentConfig(const std::vector<std::string>& places);

// Whether the HTTPS library offers TLS at run time.
bool TlsSupported();

// Judges a complete body before it may replace the target: the lines that
// say why it may not (nothing: it may).
using BodyCheck = std::function<std::vector<std::string>(std::string_view body)>;

// The HTTPS client of the price list. It keeps the cookies the server sets in
// memory for its lifetime and sends them back on later requests.
class PriceListDownloader {
public:
    PriceListDownloader();
    ~PriceListDownloader();
    PriceListDownloader(const PriceListDownloader&) = delete;
    PriceListDownloader& operator=(const PriceListDownloader&) = delete;

    // The bounds of a download. The connection (TLS included) must stand
    // within connectTimeoutSeconds; a transfer slower than
    // lowSpeedBytesPerSecond for lowSpeedSeconds in a row is given up, and so
    // is one that has not ended after transferTimeoutSeconds, redirects
    // included. A body larger than maxBodyBytes (or the deployment's
    // max_size) is refused, and so is one announced as larger.
    long connectTimeoutSeconds = 15;
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 30;
    long transferTimeoutSeconds = 300;
    std::uint64_t maxBodyBytes = std::uint64_t{64} << 20;

    // Fetches https://<server>/pricexml/prices.xml into targetPath.
    //
    // Before anything else it prepares the replacement of the target (an
    // unnamed file beside it, which only a complete answer puts in its
    // place); when that is not possible, a target that may not be written
    // among them, a FileError leaves at once and nothing is logged. Then it
    // logs the progress line and sends the request. Only the body of a 2xx
    // answer is stored; an error answer ends the transfer as soon as its
    // headers are in. On a complete 2xx answer the new file replaces the
    // target, keeping the old file's mode (a new file: 0666 & ~umask), and
    // the result is true; when a check is given, only a body it accepts
    // does, and the lines of one it refuses are the reason. On any failure
    // it logs "Chyba !!!" and the reason (for an error status, the
    // response's status line), leaves the target as it was and nothing else
    // beside it, and returns false. config is nothing when the deployment
    // file is missing or names no server.
    //
    // A body is complete when it has the length the answer announced, ends
    // its chunks, or, announced neither way, ends with the server's TLS
    // close_notify: a connection that merely ends is a transfer cut short.
    // Headers are bounded too: a response whose header lines exceed what
    // libcurl takes, or 128 KiB together, fails as such.
    bool Download(const std::optional<DeploymentConfig>& config, const std::string& targetPath,
                  Log& log, const BodyCheck& check = {});

    // The lines that the last download wrote after its progress line: why
    // it failed ("Chyba !!!" and the reason); nothing after one that
    // succeeded.
    const std::vector<std::string>& LastFailure() const { return lastFailure_; }

private:
    std::vector<std::string> lastFailure_;
    struct Share;
    std::unique_ptr<Share> share_;
};

// The target of a download: the saved price list when rewritePrices is set
// and pricesPath is not empty, otherwise prices.xml in the temporary folder
// (TemporaryFolder).
std::string DownloadTarget(const std::string& pricesPath, bool rewritePrices);

} // namespace bv
