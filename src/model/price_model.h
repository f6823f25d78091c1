#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace bv {

// The price record of one item of the price list, shared by all of its ids.
struct TPrice {
    std::string Name;
    std::int32_t Price = 0; // silver for one tile
};

// One material line of one item id.
struct TMaterial {
    std::int32_t ItemId = 0;
    std::string Name;
    double Amount = 0.0; // how much of the material one tile takes
};

// The item id of a top-level line of the price-list tree.
struct TPriceID {
    std::int32_t ItemId = 0;
};

// A material line as the material table keeps it: once for a whole run of
// ids of one item.
struct MaterialLine {
    std::string Name;
    double Amount = 0.0;
};

// A run of consecutive ids, both ends included.
struct IdRun {
    std::int32_t first = 0;
    std::int32_t last = 0;

    std::uint64_t Width() const {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(last) - first + 1);
    }
    friend bool operator==(const IdRun&, const IdRun&) = default;
};

// Item id -> price record. Ids are kept as runs, so a list that names the
// whole 32-bit range costs no more than one that names a single id. An id,
// once entered, keeps its record until the table is cleared.
class PriceTable {
public:
    using RecordHandle = std::uint32_t;

    void Clear();
    bool Empty() const { return count_ == 0; }
    // The number of ids held.
    std::uint64_t Count() const { return count_; }

    // The record of an id, or null. The pointer stays valid until Clear.
    const TPrice* Find(std::int32_t id) const;
    bool Contains(std::int32_t id) const { return Find(id) != nullptr; }

    // Calls visit(id, record) for every id of [lo, hi] that the table holds,
    // in ascending order.
    template <class Visit> void ForEachId(std::int32_t lo, std::int32_t hi, Visit&& visit) const;

    // Calls visit(IdRun, RecordHandle) for the parts of [lo, hi] that the
    // table holds, run by run of one record, in ascending order.
    template <class Visit>
    void ForEachHeldRun(std::int32_t lo, std::int32_t hi, Visit&& visit) const;

    // Keeps a record that ids can then be entered with.
    RecordHandle AddRecord(TPrice record);

    // The runs of ids of [lo, hi] that the table does not hold, ascending.
    std::vector<IdRun> MissingRuns(std::int32_t lo, std::int32_t hi) const;
    // The same into out, which is cleared first.
    void MissingRuns(std::int32_t lo, std::int32_t hi, std::vector<IdRun>& out) const;

    // Enters the ids of [lo, hi] that the table does not hold yet, with the
    // given record; ids already held keep theirs.
    void Enter(std::int32_t lo, std::int32_t hi, RecordHandle record);

private:
    struct Run {
        std::int32_t last;
        RecordHandle record;
    };

    // Enters [lo, hi], of which the table holds no id.
    void InsertRun(std::int32_t lo, std::int32_t hi, RecordHandle record);

    std::map<std::int32_t, Run> runs_;           // first id -> run, never overlapping
    std::map<std::int32_t, std::int32_t> cover_; // the same ids, adjacent runs merged
    std::deque<TPrice> records_;
    std::uint64_t count_ = 0;
    std::vector<IdRun> missing_; // room for Enter
};

// Item id -> its material lines in file order. Every id of a run of one item
// shares the lines of that item, so the count of entries (ids times lines)
// may be far larger than the memory used.
class MaterialTable {
public:
    using ListHandle = std::uint32_t;

    void Clear();
    bool Empty() const { return count_ == 0; }
    // The number of material entries: for each id, the number of its lines.
    std::uint64_t Count() const { return count_; }

    // The material lines of one id in table order; empty when it has none.
    // The view stays valid until the table changes.
    std::span<const MaterialLine> Materials(std::int32_t id) const;

    // The same as records of their own.
    std::vector<TMaterial> Records(std::int32_t id) const;

    // Keeps a list of lines that runs of ids can then be given.
    ListHandle AddList(std::vector<MaterialLine> lines);
    // Starts an empty list, which AppendLine then fills.
    ListHandle NewList();
    // Adds a line at the end of the list that NewList or AddList made last.
    void AppendLine(MaterialLine line);

    // Gives every id of [lo, hi] the lines of list. Returns false, changing
    // nothing, when an id of the run has lines already.
    bool AddRun(std::int32_t lo, std::int32_t hi, ListHandle list);

private:
    struct List {
        std::size_t offset;
        std::size_t count;
    };
    struct Run {
        std::int32_t last;
        ListHandle list;
    };

    std::map<std::int32_t, Run> runs_; // first id -> run, never overlapping
    std::vector<MaterialLine> lines_;
    std::vector<List> lists_;
    std::uint64_t count_ = 0;
};

template <class Visit>
void PriceTable::ForEachId(std::int32_t lo, std::int32_t hi, Visit&& visit) const {
    if (lo > hi || runs_.empty()) {
        return;
    }
    auto it = runs_.upper_bound(lo);
    if (it != runs_.begin() && std::prev(it)->second.last >= lo) {
        --it;
    }
    for (; it != runs_.end() && it->first <= hi; ++it) {
        const TPrice& record = records_[it->second.record];
        const std::int64_t from = std::max<std::int64_t>(lo, it->first);
        const std::int64_t to = std::min<std::int64_t>(hi, it->second.last);
        for (std::int64_t id = from; id <= to; ++id) {
            visit(static_cast<std::int32_t>(id), record);
        }
    }
}

template <class Visit>
void PriceTable::ForEachHeldRun(std::int32_t lo, std::int32_t hi, Visit&& visit) const {
    if (lo > hi || runs_.empty() || lo > runs_.rbegin()->second.last) {
        return;
    }
    auto it = runs_.upper_bound(lo);
    if (it != runs_.begin() && std::prev(it)->second.last >= lo) {
        --it;
    }
    for (; it != runs_.end() && it->first <= hi; ++it) {
        visit(IdRun{std::max(lo, it->first), std::min(hi, it->second.last)}, it->second.record);
    }
}

} // namespace bv
