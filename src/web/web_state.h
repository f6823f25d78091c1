#pragma once

#include "art/func_art.h"
#include "core/session.h"
#include "model/price_diff.h"
#include "tools/log.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bv::web {

// One loaded price list, never changed once it is published: the tables a
// request prices against, where the list came from, when it was loaded, its
// counts and its tree as the JSON of /api/prices (made once per list).
struct PriceSnapshot {
    PriceSnapshot() : session(log) {}
    PriceSnapshot(const PriceSnapshot&) = delete;
    PriceSnapshot& operator=(const PriceSnapshot&) = delete;

    MemoryLog log; // the load's lines
    Session session;
    std::string source;
    std::chrono::system_clock::time_point since;
    std::uint64_t items = 0;
    std::uint64_t ids = 0;
    std::uint64_t materials = 0;
    std::string pricesJson;
    // The last time a refresh brought a list that differs from the one
    // before it, and what it changed; none while the first list holds.
    struct Change {
        std::chrono::system_clock::time_point at;
        PriceDiffSummary summary;
    };
    std::optional<Change> change;
};

// The art files, loaded once.
struct ArtSnapshot {
    ArtStores art;
    std::chrono::system_clock::time_point since;
};

// What the server holds between requests: the current price list and art,
// and the last failure of a refresh. A request takes the lists it prices
// with once, at its start; a new list is seen only by the requests that
// start after it was published. Safe to use from any thread.
class ServerState {
public:
    std::shared_ptr<const PriceSnapshot> Prices() const;
    std::shared_ptr<const ArtSnapshot> Art() const;

    // Publishes a new list (and forgets the last refresh error).
    void PublishPrices(std::shared_ptr<const PriceSnapshot> prices);
    void PublishArt(std::shared_ptr<const ArtSnapshot> art);

    // A refresh that failed: the old list stays, the reason is shown.
    void RefreshFailed(const std::string& reason);
    // The last refresh error and the source named when nothing was loaded.
    std::optional<std::string> LastError() const;
    void SetSource(const std::string& source);
    std::string Source() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const PriceSnapshot> prices_;
    std::shared_ptr<const ArtSnapshot> art_;
    std::optional<std::string> error_;
    std::string source_;
};

// Makes a snapshot of the tables of a session whose load succeeded: its
// counts and its tree's JSON in the separator and collation given.
void FinishSnapshot(PriceSnapshot& snapshot, const std::string& decimalSeparator,
                    const std::string& collationLocale);

// A time as ISO 8601 in UTC, to the second ("2027-01-02T19:28:18Z").
std::string IsoUtc(std::chrono::system_clock::time_point time);

} // namespace bv::web
