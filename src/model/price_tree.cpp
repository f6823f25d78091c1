#include "model/price_tree.h"

#include "model/collation.h"
#include "tools/code_page.h"
#include "tools/func_tools.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <numeric>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <utility>

namespace bv {

namespace {

// The bits of x mixed so that each bit of the result depends on all of them
// (the finalizer of SplitMix64).
std::uint64_t Mix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The threads that a long list is sorted on at most, the calling one
// included, and the fewest items (or ids) that make a slice of their own:
// fewer are keyed in less time than a thread takes to start. A long list takes two
// threads even on one processor, so that it is sorted the same way
// everywhere.
constexpr std::size_t kMostThreads = 4;
constexpr std::size_t kItemsPerSlice = 2048;

std::size_t ThreadCount() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, kMostThreads);
}

// Runs work(slice) for every slice from 0 to count - 1: slice 0 on the
// calling thread, each other one on a thread of its own (on the calling
// thread too when no thread can be started). Returns when all are done; the
// first exception of a slice, in slice order, is then thrown again.
template <class Work> void RunSlices(std::size_t count, const Work& work) {
    std::vector<std::exception_ptr> errors(count);
    const auto run = [&](std::size_t slice) noexcept {
        try {
            work(slice);
        } catch (...) {
            errors[slice] = std::current_exception();
        }
    };
    {
        std::vector<std::thread> threads;
        threads.reserve(count);
        struct Joined {
            std::vector<std::thread>& threads;
            ~Joined() {
                for (std::thread& thread : threads) {
                    thread.join();
                }
            }
        } joined{threads};
        for (std::size_t slice = 1; slice < count; ++slice) {
            try {
                threads.emplace_back(run, slice);
            } catch (const std::system_error&) {
                run(slice);
            }
        }
        if (count > 0) {
            run(0);
        }
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

// Merges the sorted runs of values (run k from runs[k] to runs[k + 1]) into
// one sorted sequence, two runs at a time, the pairs of a round on threads
// of their own.
template <class T, class Less>
void MergeRuns(std::vector<T>& values, std::vector<std::size_t> runs, const Less& less) {
    std::vector<T> merged;
    while (runs.size() > 2) {
        merged.resize(values.size());
        const std::size_t runCount = runs.size() - 1;
        const std::size_t pairCount = (runCount + 1) / 2;
        RunSlices(pairCount, [&](std::size_t pair) {
            const auto at = [&](std::size_t run) {
                return static_cast<std::ptrdiff_t>(runs[std::min(run, runCount)]);
            };
            std::merge(values.begin() + at(2 * pair), values.begin() + at(2 * pair + 1),
                       values.begin() + at(2 * pair + 1), values.begin() + at(2 * pair + 2),
                       merged.begin() + at(2 * pair), less);
        });
        values.swap(merged);
        std::vector<std::size_t> next;
        for (std::size_t run = 0; run < runCount; run += 2) {
            next.push_back(runs[run]);
        }
        next.push_back(runs[runCount]);
        runs = std::move(next);
    }
}

} // namespace

// Sorting the top-level lines. A line's text is its item's name followed by
// " (id N)"; two lines of one item differ only in that ending, and their
// order is the order of the endings. So the lines of each item are sorted by
// the keys of the short endings, and only the first and the last line of each
// item get the key of their whole text. Items whose ranges of keys do not
// overlap follow one another whole; the lines of items whose ranges overlap
// (the same name in two letter cases, say) are merged by the keys of their
// whole texts, made for one line of each item at a time. The order is that of
// sorting every line by the key of its whole text, equal keys in ascending id
// order, without holding a key for every line.
class PriceTreeBuilder {
public:
    PriceTreeBuilder(PriceTree& tree, const std::string& collationLocale)
        : tree_(tree), sortKeys_(collationLocale, SortKeys::Strength::CaseSensitive) {}

    void Collect(const PriceTable& prices, const MaterialTable& materials) {
        // The item of each price record and material list, in a table of
        // open addressing: at most 65 536 of them, one per shown id. A slot
        // holds the item's number plus one in its low bits (0 for a free
        // slot) and a few bits of the hash above them, which tell most other
        // items apart without looking them up; so the table stays small
        // enough for the cache.
        constexpr int kItemBits = 17;
        constexpr std::uint32_t kItemMask = (1u << kItemBits) - 1;
        struct Source {
            const TPrice* record;
            const MaterialLine* lines;
        };
        std::vector<Source> sources; // of each item
        const std::uint64_t most = std::min<std::uint64_t>(prices.Count(), 65536);
        std::size_t capacity = 16;
        int capacityBits = 4;
        while (capacity < 2 * most) {
            capacity *= 2;
            ++capacityBits;
        }
        std::vector<std::uint32_t> slots(capacity, 0);
        const TPrice* lastRecord = nullptr;
        const MaterialLine* lastLines = nullptr;
        std::uint32_t lastItem = 0;
        lines_.reserve(static_cast<std::size_t>(most));
        prices.ForEachId(0, 65535, [&](std::int32_t id, const TPrice& record) {
            const std::span<const MaterialLine> lines = materials.Materials(id);
            // An empty list may lie where the next list begins.
            const MaterialLine* first = lines.empty() ? nullptr : lines.data();
            if (&record != lastRecord || first != lastLines) {
                const std::uint64_t hash = Mix(Mix(reinterpret_cast<std::uintptr_t>(&record)) ^
                                               reinterpret_cast<std::uintptr_t>(first));
                const auto tag = static_cast<std::uint32_t>(hash) & ~kItemMask;
                std::size_t k = static_cast<std::size_t>(hash >> (64 - capacityBits));
                while (slots[k] != 0 && ((slots[k] & ~kItemMask) != tag ||
                                         sources[(slots[k] & kItemMask) - 1].record != &record ||
                                         sources[(slots[k] & kItemMask) - 1].lines != first)) {
                    k = (k + 1) & (capacity - 1);
                }
                if (slots[k] == 0) {
                    sources.push_back({&record, first});
                    slots[k] = tag | static_cast<std::uint32_t>(sources.size());
                    AddItem(record, lines);
                }
                lastRecord = &record;
                lastLines = first;
                lastItem = (slots[k] & kItemMask) - 1;
            }
            lines_.push_back({lastItem, id});
        });
    }

    void Sort() {
        const std::size_t itemCount = tree_.items_.size();
        // The lines of each item, in ascending id order.
        std::vector<std::size_t> start(itemCount + 1, 0);
        for (const PriceTree::Line& line : lines_) {
            ++start[line.item + 1];
        }
        std::partial_sum(start.begin(), start.end(), start.begin());
        std::vector<std::int32_t> ids(lines_.size());
        {
            std::vector<std::size_t> next(start.begin(), start.end() - 1);
            for (const PriceTree::Line& line : lines_) {
                ids[next[line.item]++] = line.id;
            }
        }
        lines_.clear();
        lines_.shrink_to_fit();

        SortWithinItems(start, ids);
        for (std::size_t item = 0; item < itemCount; ++item) {
            tree_.lineCount_ +=
                (start[item + 1] - start[item]) * (2 + tree_.items_[item].materialCount);
        }

        // The keys of each item's first and last line, and the items sorted by
        // the keys of their first lines, equal keys by their first ids. Many
        // items are cut into slices, each keyed and sorted on a thread of its
        // own with a collation of its own; the sorted slices are then merged.
        std::vector<std::string_view> lastKey(itemCount);
        std::vector<ByKey> sorted(itemCount);
        const Keying keying{tree_.texts_, tree_.items_, start, ids, lastKey, sorted};
        std::vector<std::size_t> runs;
        const std::vector<Arena> arenas =
            KeyInSlices(itemCount, runs,
                        [&](std::size_t from, std::size_t to, SortKeys& sortKeys,
                            std::string& keys) { KeySlice(keying, from, to, sortKeys, keys); });
        MergeRuns(sorted, std::move(runs), ByFirstKey());

        tree_.lines_.reserve(ids.size());
        const auto lastHead = [&](const ByKey& entry) {
            const std::string_view last = lastKey[entry.item];
            return last.data() == entry.key.data() && last.size() == entry.key.size() ? entry.head
                                                                                      : Head(last);
        };
        std::size_t k = 0;
        while (k < sorted.size()) {
            // The items whose ranges of keys overlap the first one's.
            std::size_t end = k + 1;
            std::string_view highest = lastKey[sorted[k].item];
            KeyHead highestHead = lastHead(sorted[k]);
            while (end < sorted.size() &&
                   Compare(sorted[end].head, sorted[end].key, highestHead, highest) <= 0) {
                const std::string_view last = lastKey[sorted[end].item];
                const KeyHead head = lastHead(sorted[end]);
                if (Compare(head, last, highestHead, highest) > 0) {
                    highest = last;
                    highestHead = head;
                }
                ++end;
            }
            if (end == k + 1) {
                const std::uint32_t item = sorted[k].item;
                for (std::size_t i = start[item]; i < start[item + 1]; ++i) {
                    tree_.lines_.push_back({item, ids[i]});
                }
            } else {
                Merge(std::span(sorted).subspan(k, end - k), start, ids);
            }
            k = end;
        }
    }

private:
    // The first bytes of a key as numbers that order as they do (a shorter
    // key padded with zero bytes).
    using KeyHead = std::array<std::uint64_t, 3>;
    static constexpr std::size_t kHeadBytes = 8 * std::tuple_size_v<KeyHead>;
    // An item with the key of its first line.
    struct ByKey {
        KeyHead head;
        std::string_view key;
        std::uint32_t item;
        std::int32_t firstId;
    };

    static KeyHead Head(std::string_view key) {
        unsigned char bytes[kHeadBytes] = {};
        std::memcpy(bytes, key.data(), std::min(key.size(), kHeadBytes));
        KeyHead head{};
        for (std::size_t i = 0; i < kHeadBytes; ++i) {
            head[i / 8] = (head[i / 8] << 8) | bytes[i];
        }
        return head;
    }

    // Compares two keys with their heads.
    static int Compare(const KeyHead& aHead, std::string_view a, const KeyHead& bHead,
                       std::string_view b) {
        for (std::size_t i = 0; i < aHead.size(); ++i) {
            if (aHead[i] != bHead[i]) {
                return aHead[i] < bHead[i] ? -1 : 1;
            }
        }
        return a.compare(b);
    }

    // Orders items by the keys of their first lines, equal keys by their
    // first ids (and the endings of lines by their keys, equal keys by their
    // ids).
    struct ByFirstKey {
        bool operator()(const ByKey& a, const ByKey& b) const {
            const int order = Compare(a.head, a.key, b.head, b.key);
            return order != 0 ? order < 0 : a.firstId < b.firstId;
        }
    };

    // What the slices of items read, and the parts of lastKey and sorted
    // that each slice fills. A slice works on its own copy, so that no
    // thread reads memory beside what another one changes.
    struct Keying {
        std::string_view texts;
        std::span<const PriceTree::Item> items;
        std::span<const std::size_t> start;
        std::span<const std::int32_t> ids;
        std::span<std::string_view> lastKey;
        std::span<ByKey> sorted;
    };

    // Keys the first and last lines of the items from `from` to `to` into
    // keys with sortKeys, and sorts the items by their first keys.
    static void KeySlice(const Keying in, std::size_t from, std::size_t to, SortKeys& sortKeys,
                         std::string& keys) {
        std::string text;
        const auto appendKey = [&](std::size_t item, std::int32_t id) {
            const PriceTree::Item& it = in.items[item];
            text.assign(in.texts.substr(it.nameOffset, it.nameLength));
            PriceTree::AppendIdEnding(id, text);
            sortKeys.AppendKey(text, keys);
        };
        // The ends of the keys in keys, which may move while it grows.
        std::vector<std::size_t> ends;
        ends.reserve(2 * (to - from));
        for (std::size_t item = from; item < to; ++item) {
            appendKey(item, in.ids[in.start[item]]);
            ends.push_back(keys.size());
            if (in.start[item + 1] - in.start[item] > 1) {
                appendKey(item, in.ids[in.start[item + 1] - 1]);
            }
            ends.push_back(keys.size());
        }
        const std::string_view arena(keys);
        std::size_t at = 0;
        for (std::size_t item = from; item < to; ++item) {
            const std::size_t firstEnd = ends[2 * (item - from)];
            const std::size_t lastEnd = ends[2 * (item - from) + 1];
            const std::string_view first = arena.substr(at, firstEnd - at);
            in.lastKey[item] =
                lastEnd == firstEnd ? first : arena.substr(firstEnd, lastEnd - firstEnd);
            in.sorted[item] = {Head(first), first, static_cast<std::uint32_t>(item),
                               in.ids[in.start[item]]};
            at = lastEnd;
        }
        std::sort(in.sorted.begin() + static_cast<std::ptrdiff_t>(from),
                  in.sorted.begin() + static_cast<std::ptrdiff_t>(to), ByFirstKey());
    }

    // Each slice's keys, apart from the others' (one line of memory changed
    // by two threads would slow them both).
    struct alignas(64) Arena {
        std::string keys;
    };

    // Cuts count entries into slices (slice k from runs[k] to runs[k + 1])
    // and calls keySlice(from, to, sortKeys, keys) for each, on a thread of
    // its own with a copy of the collation and an arena for its keys; one
    // slice for a few entries. Returns the arenas.
    template <class KeySliceOf>
    std::vector<Arena> KeyInSlices(std::size_t count, std::vector<std::size_t>& runs,
                                   const KeySliceOf& keySlice) {
        std::vector<SortKeys> clones = Clones(count);
        const std::size_t sliceCount = clones.size() + 1;
        std::vector<Arena> arenas(sliceCount);
        runs.resize(sliceCount + 1);
        for (std::size_t slice = 0; slice <= sliceCount; ++slice) {
            runs[slice] = count * slice / sliceCount;
        }
        RunSlices(sliceCount, [&](std::size_t slice) {
            std::optional<SortKeys> clone;
            if (slice > 0) {
                clone.emplace(std::move(clones[slice - 1]));
            }
            keySlice(runs[slice], runs[slice + 1], slice == 0 ? sortKeys_ : *clone,
                     arenas[slice].keys);
        });
        return arenas;
    }

    // Keys the endings " (id N)" of the entries from `from` to `to` (their
    // firstId) into keys with sortKeys, and sorts them by their keys.
    static void KeyEndings(const std::span<ByKey> entries, std::size_t from, std::size_t to,
                           SortKeys& sortKeys, std::string& keys) {
        std::string text;
        std::vector<std::size_t> ends;
        ends.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            text.clear();
            PriceTree::AppendIdEnding(entries[i].firstId, text);
            sortKeys.AppendKey(text, keys);
            ends.push_back(keys.size());
        }
        const std::string_view arena(keys);
        std::size_t at = 0;
        for (std::size_t i = from; i < to; ++i) {
            const std::string_view key = arena.substr(at, ends[i - from] - at);
            entries[i].head = Head(key);
            entries[i].key = key;
            at = ends[i - from];
        }
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(from),
                  entries.begin() + static_cast<std::ptrdiff_t>(to), ByFirstKey());
    }

    // The makers of keys for the threads that key the items beside this
    // one: none for a few items, or when the collation cannot be copied.
    std::vector<SortKeys> Clones(std::size_t itemCount) const {
        const std::size_t wanted =
            std::clamp<std::size_t>(itemCount / kItemsPerSlice, 1, ThreadCount()) - 1;
        std::vector<SortKeys> clones;
        clones.reserve(wanted);
        while (clones.size() < wanted) {
            std::optional<SortKeys> clone = sortKeys_.Clone();
            if (!clone) {
                break;
            }
            clones.push_back(std::move(*clone));
        }
        return clones;
    }

    // The names are kept as the lines show them: each one line (OneLineText),
    // so that a name from the file can neither break a line of the tree or
    // of a listing nor drive a terminal.
    void AddItem(const TPrice& record, std::span<const MaterialLine> lines) {
        std::string& texts = tree_.texts_;
        PriceTree::Item item{};
        item.nameOffset = texts.size();
        AppendOneLineText(texts, record.Name);
        item.nameLength = texts.size() - item.nameOffset;
        item.price = record.Price;
        item.firstMaterial = tree_.materials_.size();
        item.materialCount = lines.size();
        for (const MaterialLine& line : lines) {
            // The table keeps each material name once, for all the items that
            // use it: a name met again at the same place is kept once.
            KeptName& kept = keptNames_[Mix(reinterpret_cast<std::uintptr_t>(line.Name.data())) &
                                        (keptNames_.size() - 1)];
            if (kept.data != line.Name.data() || kept.size != line.Name.size()) {
                kept = {line.Name.data(), line.Name.size(), texts.size(), 0};
                AppendOneLineText(texts, line.Name);
                kept.length = texts.size() - kept.offset;
            }
            tree_.materials_.push_back({kept.offset, kept.length, line.Amount});
        }
        tree_.items_.push_back(item);
    }

    // Where a material name of the table was kept in the tree's texts.
    struct KeptName {
        const char* data = nullptr;
        std::size_t size = 0;
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    std::string_view Name(std::size_t item) const {
        const PriceTree::Item& it = tree_.items_[item];
        return std::string_view(tree_.texts_).substr(it.nameOffset, it.nameLength);
    }

    // Orders the ids of every item of more than one line by the keys of
    // their endings, equal keys in ascending id order. The ending of a line
    // depends on its id alone, so the ids of all these items are ordered
    // together (keyed and sorted in slices, which are then merged) and dealt
    // back to their items in that order.
    void SortWithinItems(const std::vector<std::size_t>& start, std::vector<std::int32_t>& ids) {
        std::vector<ByKey> endings;
        for (std::size_t item = 0; item + 1 < start.size(); ++item) {
            if (start[item + 1] - start[item] > 1) {
                for (std::size_t i = start[item]; i < start[item + 1]; ++i) {
                    endings.push_back({{}, {}, static_cast<std::uint32_t>(item), ids[i]});
                }
            }
        }
        if (endings.empty()) {
            return;
        }
        std::vector<std::size_t> runs;
        const std::vector<Arena> arenas =
            KeyInSlices(endings.size(), runs,
                        [entries = std::span(endings)](std::size_t from, std::size_t to,
                                                       SortKeys& sortKeys, std::string& keys) {
                            KeyEndings(entries, from, to, sortKeys, keys);
                        });
        MergeRuns(endings, std::move(runs), ByFirstKey());
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (const ByKey& ending : endings) {
            ids[next[ending.item]++] = ending.firstId;
        }
    }

    // Merges the lines of items whose ranges of keys overlap.
    void Merge(std::span<const ByKey> items, const std::vector<std::size_t>& start,
               const std::vector<std::int32_t>& ids) {
        struct Head {
            std::uint32_t item;
            std::size_t next; // index into ids
            std::string key;
        };
        std::vector<Head> heads;
        heads.reserve(items.size());
        for (const ByKey& item : items) {
            heads.push_back({item.item, start[item.item], std::string(item.key)});
        }
        const auto later = [&](std::size_t a, std::size_t b) {
            const int order = heads[a].key.compare(heads[b].key);
            return order != 0 ? order > 0 : ids[heads[a].next] > ids[heads[b].next];
        };
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> queue(later);
        for (std::size_t h = 0; h < heads.size(); ++h) {
            queue.push(h);
        }
        while (!queue.empty()) {
            const std::size_t h = queue.top();
            queue.pop();
            Head& head = heads[h];
            tree_.lines_.push_back({head.item, ids[head.next]});
            if (++head.next < start[head.item + 1]) {
                text_.assign(Name(head.item));
                PriceTree::AppendIdEnding(ids[head.next], text_);
                head.key.clear();
                sortKeys_.AppendKey(text_, head.key);
                queue.push(h);
            }
        }
    }

    PriceTree& tree_;
    SortKeys sortKeys_;
    std::vector<PriceTree::Line> lines_;    // as collected, in ascending id order
    std::array<KeptName, 256> keptNames_{}; // by a hash of where the table holds them
    std::string text_;                      // room for one line's text
};

PriceTree PriceTree::Build(const PriceTable& prices, const MaterialTable& materials,
                           std::string_view decimalSeparator, const std::string& collationLocale) {
    PriceTree tree;
    tree.decimalSeparator_ = std::string(decimalSeparator);
    PriceTreeBuilder builder(tree, collationLocale);
    builder.Collect(prices, materials);
    builder.Sort();
    return tree;
}

void PriceTree::AppendIdEnding(std::int32_t id, std::string& out) {
    char digits[16];
    char* const end = std::to_chars(digits, digits + sizeof(digits), id).ptr;
    out += " (id ";
    out.append(digits, end);
    out += ')';
}

void PriceTree::Clear() {
    *this = PriceTree();
}

void PriceTree::AppendText(std::size_t row, std::string& out) const {
    const Line& line = lines_[row];
    out += ItemName(line.item);
    PriceTree::AppendIdEnding(line.id, out);
}

std::string PriceTree::Text(std::size_t row) const {
    std::string text;
    AppendText(row, text);
    return text;
}

void PriceTree::AppendListing(std::size_t row, std::string& out) const {
    AppendText(row, out);
    out += '\n';
    for (std::size_t child = 0; child < ChildCount(row); ++child) {
        out += "  ";
        AppendChildText(row, child, out);
        out += '\n';
    }
}

std::size_t PriceTree::ChildCount(std::size_t row) const {
    return ItemChildCount(lines_[row].item);
}

void PriceTree::AppendChildText(std::size_t row, std::size_t child, std::string& out) const {
    AppendItemChildText(lines_[row].item, child, out);
}

std::string PriceTree::ChildText(std::size_t row, std::size_t child) const {
    std::string text;
    AppendChildText(row, child, text);
    return text;
}

std::string_view PriceTree::ItemName(std::size_t item) const {
    const Item& it = items_[item];
    return std::string_view(texts_).substr(it.nameOffset, it.nameLength);
}

std::size_t PriceTree::ItemChildCount(std::size_t item) const {
    return 1 + items_[item].materialCount;
}

void PriceTree::AppendItemChildText(std::size_t item, std::size_t child, std::string& out) const {
    const Item& it = items_[item];
    if (child == 0) {
        char digits[16];
        char* const end = std::to_chars(digits, digits + sizeof(digits), it.price).ptr;
        out.append(digits, end);
        out += " stříbrných";
        return;
    }
    const Material& material = materials_[it.firstMaterial + child - 1];
    out += std::string_view(texts_).substr(material.nameOffset, material.nameLength);
    out += " (";
    out += FormatGeneral(material.amount, decimalSeparator_);
    out += "x)";
}

std::size_t PriceTree::BytesHeld() const {
    return sizeof(*this) + texts_.capacity() + items_.capacity() * sizeof(Item) +
           materials_.capacity() * sizeof(Material) + lines_.capacity() * sizeof(Line) +
           decimalSeparator_.capacity();
}

} // namespace bv
