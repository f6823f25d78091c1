#include "support/https_server.h"
#include "support/temp_dir.h"
#include "tools/text_file.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

using bv::test::HttpsServer;
using bv::test::TempDir;

// bvprice copied into a folder of its own, beside its settings and
// deployment files, as an installed program stands.
struct InstalledBvprice {
    InstalledBvprice() {
        program = dir.path() / "bvprice";
        std::filesystem::copy_file(std::string(BV_BINARY_DIR) + "/src/cli/bvprice", program);
    }

    std::pair<int, std::string> Run(const std::string& temp) const {
        const std::string command = "TEMP='" + temp + "' '" + program.string() + "' download 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        std::array<char, 4096> buffer{};
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
            out.append(buffer.data(), n);
        }
        const int status = ::pclose(pipe);
        return {WEXITSTATUS(status), out};
    }

    TempDir dir;
    std::filesystem::path program;
};

TEST(BvpriceDownload, StoresAndLoadsTheList) {
    HttpsServer server;
    InstalledBvprice bvprice;
    TempDir temp;
    bvprice.dir.Write("bv_price_calculator.deploy.ini",
                      "[download]\r\nserver=127.0.0.1:" + std::to_string(server.port) +
                          "\r\nuser=stavbar\r\npassword=cihlaprkno\r\nca_file=" + server.caFile +
                          "\r\n");
    // without rewrite_prices the list goes to TEMP
    const std::string saved = temp.Write("saved.xml", "earlier");
    bvprice.dir.Write("bv_price_calculator.ini",
                      "[settings]\r\nprices_path=" + saved + "\r\nrewrite_prices=0\r\n");
    const auto [status, out] = bvprice.Run(temp.path().string());
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "Stahuji ceník staveb z internetu ...\nNačteno itemů: 1\nNačteno materiálů: 1\n");
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "prices.xml"));
    EXPECT_EQ(bv::ReadFileBytes(saved), "earlier");

    // with rewrite_prices the saved list is replaced; the password is never shown
    bvprice.dir.Write("bv_price_calculator.ini",
                      "[settings]\r\nprices_path=" + saved + "\r\nrewrite_prices=1\r\n");
    server.SetScenario(R"({"kind": "status", "status": 404, "reason": "Not Found"})");
    const auto [failed, failedOut] = bvprice.Run(temp.path().string());
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(failedOut,
              "Stahuji ceník staveb z internetu ...\nChyba !!!\nHTTP/1.1 404 Not Found\n");
    EXPECT_EQ(bv::ReadFileBytes(saved), "earlier");
    server.SetScenario(R"({"kind": "ok"})");
    EXPECT_EQ(bvprice.Run(temp.path().string()).first, 0);
    EXPECT_NE(bv::ReadFileBytes(saved), "earlier");
    EXPECT_EQ(out.find("cihlaprkno"), std::string::npos);
}

TEST(BvpriceDownload, NoDeploymentFileFails) {
    InstalledBvprice bvprice;
    TempDir temp;
    const auto [status, out] = bvprice.Run(temp.path().string());
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(out.starts_with("Stahuji ceník staveb z internetu ...\nChyba !!!\n")) << out;
}

} // namespace
