/*
 * Turns a price file or a loader's result into published snapshots. CheckFile and Refresh both go
 * through Publish, which fills a new snapshot aside and hands it to the state only when complete,
 * so a failed load leaves the list in force untouched. The constructor loads a file on the
 * caller's thread; the thread from Start then repeats the work until the destructor sets stop_ and
 * joins it. The mutex guards stop_ alone, so once Start has run, CheckFile belongs to that thread.
 */
#include "web/price_feed.h"

#include "model/price_check.h"
#include "web/log_line.h"

#include <sys/stat.h>

#include <exception>
#include <memory>

namespace bv::web {

PriceFeed::PriceFeed(ServerState& state, FeedOptions options)
    : state_(state), options_(std::move(options)) {
    state_.SetSource(options_.file);
    if (!options_.file.empty()) {
        CheckFile();
    }
}

PriceFeed::~PriceFeed() {
    {
        // Set under the lock, so that the change cannot fall between Run's test of stop_ and its
        // sleep and be missed.
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PriceFeed::Start() {
    if (options_.file.empty() && !options_.loader) {
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

void PriceFeed::Run() {
    // A file takes precedence when a loader is set too.
    const auto every = options_.file.empty() ? options_.refreshEvery : options_.checkEvery;
    if (options_.file.empty()) {
        Refresh(); // the first download, while the server already answers
    }
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, every, [&] { return stop_; })) {
        // Released during the load, so that the destructor can set stop_ meanwhile; its join still
        // waits for the load to end.
        lock.unlock();
        if (!options_.file.empty()) {
            CheckFile();
        } else {
            Refresh();
        }
        lock.lock();
    }
}

void PriceFeed::Log(const std::string& line) const {
    WriteLogLine(options_.log, line);
}

namespace {

// Where a list file that did not load goes wrong first, as its check tells
// it (" (prices.xml:3:7: …)", the file by its name only); nothing when the
// check finds nothing or cannot read the file.
std::string FirstProblem(const std::string& path) {
    std::optional<PriceListProblem> first;
    try {
        CheckPriceListFile(path, [&](const PriceListProblem& problem) {
            if (!first) {
                first = problem;
            }
        });
    } catch (const std::exception&) {
        return {};
    }
    if (!first) {
        return {};
    }
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return " (" + ProblemLine(name, *first) + ")";
}

} // namespace

bool PriceFeed::CheckFile() {
    Signature now;
    struct stat info {};
    // Taken before the load, so a file changed while being read differs at the next look. A
    // missing file keeps the default signature.
    if (::stat(options_.file.c_str(), &info) == 0) {
        now = {true, static_cast<long long>(info.st_mtim.tv_sec),
               static_cast<long long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_size)};
    }
    // Without looked_, a file missing at the first look would equal the default seen_ and its
    // failure would go unreported.
    if (looked_ && now == seen_) {
        return false;
    }
    // What was looked at is remembered even when its load fails: a broken
    // file is tried again only once it changes.
    looked_ = true;
    seen_ = now;
    const std::string path = options_.file;
    return Publish([&](Session& session, CommandHost& host, std::string& source) {
        source = path;
        return OpenPriceListFile(session, host, path);
    });
}

bool PriceFeed::Refresh() {
    return options_.loader && Publish(options_.loader);
}

bool PriceFeed::Publish(const std::function<bool(Session&, CommandHost&, std::string&)>& load) {
    auto snapshot = std::make_shared<PriceSnapshot>();
    QuietHost host;
    std::string source;
    bool loaded = false;
    std::string reason;
    try {
        loaded = load(snapshot->session, host, source);
        if (loaded) {
            FinishSnapshot(*snapshot, options_.decimalSeparator, options_.collationLocale);
        }
    } catch (const std::bad_alloc&) {
        // The load may have succeeded before FinishSnapshot threw, so the flag is taken back.
        loaded = false;
        reason = "nedostatek paměti";
    } catch (const std::exception& e) {
        loaded = false;
        reason = e.what();
    }
    if (!loaded) {
        for (const std::string& line : snapshot->session.PriceListProblems) {
            reason += reason.empty() ? line : " " + line;
        }
        if (!options_.file.empty() && source == options_.file) {
            reason += FirstProblem(options_.file);
        }
        if (reason.empty()) {
            reason = "Ceník nelze načíst !!!";
        }
        // With a list in force, the state goes on naming that list's source.
        if (!source.empty() && !state_.Prices()) {
            state_.SetSource(source);
        }
        state_.RefreshFailed(reason);
        Log("bvprice serve: ceník " + (source.empty() ? options_.file : source) + " nelze načíst" +
            (state_.Prices() ? " (platí předchozí)" : "") + ": " + reason);
        return false;
    }
    snapshot->source = source;
    snapshot->since = std::chrono::system_clock::now();
    if (const auto before = state_.Prices()) {
        const Session& was = before->session;
        const Session& now = snapshot->session;
        const PriceDiffSummary summary =
            DiffPriceLists(was.prices, was.materials, now.prices, now.materials).summary;
        // A reload with equal content, such as a file merely touched, gets a new since but keeps
        // the earlier change; a first list has no change set here.
        snapshot->change =
            summary.Empty() ? before->change : PriceSnapshot::Change{snapshot->since, summary};
    }
    // Logged before the move below, which empties snapshot.
    Log("bvprice serve: ceník " + source + " načten: položek " + std::to_string(snapshot->items) +
        ", ID " + std::to_string(snapshot->ids) + ", materiálů " +
        std::to_string(snapshot->materials));
    state_.SetSource(source);
    state_.PublishPrices(std::move(snapshot));
    return true;
}

} // namespace bv::web
