#pragma once

#include "core/commands.h"
#include "web/log_line.h"
#include "web/web_state.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace bv::web {

// The server's side of the core's commands: no dialog, no tree, no drawing.
class QuietHost : public CommandHost {
public:
    std::optional<std::string> ChooseFile(const FileRequest& /*request*/) override {
        return std::nullopt;
    }
    void ClearPriceTree() override {}
    void DisableTreeButtons() override {}
    void FillPriceTree() override {}
    void UpdatePriceButton() override {}
    DrawSwitch& ArtSwitch() override { return switch_; }
    bool DrawWanted() override { return false; }
    void ShowBuilding() override {}

private:
    PlainDrawSwitch switch_;
};

// Loads a price list into a fresh session through the core's commands:
// true, with the list's source, when it was loaded; false leaves the reason
// in the session's log.
using PriceLoader = std::function<bool(Session& session, CommandHost& host, std::string& source)>;

// Where the price list comes from and how it is kept fresh.
struct FeedOptions {
    // A file, re-read when its modification time or size changes (looked at
    // once per checkEvery) ...
    std::string file;
    std::chrono::milliseconds checkEvery{1000};
    // ... or a loader (the download), run again every refreshEvery.
    PriceLoader loader;
    std::chrono::milliseconds refreshEvery{std::chrono::minutes(10)};
    std::string decimalSeparator = ".";
    std::string collationLocale;
    // Where the lines about loads and failures go; empty: standard error.
    LogSink log;
};

// Keeps the state's price list: loads a file once when made, then, after
// Start, keeps it fresh on a thread of its own until destroyed (a loader
// runs first on that thread, so that the server answers meanwhile). A list that
// fails to load keeps the one before; the failure is in the state and in one
// log line.
class PriceFeed {
public:
    PriceFeed(ServerState& state, FeedOptions options);
    ~PriceFeed();
    PriceFeed(const PriceFeed&) = delete;
    PriceFeed& operator=(const PriceFeed&) = delete;

    void Start();

    // One look at the file: loads it when it has changed since the last
    // look. True when a new list was published.
    bool CheckFile();
    // One run of the loader. True when a new list was published.
    bool Refresh();

private:
    bool Publish(const std::function<bool(Session&, CommandHost&, std::string&)>& load);
    void Log(const std::string& line) const;
    void Run();

    ServerState& state_;
    FeedOptions options_;
    struct Signature {
        bool exists = false;
        long long seconds = 0;
        long long nanoseconds = 0;
        long long size = 0;
        bool operator==(const Signature&) const = default;
    };
    Signature seen_;
    bool looked_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace bv::web
