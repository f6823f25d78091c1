/*
 * Compares two price lists id by id and renders the result as Czech lines or as JSON.
 * DiffPriceLists flattens both price tables and both material tables into runs of ids, cuts the id
 * axis wherever one of those runs begins or ends, and compares the lists once per piece, since
 * nothing changes inside a piece. Neighbouring pieces with the same changes are joined again
 * before Emit stores them and counts their ids. The runs borrow records and lines from the tables,
 * which must stay unchanged during the comparison; the changes stored in the diff are what
 * PriceChangeLine and PriceDiffJson work from.
 */
#include "model/price_diff.h"

#include "tools/code_page.h"
#include "tools/func_tools.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

namespace bv {

namespace {

// The whole 32-bit range is asked for, so ids outside those a building can use, negative ones
// included, are compared too.
constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();

// A run of ids of one list that share a price record or a material list.
template <class Value> struct Segment {
    std::int32_t first = 0;
    std::int32_t last = 0;
    Value value{};
};

using PriceSegments = std::vector<Segment<const TPrice*>>;
using MaterialSegments = std::vector<Segment<std::span<const MaterialLine>>>;

// The runs hold pointers into the table instead of copies. Cursor relies on them coming in
// ascending order without overlap.
PriceSegments PriceRuns(const PriceTable& prices) {
    PriceSegments runs;
    prices.ForEachHeldRun(kLowest, kHighest, [&](IdRun run, PriceTable::RecordHandle record) {
        runs.push_back({run.first, run.last, &prices.Record(record)});
    });
    return runs;
}

// The same for the materials; each span points at lines that the table keeps. These runs need not
// begin or end where the price runs do.
MaterialSegments MaterialRuns(const MaterialTable& materials) {
    MaterialSegments runs;
    materials.ForEachListRun(kLowest, kHighest,
                             [&](IdRun run, std::span<const MaterialLine> lines) {
                                 runs.push_back({run.first, run.last, lines});
                             });
    return runs;
}

// Walks one list's segments along ascending elementary runs: the value of the
// segment that holds the run starting at lo, or the empty value.
template <class Value> class Cursor {
public:
    explicit Cursor(const std::vector<Segment<Value>>& segments) : segments_(segments) {}

    // lo must not fall from one call to the next, because next_ moves only forward; in return a
    // whole walk passes over each segment once. With segments 10–19 and 30–39, At(10) gives the
    // first value, At(20) moves on to the second segment but gives the empty value, and At(30)
    // gives the second value.
    Value At(std::int64_t lo) {
        while (next_ < segments_.size() && segments_[next_].last < lo) {
            ++next_;
        }
        // The loop has stopped at the first segment that ends at or after lo; when it also begins
        // after lo, lo lies in a gap.
        if (next_ < segments_.size() && segments_[next_].first <= lo) {
            return segments_[next_].value;
        }
        return Value{};
    }

private:
    const std::vector<Segment<Value>>& segments_;
    std::size_t next_ = 0;
};

// Amounts are the same when they are equal or both not a number.
bool SameAmount(double a, double b) {
    // NaN is unequal even to itself, so without the second test an unchanged amount that is not a
    // number would show up as a change.
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool SameLines(std::span<const MaterialLine> a, std::span<const MaterialLine> b) {
    // The order of the lines counts here, and the four-iterator form makes lists of different
    // length unequal without reading past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MaterialLine& x, const MaterialLine& y) {
                          return x.Name == y.Name && SameAmount(x.Amount, y.Amount);
                      });
}

// The lines by name, each name once with its amounts added up, in the order
// the names first come.
std::vector<std::pair<std::string_view, double>> ByName(std::span<const MaterialLine> lines) {
    std::vector<std::pair<std::string_view, double>> named;
    std::unordered_map<std::string_view, std::size_t> place;
    for (const MaterialLine& line : lines) {
        // place maps a name to its index in named, and named.size() is the index a new entry is
        // about to get. Lines of 2 Dřevo, 1 Kámen and 3 Dřevo give Dřevo 5 and Kámen 1. The names
        // are views into the lines and last only as long as those do.
        const auto [it, added] = place.try_emplace(line.Name, named.size());
        if (added) {
            named.emplace_back(line.Name, line.Amount);
        } else {
            named[it->second].second += line.Amount;
        }
    }
    return named;
}

// The material changes of an item whose ids are in both lists.
void MaterialChanges(std::span<const MaterialLine> before, std::span<const MaterialLine> after,
                     const std::string& name, std::vector<PriceChange>& out) {
    // Most of the work is spared when the lists match line for line. Lists that differ only in
    // order, or in how an amount is split (2 and 3 against 5), pass this test but yield no change
    // below, as the sums by name agree.
    if (SameLines(before, after)) {
        return;
    }
    const auto oldLines = ByName(before);
    const auto newLines = ByName(after);
    // The maps serve only for lookup. The loops go over the vectors, so the order of the changes
    // follows the lists and not the hash order: first the removed materials in the old order, then
    // the added and changed ones in the new order.
    std::unordered_map<std::string_view, double> newAmount(newLines.begin(), newLines.end());
    std::unordered_map<std::string_view, double> oldAmount(oldLines.begin(), oldLines.end());
    for (const auto& [material, amount] : oldLines) {
        if (!newAmount.contains(material)) {
            PriceChange& change = out.emplace_back();
            change.kind = PriceChange::Kind::MaterialRemoved;
            change.name = name;
            change.material = material;
            change.oldAmount = amount;
        }
    }
    for (const auto& [material, amount] : newLines) {
        const auto old = oldAmount.find(material);
        if (old != oldAmount.end() && SameAmount(old->second, amount)) {
            continue;
        }
        PriceChange& change = out.emplace_back();
        change.kind = old == oldAmount.end() ? PriceChange::Kind::MaterialAdded
                                             : PriceChange::Kind::MaterialChanged;
        change.name = name;
        change.material = material;
        change.amount = amount;
        change.oldAmount = old == oldAmount.end() ? 0.0 : old->second;
    }
}

// The changes of one elementary run of ids, without the ids.
void ChangesOf(const TPrice* before, const TPrice* after, std::span<const MaterialLine> oldLines,
               std::span<const MaterialLine> newLines, std::vector<PriceChange>& out) {
    // The caller passes the same vector for each piece, so what the last piece left must go first.
    out.clear();
    // Ids without a price record in either list count as absent, even if a material list names
    // them.
    if (before == nullptr && after == nullptr) {
        return;
    }
    // An item that is in one list only gives this single change; its materials are not listed as
    // added or removed too.
    if (before == nullptr || after == nullptr) {
        PriceChange& change = out.emplace_back();
        change.kind = before == nullptr ? PriceChange::Kind::Added : PriceChange::Kind::Removed;
        if (after != nullptr) {
            change.name = after->Name;
            change.price = after->Price;
        } else {
            change.name = before->Name;
            // A removed item has no new name, so its old one fills both fields, and the output can
            // read name for every kind.
            change.oldName = before->Name;
            change.oldPrice = before->Price;
        }
        return;
    }
    // The changes of an item in both lists go by its new name; only the rename also carries the
    // old one. One item can give a rename, a new price and several material changes at once.
    const std::string name(after->Name);
    if (before->Name != after->Name) {
        PriceChange& change = out.emplace_back();
        change.kind = PriceChange::Kind::Renamed;
        change.name = name;
        change.oldName = before->Name;
    }
    if (before->Price != after->Price) {
        PriceChange& change = out.emplace_back();
        change.kind = PriceChange::Kind::Repriced;
        change.name = name;
        change.oldPrice = before->Price;
        change.price = after->Price;
    }
    MaterialChanges(oldLines, newLines, name, out);
}

// Whether two lists of changes read the same but for their ids.
bool SameChanges(const std::vector<PriceChange>& a, const std::vector<PriceChange>& b) {
    // The first change is taken by value so that its ids can be overwritten with those of the
    // second; the comparison then covers all the other fields.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](PriceChange x, const PriceChange& y) {
                          x.ids = y.ids;
                          return x == y;
                      });
}

// Moves the changes of one run of ids into the diff.
void Emit(std::vector<PriceChange>& group, IdRun ids, PriceDiff& diff) {
    bool materials = false;
    for (PriceChange& change : group) {
        change.ids = ids;
        switch (change.kind) {
        case PriceChange::Kind::Added:
            // The summary counts ids, not changes: a new item with ids 10 to 19 adds 10.
            diff.summary.added += ids.Width();
            break;
        case PriceChange::Kind::Removed:
            diff.summary.removed += ids.Width();
            break;
        case PriceChange::Kind::Renamed:
            diff.summary.renamed += ids.Width();
            break;
        case PriceChange::Kind::Repriced:
            diff.summary.repriced += ids.Width();
            break;
        default:
            // Only noted here and counted after the loop, so that ids with three material changes
            // are counted once and not three times.
            materials = true;
            break;
        }
        diff.changes.push_back(std::move(change));
    }
    if (materials) {
        diff.summary.materialsChanged += ids.Width();
    }
    // The changes have been moved out, and the empty group tells DiffPriceLists that no run is in
    // hand.
    group.clear();
}

std::string Ids(IdRun ids) {
    std::string text = std::to_string(ids.first);
    if (ids.last != ids.first) {
        text += "–" + std::to_string(ids.last);
    }
    return text;
}

// These words are part of the JSON format, so renaming one breaks whoever reads that output.
const char* KindName(PriceChange::Kind kind) {
    switch (kind) {
    case PriceChange::Kind::Added:
        return "added";
    case PriceChange::Kind::Removed:
        return "removed";
    case PriceChange::Kind::Renamed:
        return "renamed";
    case PriceChange::Kind::Repriced:
        return "price";
    case PriceChange::Kind::MaterialAdded:
        return "material_added";
    case PriceChange::Kind::MaterialRemoved:
        return "material_removed";
    case PriceChange::Kind::MaterialChanged:
        return "material_changed";
    }
    return "";
}

nlohmann::ordered_json Amount(double value) {
    // JSON has no number for NaN or the infinities, so they are written as null.
    if (!std::isfinite(value)) {
        return nullptr;
    }
    return value;
}

} // namespace

PriceDiff DiffPriceLists(const PriceTable& oldPrices, const MaterialTable& oldMaterials,
                         const PriceTable& newPrices, const MaterialTable& newMaterials) {
    const PriceSegments oldRuns = PriceRuns(oldPrices);
    const PriceSegments newRuns = PriceRuns(newPrices);
    const MaterialSegments oldLineRuns = MaterialRuns(oldMaterials);
    const MaterialSegments newLineRuns = MaterialRuns(newMaterials);

    // Where any run begins or ends: between two of these points every list
    // stays the same.
    std::vector<std::int64_t> points;
    // Each run adds two points, so the vector does not grow again while they are gathered.
    points.reserve(2 * (oldRuns.size() + newRuns.size() + oldLineRuns.size() + newLineRuns.size()));
    const auto addPoints = [&](const auto& runs) {
        for (const auto& run : runs) {
            points.push_back(run.first);
            // The point is one past the run's end, in 64 bits because a run ending at 2147483647
            // would overflow 32.
            points.push_back(std::int64_t{run.last} + 1);
        }
    };
    addPoints(oldRuns);
    addPoints(newRuns);
    addPoints(oldLineRuns);
    addPoints(newLineRuns);
    // Sorted and without duplicates, two neighbouring points always enclose at least one id. Old
    // ids 10–19 and new ids 15–24 give the points 10, 15, 20 and 25: 10–14 is removed, 15–19 is
    // compared and 20–24 is added.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());

    PriceDiff diff;
    Cursor<const TPrice*> oldPrice(oldRuns);
    Cursor<const TPrice*> newPrice(newRuns);
    Cursor<std::span<const MaterialLine>> oldLines(oldLineRuns);
    Cursor<std::span<const MaterialLine>> newLines(newLineRuns);
    std::vector<PriceChange> group; // the changes of the run of ids in hand
    IdRun groupIds;
    std::vector<PriceChange> here;
    // Written as k + 1 < size, since size - 1 would wrap around when both lists are empty. The
    // rising points also meet the cursors' demand for an ascending lo.
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const std::int64_t lo = points[k];
        const std::int64_t hi = points[k + 1] - 1;
        ChangesOf(oldPrice.At(lo), newPrice.At(lo), oldLines.At(lo), newLines.At(lo), here);
        // A piece joins the group only when it follows without a gap and its changes are the same.
        // Pieces 10–14 and 15–19 that both go from 50 to 60 under one name become a single change
        // for 10–19.
        if (!group.empty() && std::int64_t{groupIds.last} + 1 == lo && SameChanges(group, here)) {
            groupIds.last = static_cast<std::int32_t>(hi);
            continue;
        }
        if (!group.empty()) {
            Emit(group, groupIds, diff);
        }
        // An unchanged piece leaves the group empty after Emit, so the next change starts a run of
        // its own.
        if (!here.empty()) {
            // The swap takes over the changes without copying; ChangesOf clears whatever here
            // holds before it is used again.
            group.swap(here);
            groupIds = {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
        }
    }
    // The loop emits a group only when a later piece ends it, so the last one is still waiting
    // here.
    if (!group.empty()) {
        Emit(group, groupIds, diff);
    }
    return diff;
}

// Gives one line per change, such as "Cena: 10–12 Okno 50 → 60". Names and materials pass through
// OneLineText so that a line break in the list cannot split the line; the decimal separator
// affects amounts only, as prices are whole numbers.
std::string PriceChangeLine(const PriceChange& change, std::string_view decimalSeparator) {
    const std::string ids = Ids(change.ids);
    const std::string name = OneLineText(change.name);
    const auto amount = [&](double value) { return FormatGeneral(value, decimalSeparator); };
    switch (change.kind) {
    case PriceChange::Kind::Added:
        return "Přidáno: " + ids + " " + name + " (" + std::to_string(change.price) + ")";
    case PriceChange::Kind::Removed:
        return "Odebráno: " + ids + " " + name + " (" + std::to_string(change.oldPrice) + ")";
    case PriceChange::Kind::Renamed:
        return "Přejmenováno: " + ids + " „" + OneLineText(change.oldName) + "“ → „" + name + "“";
    case PriceChange::Kind::Repriced:
        return "Cena: " + ids + " " + name + " " + std::to_string(change.oldPrice) + " → " +
               std::to_string(change.price);
    case PriceChange::Kind::MaterialAdded:
        return "Materiál přidán: " + ids + " " + name + ": " + OneLineText(change.material) + " " +
               amount(change.amount);
    case PriceChange::Kind::MaterialRemoved:
        return "Materiál odebrán: " + ids + " " + name + ": " + OneLineText(change.material) + " " +
               amount(change.oldAmount);
    case PriceChange::Kind::MaterialChanged:
        return "Materiál: " + ids + " " + name + ": " + OneLineText(change.material) + " " +
               amount(change.oldAmount) + " → " + amount(change.amount);
    }
    return {};
}

std::string PriceDiffJson(const PriceDiff& diff, const std::string& oldFile,
                          const std::string& newFile) {
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    for (const PriceChange& change : diff.changes) {
        // The ordered JSON type keeps the keys as inserted, so each entry starts with its kind and
        // ids and the output stays comparable as text.
        nlohmann::ordered_json entry = {{"kind", KindName(change.kind)},
                                        {"first", change.ids.first},
                                        {"last", change.ids.last}};
        switch (change.kind) {
        case PriceChange::Kind::Added:
            entry["name"] = change.name;
            entry["price"] = change.price;
            break;
        case PriceChange::Kind::Removed:
            entry["name"] = change.name;
            // The last known price goes under "price", as for an added item; "old_price" appears
            // only where there is also a new one.
            entry["price"] = change.oldPrice;
            break;
        case PriceChange::Kind::Renamed:
            entry["old_name"] = change.oldName;
            entry["name"] = change.name;
            break;
        case PriceChange::Kind::Repriced:
            entry["name"] = change.name;
            entry["old_price"] = change.oldPrice;
            entry["price"] = change.price;
            break;
        case PriceChange::Kind::MaterialAdded:
            entry["name"] = change.name;
            entry["material"] = change.material;
            entry["amount"] = Amount(change.amount);
            break;
        case PriceChange::Kind::MaterialRemoved:
            entry["name"] = change.name;
            entry["material"] = change.material;
            entry["old_amount"] = Amount(change.oldAmount);
            break;
        case PriceChange::Kind::MaterialChanged:
            entry["name"] = change.name;
            entry["material"] = change.material;
            entry["old_amount"] = Amount(change.oldAmount);
            entry["amount"] = Amount(change.amount);
            break;
        }
        changes.push_back(std::move(entry));
    }
    const PriceDiffSummary& s = diff.summary;
    const nlohmann::ordered_json doc = {
        {"format", 1},
        {"old", oldFile},
        {"new", newFile},
        {"changes", std::move(changes)},
        {"summary",
         {{"added", s.added},
          {"removed", s.removed},
          {"renamed", s.renamed},
          {"repriced", s.repriced},
          {"materials_changed", s.materialsChanged}}},
    };
    // Replacing bytes that are not valid UTF-8, which a file name may hold, keeps dump from
    // throwing over them.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace bv
