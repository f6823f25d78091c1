#include "model/price_model.h"

#include <algorithm>
#include <stdexcept>

namespace bv {

namespace {

// The first entry of a map by first id whose key is above id: the end when id
// lies beyond the last key, found without a search.
template <class Map> typename Map::iterator Beyond(Map& map, std::int32_t id) {
    if (map.empty() || id > map.rbegin()->first) {
        return map.end();
    }
    return map.upper_bound(id);
}

} // namespace

// --- PriceTable ------------------------------------------------------------

void PriceTable::Clear() {
    runs_.clear();
    cover_.clear();
    records_.clear();
    count_ = 0;
}

const TPrice* PriceTable::Find(std::int32_t id) const {
    auto it = runs_.upper_bound(id);
    if (it == runs_.begin()) {
        return nullptr;
    }
    --it;
    return it->second.last >= id ? &records_[it->second.record] : nullptr;
}

PriceTable::RecordHandle PriceTable::AddRecord(TPrice record) {
    if (records_.size() >= 0xFFFFFFFFu) {
        throw std::length_error("too many price records");
    }
    records_.push_back(std::move(record));
    return static_cast<RecordHandle>(records_.size() - 1);
}

std::vector<IdRun> PriceTable::MissingRuns(std::int32_t lo, std::int32_t hi) const {
    std::vector<IdRun> missing;
    MissingRuns(lo, hi, missing);
    return missing;
}

void PriceTable::MissingRuns(std::int32_t lo, std::int32_t hi, std::vector<IdRun>& missing) const {
    missing.clear();
    if (lo > hi) {
        return;
    }
    // Past everything held (the usual case of a list in ascending order).
    if (cover_.empty() || lo > cover_.rbegin()->second) {
        missing.push_back({lo, hi});
        return;
    }
    std::int64_t next = lo; // the first id not yet decided
    auto it = cover_.upper_bound(lo);
    if (it != cover_.begin() && std::prev(it)->second >= lo) {
        next = static_cast<std::int64_t>(std::prev(it)->second) + 1;
    }
    for (; it != cover_.end() && it->first <= hi && next <= hi; ++it) {
        if (next < it->first) {
            missing.push_back({static_cast<std::int32_t>(next), it->first - 1});
        }
        next = static_cast<std::int64_t>(it->second) + 1;
    }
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
    if (cover_.empty() || lo > cover_.rbegin()->second) {
        InsertRun(lo, hi, record);
        return;
    }
    MissingRuns(lo, hi, missing_);
    for (const IdRun& run : missing_) {
        InsertRun(run.first, run.last, record);
    }
}

void PriceTable::InsertRun(std::int32_t lo, std::int32_t hi, RecordHandle record) {
    // The runs of records: joined with a neighbour of the same record. A list
    // in ascending order puts every run after the last.
    auto next = Beyond(runs_, lo);
    auto at = runs_.end();
    if (next != runs_.begin()) {
        auto prev = std::prev(next);
        if (prev->second.record == record &&
            static_cast<std::int64_t>(prev->second.last) + 1 == lo) {
            prev->second.last = hi;
            at = prev;
        }
    }
    if (at == runs_.end()) {
        at = runs_.emplace_hint(next, lo, Run{hi, record});
    }
    if (next != runs_.end() && next->second.record == record &&
        static_cast<std::int64_t>(hi) + 1 == next->first) {
        at->second.last = next->second.last;
        runs_.erase(next);
    }

    // The cover: joined with every neighbour that touches it.
    auto cnext = Beyond(cover_, lo);
    auto cat = cover_.end();
    if (cnext != cover_.begin()) {
        auto cprev = std::prev(cnext);
        if (static_cast<std::int64_t>(cprev->second) + 1 == lo) {
            cprev->second = hi;
            cat = cprev;
        }
    }
    if (cat == cover_.end()) {
        cat = cover_.emplace_hint(cnext, lo, hi);
    }
    if (cnext != cover_.end() && static_cast<std::int64_t>(hi) + 1 == cnext->first) {
        cat->second = cnext->second;
        cover_.erase(cnext);
    }
    count_ += IdRun{lo, hi}.Width();
}

// --- MaterialTable ---------------------------------------------------------

void MaterialTable::Clear() {
    runs_.clear();
    lines_.clear();
    lists_.clear();
    count_ = 0;
}

std::span<const MaterialLine> MaterialTable::Materials(std::int32_t id) const {
    auto it = runs_.upper_bound(id);
    if (it == runs_.begin()) {
        return {};
    }
    --it;
    if (it->second.last < id) {
        return {};
    }
    const List& list = lists_[it->second.list];
    return std::span<const MaterialLine>(lines_.data() + list.offset, list.count);
}

std::vector<TMaterial> MaterialTable::Records(std::int32_t id) const {
    std::vector<TMaterial> records;
    for (const MaterialLine& line : Materials(id)) {
        records.push_back({id, line.Name, line.Amount});
    }
    return records;
}

MaterialTable::ListHandle MaterialTable::AddList(std::vector<MaterialLine> lines) {
    const ListHandle list = NewList();
    for (MaterialLine& line : lines) {
        AppendLine(std::move(line));
    }
    return list;
}

MaterialTable::ListHandle MaterialTable::NewList() {
    if (lists_.size() >= 0xFFFFFFFFu) {
        throw std::length_error("too many material lists");
    }
    lists_.push_back({lines_.size(), 0});
    return static_cast<ListHandle>(lists_.size() - 1);
}

void MaterialTable::AppendLine(MaterialLine line) {
    if (lists_.empty()) {
        throw std::logic_error("no material list to append to");
    }
    lines_.push_back(std::move(line));
    ++lists_.back().count;
}

bool MaterialTable::AddRun(std::int32_t lo, std::int32_t hi, ListHandle list) {
    if (lo > hi || list >= lists_.size()) {
        return false;
    }
    auto next = Beyond(runs_, lo);
    if (next != runs_.end() && next->first <= hi) {
        return false;
    }
    if (next != runs_.begin() && std::prev(next)->second.last >= lo) {
        return false;
    }
    const std::size_t lineCount = lists_[list].count;
    if (lineCount == 0) {
        return true; // an id without lines needs no run
    }
    auto at = runs_.end();
    if (next != runs_.begin()) {
        auto prev = std::prev(next);
        if (prev->second.list == list && static_cast<std::int64_t>(prev->second.last) + 1 == lo) {
            prev->second.last = hi;
            at = prev;
        }
    }
    if (at == runs_.end()) {
        at = runs_.emplace_hint(next, lo, Run{hi, list});
    }
    if (next != runs_.end() && next->second.list == list &&
        static_cast<std::int64_t>(hi) + 1 == next->first) {
        at->second.last = next->second.last;
        runs_.erase(next);
    }
    count_ += IdRun{lo, hi}.Width() * lineCount;
    return true;
}

} // namespace bv
