#pragma once

#include "model/table_storage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The price record of one item of the price list, shared by all of its ids.
// Name views text that the table keeps until Clear.
struct TPrice {
    std::string_view Name;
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
// ids of one item. The table keeps one copy of each material name until
// Clear, which Name views.
struct MaterialLine {
    std::string_view Name;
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

    // Keeps a record, with a copy of its name, that ids can then be entered
    // with.
    RecordHandle AddRecord(TPrice record);
    // A record that AddRecord kept.
    const TPrice& Record(RecordHandle record) const { return records_[record]; }

    // The runs of ids of [lo, hi] that the table does not hold, ascending.
    std::vector<IdRun> MissingRuns(std::int32_t lo, std::int32_t hi) const;
    // The same into out, which is cleared first.
    void MissingRuns(std::int32_t lo, std::int32_t hi, std::vector<IdRun>& out) const;

    // Enters the ids of [lo, hi] that the table does not hold yet, with the
    // given record; ids already held keep theirs.
    void Enter(std::int32_t lo, std::int32_t hi, RecordHandle record);

private:
    using Runs = IdRunStore<RecordHandle>;

    // Enters [lo, hi], of which the table holds no id.
    void InsertRun(std::int32_t lo, std::int32_t hi, RecordHandle record);

    Runs runs_;                    // runs of one record each
    IdRunStore<NoRunValue> cover_; // the same ids, touching runs joined
    std::deque<TPrice> records_;   // never moved, for the pointers of Find
    TextStore names_;              // the names of records_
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

    // Calls visit(IdRun, lines) for the parts of [lo, hi] whose ids have
    // lines, run by run of one list, in ascending order.
    template <class Visit>
    void ForEachListRun(std::int32_t lo, std::int32_t hi, Visit&& visit) const;

    // Keeps a list of lines that runs of ids can then be given.
    ListHandle AddList(const std::vector<MaterialLine>& lines);
    // Starts an empty list, which AppendLine then fills.
    ListHandle NewList();
    // Adds a line at the end of the list that NewList or AddList made last;
    // the table keeps its own copy of the name.
    void AppendLine(MaterialLine line);

    // Gives every id of [lo, hi] the lines of list. Returns false, changing
    // nothing, when an id of the run has lines already.
    bool AddRun(std::int32_t lo, std::int32_t hi, ListHandle list);

private:
    // The lines of a list lie together in one chunk.
    struct List {
        std::uint32_t chunk;
        std::uint32_t offset;
        std::uint32_t count;
    };
    struct Chunk {
        std::unique_ptr<MaterialLine[]> lines;
        std::size_t capacity;
        std::size_t size;
    };
    static constexpr std::size_t kChunkLines = 8192;

    // Moves the newest list, which lies at the end of the newest chunk, to
    // a chunk with room for more.
    void MoveNewestList();

    // The lines of a list.
    std::span<const MaterialLine> Lines(ListHandle list) const;

    IdRunStore<ListHandle> runs_;
    std::vector<Chunk> chunks_; // a list's lines move only while it is the newest
    std::deque<List> lists_;
    TextStore names_; // every material name once
    std::uint64_t count_ = 0;
};

template <class Visit>
void PriceTable::ForEachId(std::int32_t lo, std::int32_t hi, Visit&& visit) const {
    runs_.ForEach(lo, hi, [&](const Runs::Run& run) {
        const TPrice& record = records_[run.value];
        const std::int64_t from = std::max<std::int64_t>(lo, run.first);
        const std::int64_t to = std::min<std::int64_t>(hi, run.last);
        for (std::int64_t id = from; id <= to; ++id) {
            visit(static_cast<std::int32_t>(id), record);
        }
    });
}

template <class Visit>
void PriceTable::ForEachHeldRun(std::int32_t lo, std::int32_t hi, Visit&& visit) const {
    const Runs::Run* back = runs_.Back();
    if (back == nullptr || lo > back->last) {
        return;
    }
    runs_.ForEach(lo, hi, [&](const Runs::Run& run) {
        visit(IdRun{std::max(lo, run.first), std::min(hi, run.last)}, run.value);
    });
}

template <class Visit>
void MaterialTable::ForEachListRun(std::int32_t lo, std::int32_t hi, Visit&& visit) const {
    runs_.ForEach(lo, hi, [&](const IdRunStore<ListHandle>::Run& run) {
        const std::span<const MaterialLine> lines = Lines(run.value);
        if (!lines.empty()) {
            visit(IdRun{std::max(lo, run.first), std::min(hi, run.last)}, lines);
        }
    });
}

} // namespace bv
