/*
 * Runs a Python HTTPS server as a child process and steers it through files in a temporary folder.
 * The constructor writes a first scenario, forks, and waits for one line on the child's standard
 * output that gives the ports and the CA file. After that a test rewrites the scenario file with
 * SetScenario and reads the request log with Requests. The child's standard input carries no data:
 * closing it is the signal to stop.
 */
#pragma once

#include "support/temp_dir.h"

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bv::test {

// The test HTTPS server (tests/net/https_server.py) in a process of its own,
// on 127.0.0.1, with a CA made for the test. It stops when this object goes.
class HttpsServer {
public:
    HttpsServer() {
        scenario_ = (dir_.path() / "scenario.json").string();
        requests_ = (dir_.path() / "requests.jsonl").string();
        // Written before the fork, so the scenario file exists when the script starts.
        SetScenario(R"({"kind": "ok"})");
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            const std::string script = std::string(BV_SOURCE_DIR) + "/tests/net/https_server.py";
            const std::string folder = dir_.path().string();
            ::execlp("python3", "python3", script.c_str(), "--dir", folder.c_str(), "--scenario",
                     scenario_.c_str(), "--requests", requests_.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // Held open for the life of the object, since the child takes its end as the order to
        // quit.
        stdin_ = toChild[1];
        std::string line;
        char c = 0;
        // Blocks until the server has reported its line. If python3 cannot be started, the child
        // exits, the pipe ends and the line stays empty, so the search below throws. This needs
        // the parent's copy of the write end closed first.
        while (::read(fromChild[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        ::close(fromChild[0]);
        std::smatch m;
        if (!std::regex_search(
                line, m,
                std::regex(R"re("port": (\d+), "wrong_host_port": (\d+), "ca": "([^"]+)")re"))) {
            throw std::runtime_error("the test server did not start: " + line);
        }
        port = std::stoi(m[1]);
        wrongHostPort = std::stoi(m[2]);
        caFile = m[3];
        // Optional: without it in the line, silentPort stays 0.
        if (std::regex_search(line, m, std::regex(R"re("silent_port": (\d+))re"))) {
            silentPort = std::stoi(m[1]);
        }
    }
    ~HttpsServer() {
        ::close(stdin_);
        int status = 0;
        // Waits for the child to exit before the members go, so its folder is not removed while it
        // still runs.
        if (::waitpid(pid_, &status, 0) < 0) {
            ::kill(pid_, SIGKILL);
        }
    }
    // A copy would close the same descriptor and wait for the same process a second time.
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    void SetScenario(const std::string& json) const {
        // The temporary stream closes at the end of the statement, so the whole text is in the
        // file before the caller sends a request.
        std::ofstream(scenario_, std::ios::trunc) << json;
    }

    // The requests the server got, one JSON text each, oldest first.
    std::vector<std::string> Requests() const {
        // No log file yet gives an empty list. Requests of earlier scenarios stay in it, so a test
        // that wants only its own notes the size beforehand.
        std::vector<std::string> lines;
        std::ifstream in(requests_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    int port = 0;
    int wrongHostPort = 0;
    int silentPort = 0; // takes connections and never answers
    std::string caFile;

private:
    TempDir dir_;
    std::string scenario_;
    std::string requests_;
    pid_t pid_ = -1;
    int stdin_ = -1;
};

} // namespace bv::test
