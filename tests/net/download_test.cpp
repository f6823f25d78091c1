#include "net/download.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/safe_file.h"
#include "tools/settings_file.h"
#include "tools/text_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bv::test::FilesOf;
using bv::test::HttpsServer;
using bv::test::TempDir;

const char* const kPassword = "cihlaprkno";

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class Download : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new HttpsServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    bv::DeploymentConfig Config(int port) const {
        return {"127.0.0.1:" + std::to_string(port), "stavbar", kPassword, server->caFile, ""};
    }

    // Runs a download into a target that holds earlier beforehand (nothing:
    // no file there). Afterwards the password is nowhere: not in the log,
    // not on standard error, not in a file of the target's folder.
    bool Run(const std::string& scenario, std::optional<bv::DeploymentConfig> config = {},
             std::optional<std::string> earlier = "earlier") {
        server->SetScenario(scenario);
        first = server->Requests().size();
        if (earlier) {
            dir.Write("prices.xml", *earlier);
        }
        log.lines.clear();
        testing::internal::CaptureStderr();
        const bool stored =
            downloader.Download(config ? config : Config(server->port), target, log);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stderrText.find(kPassword), std::string::npos) << stderrText;
        for (const std::string& line : log.lines) {
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        }
        for (const std::string& name : FilesOf(dir.path())) {
            const std::string bytes = bv::ReadFileBytes((dir.path() / name).string());
            EXPECT_EQ(bytes.find(kPassword), std::string::npos) << name;
        }
        return stored;
    }

    // A failed download: the progress line, "Chyba !!!" and the reason; the
    // earlier list byte for byte and nothing beside it.
    void ExpectFailure(const std::string& reason, const std::string& what) const {
        ASSERT_EQ(log.lines.size(), 3u) << what << testing::PrintToString(log.lines);
        EXPECT_EQ(log.lines[0], "Stahuji ceník staveb z internetu ...");
        EXPECT_EQ(log.lines[1], "Chyba !!!");
        EXPECT_TRUE(log.lines[2].starts_with(reason)) << what << ": " << log.lines[2];
        EXPECT_EQ(bv::ReadFileBytes(target), "earlier") << what;
        EXPECT_EQ(FilesOf(dir.path()), std::vector<std::string>{"prices.xml"}) << what;
    }

    std::vector<std::string> NewRequests() const {
        const auto all = server->Requests();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                        all.end());
    }

    static HttpsServer* server;
    TempDir dir;
    std::string target = (dir.path() / "prices.xml").string();
    bv::MemoryLog log;
    bv::PriceListDownloader downloader;
    std::size_t first = 0;
};

HttpsServer* Download::server = nullptr;

TEST_F(Download, StoresTheBodyAndSendsTheRequestAsSpecified) {
    ASSERT_TRUE(Run(R"({"kind": "ok", "body": "<prices/>"})")) << testing::PrintToString(log.lines);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Stahuji ceník staveb z internetu ..."});
    EXPECT_EQ(bv::ReadFileBytes(target), "<prices/>");
    const auto requests = NewRequests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& r = requests[0];
    EXPECT_NE(r.find(R"("path": "/pricexml/prices.xml")"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("accept": "text/html, */*")"), std::string::npos) << r;
    EXPECT_NE(r.find(R"x("user_agent": "Mozilla/3.0 (compatible; Indy Library)")x"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find(R"("content_type": "text/xml; charset=utf-8")"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("authorization": "stavbar:cihlaprkno")"), std::string::npos) << r;

    // the cookie the server set comes back on the next request of the run
    ASSERT_TRUE(Run(R"({"kind": "ok"})"));
    EXPECT_NE(NewRequests().at(0).find(R"("cookie": "bvsession=abc123")"), std::string::npos);
}

// Any 2xx answer is a success. The new file takes the mode of the one it
// replaces, and a new one 0666 & ~umask.
TEST_F(Download, EveryTwoHundredAnswerIsStoredWithTheRightMode) {
    struct Case {
        const char* scenario;
        const char* body;
        int earlierMode; // -1: no file there before
        mode_t umask;
        mode_t mode;
    };
    const Case cases[] = {
        {R"({"kind": "ok", "body": "<a/>"})", "<a/>", 0640, 022, 0640},
        {R"({"kind": "ok", "body": "<b/>", "status": 201})", "<b/>", 0600, 022, 0600},
        {R"({"kind": "ok", "status": 204})", "", 0664, 077, 0664},
        {R"({"kind": "ok", "body": "<c/>"})", "<c/>", -1, 077, 0600},
        {R"({"kind": "ok", "body": "<d/>"})", "<d/>", -1, 022, 0644},
    };
    for (const Case& c : cases) {
        const std::string what = c.scenario + std::string(" mode ") + std::to_string(c.mode);
        std::filesystem::remove(target);
        if (c.earlierMode >= 0) {
            dir.Write("prices.xml", "earlier");
            ::chmod(target.c_str(), static_cast<mode_t>(c.earlierMode));
        }
        const mode_t oldMask = ::umask(c.umask);
        const bool stored = Run(c.scenario, {}, std::nullopt);
        ::umask(oldMask);
        EXPECT_TRUE(stored) << what << testing::PrintToString(log.lines);
        EXPECT_EQ(log.lines, std::vector<std::string>{"Stahuji ceník staveb z internetu ..."});
        EXPECT_EQ(bv::ReadFileBytes(target), c.body) << what;
        EXPECT_EQ(ModeOf(target), c.mode) << what;
        EXPECT_EQ(FilesOf(dir.path()), std::vector<std::string>{"prices.xml"}) << what;
    }
}

TEST_F(Download, FailuresLogTheReasonAndLeaveTheTargetIntact) {
    struct Case {
        const char* scenario;
        const char* reason; // the start of the second line
    };
    const Case cases[] = {
        {R"({"kind": "status", "status": 404, "reason": "Not Found"})", "HTTP/1.1 404 Not Found"},
        {R"({"kind": "status", "status": 500, "reason": "Internal Server Error"})",
         "HTTP/1.1 500 Internal Server Error"},
        // the server's words are shown on one line, its control characters as U+FFFD
        {R"({"kind": "status", "status": 503, "reason": "Chyba\u001b[2J\u0007\u001b]0;x konec"})",
         "HTTP/1.1 503 Chyba\xEF\xBF\xBD[2J\xEF\xBF\xBD\xEF\xBF\xBD]0;x konec"},
        {R"({"kind": "loop"})", "Server přesměroval požadavek příliš mnohokrát"},
        {R"({"kind": "http"})", "Přesměrování na nezabezpečenou adresu bylo odmítnuto"},
        {R"({"kind": "cut"})", "Přenos byl přerušen"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(c.scenario)) << c.scenario;
        ExpectFailure(c.reason, c.scenario);
    }
    // 15 redirects are followed, the 16th is not: the request and 15 more
    EXPECT_FALSE(Run(R"({"kind": "loop"})"));
    EXPECT_EQ(NewRequests().size(), 16u);

    // a list that cannot be stored: a full disk while writing or a failing
    // rename at the end
    bv::FileFaults full;
    full.failWrite = 1;
    bv::FileFaults rename;
    rename.failRename = 1;
    rename.error = EIO;
    for (const bv::FileFaults& faults : {full, rename}) {
        bv::SetFileFaults(faults);
        EXPECT_FALSE(Run(R"({"kind": "ok"})"));
        bv::SetFileFaults({});
        ExpectFailure(bv::FileWriteErrorMessage(target, faults.error), "file fault");
    }
}

// An error answer ends the transfer as soon as its headers are in: none of
// its body is stored, however large, endless or slow it is, and the status
// line is the reason. Every write of a replacement fails here, so that a
// body written anywhere would change the reason.
TEST_F(Download, AnErrorAnswersBodyIsNeitherReadNorStored) {
    bv::FileFaults faults;
    faults.failWrite = 1;
    downloader.maxBodyBytes = 1024 * 1024;
    downloader.lowSpeedSeconds = 2;
    downloader.transferTimeoutSeconds = 4;
    struct Case {
        const char* scenario;
        const char* statusLine;
    };
    const Case cases[] = {
        {R"({"kind": "status", "status": 404, "reason": "Not Found"})", "HTTP/1.1 404 Not Found"},
        // 1 GiB announced, sent as fast as it goes
        {R"({"kind": "stream", "status": 404, "reason": "Not Found", "length": 1073741824})",
         "HTTP/1.1 404 Not Found"},
        // endless, chunked
        {R"({"kind": "stream", "status": 500, "reason": "Oops"})", "HTTP/1.1 500 Oops"},
        // two bytes a second
        {R"({"kind": "stream", "status": 404, "reason": "Not Found", "chunk": 2, "interval": 1})",
         "HTTP/1.1 404 Not Found"},
        // a redirect without a place to go is an answer of its own
        {R"({"kind": "stream", "status": 302, "reason": "Found", "length": 1073741824})",
         "HTTP/1.1 302 Found"},
        // the headers, then nothing for longer than the speed bound allows:
        // only ending at the headers gives the status line
        {R"({"kind": "stream", "status": 404, "reason": "Not Found", "delay": 4})",
         "HTTP/1.1 404 Not Found"},
        {R"({"kind": "stream", "status": 302, "reason": "Found", "delay": 4})",
         "HTTP/1.1 302 Found"},
    };
    for (const Case& c : cases) {
        bv::SetFileFaults(faults);
        EXPECT_FALSE(Run(c.scenario)) << c.scenario;
        ExpectFailure(c.statusLine, c.scenario);
        EXPECT_EQ(log.lines.size() > 2 ? log.lines[2] : "", c.statusLine);
    }
    bv::SetFileFaults({});
}

// Each bound of a download ends it with its own line; the bounds are lowered
// here to seconds and a megabyte.
TEST_F(Download, BoundsEndTheTransferWithTheirOwnReason) {
    downloader.maxBodyBytes = 1024 * 1024;
    downloader.lowSpeedSeconds = 2;
    const std::string slow = "Server posílá data příliš pomalu (méně než 1024 B/s po dobu 2 s)";
    const std::string large = "Ceník je příliš velký (více než 1048576 B)";
    struct Case {
        const char* scenario;
        std::string reason;
        long ceiling = 10; // seconds; well past the others where they are meant
        long lowSpeedSeconds = 2;
    };
    const Case cases[] = {
        {R"({"kind": "stream", "chunk": 2, "interval": 1})", slow},
        {R"({"kind": "stream", "chunk": 2, "interval": 1, "length": 100000})", slow},
        // the request read, and never answered
        {R"({"kind": "silent", "seconds": 8})", slow},
        // fast enough, but it never ends; the speed is judged over a longer
        // time here, so that a busy machine cannot make it look slow
        {R"({"kind": "stream", "chunk": 1024, "interval": 0.05})",
         "Stahování trvá příliš dlouho (déle než 3 s)", 3, 20},
        {R"({"kind": "stream"})", large},
        {R"({"kind": "stream", "length": 1073741824})", large},
        // one byte over
        {R"({"kind": "stream", "length": 1048577, "chunk": 1048577, "seconds": 0.1})", large},
        {R"({"kind": "stream", "chunk": 1048577, "seconds": 0.1})", large},
    };
    for (const Case& c : cases) {
        downloader.transferTimeoutSeconds = c.ceiling;
        downloader.lowSpeedSeconds = c.lowSpeedSeconds;
        EXPECT_FALSE(Run(c.scenario)) << c.scenario;
        ExpectFailure(c.reason, c.scenario);
        EXPECT_EQ(log.lines.size() > 2 ? log.lines[2] : "", c.reason);
    }

    // a server that never begins TLS is one that does not answer in time
    downloader.connectTimeoutSeconds = 1;
    EXPECT_FALSE(Run(R"({"kind": "ok"})", Config(server->silentPort)));
    ExpectFailure("Server neodpověděl včas", "silent port");

    // the deployment's max_size takes the place of the program's bound
    auto config = Config(server->port);
    config.maxSize = 10;
    EXPECT_FALSE(Run(R"({"kind": "ok", "body": "<prices/>  "})", config));
    ExpectFailure("Ceník je příliš velký (více než 10 B)", "max_size 10");
    config.maxSize = 11;
    EXPECT_TRUE(Run(R"({"kind": "ok", "body": "<prices/>  "})", config));
    EXPECT_EQ(bv::ReadFileBytes(target), "<prices/>  ");
}

// A transfer that is cut short says so in Czech and how much of the body
// came, never in libcurl's English ("transfer closed with 1400 bytes
// remaining to read").
TEST_F(Download, ACutTransferSaysHowMuchCameInCzech) {
    struct Case {
        const char* scenario;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"kind": "cut"})", "Přenos byl přerušen (spojení skončilo po 40 z 1440 B)"},
        {R"({"kind": "raw", "cut": 70, "end": "notify",
             "head": "HTTP/1.1 200 OK\r\nContent-Length: 144\r\n\r\n"})",
         "Přenos byl přerušen (spojení skončilo po 70 z 144 B)"},
        {R"({"kind": "raw", "head": "", "cut": 0})",
         "Přenos byl přerušen (server neposlal žádnou odpověď)"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(c.scenario)) << c.scenario;
        ExpectFailure(c.reason, c.scenario);
        ASSERT_EQ(log.lines.size(), 3u);
        EXPECT_EQ(log.lines[2], c.reason);
    }
}

// A body is whole only when it ends as announced: at its length, at its
// last chunk, or, announced neither way, with the server's TLS close_notify.
// A connection that merely ends cuts it short, however much had come.
TEST_F(Download, ABodyEndedByTheConnectionNeedsCloseNotify) {
    struct Case {
        const char* scenario;
        const char* reason; // nothing: stored
    };
    const Case cases[] = {
        {R"({"kind": "raw", "cut": 70})", "Přenos byl přerušen"},
        {R"({"kind": "raw"})", "Přenos byl přerušen"},
        {R"({"kind": "raw", "head": "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"})",
         "Přenos byl přerušen"},
        {R"({"kind": "raw", "end": "notify"})", nullptr},
        {R"({"kind": "raw", "head": "HTTP/1.1 200 OK\r\nContent-Length: {length}\r\n\r\n"})",
         nullptr},
        // chunks end where their last one says
        {R"({"kind": "raw", "chunked": true,
             "head": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"})",
         nullptr},
        // announced longer than it is
        {R"({"kind": "raw", "cut": 70, "end": "notify",
             "head": "HTTP/1.1 200 OK\r\nContent-Length: 144\r\n\r\n"})",
         "Přenos byl přerušen"},
    };
    for (const Case& c : cases) {
        const bool stored = Run(c.scenario);
        if (c.reason != nullptr) {
            EXPECT_FALSE(stored) << c.scenario;
            ExpectFailure(c.reason, c.scenario);
        } else {
            EXPECT_TRUE(stored) << c.scenario << testing::PrintToString(log.lines);
            EXPECT_EQ(bv::ReadFileBytes(target).size(), 144u) << c.scenario; // the whole list
        }
    }
}

// Header lines longer than libcurl takes, and many lines together, say so.
TEST_F(Download, TooLongHeadersSaySo) {
    const std::string tooLong = "Server poslal příliš dlouhou hlavičku";
    // three lines of 50,000 bytes, in the scenario's JSON
    std::string many = R"(HTTP/1.1 200 OK\r\n)";
    for (int k = 0; k < 3; ++k) {
        many += "X-" + std::to_string(k) + ": " + std::string(50000, 'y') + R"(\r\n)";
    }
    many += R"(Content-Length: {length}\r\n\r\n)";
    struct Case {
        std::string scenario;
        bool stored;
    };
    const Case cases[] = {
        {R"({"kind": "raw", "filler": 200000})", false},
        {R"({"kind": "raw", "filler": 2000000})", false},
        {R"({"kind": "raw", "head": ")" + many + R"("})", false},
        // one long line, within both bounds
        {R"({"kind": "raw", "filler": 90000,
             "head": "HTTP/1.1 200 OK\r\nContent-Length: {length}\r\n\r\n"})",
         true},
        // as much in a redirect and in the answer it leads to: each response
        // has a bound of its own
        {R"({"kind": "redirect", "filler": 90000})", true},
    };
    for (const Case& c : cases) {
        const bool stored = Run(c.scenario);
        EXPECT_EQ(stored, c.stored) << c.scenario.substr(0, 80);
        if (!c.stored) {
            ExpectFailure(tooLong, c.scenario.substr(0, 80));
            EXPECT_EQ(log.lines.size() > 2 ? log.lines[2] : "", tooLong);
        }
    }
}

// A check judges the whole body before it may replace the target: a body it
// refuses leaves the target as it was, and its lines follow "Chyba !!!".
TEST_F(Download, OnlyABodyTheCheckAcceptsIsStored) {
    std::vector<std::string> seen;
    const bv::BodyCheck check = [&seen](std::string_view body) -> std::vector<std::string> {
        seen.emplace_back(body);
        if (body.starts_with("<dobrý")) {
            return {};
        }
        return {"Ceník se nepodařilo načíst", "druhý řádek"};
    };
    const auto run = [&](const std::string& scenario) {
        server->SetScenario(scenario);
        dir.Write("prices.xml", "earlier");
        log.lines.clear();
        return downloader.Download(Config(server->port), target, log, check);
    };
    EXPECT_FALSE(run(R"({"kind": "ok", "body": "<špatný/>"})"));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Stahuji ceník staveb z internetu ...", "Chyba !!!",
                                        "Ceník se nepodařilo načíst", "druhý řádek"}));
    EXPECT_EQ(bv::ReadFileBytes(target), "earlier");
    EXPECT_EQ(FilesOf(dir.path()), std::vector<std::string>{"prices.xml"});

    EXPECT_TRUE(run(R"({"kind": "ok", "body": "<dobrý/>"})"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Stahuji ceník staveb z internetu ..."});
    EXPECT_EQ(bv::ReadFileBytes(target), "<dobrý/>");

    // a body cut short or not there is never shown to the check
    EXPECT_FALSE(run(R"({"kind": "raw", "body": "<dobrý/>"})"));
    EXPECT_FALSE(run(R"({"kind": "status", "status": 404})"));
    EXPECT_EQ(seen, (std::vector<std::string>{"<špatný/>", "<dobrý/>"}));
}

TEST_F(Download, RedirectsAreFollowedButCredentialsStayWithTheFirstHost) {
    ASSERT_TRUE(Run(R"({"kind": "redirect", "to_host": "localhost"})"))
        << testing::PrintToString(log.lines);
    const auto requests = NewRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find(R"("authorization": "stavbar:cihlaprkno")"), std::string::npos);
    EXPECT_NE(requests[1].find(R"("path": "/moved/prices.xml")"), std::string::npos);
    EXPECT_NE(requests[1].find(R"("authorization": null)"), std::string::npos) << requests[1];
    EXPECT_NE(bv::ReadFileBytes(target), "earlier");
}

TEST_F(Download, TheCertificateMustNameTheServer) {
    auto config = Config(server->wrongHostPort);
    EXPECT_FALSE(Run(R"({"kind": "ok"})", config));
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_TRUE(log.lines[2].starts_with("Certifikát serveru se nepodařilo ověřit"))
        << log.lines[2];
    // and it must come from a trusted CA
    config = Config(server->port);
    config.caFile = dir.Write("other-ca.pem", "");
    EXPECT_FALSE(Run(R"({"kind": "ok"})", config));
    EXPECT_EQ(bv::ReadFileBytes(target), "earlier");
}

TEST_F(Download, WithoutADeploymentServerItFailsClearly) {
    server->SetScenario(R"({"kind": "ok"})");
    const std::string path = dir.Write("prices.xml", "earlier");
    EXPECT_FALSE(downloader.Download(std::nullopt, path, log));
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[1], "Chyba !!!");
    EXPECT_NE(log.lines[2].find("bv_price_calculator.deploy.ini"), std::string::npos);
    EXPECT_EQ(bv::ReadFileBytes(path), "earlier");
}

// A target that cannot be prepared, a read-only list among them (for the
// superuser too, as the settings file), ends the download before its
// progress line and before any request.
TEST_F(Download, ATargetThatCannotBePreparedLeavesAtOnce) {
    server->SetScenario(R"({"kind": "ok"})");
    const std::string readOnly = dir.Write("prices.xml", "earlier");
    ::chmod(readOnly.c_str(), 0444);
    struct Case {
        std::string target;
        const char* reason;
    };
    const Case cases[] = {{"/nonexistent/prices.xml", "složka neexistuje"},
                          {readOnly, "přístup odepřen"}};
    for (const Case& c : cases) {
        const std::size_t requests = server->Requests().size();
        log.lines.clear();
        try {
            downloader.Download(Config(server->port), c.target, log);
            ADD_FAILURE() << c.target << " was written";
        } catch (const bv::FileError& e) {
            EXPECT_EQ(std::string(e.what()), "Soubor „" + c.target + "“ nelze uložit: " + c.reason);
        }
        EXPECT_TRUE(log.lines.empty()) << c.target;
        EXPECT_EQ(server->Requests().size(), requests) << c.target;
    }
    EXPECT_EQ(bv::ReadFileBytes(readOnly), "earlier");
    EXPECT_EQ(ModeOf(readOnly), 0444u);
    EXPECT_EQ(FilesOf(dir.path()), std::vector<std::string>{"prices.xml"});
}

TEST(DownloadTarget, SavedListOnlyWhenRewriting) {
    setenv("TEMP", "/var/tmp/bv", 1);
    EXPECT_EQ(bv::DownloadTarget("", true), "/var/tmp/bv/prices.xml");
    EXPECT_EQ(bv::DownloadTarget("/home/u/prices.xml", false), "/var/tmp/bv/prices.xml");
    EXPECT_EQ(bv::DownloadTarget("/home/u/prices.xml", true), "/home/u/prices.xml");
    unsetenv("TEMP");
}

TEST(DeploymentConfig, ReadsTheDownloadSection) {
    TempDir dir;
    EXPECT_FALSE(bv::ReadDeploymentConfig((dir.path() / "missing.ini").string()));
    EXPECT_FALSE(bv::ReadDeploymentConfig(dir.Write("a.ini", "[download]\nuser=x\n")));
    const auto config = bv::ReadDeploymentConfig(
        dir.Write("b.ini", "[Download]\nserver=ceny.example:8443\nuser=stavbar\n"
                           "password=cihlaprkno\nca_file=/etc/ca.pem\n"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->server, "ceny.example:8443");
    EXPECT_EQ(config->user, "stavbar");
    EXPECT_EQ(config->password, "cihlaprkno");
    EXPECT_EQ(config->caFile, "/etc/ca.pem");
    EXPECT_EQ(config->maxSize, 0u); // none given: the downloader's own bound
    EXPECT_TRUE(config->problem.empty());

    // max_size in bytes; anything but a positive whole number says so
    const auto sized = bv::ReadDeploymentConfig(
        dir.Write("c.ini", "[download]\nserver=ceny.example\nmax_size=1048576\n"));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->maxSize, 1048576u);
    EXPECT_TRUE(sized->problem.empty());
    for (const char* value : {"0", "-1", "+5", "1e6", "64 MiB", "18446744073709551616"}) {
        const std::string path =
            dir.Write("d.ini", std::string("[download]\nserver=ceny.example\nmax_size=") + value);
        const auto bad = bv::ReadDeploymentConfig(path);
        ASSERT_TRUE(bad) << value;
        EXPECT_EQ(bad->maxSize, 0u) << value;
        EXPECT_EQ(bad->problem, std::string("Hodnota „") + value + "“ klíče max_size v souboru „" +
                                    path + "“ není kladný počet bajtů");
    }
}

// A deployment file is read as a settings file is: one larger than a
// settings file may be is a problem naming it, as an unreadable one is.
TEST(DeploymentConfig, AFileOverTheSettingsBoundIsAProblemNamingIt) {
    TempDir dir;
    const std::string large = dir.Write("large.ini", "[download]\nserver=ceny.example\n");
    ASSERT_EQ(::truncate(large.c_str(), bv::kSettingsFileLimit + 1), 0);
    const auto config = bv::ReadDeploymentConfig(large);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->problem, "Soubor „" + large + "“ nelze otevřít: soubor je větší než 4 MiB");
    EXPECT_TRUE(config->server.empty());
}

TEST(DeploymentConfig, TheFirstPlaceNamingAServerServesAndAFailureNamesThemAll) {
    TempDir dir;
    const std::string missing = (dir.path() / "missing.ini").string();
    const std::string noServer = dir.Write("a.ini", "[download]\nuser=x\n");
    const std::string first = dir.Write("b.ini", "[download]\nserver=one.example\n");
    const std::string second = dir.Write("c.ini", "[download]\nserver=two.example\n");

    EXPECT_EQ(bv::FindDeploymentConfig({missing, noServer, first, second}).server, "one.example");
    const bv::DeploymentConfig none = bv::FindDeploymentConfig({missing, noServer});
    EXPECT_TRUE(none.server.empty());
    EXPECT_EQ(none.problem, "Chybí adresa serveru ceníku: neuvádí ji žádný z těchto souborů: " +
                                missing + ", " + noServer + " (sekce download, klíč server)");
}

TEST_F(Download, AnUnreadableDeploymentFileSaysSo) {
    const std::string path = (dir.path() / "deploy.ini").string();
    bv::DeploymentConfig unreadable;
    unreadable.problem = bv::FileErrorMessage(path, EACCES);
    EXPECT_FALSE(Run(R"({"kind": "ok"})", unreadable));
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[2], "Soubor „" + path + "“ nelze otevřít: přístup odepřen");
    EXPECT_TRUE(NewRequests().empty());
}

} // namespace
