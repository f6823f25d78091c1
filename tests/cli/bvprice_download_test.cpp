#include "support/https_server.h"
#include "support/temp_dir.h"
#include "tools/text_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bv::test::FilesOf;
using bv::test::HttpsServer;
using bv::test::TempDir;

const char* const kPassword = "cihlaprkno";

// Whether the password stands in any file of the folder.
bool PasswordInFiles(const std::filesystem::path& folder) {
    // The deployment file is excepted by name, since the password has to stand there for the
    // program to log in.
    for (const std::string& name : FilesOf(folder)) {
        if (bv::ReadFileBytes((folder / name).string()).find(kPassword) != std::string::npos &&
            name != "bv_price_calculator.deploy.ini") {
            return true;
        }
    }
    return false;
}

// bvprice copied into a folder of its own, beside its settings and
// deployment files, as an installed program stands.
struct InstalledBvprice {
    // The tests write settings and deployment files beside this copy, so the build folder stays
    // untouched and no test sees the settings of another.
    InstalledBvprice() {
        program = dir.path() / "bvprice";
        std::filesystem::copy_file(std::string(BV_BINARY_DIR) + "/src/cli/bvprice", program);
    }

    std::pair<int, std::string> Run(const std::string& temp) const {
        // The shell reads this line, so neither path may contain a single quote.
        const std::string command = "TEMP='" + temp + "' '" + program.string() + "' download 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        std::array<char, 4096> buffer{};
        // Reads up to the end of the output before pclose waits for the program; in the other
        // order a full pipe could block both sides.
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
            out.append(buffer.data(), n);
        }
        const int status = ::pclose(pipe);
        return {WEXITSTATUS(status), out};
    }

    // Starts bvprice download with TEMP set, its output into the file out;
    // the result is its process id.
    pid_t Start(const std::string& temp, const std::string& out) const {
        // The child turns into bvprice itself with no shell between, so a signal sent to the
        // returned id reaches the download directly. If execl fails, _exit ends the child without
        // running the exit handlers of the test process.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("TEMP", temp.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), "download", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The caller has to wait for this process, or it remains as a zombie.
        return pid;
    }

    void WriteDeployment(const HttpsServer& server) const {
        dir.Write("bv_price_calculator.deploy.ini",
                  "[download]\r\nserver=127.0.0.1:" + std::to_string(server.port) +
                      "\r\nuser=stavbar\r\npassword=" + kPassword + "\r\nca_file=" + server.caFile +
                      "\r\n");
    }

    TempDir dir;
    std::filesystem::path program;
};

TEST(BvpriceDownload, StoresAndLoadsTheList) {
    HttpsServer server;
    InstalledBvprice bvprice;
    TempDir temp;
    bvprice.WriteDeployment(server);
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
    // a body that is no price list is not stored
    server.SetScenario(R"({"kind": "ok", "body": "<prices><item"})");
    const auto [refused, refusedOut] = bvprice.Run(temp.path().string());
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(refusedOut, "Stahuji ceník staveb z internetu ...\nChyba !!!\n"
                          "Chyba při načítání definic z XML!\n");
    EXPECT_EQ(bv::ReadFileBytes(saved), "earlier");
    server.SetScenario(R"({"kind": "ok"})");
    EXPECT_EQ(FilesOf(temp.path()), (std::vector<std::string>{"prices.xml", "saved.xml"}));
    EXPECT_EQ(bvprice.Run(temp.path().string()).first, 0);
    EXPECT_NE(bv::ReadFileBytes(saved), "earlier");
    EXPECT_EQ(out.find(kPassword), std::string::npos);
    EXPECT_EQ(failedOut.find(kPassword), std::string::npos);
    EXPECT_FALSE(PasswordInFiles(temp.path()));
    EXPECT_FALSE(PasswordInFiles(bvprice.dir.path()));
}

// A download killed at any moment, by any signal, leaves the saved list byte
// for byte and no other file: the body goes to an unnamed file until it is
// complete.
TEST(BvpriceDownload, AKilledDownloadLeavesTheOldListAndNothingElse) {
    HttpsServer server;
    InstalledBvprice bvprice;
    bvprice.WriteDeployment(server);
    // an endless body, slow enough to be caught in the middle
    server.SetScenario(R"({"kind": "stream", "chunk": 256, "interval": 0.1, "seconds": 30})");
    // A program can catch SIGINT and SIGTERM and tidy up, but not SIGKILL. With that one, what
    // remains depends on the way the file was written alone.
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        TempDir lists;
        TempDir temp;
        const std::string saved = lists.Write("saved.xml", "earlier\r\n\x01");
        bvprice.dir.Write("bv_price_calculator.ini",
                          "[settings]\r\nprices_path=" + saved + "\r\nrewrite_prices=1\r\n");
        const std::string out = (bvprice.dir.path() / "out.txt").string();
        // The server lives through all three rounds, so requests are counted from here and not
        // from zero.
        const std::size_t requests = server.Requests().size();
        const pid_t pid = bvprice.Start(temp.path().string(), out);
        // This also guards the kill below: a failed fork returns -1, and kill with -1 signals
        // every process the user may reach.
        ASSERT_GT(pid, 0);
        // killed once the body is on its way
        for (int i = 0; i < 200 && server.Requests().size() == requests; ++i) {
            // Waits at most 200 * 50 ms = 10 seconds. If no request comes, the count compared
            // after waitpid shows it.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The program has to die of the signal; catching it and exiting by itself would fail here.
        EXPECT_TRUE(WIFSIGNALED(status)) << signal;
        EXPECT_EQ(server.Requests().size(), requests + 1) << signal;
        EXPECT_EQ(bv::ReadFileBytes(saved), "earlier\r\n\x01") << signal;
        EXPECT_EQ(FilesOf(lists.path()), std::vector<std::string>{"saved.xml"}) << signal;
        EXPECT_EQ(FilesOf(temp.path()), std::vector<std::string>{}) << signal;
        EXPECT_EQ(bv::ReadFileBytes(out).find(kPassword), std::string::npos);
        // The folder check after the loop expects the program and its two ini files and nothing
        // else.
        std::filesystem::remove(out);
    }
    EXPECT_EQ(FilesOf(bvprice.dir.path()),
              (std::vector<std::string>{"bv_price_calculator.deploy.ini", "bv_price_calculator.ini",
                                        "bvprice"}));
}

// A settings file that is there but cannot be read is no missing file: the
// download does not run on the defaults, and bvprice exits 2 naming the
// file and the reason. The kernel's files stand in for unreadable ones,
// since the superuser reads any other.
TEST(BvpriceDownload, AnUnreadableSettingsFileEndsIt) {
    HttpsServer server;
    InstalledBvprice bvprice;
    TempDir temp;
    bvprice.WriteDeployment(server);
    const std::filesystem::path settings = bvprice.dir.path() / "bv_price_calculator.ini";
    struct Case {
        const char* target; // of a link in place of the file; "": a FIFO; nothing: a folder
        const char* reason;
    };
    const Case cases[] = {
        {"/proc/sys/vm/drop_caches", "přístup odepřen"},
        {"/proc/self/mem", "chyba čtení nebo zápisu na zařízení"},
        {nullptr, "je to složka, ne soubor"},
        {"/dev/zero", "není to obyčejný soubor"},
        {"", "není to obyčejný soubor"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(settings);
        if (c.target == nullptr) {
            std::filesystem::create_directory(settings);
        } else if (*c.target == '\0') {
            ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(c.target, settings);
        }
        const std::size_t requests = server.Requests().size();
        const auto [status, out] = bvprice.Run(temp.path().string());
        EXPECT_EQ(status, 2) << out;
        EXPECT_EQ(out,
                  "bvprice: Soubor „" + settings.string() + "“ nelze otevřít: " + c.reason + "\n");
        EXPECT_EQ(server.Requests().size(), requests);
        EXPECT_EQ(FilesOf(temp.path()), std::vector<std::string>{});
    }
}

TEST(BvpriceDownload, NoDeploymentFileFails) {
    InstalledBvprice bvprice;
    TempDir temp;
    const auto [status, out] = bvprice.Run(temp.path().string());
    EXPECT_EQ(status, 1);
    // Just the beginning is compared; the reason that follows is left open.
    EXPECT_TRUE(out.starts_with("Stahuji ceník staveb z internetu ...\nChyba !!!\n")) << out;
}

} // namespace
