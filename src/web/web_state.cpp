/*
 * Hands the current price list, the art and the last refresh error from thread to thread, and
 * turns a loaded session into the JSON text of its price list. The state methods do their copy or
 * swap under one mutex, and a caller goes on using the snapshot it took even after a newer one has
 * replaced it. FinishSnapshot writes into the snapshot and takes no lock, so it has to run before
 * PublishPrices shares that snapshot as const.
 */
#include "web/web_state.h"

#include "model/price_tree.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <map>
#include <vector>

namespace bv::web {

// The pointer is copied under the lock, and the copy keeps its list alive through a later
// PublishPrices. Null until a first list is published.
std::shared_ptr<const PriceSnapshot> ServerState::Prices() const {
    const std::lock_guard lock(mutex_);
    return prices_;
}

std::shared_ptr<const ArtSnapshot> ServerState::Art() const {
    const std::lock_guard lock(mutex_);
    return art_;
}

void ServerState::PublishPrices(std::shared_ptr<const PriceSnapshot> prices) {
    std::shared_ptr<const PriceSnapshot> old;
    {
        const std::lock_guard lock(mutex_);
        // The move leaves prices_ null for a moment; the lock spans both moves so that no reader
        // sees it so.
        old = std::move(prices_);
        prices_ = std::move(prices);
        error_.reset();
    }
    // The old list, when no request holds it any more, is freed here,
    // outside the lock.
}

// Leaves error_ as it is: new art does not clear the failure of a price refresh.
void ServerState::PublishArt(std::shared_ptr<const ArtSnapshot> art) {
    const std::lock_guard lock(mutex_);
    art_ = std::move(art);
}

void ServerState::RefreshFailed(const std::string& reason) {
    const std::lock_guard lock(mutex_);
    error_ = reason;
}

std::optional<std::string> ServerState::LastError() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

void ServerState::SetSource(const std::string& source) {
    const std::lock_guard lock(mutex_);
    source_ = source;
}

std::string ServerState::Source() const {
    const std::lock_guard lock(mutex_);
    return source_;
}

void FinishSnapshot(PriceSnapshot& snapshot, const std::string& decimalSeparator,
                    const std::string& collationLocale) {
    const Session& s = snapshot.session;
    const PriceTree tree =
        PriceTree::Build(s.prices, s.materials, decimalSeparator, collationLocale);
    snapshot.ids = s.prices.Count();
    snapshot.materials = s.materials.Count();
    snapshot.items = tree.ItemCount();

    // Each item once, where its first line stands in the tree, with the runs
    // of its ids.
    struct ItemLines {
        std::size_t firstRow = 0;
        std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    };
    std::vector<std::optional<ItemLines>> items(tree.ItemCount());
    for (std::size_t row = 0; row < tree.Size(); ++row) {
        std::optional<ItemLines>& item = items[tree.ItemOf(row)];
        const std::int32_t id = tree.ItemId(row);
        if (!item) {
            item = ItemLines{row, {}};
        }
        // An id that follows the last one extends its run, another opens a new one: 5, 6, 7, 9
        // give [5,7] and [9,9].
        if (!item->runs.empty() && item->runs.back().second + 1 == id) {
            item->runs.back().second = id;
        } else {
            item->runs.emplace_back(id, id);
        }
    }
    // Ids of one item stand in the tree in ascending order, but not always
    // side by side: runs are made from the sorted ids.
    std::map<std::size_t, std::size_t> order; // first row -> item
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k]) {
            // The map sorts by first row, so the items are listed in the order of the tree and not
            // of their indices.
            order.emplace(items[k]->firstRow, k);
        }
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    std::string text;
    for (const auto& [row, k] : order) {
        const ItemLines& item = *items[k];
        // The id on the item's first line stands for the whole item: its materials and price are
        // looked up by it.
        const std::int32_t id = tree.ItemId(row);
        nlohmann::ordered_json runs = nlohmann::ordered_json::array();
        for (const auto& [first, last] : item.runs) {
            runs.push_back({first, last});
        }
        nlohmann::ordered_json materials = nlohmann::ordered_json::array();
        const auto lines = s.materials.Materials(id);
        for (std::size_t m = 0; m < lines.size(); ++m) {
            text.clear();
            // Material m is paired with child m + 1, child 0 being passed over; without such a
            // child the line stays empty. The text is cleared on each turn because the tree
            // appends to it.
            if (m + 1 < tree.ItemChildCount(k)) {
                tree.AppendItemChildText(k, m + 1, text);
            }
            nlohmann::ordered_json amount = lines[m].Amount;
            materials.push_back({{"name", std::string(lines[m].Name)},
                                 {"amount", std::move(amount)},
                                 {"line", text}});
        }
        const TPrice* price = s.prices.Find(id);
        list.push_back({{"ids", std::move(runs)},
                        {"name", std::string(tree.ItemName(k))},
                        {"price", price != nullptr ? price->Price : 0},
                        {"line", tree.Text(row)},
                        {"materials", std::move(materials)}});
    }
    nlohmann::ordered_json answer;
    answer["format"] = 1;
    answer["items"] = std::move(list);
    // Compact, with non-ASCII letters kept as UTF-8. Bytes that are not valid UTF-8 are replaced,
    // where the default handler would throw.
    snapshot.pricesJson = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string IsoUtc(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    // The text takes 20 characters for a four-digit year; strftime returns the length without the
    // closing null, and 0 when the buffer is too small, which gives an empty string.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, n);
}

} // namespace bv::web
