#include "net/download.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/text_file.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

using bv::test::HttpsServer;
using bv::test::TempDir;

class Download : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new HttpsServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    bv::DeploymentConfig Config(int port) const {
        return {"127.0.0.1:" + std::to_string(port), "stavbar", "cihlaprkno", server->caFile, ""};
    }

    // Runs a download into a target that holds "earlier" beforehand.
    bool Run(const std::string& scenario, std::optional<bv::DeploymentConfig> config = {}) {
        server->SetScenario(scenario);
        first = server->Requests().size();
        target = dir.Write("prices.xml", "earlier");
        log.lines.clear();
        return downloader.Download(config ? config : Config(server->port), target, log);
    }

    std::vector<std::string> NewRequests() const {
        const auto all = server->Requests();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                        all.end());
    }

    static HttpsServer* server;
    TempDir dir;
    std::string target;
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

TEST_F(Download, FailuresLogTheReasonAndLeaveTheTargetIntact) {
    struct Case {
        const char* scenario;
        const char* reason; // the start of the second line
    };
    const Case cases[] = {
        {R"({"kind": "status", "status": 404, "reason": "Not Found"})", "HTTP/1.1 404 Not Found"},
        {R"({"kind": "status", "status": 500, "reason": "Internal Server Error"})",
         "HTTP/1.1 500 Internal Server Error"},
        {R"({"kind": "loop"})", "Server přesměroval požadavek příliš mnohokrát"},
        {R"({"kind": "http"})", "Přesměrování na nezabezpečenou adresu bylo odmítnuto"},
        {R"({"kind": "cut"})", "Přenos byl přerušen"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(c.scenario)) << c.scenario;
        ASSERT_EQ(log.lines.size(), 3u) << c.scenario;
        EXPECT_EQ(log.lines[1], "Chyba !!!");
        EXPECT_TRUE(log.lines[2].starts_with(c.reason)) << log.lines[2];
        EXPECT_EQ(bv::ReadFileBytes(target), "earlier") << c.scenario;
    }
    // 15 redirects are followed, the 16th is not: the request and 15 more
    EXPECT_FALSE(Run(R"({"kind": "loop"})"));
    EXPECT_EQ(NewRequests().size(), 16u);
    // nothing of the temporary files stays behind
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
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

TEST_F(Download, ATargetThatCannotBePreparedLeavesAtOnce) {
    try {
        downloader.Download(Config(server->port), "/nonexistent/prices.xml", log);
        FAIL() << "a target in a missing folder was prepared";
    } catch (const bv::FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Soubor „/nonexistent/prices.xml“ nelze uložit: složka neexistuje");
    }
    EXPECT_TRUE(log.lines.empty());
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
    EXPECT_TRUE(config->problem.empty());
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
