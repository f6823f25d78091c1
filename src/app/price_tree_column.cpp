/*
 * Sets the column width in two stages: line widths are first estimated by adding up cached
 * character advances, then at most kMeasured of the lines are measured exactly through the view.
 * FitTopLevel starts contents_ afresh, while Opened and OpenedAll only ever raise it, so
 * FitTopLevel has to come first after a change of the tree. Each of the three ends in
 * SetContentsWidth, which applies the header's limits.
 */
#include "app/price_tree_column.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace bv::app {

namespace {

// The lines measured exactly: those whose estimates come within a few
// characters of the widest, at most this many.
constexpr std::size_t kMeasured = 32;

// The next code point of UTF-8 text at `at`, which moves past it; a
// malformed byte counts as U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) {
        return lead;
    }
    // The lead byte tells how many continuation bytes follow: 0xC3 gives 1, 0xE2 gives 2, and a
    // stray continuation byte such as 0xA9 gives -1.
    const int length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (length < 0 || lead > 0xF4) {
        return 0xFFFD;
    }
    // The mask drops the length bits of the lead. For the bytes C3 A9, 0xC3 & 0x1F is 3, and the
    // loop makes (3 << 6) | 0x29, which is 0xE9.
    char32_t c = lead & (0x3F >> length);
    for (int k = 0; k < length; ++k) {
        // The byte that breaks the sequence is not consumed, so the next call starts with it.
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        c = (c << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    }
    return c;
}

} // namespace

TPriceTreeColumn::TPriceTreeColumn(QTreeView* view, const TPriceTreeModel* model)
    : view_(view), model_(model) {
    // With fixed sections the user cannot drag the width; it comes from resizeSection in
    // SetContentsWidth.
    view_->header()->setSectionResizeMode(QHeaderView::Fixed);
}

int TPriceTreeColumn::Advance(char32_t c) {
    const QFontMetrics metrics(view_->font());
    const int advance = metrics.horizontalAdvance(QString::fromUcs4(&c, 1));
    // Only characters below U+10000 are kept, which bounds the table at 65536 entries; higher ones
    // are measured at each use. New entries start as -1, meaning not measured.
    if (c < 0x10000) {
        if (advances_.size() <= c) {
            advances_.resize(std::max<std::size_t>(c + 1, 0x180), -1);
        }
        advances_[c] = advance;
    }
    return advance;
}

int TPriceTreeColumn::Estimate(std::string_view utf8) {
    // An empty table has its ASCII part filled at once. The loop below and the digit look-ups in
    // FitTopLevel rely on this, as they index it without testing for -1.
    if (advances_.size() < 0x80) {
        advances_.assign(0x180, -1);
        for (char32_t c = 0; c < 0x80; ++c) {
            Advance(c);
        }
    }
    int width = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        if (byte < 0x80) {
            width += advances_[byte];
            ++at;
            continue;
        }
        const char32_t c = NextCodePoint(utf8, at);
        width += c < advances_.size() && advances_[c] >= 0 ? advances_[c] : Advance(c);
    }
    return width;
}

int TPriceTreeColumn::LineWidth(const QModelIndex& index) const {
    // One indentation is added for each ancestor and one more when the root is decorated, so a
    // child line under a decorated root gets two.
    int depth = view_->rootIsDecorated() ? 1 : 0;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
        ++depth;
    }
    return view_->sizeHintForIndex(index).width() + depth * view_->indentation();
}

int TPriceTreeColumn::Widest(std::vector<Estimated>& estimates) const {
    if (estimates.empty()) {
        return 0;
    }
    const auto byWidth = [](const Estimated& a, const Estimated& b) { return a.width > b.width; };
    if (estimates.size() > kMeasured) {
        // Brings the kMeasured largest estimates to the front in no particular order, which is
        // cheaper than a full sort. The caller's vector is reordered and cut.
        std::nth_element(estimates.begin(), estimates.begin() + kMeasured - 1, estimates.end(),
                         byWidth);
        estimates.resize(kMeasured);
    }
    const int widest = std::max_element(estimates.begin(), estimates.end(), byWidth)->width;
    const int near = widest - 4 * QFontMetrics(view_->font()).averageCharWidth();
    int width = 0;
    for (const Estimated& estimate : estimates) {
        if (estimate.width >= near) {
            const QModelIndex top = model_->index(estimate.row, 0);
            width = std::max(
                width, LineWidth(estimate.child < 0 ? top : model_->index(estimate.child, 0, top)));
        }
    }
    return width;
}

void TPriceTreeColumn::FitTopLevel() {
    const bv::PriceTree& tree = model_->Tree();
    advances_.clear(); // the font may have changed
    // Several rows can share an item, so each name is estimated once and looked up by item for
    // every row.
    std::vector<int> names(tree.ItemCount());
    for (std::size_t item = 0; item < names.size(); ++item) {
        names[item] = Estimate(tree.ItemName(item));
    }
    std::vector<Estimated> estimates;
    estimates.reserve(tree.Size());
    // The ending of a line, " (id 1201)", is estimated from the advances of
    // its parts: the words around the id and each digit.
    int around = 0;
    std::array<int, 10> digits{};
    if (!tree.Empty()) {
        std::string ending;
        bv::PriceTree::AppendIdEnding(0, ending);
        // The ending made for id 0 holds one digit; taking its advance off leaves the width of the
        // words alone.
        around = Estimate(ending) - advances_['0'];
        for (std::size_t digit = 0; digit < digits.size(); ++digit) {
            digits[digit] = advances_['0' + digit];
        }
    }
    for (std::size_t row = 0; row < tree.Size(); ++row) {
        int width = names[tree.ItemOf(row)] + around;
        // The ids of the tree are never negative.
        for (auto id = static_cast<std::uint32_t>(tree.ItemId(row));; id /= 10) {
            // Digits are taken from the last to the first: 1201 adds 1, 0, 2 and 1. The test comes
            // after the addition, so id 0 still counts one digit.
            width += digits[id % 10];
            if (id < 10) {
                break;
            }
        }
        estimates.push_back({width, static_cast<int>(row), -1});
    }
    // Assigned, not raised, so the width of child lines opened earlier no longer counts.
    contents_ = Widest(estimates);
    SetContentsWidth(contents_);
}

void TPriceTreeColumn::Opened(const QModelIndex& index) {
    // Only a top-level line has child lines to fit; any other index changes nothing.
    if (!index.isValid() || index.parent().isValid()) {
        return;
    }
    for (int child = 0; child < model_->rowCount(index); ++child) {
        contents_ = std::max(contents_, LineWidth(model_->index(child, 0, index)));
    }
    SetContentsWidth(contents_);
}

void TPriceTreeColumn::OpenedAll() {
    const bv::PriceTree& tree = model_->Tree();
    // The child lines of one item are the same under each of its lines.
    std::vector<bool> seen(tree.ItemCount(), false);
    std::vector<Estimated> estimates;
    std::string text;
    // Advances are measured anew in case the view's font differs from the last fit.
    advances_.clear();
    for (std::size_t row = 0; row < tree.Size(); ++row) {
        const std::size_t item = tree.ItemOf(row);
        if (seen[item]) {
            continue;
        }
        seen[item] = true;
        for (std::size_t child = 0; child < tree.ItemChildCount(item); ++child) {
            text.clear();
            tree.AppendItemChildText(item, child, text);
            // The row kept is the first one showing this item; it serves for measuring the child
            // line exactly.
            estimates.push_back({Estimate(text), static_cast<int>(row), static_cast<int>(child)});
        }
    }
    // Only child lines are estimated here; the top-level lines are covered by the value already in
    // contents_.
    contents_ = std::max(contents_, Widest(estimates));
    SetContentsWidth(contents_);
}

void TPriceTreeColumn::SetContentsWidth(int width) {
    QHeaderView* header = view_->header();
    // The column is never narrower than its heading. The minimum section size is applied last, so
    // it wins over the maximum if the two conflict.
    const int fitted = std::max(width, header->sectionSizeHint(0));
    header->resizeSection(
        0, std::max(header->minimumSectionSize(), std::min(fitted, header->maximumSectionSize())));
}

} // namespace bv::app
