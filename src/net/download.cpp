#include "net/download.h"

#include "tools/errors.h"
#include "tools/platform.h"
#include "tools/settings_file.h"
#include "tools/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bv {

namespace {

// libcurl is set up once for the whole program, before the first handle.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

void EnsureCurl() {
    static CurlGlobal global;
}

} // namespace

std::optional<DeploymentConfig> ReadDeploymentConfig(const std::string& path) {
    if (!FileExists(path)) {
        return std::nullopt;
    }
    try {
        ReadFileBytes(path);
    } catch (const FileError& e) {
        DeploymentConfig unreadable;
        unreadable.problem = e.what();
        return unreadable;
    }
    const SettingsFile file(path);
    DeploymentConfig config;
    config.server = file.ReadString("download", "server", "");
    config.user = file.ReadString("download", "user", "");
    config.password = file.ReadString("download", "password", "");
    config.caFile = file.ReadString("download", "ca_file", "");
    if (config.server.empty()) {
        return std::nullopt;
    }
    return config;
}

DeploymentConfig FindDeploymentConfig(const std::vector<std::string>& places) {
    std::string looked;
    for (const std::string& place : places) {
        if (std::optional<DeploymentConfig> config = ReadDeploymentConfig(place)) {
            return *config;
        }
        looked += (looked.empty() ? "" : ", ") + place;
    }
    DeploymentConfig none;
    none.problem = "Chybí adresa serveru ceníku: neuvádí ji žádný z těchto souborů: " + looked +
                   " (sekce download, klíč server)";
    return none;
}

bool TlsSupported() {
    EnsureCurl();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
}

std::string DownloadTarget(const std::string& pricesPath, bool rewritePrices) {
    if (!pricesPath.empty() && rewritePrices) {
        return pricesPath;
    }
    return TemporaryFolder() + "/prices.xml";
}

struct PriceListDownloader::Share {
    CURLSH* handle = nullptr;
};

PriceListDownloader::PriceListDownloader() : share_(std::make_unique<Share>()) {
    EnsureCurl();
    share_->handle = curl_share_init();
    if (share_->handle != nullptr) {
        curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
}

PriceListDownloader::~PriceListDownloader() {
    if (share_->handle != nullptr) {
        curl_share_cleanup(share_->handle);
    }
}

namespace {

// The temporary file that receives the body beside the target.
class PartFile {
public:
    explicit PartFile(const std::string& target) {
        std::string pattern = target + ".XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) {
            throw FileError(FileWriteErrorMessage(target, errno));
        }
        path_ = pattern;
        // The new file takes the permissions of the one it will replace.
        struct stat info {};
        const mode_t mode = ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
        ::fchmod(fd_, mode);
        file_ = ::fdopen(fd_, "wb");
        if (file_ == nullptr) {
            const int error = errno;
            ::close(fd_);
            ::unlink(path_.c_str());
            throw FileError(FileWriteErrorMessage(target, error));
        }
    }
    ~PartFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    std::FILE* file() const { return file_; }

    // Closes the file and puts it in the target's place; errno on failure.
    int Replace(const std::string& target) {
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) {
            const int error = errno;
            std::fclose(f);
            return error;
        }
        if (std::fclose(f) != 0) {
            return errno;
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return errno;
        }
        kept_ = true;
        return 0;
    }

private:
    int fd_ = -1;
    std::FILE* file_ = nullptr;
    std::string path_;
    bool kept_ = false;
};

struct Transfer {
    std::FILE* body = nullptr;
    bool writeFailed = false;
    std::string statusLine; // of the last response
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, transfer->body) != bytes) {
        transfer->writeFailed = true;
        return 0;
    }
    return bytes;
}

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.remove_suffix(1);
        }
        transfer->statusLine = std::string(line);
    }
    return bytes;
}

std::string Reason(CURLcode code, const char* detail) {
    std::string reason;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        reason = "Server se nepodařilo najít";
        break;
    case CURLE_COULDNT_CONNECT:
        reason = "K serveru se nepodařilo připojit";
        break;
    case CURLE_OPERATION_TIMEDOUT:
        reason = "Server neodpověděl včas";
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        reason = "Certifikát serveru se nepodařilo ověřit";
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
        reason = "Zabezpečené spojení (TLS) se nepodařilo navázat";
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        reason = "Server přesměroval požadavek příliš mnohokrát";
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        reason = "Přesměrování na nezabezpečenou adresu bylo odmítnuto";
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        reason = "Přenos byl přerušen";
        break;
    case CURLE_WRITE_ERROR:
        reason = "Stažený ceník se nepodařilo zapsat";
        break;
    case CURLE_OUT_OF_MEMORY:
        reason = "Nedostatek paměti";
        break;
    default:
        reason = "Stažení se nepodařilo";
        break;
    }
    if (detail != nullptr && *detail != '\0') {
        reason += " (";
        reason += detail;
        reason += ")";
    } else {
        reason += " (";
        reason += curl_easy_strerror(code);
        reason += ")";
    }
    return reason;
}

void Fail(Log& log, const std::string& reason) {
    log.Add("Chyba !!!");
    log.Add(reason);
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    ~CurlHandle() {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const char* header) {
        if (curl_slist* next = curl_slist_append(list, header)) {
            list = next;
        }
    }
};

} // namespace

bool PriceListDownloader::Download(const std::optional<DeploymentConfig>& config,
                                   const std::string& targetPath, Log& log) {
    PartFile part(targetPath);
    log.Add("Stahuji ceník staveb z internetu ...");
    log.ProcessPendingMessages();

    if (!config) {
        Fail(log, std::string("Chybí adresa serveru ceníku: soubor ") + kDeploymentFileName +
                      " vedle programu ji neuvádí (sekce download, klíč server)");
        return false;
    }
    if (!config->problem.empty()) {
        Fail(log, config->problem);
        return false;
    }
    if (!TlsSupported()) {
        Fail(log, "Zabezpečené spojení (TLS) není k dispozici");
        return false;
    }

    CurlHandle curl;
    if (curl.handle == nullptr) {
        Fail(log, "Stažení se nepodařilo (nedostatek paměti)");
        return false;
    }
    CURL* h = curl.handle;
    Transfer transfer;
    transfer.body = part.file();
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string url = "https://" + config->server + "/pricexml/prices.xml";

    HeaderList headers;
    headers.Add("Accept: text/html, */*");
    headers.Add("Content-Type: text/xml; charset=utf-8");

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    // Basic only, so that the credentials go with the first request; libcurl
    // sends them to the host of the first request alone, not to another host
    // a redirect leads to.
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, config->user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, config->password.c_str());
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config->caFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, config->caFile.c_str());
    }
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookies in memory only
    if (share_->handle != nullptr) {
        curl_easy_setopt(h, CURLOPT_SHARE, share_->handle);
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        Fail(log, Reason(code, transfer.writeFailed ? nullptr : errorText));
        return false;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        Fail(log,
             transfer.statusLine.empty() ? "HTTP " + std::to_string(status) : transfer.statusLine);
        return false;
    }
    const int error = part.Replace(targetPath);
    if (error != 0) {
        Fail(log, FileWriteErrorMessage(targetPath, error));
        return false;
    }
    return true;
}

} // namespace bv
