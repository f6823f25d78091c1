#pragma once

#include "model/price_model.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The lines of the price-list tree for a loaded list: one top-level line for
// every id from 0 to 65535 that the price table holds ("Okno (id 1201)"),
// under it the price ("50 stříbrných"), then one line for each material line
// of the id in table order ("Prkna (2,5x)"). Every name is shown as one line:
// its control characters and line separators become U+FFFD (OneLineText).
//
// The ids of one item share its texts: the tree keeps the name and the
// materials once per item and a few bytes per id, and writes a line's text
// when it is asked for. It copies what it shows, so it does not depend on
// the tables once it is built.
class PriceTree {
public:
    // Builds the tree of the tables. Amounts are written in the general form
    // with decimalSeparator. The top-level lines are sorted by their whole
    // text in the case-sensitive collation of collationLocale (an ICU locale
    // name, "" for the root collation); lines of equal text keep ascending id
    // order.
    static PriceTree Build(const PriceTable& prices, const MaterialTable& materials,
                           std::string_view decimalSeparator, const std::string& collationLocale);

    void Clear();
    bool Empty() const { return lines_.empty(); }

    // The number of top-level lines.
    std::size_t Size() const { return lines_.size(); }
    // The number of all lines, top-level and children.
    std::uint64_t LineCount() const { return lineCount_; }

    // The id of a top-level line (row < Size()).
    std::int32_t ItemId(std::size_t row) const { return lines_[row].id; }
    // The top-level line of an id; nothing when the tree has none.
    std::optional<std::size_t> RowOf(std::int32_t id) const;
    // The text of a top-level line, appended to out: the item's name, then
    // the ending of the id.
    void AppendText(std::size_t row, std::string& out) const;
    // The ending of a top-level line, " (id 1201)", appended to out.
    static void AppendIdEnding(std::int32_t id, std::string& out);
    std::string Text(std::size_t row) const;

    // The number of child lines of a top-level line: its price, then its
    // materials.
    std::size_t ChildCount(std::size_t row) const;
    // The text of a child line (child < ChildCount(row)), appended to out.
    void AppendChildText(std::size_t row, std::size_t child, std::string& out) const;
    std::string ChildText(std::size_t row, std::size_t child) const;

    // A top-level line and its child lines as a listing prints them, each
    // ending in a line break, the child lines after two spaces; appended to
    // out.
    void AppendListing(std::size_t row, std::string& out) const;

    // The item whose texts a top-level line shows. Lines of one item have the
    // same name and the same child lines; items are numbered from 0.
    std::size_t ItemOf(std::size_t row) const { return lines_[row].item; }
    std::size_t ItemCount() const { return items_.size(); }
    std::string_view ItemName(std::size_t item) const;
    // The number of child lines of the item's lines, and their texts.
    std::size_t ItemChildCount(std::size_t item) const;
    void AppendItemChildText(std::size_t item, std::size_t child, std::string& out) const;

    // The bytes of memory the tree holds.
    std::size_t BytesHeld() const;

private:
    struct Item {
        std::size_t nameOffset;
        std::size_t nameLength;
        std::size_t firstMaterial;
        std::size_t materialCount;
        std::int32_t price;
    };
    struct Material {
        std::size_t nameOffset;
        std::size_t nameLength;
        double amount;
    };
    struct Line {
        std::uint32_t item;
        std::int32_t id;
    };

    friend class PriceTreeBuilder;

    std::string texts_; // the names of the items and of their materials
    std::vector<Item> items_;
    std::vector<Material> materials_;
    std::vector<Line> lines_; // in sorted order
    std::string decimalSeparator_;
    std::uint64_t lineCount_ = 0;
};

} // namespace bv
