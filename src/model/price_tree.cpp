#include "model/price_tree.h"

#include "model/collation.h"
#include "tools/func_tools.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>
#include <queue>
#include <utility>

namespace bv {

namespace {

// A run of bytes of an arena string.
struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
};

std::string_view View(const std::string& arena, Span span) {
    return std::string_view(arena).substr(span.offset, span.length);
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
        // open addressing: at most 65 536 of them, one per shown id.
        struct Slot {
            const TPrice* record = nullptr;
            const MaterialLine* lines = nullptr;
            std::uint32_t item = 0;
        };
        const std::uint64_t most = std::min<std::uint64_t>(prices.Count(), 65536);
        std::size_t capacity = 16;
        while (capacity < 2 * most) {
            capacity *= 2;
        }
        std::vector<Slot> slots(capacity);
        const TPrice* lastRecord = nullptr;
        const MaterialLine* lastLines = nullptr;
        std::uint32_t lastItem = 0;
        lines_.reserve(static_cast<std::size_t>(most));
        prices.ForEachId(0, 65535, [&](std::int32_t id, const TPrice& record) {
            const std::span<const MaterialLine> lines = materials.Materials(id);
            // An empty list may lie where the next list begins.
            const MaterialLine* first = lines.empty() ? nullptr : lines.data();
            if (&record != lastRecord || first != lastLines) {
                const std::uint64_t hash =
                    (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&record)) ^
                     static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(first)) * 31u) *
                    0x9E3779B97F4A7C15ull;
                std::size_t k = static_cast<std::size_t>(hash >> 20) & (capacity - 1);
                while (slots[k].record != nullptr &&
                       (slots[k].record != &record || slots[k].lines != first)) {
                    k = (k + 1) & (capacity - 1);
                }
                if (slots[k].record == nullptr) {
                    slots[k] = {&record, first, static_cast<std::uint32_t>(tree_.items_.size())};
                    AddItem(record, lines);
                }
                lastRecord = &record;
                lastLines = first;
                lastItem = slots[k].item;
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

        // The keys of each item's first and last line.
        std::vector<Span> firstKey(itemCount);
        std::vector<Span> lastKey(itemCount);
        for (std::size_t item = 0; item < itemCount; ++item) {
            firstKey[item] = AddKey(item, ids[start[item]]);
            lastKey[item] = start[item + 1] - start[item] == 1
                                ? firstKey[item]
                                : AddKey(item, ids[start[item + 1] - 1]);
        }

        // The items by the keys of their first lines. The first bytes of a key,
        // read as numbers, decide most comparisons.
        std::vector<ByKey> sorted(itemCount);
        for (std::size_t item = 0; item < itemCount; ++item) {
            sorted[item] = {Head(View(keys_, firstKey[item])), static_cast<std::uint32_t>(item)};
        }
        std::sort(sorted.begin(), sorted.end(), [&](const ByKey& a, const ByKey& b) {
            const int order = Compare(a.head, firstKey[a.item], b.head, firstKey[b.item]);
            return order != 0 ? order < 0 : ids[start[a.item]] < ids[start[b.item]];
        });
        std::vector<std::uint32_t> byFirst(itemCount);
        std::vector<KeyHead> firstHeads(itemCount);
        for (std::size_t k = 0; k < itemCount; ++k) {
            byFirst[k] = sorted[k].item;
            firstHeads[k] = sorted[k].head;
        }
        sorted = {};

        tree_.lines_.reserve(ids.size());
        std::size_t k = 0;
        while (k < byFirst.size()) {
            // The items whose ranges of keys overlap the first one's.
            std::size_t end = k + 1;
            const auto lastHead = [&](std::size_t at) {
                const std::uint32_t item = byFirst[at];
                return lastKey[item].offset == firstKey[item].offset
                           ? firstHeads[at]
                           : Head(View(keys_, lastKey[item]));
            };
            Span highest = lastKey[byFirst[k]];
            KeyHead highestHead = lastHead(k);
            while (end < byFirst.size() &&
                   Compare(firstHeads[end], firstKey[byFirst[end]], highestHead, highest) <= 0) {
                const KeyHead head = lastHead(end);
                if (Compare(head, lastKey[byFirst[end]], highestHead, highest) > 0) {
                    highest = lastKey[byFirst[end]];
                    highestHead = head;
                }
                ++end;
            }
            if (end == k + 1) {
                const std::uint32_t item = byFirst[k];
                for (std::size_t i = start[item]; i < start[item + 1]; ++i) {
                    tree_.lines_.push_back({item, ids[i]});
                }
            } else {
                Merge(std::span(byFirst).subspan(k, end - k), start, ids, firstKey);
            }
            k = end;
        }
        keys_.clear();
        keys_.shrink_to_fit();
    }

private:
    // The first bytes of a key as numbers that order as they do (a shorter
    // key padded with zero bytes).
    using KeyHead = std::array<std::uint64_t, 3>;
    static constexpr std::size_t kHeadBytes = 8 * std::tuple_size_v<KeyHead>;
    struct ByKey {
        KeyHead head;
        std::uint32_t item;
    };

    static KeyHead Head(std::string_view key) {
        KeyHead head{};
        for (std::size_t i = 0; i < kHeadBytes; ++i) {
            head[i / 8] =
                (head[i / 8] << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
        }
        return head;
    }

    // Compares two keys of keys_ with their heads.
    int Compare(const KeyHead& aHead, Span a, const KeyHead& bHead, Span b) const {
        if (aHead != bHead) {
            return aHead < bHead ? -1 : 1;
        }
        return View(keys_, a).compare(View(keys_, b));
    }

    void AddItem(const TPrice& record, std::span<const MaterialLine> lines) {
        PriceTree::Item item{};
        item.nameOffset = tree_.texts_.size();
        item.nameLength = record.Name.size();
        tree_.texts_ += record.Name;
        item.price = record.Price;
        item.firstMaterial = tree_.materials_.size();
        item.materialCount = lines.size();
        for (const MaterialLine& line : lines) {
            tree_.materials_.push_back({tree_.texts_.size(), line.Name.size(), line.Amount});
            tree_.texts_ += line.Name;
        }
        tree_.items_.push_back(item);
    }

    std::string_view Name(std::size_t item) const {
        const PriceTree::Item& it = tree_.items_[item];
        return std::string_view(tree_.texts_).substr(it.nameOffset, it.nameLength);
    }

    // The key of the whole text of the item's line for id, kept in keys_.
    Span AddKey(std::size_t item, std::int32_t id) {
        text_.assign(Name(item));
        PriceTree::AppendIdEnding(id, text_);
        const std::size_t offset = keys_.size();
        sortKeys_.AppendKey(text_, keys_);
        return {offset, keys_.size() - offset};
    }

    // Orders the ids of every item of more than one line by the keys of
    // their endings.
    void SortWithinItems(const std::vector<std::size_t>& start, std::vector<std::int32_t>& ids) {
        std::string keys;
        std::vector<Span> spans;
        std::vector<std::size_t> order;
        std::vector<std::int32_t> sorted;
        for (std::size_t item = 0; item + 1 < start.size(); ++item) {
            const std::size_t count = start[item + 1] - start[item];
            if (count < 2) {
                continue;
            }
            keys.clear();
            spans.clear();
            for (std::size_t i = start[item]; i < start[item + 1]; ++i) {
                text_.clear();
                PriceTree::AppendIdEnding(ids[i], text_);
                const std::size_t offset = keys.size();
                sortKeys_.AppendKey(text_, keys);
                spans.push_back({offset, keys.size() - offset});
            }
            order.resize(count);
            std::iota(order.begin(), order.end(), std::size_t{0});
            // The ids come in ascending order, which a stable sort keeps for
            // equal keys.
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return View(keys, spans[a]) < View(keys, spans[b]);
            });
            sorted.clear();
            for (const std::size_t i : order) {
                sorted.push_back(ids[start[item] + i]);
            }
            std::copy(sorted.begin(), sorted.end(),
                      ids.begin() + static_cast<std::ptrdiff_t>(start[item]));
        }
    }

    // Merges the lines of items whose ranges of keys overlap.
    void Merge(std::span<const std::uint32_t> items, const std::vector<std::size_t>& start,
               const std::vector<std::int32_t>& ids, const std::vector<Span>& firstKey) {
        struct Head {
            std::uint32_t item;
            std::size_t next; // index into ids
            std::string key;
        };
        std::vector<Head> heads;
        heads.reserve(items.size());
        for (const std::uint32_t item : items) {
            heads.push_back({item, start[item], std::string(View(keys_, firstKey[item]))});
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
    std::vector<PriceTree::Line> lines_; // as collected, in ascending id order
    std::string keys_;                   // the keys of the first and last lines
    std::string text_;                   // room for one line's text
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
