#pragma once

#include "app/price_tree_model.h"

#include <QModelIndex>

#include <cstddef>
#include <string_view>
#include <vector>

class QTreeView;

namespace bv::app {

// The width of the price-list tree's one column: as wide as the widest line
// that can be shown, that is every top-level line and the child lines of the
// lines that are open, so that a wider line brings the horizontal scroll bar.
// The column is fitted when the lines change, not on every layout: a tree of
// many thousand lines would otherwise be measured over and over.
class TPriceTreeColumn {
public:
    TPriceTreeColumn(QTreeView* view, const TPriceTreeModel* model);

    // After the tree was filled or cleared, or all its lines were closed:
    // fits the top-level lines.
    void FitTopLevel();
    // A line was opened: its child lines fit too.
    void Opened(const QModelIndex& index);
    // Every line was opened.
    void OpenedAll();

    // The width the view needs for one line: the line's own size and its
    // indentation.
    int LineWidth(const QModelIndex& index) const;

private:
    // The width of a text estimated from the advances of its characters.
    int Estimate(std::string_view utf8);
    // The advance of a character not seen yet, which is then kept.
    int Advance(char32_t c);
    struct Estimated {
        int width;
        int row;   // of the top-level line
        int child; // -1 for the top-level line itself
    };
    // The exact width of the lines whose estimates come near the widest.
    int Widest(std::vector<Estimated>& estimates) const;
    void SetContentsWidth(int width);

    QTreeView* view_;
    const TPriceTreeModel* model_;
    int contents_ = 0;
    std::vector<int> advances_; // of the characters below U+10000; -1 not known yet
};

} // namespace bv::app
