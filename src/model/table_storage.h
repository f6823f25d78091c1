// The storage under the price and material tables: runs of ids with a value
// each, and texts kept once in large blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bv {

// The value of a run whose ids only need to be held: runs of it that touch
// always join.
struct NoRunValue {
    friend bool operator==(NoRunValue /*a*/, NoRunValue /*b*/) { return true; }
};

// Runs of ids, sorted by first id and never overlapping, each with a value
// that all its ids share. A run that touches another of an equal value joins
// it, so every run is as long as it can be.
//
// The runs lie in blocks of at most BlockRuns, under a map by the first id
// of each block. Finding the run of an id is a search of the map and one of
// a block, and entering a run moves at most one block's runs, whatever the
// order the runs come in: a list in descending or interleaved order costs
// n log n as an ascending one does. Runs entered past either end fill their
// blocks to the last place, so an ascending list leaves spare room in its
// last block only.
template <class Value, std::size_t BlockRuns = 256> class IdRunStore {
public:
    struct Run {
        std::int32_t first;
        std::int32_t last;
        [[no_unique_address]] Value value;
    };

    static_assert(BlockRuns >= 2);
    static constexpr std::size_t kBlockRuns = BlockRuns;

    bool Empty() const { return blocks_.empty(); }
    void Clear() { blocks_.clear(); }

    // The run with the highest ids, or null.
    const Run* Back() const { return blocks_.empty() ? nullptr : &blocks_.rbegin()->second.back(); }

    // The run that holds id, or null.
    const Run* Find(std::int32_t id) const {
        auto block = blocks_.upper_bound(id);
        if (block == blocks_.begin()) {
            return nullptr;
        }
        --block;
        const Run& run = block->second[LastAtOrBefore(block->second, id)];
        return run.last >= id ? &run : nullptr;
    }

    // Whether a run holds an id of [lo, hi].
    bool Overlaps(std::int32_t lo, std::int32_t hi) const {
        if (blocks_.empty() || lo > Back()->last) {
            return false;
        }
        auto block = blocks_.upper_bound(hi);
        if (block == blocks_.begin()) {
            return false;
        }
        --block;
        return block->second[LastAtOrBefore(block->second, hi)].last >= lo;
    }

    // Calls visit(run) for every run that holds an id of [lo, hi], in
    // ascending order.
    template <class Visit> void ForEach(std::int32_t lo, std::int32_t hi, Visit&& visit) const {
        if (lo > hi || blocks_.empty()) {
            return;
        }
        auto block = blocks_.upper_bound(lo);
        std::size_t k = 0;
        if (block != blocks_.begin()) {
            --block;
            k = LastAtOrBefore(block->second, lo);
            if (block->second[k].last < lo) {
                ++k;
            }
        }
        for (; block != blocks_.end(); ++block, k = 0) {
            const Block& runs = block->second;
            for (; k < runs.size(); ++k) {
                if (runs[k].first > hi) {
                    return;
                }
                visit(runs[k]);
            }
        }
    }

    // Enters [lo, hi], of which no run holds an id, joined with the runs of
    // an equal value that touch it.
    void Insert(std::int32_t lo, std::int32_t hi, Value value) {
        const Run run{lo, hi, value};
        if (blocks_.empty() || lo > Back()->last) {
            Append(run);
            return;
        }
        // The first block that begins above lo; the one before it holds the
        // run before the new one, if there is such a run.
        auto after = blocks_.upper_bound(lo);
        if (after == blocks_.begin()) {
            InsertFirst(run);
            return;
        }
        auto at = std::prev(after);
        Block& runs = at->second;
        const std::size_t k = lo > runs.back().first ? runs.size() : LastAtOrBefore(runs, lo) + 1;
        Run& before = runs[k - 1];
        Run* next = nullptr;
        if (k < runs.size()) {
            next = &runs[k];
        } else if (after != blocks_.end()) {
            next = &after->second.front();
        }
        const bool joinBefore =
            before.value == value && static_cast<std::int64_t>(before.last) + 1 == lo;
        const bool joinNext = next != nullptr && next->value == value &&
                              static_cast<std::int64_t>(hi) + 1 == next->first;
        if (joinBefore && joinNext) {
            before.last = next->last;
            if (k < runs.size()) {
                runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                EraseFront(after);
            }
        } else if (joinBefore) {
            before.last = hi;
        } else if (joinNext) {
            next->first = lo;
            if (k == runs.size()) {
                Rekey(after);
            }
        } else {
            Place(at, after, k, run);
        }
    }

private:
    using Block = std::vector<Run>;
    using Blocks = std::map<std::int32_t, Block>; // the first id of its first run -> block

    // The place of the last run of the block that begins at or below id; the
    // block's first run does.
    static std::size_t LastAtOrBefore(const Block& runs, std::int32_t id) {
        const auto above = std::upper_bound(
            runs.begin(), runs.end(), id, [](std::int32_t x, const Run& r) { return x < r.first; });
        return static_cast<std::size_t>(above - runs.begin()) - 1;
    }

    // Keys a block again by the first id of its first run.
    typename Blocks::iterator Rekey(typename Blocks::iterator block) {
        const std::int32_t key = block->second.front().first;
        if (block->first == key) {
            return block;
        }
        const auto hint = std::next(block);
        auto node = blocks_.extract(block);
        node.key() = key;
        return blocks_.insert(hint, std::move(node));
    }

    void EraseFront(typename Blocks::iterator block) {
        block->second.erase(block->second.begin());
        if (block->second.empty()) {
            blocks_.erase(block);
        } else {
            Rekey(block);
        }
    }

    // A run past every other, as an ascending list enters them.
    void Append(const Run& run) {
        if (!blocks_.empty()) {
            Block& runs = blocks_.rbegin()->second;
            Run& back = runs.back();
            if (back.value == run.value && static_cast<std::int64_t>(back.last) + 1 == run.first) {
                back.last = run.last;
                return;
            }
            if (runs.size() < kBlockRuns) {
                runs.push_back(run);
                return;
            }
        }
        // A block made at the end is likely to fill.
        Block runs;
        runs.reserve(kBlockRuns);
        runs.push_back(run);
        blocks_.emplace_hint(blocks_.end(), run.first, std::move(runs));
    }

    // A run before every other, touching none of an equal value.
    void InsertFirst(const Run& run) {
        const auto first = blocks_.begin();
        Block& runs = first->second;
        if (runs.front().value == run.value &&
            static_cast<std::int64_t>(run.last) + 1 == runs.front().first) {
            runs.front().first = run.first;
            Rekey(first);
        } else if (runs.size() < kBlockRuns) {
            runs.insert(runs.begin(), run);
            Rekey(first);
        } else {
            blocks_.emplace_hint(first, run.first, Block{run});
        }
    }

    // A run that joins none, at place k of block at (k >= 1); after is the
    // next block.
    void Place(typename Blocks::iterator at, typename Blocks::iterator after, std::size_t k,
               const Run& run) {
        Block& runs = at->second;
        if (runs.size() < kBlockRuns) {
            runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(k), run);
            return;
        }
        if (k == runs.size()) {
            // Past a full block: the front of the next one, or a block of
            // its own.
            if (after != blocks_.end() && after->second.size() < kBlockRuns) {
                after->second.insert(after->second.begin(), run);
                Rekey(after);
            } else {
                blocks_.emplace_hint(after, run.first, Block{run});
            }
            return;
        }
        // Inside a full block: its upper half moves to a block of its own.
        const std::size_t half = runs.size() / 2;
        Block upper(runs.begin() + static_cast<std::ptrdiff_t>(half), runs.end());
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(half), runs.end());
        const auto upperBlock = blocks_.emplace_hint(after, upper.front().first, std::move(upper));
        if (k <= half) {
            runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(k), run);
        } else {
            Block& high = upperBlock->second;
            high.insert(high.begin() + static_cast<std::ptrdiff_t>(k - half), run);
        }
    }

    Blocks blocks_;
};

// Texts kept for the life of the store, each once, in blocks that never
// move: the views it gives stay valid until Clear, also when the store is
// moved.
class TextStore {
public:
    TextStore() = default;
    TextStore(TextStore&&) noexcept = default;
    TextStore& operator=(TextStore&&) noexcept = default;
    // A copy would give views into the original.
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    void Clear();

    // A copy of text in the store.
    std::string_view Keep(std::string_view text);

    // The store's copy of text, the same view for equal texts.
    std::string_view Intern(std::string_view text);

private:
    static constexpr std::size_t kBlockBytes = std::size_t{64} * 1024;

    // Texts one after another in blocks of kBlockBytes, each reserved once
    // and never filled past it, so that no text moves; a long text has a
    // block of its own.
    std::vector<std::string> blocks_;
    std::size_t open_ = SIZE_MAX; // the block that short texts go into
    std::unordered_set<std::string_view> interned_;
    // The texts interned last, looked at before the set: a list names the
    // same few materials over and over.
    std::array<std::string_view, 4> recent_{};
    std::size_t nextRecent_ = 0;
};

} // namespace bv
