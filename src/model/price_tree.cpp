#include "model/price_tree.h"

#include "model/collation.h"
#include "tools/code_page.h"
#include "tools/func_tools.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <numeric>
#include <queue>
#include <span>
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

// Makes room in text for `more` bytes and the short texts around them, so
// that a long name followed by its ending is not copied into twice its room.
void MakeRoom(std::string& text, std::size_t more) {
    constexpr std::size_t kAround = 32; // " (id -2147483648)", "x)" and the like
    const std::size_t needed = text.size() + more + kAround;
    if (needed > text.capacity()) {
        text.reserve(needed);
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
        // the keys of their first lines, equal keys by their first ids.
        std::vector<std::string_view> lastKey(itemCount);
        std::vector<ByKey> sorted(itemCount);
        std::string keys;
        KeyItems(start, ids, lastKey, sorted, keys);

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

    // Keys the first and last lines of every item into keys, and sorts the
    // items by their first keys.
    void KeyItems(const std::vector<std::size_t>& start, const std::vector<std::int32_t>& ids,
                  std::vector<std::string_view>& lastKey, std::vector<ByKey>& sorted,
                  std::string& keys) {
        const std::size_t itemCount = tree_.items_.size();
        const auto appendKey = [&](std::size_t item, std::int32_t id) {
            text_.clear();
            MakeRoom(text_, Name(item).size());
            text_ += Name(item);
            PriceTree::AppendIdEnding(id, text_);
            sortKeys_.AppendKey(text_, keys);
        };
        // The ends of the keys in keys, which may move while it grows.
        std::vector<std::size_t> ends;
        ends.reserve(2 * itemCount);
        for (std::size_t item = 0; item < itemCount; ++item) {
            appendKey(item, ids[start[item]]);
            ends.push_back(keys.size());
            if (start[item + 1] - start[item] > 1) {
                appendKey(item, ids[start[item + 1] - 1]);
            }
            ends.push_back(keys.size());
        }
        const std::string_view arena(keys);
        std::size_t at = 0;
        for (std::size_t item = 0; item < itemCount; ++item) {
            const std::size_t firstEnd = ends[2 * item];
            const std::size_t lastEnd = ends[2 * item + 1];
            const std::string_view first = arena.substr(at, firstEnd - at);
            lastKey[item] =
                lastEnd == firstEnd ? first : arena.substr(firstEnd, lastEnd - firstEnd);
            sorted[item] = {Head(first), first, static_cast<std::uint32_t>(item), ids[start[item]]};
            at = lastEnd;
        }
        std::sort(sorted.begin(), sorted.end(), ByFirstKey());
    }

    // The names are kept as the lines show them: each one line (OneLineText),
    // so that a name from the file can neither break a line of the tree or
    // of a listing nor drive a terminal.
    void AddItem(const TPrice& record, std::span<const MaterialLine> lines) {
        std::string& texts = tree_.texts_;
        PriceTree::Item item{};
        std::size_t bytes = record.Name.size();
        for (const MaterialLine& line : lines) {
            bytes += line.Name.size();
        }
        MakeRoom(texts, bytes);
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
    // together and dealt back to their items in that order.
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
        std::string keys;
        std::vector<std::size_t> ends;
        ends.reserve(endings.size());
        for (const ByKey& ending : endings) {
            text_.clear();
            PriceTree::AppendIdEnding(ending.firstId, text_);
            sortKeys_.AppendKey(text_, keys);
            ends.push_back(keys.size());
        }
        const std::string_view arena(keys);
        std::size_t at = 0;
        for (std::size_t i = 0; i < endings.size(); ++i) {
            const std::string_view key = arena.substr(at, ends[i] - at);
            endings[i].head = Head(key);
            endings[i].key = key;
            at = ends[i];
        }
        std::sort(endings.begin(), endings.end(), ByFirstKey());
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
                text_.clear();
                MakeRoom(text_, Name(head.item).size());
                text_ += Name(head.item);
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

std::optional<std::size_t> PriceTree::RowOf(std::int32_t id) const {
    // Asked once per click: a plain scan of the lines in their shown order.
    for (std::size_t row = 0; row < lines_.size(); ++row) {
        if (lines_[row].id == id) {
            return row;
        }
    }
    return std::nullopt;
}

void PriceTree::AppendText(std::size_t row, std::string& out) const {
    const Line& line = lines_[row];
    MakeRoom(out, ItemName(line.item).size());
    out += ItemName(line.item);
    PriceTree::AppendIdEnding(line.id, out);
}

std::string PriceTree::Text(std::size_t row) const {
    std::string text;
    AppendText(row, text);
    return text;
}

void PriceTree::AppendListing(std::size_t row, std::string& out) const {
    const Item& item = items_[lines_[row].item];
    std::size_t bytes = item.nameLength;
    for (std::size_t m = 0; m < item.materialCount; ++m) {
        bytes += materials_[item.firstMaterial + m].nameLength + 32;
    }
    MakeRoom(out, bytes);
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
