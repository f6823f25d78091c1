#include "net/download.h"

#include "tools/ascii_case.h"

#include "tools/code_page.h"
#include "tools/errors.h"
#include "tools/platform.h"
#include "tools/safe_file.h"
#include "tools/settings_file.h"
#include "tools/text_file.h"

#include <charconv>
#include <chrono>
#include <curl/curl.h>
#include <new>
#include <openssl/ssl.h>
#include <optional>
#include <string_view>

namespace bv {

namespace {

// libcurl is set up once for the whole program, before the first handle.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

// The local static is built by the first call, once even if threads race, and destroyed at program
// exit; later calls cost nothing. Called before the share is made and before libcurl's features
// are asked for.
void EnsureCurl() {
    static CurlGlobal global;
}

} // namespace

std::optional<DeploymentConfig> ReadDeploymentConfig(const std::string& path) {
    if (!FileExists(path)) {
        return std::nullopt;
    }
    // Read as a settings file is: one that cannot be read, a FIFO or a
    // device among them (never waited for), is a problem naming it.
    std::optional<SettingsFile> read;
    try {
        read.emplace(path);
    } catch (const FileError& e) {
        DeploymentConfig unreadable;
        unreadable.problem = e.what();
        return unreadable;
    }
    const SettingsFile& file = *read;
    DeploymentConfig config;
    config.server = file.ReadString("download", "server", "");
    config.user = file.ReadString("download", "user", "");
    config.password = file.ReadString("download", "password", "");
    config.caFile = file.ReadString("download", "ca_file", "");
    const std::string maxSize = file.ReadString("download", "max_size", "");
    if (!maxSize.empty()) {
        const char* end = maxSize.data() + maxSize.size();
        const auto [stop, error] = std::from_chars(maxSize.data(), end, config.maxSize);
        if (error != std::errc() || stop != end || config.maxSize == 0) {
            config.maxSize = 0;
            config.problem = "Hodnota „" + OneLineText(maxSize) + "“ klíče max_size v souboru „" +
                             OneLineText(path) + "“ není kladný počet bajtů";
        }
    }
    if (config.server.empty()) {
        return std::nullopt;
    }
    return config;
}

// The first place that gives a configuration wins, even one that carries a problem: an unreadable
// file ends the search and is reported, and later places are not tried. If none does, the message
// lists the places in the order searched, as in "a.ini, b.ini".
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

// Asks the libcurl loaded at run time, since it can be built without TLS. Download calls this
// first so that the user gets a clear message rather than a protocol error.
bool TlsSupported() {
    EnsureCurl();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
}

// The caller's own file is the target only when it has a path and may be rewritten; with an empty
// path, or with rewritePrices false, the download goes to prices.xml in the temporary folder.
std::string DownloadTarget(const std::string& pricesPath, bool rewritePrices) {
    if (!pricesPath.empty() && rewritePrices) {
        return pricesPath;
    }
    return TemporaryFolder() + "/prices.xml";
}

struct PriceListDownloader::Share {
    CURLSH* handle = nullptr;
};

// A share that cannot be made is no error: the handle stays null and Download runs without shared
// cookies. No lock functions are set on the share, so downloads of one object must not overlap in
// different threads.
PriceListDownloader::PriceListDownloader() : share_(std::make_unique<Share>()) {
    EnsureCurl();
    share_->handle = curl_share_init();
    if (share_->handle != nullptr) {
        curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
}

// libcurl refuses to clean up a share still in use. Download releases its easy handle before it
// returns, so none is attached by now.
PriceListDownloader::~PriceListDownloader() {
    if (share_->handle != nullptr) {
        curl_share_cleanup(share_->handle);
    }
}

namespace {

// The most header bytes taken from one response, its status line included.
// Below libcurl's own bound for all of them, so that a response too long in
// headers always ends here, or at libcurl's bound for one line.
constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t{128} << 10;

// What one transfer has seen so far, for the callbacks.
struct Transfer {
    CURL* handle = nullptr;
    std::uint64_t maxBodyBytes = 0;
    std::string body;              // of the 2xx answer, held until it is judged complete
    std::string statusLine;        // of the last response
    std::uint64_t headerBytes = 0; // of the last response
    bool headersDone = false;      // the last response's headers are all in
    bool chunked = false;          // the last response's body comes in chunks
    bool hasLocation = false;      // the last response names a place to go
    bool closeNotified = false;    // the server ended TLS with close_notify
    bool connected = false;        // the current request went out on an open connection
    // Why a callback ended the transfer.
    enum class Stop { None, ErrorStatus, TooLarge, HeadersTooLong, NoMemory } stop = Stop::None;
};

// Gives 0 when no response has arrived, which Successful rejects like any other status outside 200
// to 299.
long ResponseCode(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

bool Successful(long status) {
    return status >= 200 && status <= 299;
}

bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view word) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (EqualsIgnoringAsciiCase(text.substr(at, word.size()), word)) {
            return true;
        }
    }
    return false;
}

// Called before each request of the transfer is sent, its connection made.
int ConnectionReady(void* user, char* /*primaryIp*/, char* /*localIp*/, int /*primaryPort*/,
                    int /*localPort*/) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

// Every header line of every response. When a response's headers are in, an
// error status or a body announced as too large ends the transfer before any
// of its body is read. A redirect goes on: libcurl follows it and skips its
// body, and the body of one it does not follow stops at the write; a
// redirect that names no place to go is an answer of its own.
std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        transfer->statusLine = std::string(line);
        transfer->headerBytes = 0;
        transfer->headersDone = false;
        transfer->chunked = false;
        transfer->hasLocation = false;
        transfer->closeNotified = false;
    }
    transfer->headerBytes += bytes;
    if (transfer->headerBytes > kMaxHeaderBytes) {
        transfer->stop = Transfer::Stop::HeadersTooLong;
        return 0;
    }
    if (line.starts_with("HTTP/")) {
        return bytes;
    }
    if (!line.empty()) {
        if (StartsWithIgnoringAsciiCase(line, "location:")) {
            transfer->hasLocation = true;
        }
        if (StartsWithIgnoringAsciiCase(line, "transfer-encoding:") &&
            ContainsIgnoringAsciiCase(line, "chunked")) {
            transfer->chunked = true;
        }
        return bytes;
    }
    transfer->headersDone = true;
    const long status = ResponseCode(transfer->handle);
    if (status >= 100 && status <= 199) {
        return bytes; // an interim answer; the real one follows
    }
    if (status >= 300 && status <= 399 && transfer->hasLocation) {
        transfer->connected = false; // the next request may need a new connection
        return bytes;
    }
    if (!Successful(status)) {
        transfer->stop = Transfer::Stop::ErrorStatus;
        return 0;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::uint64_t>(length) > transfer->maxBodyBytes) {
        transfer->stop = Transfer::Stop::TooLarge;
        return 0;
    }
    if (length > 0 && Successful(status)) {
        try {
            transfer->body.reserve(static_cast<std::size_t>(length));
        } catch (const std::bad_alloc&) {
            transfer->stop = Transfer::Stop::NoMemory;
            return 0;
        }
    }
    return bytes;
}

// The body of a 2xx answer, into memory, up to the largest size accepted.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!Successful(ResponseCode(transfer->handle))) {
        transfer->stop = Transfer::Stop::ErrorStatus;
        return 0;
    }
    if (bytes > transfer->maxBodyBytes - transfer->body.size()) {
        transfer->stop = Transfer::Stop::TooLarge;
        return 0;
    }
    try {
        transfer->body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        transfer->stop = Transfer::Stop::NoMemory;
        return 0;
    }
    return bytes;
}

// The place of the transfer among the data of a TLS context.
int TransferIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Notes the server's close_notify, the one sign that a body ended by the
// end of the connection is whole.
void WatchAlerts(const SSL* ssl, int where, int value) {
    if ((where & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT && (value & 0xff) == SSL_AD_CLOSE_NOTIFY) {
        auto* transfer =
            static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TransferIndex()));
        if (transfer != nullptr) {
            transfer->closeNotified = true;
        }
    }
}

// Called by libcurl with the TLS context of each new connection.
CURLcode PrepareTls(CURL* /*handle*/, void* context, void* user) {
    auto* tls = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_ex_data(tls, TransferIndex(), user);
    SSL_CTX_set_info_callback(tls, WatchAlerts);
    return CURLE_OK;
}

// The Czech reason of a failed transfer, from libcurl's code alone: its own
// text is English. A transfer cut short says how much of the body came.
std::string Reason(CURLcode code, CURL* handle) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Server se nepodařilo najít (jeho název nelze přeložit na adresu)";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Proxy server se nepodařilo najít";
    case CURLE_COULDNT_CONNECT:
        return "K serveru se nepodařilo připojit";
    case CURLE_OPERATION_TIMEDOUT:
        return "Server neodpověděl včas";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "Certifikát serveru se nepodařilo ověřit";
    case CURLE_SSL_CACERT_BADFILE:
        return "Zabezpečené spojení (TLS) se nepodařilo navázat (soubor certifikátů nelze "
               "načíst)";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
        return "Zabezpečené spojení (TLS) se nepodařilo navázat";
    case CURLE_TOO_MANY_REDIRECTS:
        return "Server přesměroval požadavek příliš mnohokrát";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "Přesměrování na nezabezpečenou adresu bylo odmítnuto";
    case CURLE_URL_MALFORMAT:
        return "Adresa ceníku není platná";
    case CURLE_PARTIAL_FILE: {
        curl_off_t got = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &got);
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::string reason = "Přenos byl přerušen (spojení skončilo po " + std::to_string(got);
        if (length >= 0) {
            reason += " z " + std::to_string(length);
        }
        return reason + " B)";
    }
    case CURLE_RECV_ERROR:
        return "Přenos byl přerušen (chyba při příjmu dat)";
    case CURLE_SEND_ERROR:
        return "Přenos byl přerušen (chyba při odesílání požadavku)";
    case CURLE_GOT_NOTHING:
        return "Přenos byl přerušen (server neposlal žádnou odpověď)";
    case CURLE_WRITE_ERROR:
        return "Stažený ceník se nepodařilo zapsat";
    case CURLE_OUT_OF_MEMORY:
        return "Nedostatek paměti";
    default:
        return "Stažení se nepodařilo (chyba č. " + std::to_string(static_cast<int>(code)) +
               " knihovny curl)";
    }
}

void Fail(Log& log, const std::string& reason) {
    log.Add("Chyba !!!");
    log.Add(reason);
}

// Whether libcurl gave up on a header line longer than it takes.
bool HeaderTooLong(CURLcode code, const Transfer& transfer) {
    bool tooLarge = code == CURLE_OUT_OF_MEMORY;
#if LIBCURL_VERSION_NUM >= 0x080600
    tooLarge = tooLarge || code == CURLE_TOO_LARGE;
#endif
    return tooLarge && transfer.connected && !transfer.headersDone;
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    ~CurlHandle() {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }
};

// libcurl does not copy the list given to CURLOPT_HTTPHEADER, so this object must outlive the
// transfer.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const char* header) {
        // curl_slist_append returns null when memory runs out and leaves the old list as it was.
        // Keeping the old pointer then loses one header, not the list.
        if (curl_slist* next = curl_slist_append(list, header)) {
            list = next;
        }
    }
};

} // namespace

namespace {

// The log of a download after its progress line: every line written there
// tells why the download failed, and is kept as its failure too.
class FailureLog : public Log {
public:
    FailureLog(Log& log, std::vector<std::string>& failure) : log_(log), failure_(failure) {}
    void Add(const std::string& line) override {
        log_.Add(line);
        failure_.push_back(line);
    }
    void Clear() override { log_.Clear(); }
    std::size_t Count() const override { return log_.Count(); }
    void ProcessPendingMessages() override { log_.ProcessPendingMessages(); }

private:
    Log& log_;
    std::vector<std::string>& failure_;
};

} // namespace

bool PriceListDownloader::Download(const std::optional<DeploymentConfig>& config,
                                   const std::string& targetPath, Log& sessionLog,
                                   const BodyCheck& check) {
    lastFailure_.clear();
    FileReplacement part(targetPath);
    sessionLog.Add("Stahuji ceník staveb z internetu ...");
    sessionLog.ProcessPendingMessages();
    FailureLog log(sessionLog, lastFailure_);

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
    transfer.handle = h;
    transfer.maxBodyBytes = config->maxSize != 0 ? config->maxSize : maxBodyBytes;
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
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, transferTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, ConnectionReady);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // Where libcurl has no OpenSSL to hand over, no close_notify is ever
    // seen, and a body ended by the connection counts as cut short.
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, PrepareTls);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &transfer);

    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(h);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long status = ResponseCode(h);
    if (transfer.stop == Transfer::Stop::ErrorStatus || (code == CURLE_OK && !Successful(status))) {
        Fail(log, transfer.statusLine.empty() ? "HTTP " + std::to_string(status)
                                              : OneLineText(transfer.statusLine));
        return false;
    }
    if (transfer.stop == Transfer::Stop::TooLarge) {
        Fail(log,
             "Ceník je příliš velký (více než " + std::to_string(transfer.maxBodyBytes) + " B)");
        return false;
    }
    if (transfer.stop == Transfer::Stop::HeadersTooLong || HeaderTooLong(code, transfer)) {
        Fail(log, "Server poslal příliš dlouhou hlavičku");
        return false;
    }
    if (transfer.stop == Transfer::Stop::NoMemory) {
        Fail(log, "Nedostatek paměti pro stažený ceník");
        return false;
    }
    // libcurl ends a transfer too slow and one too long with the same code;
    // its own text tells them apart, and the time taken where the text does
    // not (a busy machine can end the ceiling's wait a little early by our
    // clock, so the time alone is not enough).
    const std::string_view curlText(errorText);
    const bool tooSlow = curlText.starts_with("Operation too slow");
    if (code == CURLE_OPERATION_TIMEDOUT && !tooSlow &&
        (curlText.starts_with("Operation timed out") ||
         elapsed >= std::chrono::seconds(transferTimeoutSeconds))) {
        Fail(log, "Stahování trvá příliš dlouho (déle než " +
                      std::to_string(transferTimeoutSeconds) + " s)");
        return false;
    }
    if (code == CURLE_OPERATION_TIMEDOUT && transfer.connected) {
        Fail(log, "Server posílá data příliš pomalu (méně než " +
                      std::to_string(lowSpeedBytesPerSecond) + " B/s po dobu " +
                      std::to_string(lowSpeedSeconds) + " s)");
        return false;
    }
    if (code != CURLE_OK) {
        Fail(log, Reason(code, h));
        return false;
    }
    // A body announced neither by its length nor by chunks ends with the
    // connection, and only the server's close_notify shows that the end was
    // meant; libcurl takes a bare end of the connection as the end too.
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0 && !transfer.chunked && status != 204 && !transfer.closeNotified) {
        Fail(log, "Přenos byl přerušen (spojení skončilo bez ohlášeného konce dat)");
        return false;
    }
    if (check) {
        const std::vector<std::string> refused = check(transfer.body);
        if (!refused.empty()) {
            log.Add("Chyba !!!");
            for (const std::string& line : refused) {
                log.Add(line);
            }
            return false;
        }
    }
    try {
        part.Write(transfer.body);
        part.Commit();
    } catch (const FileError& e) {
        Fail(log, e.what());
        return false;
    }
    return true;
}

} // namespace bv
