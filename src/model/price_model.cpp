/*
 * Keeps prices and material lists by runs of consecutive ids, so that a wide range need not cost
 * an entry per id. A record or list is stored first and gets a handle, its index in records_ or
 * lists_; Enter or AddRun then ties runs of ids to it, so many ids can share one. An id stays with
 * the first record or list entered for it. Only the newest material list can grow, so its lines go
 * in after NewList and before AddRun.
 */
#include "model/price_model.h"

#include <algorithm>
#include <stdexcept>

namespace bv {

// --- PriceTable ------------------------------------------------------------

void PriceTable::Clear() {
    runs_.Clear();
    cover_.Clear();
    // Handles given out before are void from here on, as numbering starts again at 0.
    records_.clear();
    names_.Clear();
    count_ = 0;
}

const TPrice* PriceTable::Find(std::int32_t id) const {
    const Runs::Run* run = runs_.Find(id);
    return run != nullptr ? &records_[run->value] : nullptr;
}

PriceTable::RecordHandle PriceTable::AddRecord(TPrice record) {
    if (records_.size() >= 0xFFFFFFFFu) {
        throw std::length_error("too many price records");
    }
    record.Name = names_.Keep(record.Name);
    records_.push_back(record);
    return static_cast<RecordHandle>(records_.size() - 1);
}

std::vector<IdRun> PriceTable::MissingRuns(std::int32_t lo, std::int32_t hi) const {
    std::vector<IdRun> missing;
    MissingRuns(lo, hi, missing);
    return missing;
}

// Walks the held runs within lo to hi and collects the gaps between them. With 3–5 and 8–9 held,
// asking for 1–10 gives 1–2, 6–7 and 10–10.
void PriceTable::MissingRuns(std::int32_t lo, std::int32_t hi, std::vector<IdRun>& missing) const {
    missing.clear();
    if (lo > hi) {
        return;
    }
    // Past everything held (the usual case of a list in ascending order).
    const auto* back = cover_.Back();
    if (back == nullptr || lo > back->last) {
        missing.push_back({lo, hi});
        return;
    }
    // It has 64 bits because the id after a run that ends at the largest 32-bit id would overflow.
    std::int64_t next = lo; // the first id not yet decided
    cover_.ForEach(lo, hi, [&](const auto& run) {
        if (next < run.first) {
            missing.push_back({static_cast<std::int32_t>(next), run.first - 1});
        }
        next = static_cast<std::int64_t>(run.last) + 1;
    });
    if (next <= hi) {
        missing.push_back({static_cast<std::int32_t>(next), hi});
    }
}

void PriceTable::Enter(std::int32_t lo, std::int32_t hi, RecordHandle record) {
    if (record >= records_.size()) {
        throw std::out_of_range("unknown price record");
    }
    if (lo > hi) {
        return;
    }
    const auto* back = cover_.Back();
    if (back == nullptr || lo > back->last) {
        InsertRun(lo, hi, record);
        return;
    }
    // The gaps are gathered before anything is inserted, so cover_ does not change while it is
    // walked.
    MissingRuns(lo, hi, missing_);
    for (const IdRun& run : missing_) {
        InsertRun(run.first, run.last, record);
    }
}

// The ids must all be free, which both calls in Enter ensure. runs_ and cover_ have to hold the
// same ids, or MissingRuns and Find would disagree.
void PriceTable::InsertRun(std::int32_t lo, std::int32_t hi, RecordHandle record) {
    runs_.Insert(lo, hi, record);
    cover_.Insert(lo, hi, NoRunValue{});
    count_ += IdRun{lo, hi}.Width();
}

// --- MaterialTable ---------------------------------------------------------

void MaterialTable::Clear() {
    runs_.Clear();
    chunks_.clear();
    lists_.clear();
    names_.Clear();
    count_ = 0;
}

std::span<const MaterialLine> MaterialTable::Materials(std::int32_t id) const {
    const auto* run = runs_.Find(id);
    if (run == nullptr) {
        return {};
    }
    return Lines(run->value);
}

// The handle must be valid, as it is not checked. A span of the newest list can dangle after
// another AppendLine, which may move its lines.
std::span<const MaterialLine> MaterialTable::Lines(ListHandle handle) const {
    const List& list = lists_[handle];
    if (list.count == 0) {
        return {};
    }
    return std::span<const MaterialLine>(chunks_[list.chunk].lines.get() + list.offset, list.count);
}

std::vector<TMaterial> MaterialTable::Records(std::int32_t id) const {
    std::vector<TMaterial> records;
    for (const MaterialLine& line : Materials(id)) {
        records.push_back({id, std::string(line.Name), line.Amount});
    }
    return records;
}

MaterialTable::ListHandle MaterialTable::AddList(const std::vector<MaterialLine>& lines) {
    const ListHandle list = NewList();
    for (const MaterialLine& line : lines) {
        AppendLine(line);
    }
    return list;
}

MaterialTable::ListHandle MaterialTable::NewList() {
    if (lists_.size() >= 0xFFFFFFFFu) {
        throw std::length_error("too many material lists");
    }
    // An empty list at the end of the newest chunk; its first line may move
    // it to a chunk of its own.
    List list{0, 0, 0};
    if (!chunks_.empty()) {
        list.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
        list.offset = static_cast<std::uint32_t>(chunks_.back().size);
    }
    lists_.push_back(list);
    return static_cast<ListHandle>(lists_.size() - 1);
}

void MaterialTable::AppendLine(MaterialLine line) {
    if (lists_.empty()) {
        throw std::logic_error("no material list to append to");
    }
    if (lists_.back().count == 0xFFFFFFFFu) {
        throw std::length_error("too many material lines in one list");
    }
    line.Name = names_.Intern(line.Name);
    // Lines hands out a list as one span, so a list may not straddle two chunks: when the chunk is
    // full, the whole list moves.
    if (chunks_.empty() || chunks_.back().size == chunks_.back().capacity) {
        MoveNewestList();
    }
    Chunk& chunk = chunks_.back();
    chunk.lines[chunk.size] = line;
    ++chunk.size;
    ++lists_.back().count;
}

void MaterialTable::MoveNewestList() {
    List& list = lists_.back();
    // A list that outgrows a chunk gets one twice its length.
    const std::size_t capacity = std::max<std::size_t>(kChunkLines, 2 * std::size_t{list.count});
    if (chunks_.size() >= 0xFFFFFFFFu || capacity > 0xFFFFFFFFu) {
        throw std::length_error("too many material lines");
    }
    Chunk fresh{std::make_unique_for_overwrite<MaterialLine[]>(capacity), capacity, list.count};
    if (list.count == 0) {
        chunks_.push_back(std::move(fresh));
    } else {
        Chunk& old = chunks_.back();
        std::copy_n(old.lines.get() + list.offset, list.count, fresh.lines.get());
        if (old.size == list.count) {
            old = std::move(fresh); // the list was all the chunk held
        } else {
            // This may reallocate chunks_ and leave old dangling, so the next line finds the old
            // chunk by index. If 3 of its 10 lines moved, its size drops to 7.
            chunks_.push_back(std::move(fresh));
            chunks_[chunks_.size() - 2].size -= list.count;
        }
    }
    list.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
    list.offset = 0;
}

// Unlike Enter, this refuses a range that overlaps a held run instead of filling the gaps.
bool MaterialTable::AddRun(std::int32_t lo, std::int32_t hi, ListHandle list) {
    if (lo > hi || list >= lists_.size() || runs_.Overlaps(lo, hi)) {
        return false;
    }
    const std::size_t lineCount = lists_[list].count;
    if (lineCount == 0) {
        return true; // an id without lines needs no run
    }
    runs_.Insert(lo, hi, list);
    // Counts lines per id, though the ids share them: 100 ids with a list of 3 lines add 300.
    // Lines appended to the list later would not be counted.
    count_ += IdRun{lo, hi}.Width() * lineCount;
    return true;
}

} // namespace bv
