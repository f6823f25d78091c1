#pragma once

#include "tools/log.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bv {

// Where the price list is fetched from and with which credentials: values of
// the deployment, read from the file bv_price_calculator.deploy.ini beside
// the program (section "download", keys server, user, password, ca_file).
struct DeploymentConfig {
    std::string server; // host, or host:port
    std::string user;
    std::string password;
    std::string caFile; // a CA bundle for a private server; empty: the system's roots
    // Why the file cannot serve (it stands there but cannot be read); empty
    // when it can.
    std::string problem;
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

// The HTTPS client of the price list. It keeps the cookies the server sets in
// memory for its lifetime and sends them back on later requests.
class PriceListDownloader {
public:
    PriceListDownloader();
    ~PriceListDownloader();
    PriceListDownloader(const PriceListDownloader&) = delete;
    PriceListDownloader& operator=(const PriceListDownloader&) = delete;

    // Time-outs: for the connection, and for a transfer that makes no
    // progress.
    long connectTimeoutSeconds = 15;
    long stallTimeoutSeconds = 60;

    // Fetches https://<server>/pricexml/prices.xml into targetPath.
    //
    // Before anything else it creates a temporary file beside the target;
    // when that is not possible a FileError leaves at once and nothing is
    // logged. Then it logs the progress line and sends the request. On a
    // complete 2xx answer the temporary file replaces the target and the
    // result is true. On any failure it logs "Chyba !!!" and the reason (for
    // an error status, the response's status line), removes the temporary
    // file, leaves the target as it was and returns false. config is
    // nothing when the deployment file is missing or names no server.
    bool Download(const std::optional<DeploymentConfig>& config, const std::string& targetPath,
                  Log& log);

private:
    struct Share;
    std::unique_ptr<Share> share_;
};

// The target of a download: the saved price list when rewritePrices is set
// and pricesPath is not empty, otherwise prices.xml in the temporary folder.
std::string DownloadTarget(const std::string& pricesPath, bool rewritePrices);

} // namespace bv
