/*
 * Presents a price tree to Qt views as a two-level model without building a node for each line. A
 * line is known by its row and the internalId of its index alone: index() and IndexAtPosition pack
 * the parent's row into that id, and parent(), data() and DepthFirstPosition unpack it. SetTree
 * and Clear change the data inside a model reset, which invalidates the indexes handed out before;
 * the depth-first positions are then counted again on demand.
 */
#include "app/price_tree_model.h"

#include <algorithm>

namespace bv::app {

TPriceTreeModel::TPriceTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TPriceTreeModel::SetTree(bv::PriceTree tree) {
    beginResetModel();
    tree_ = std::move(tree);
    payloads_.clear();
    // FirstPositions detects an outdated table only by its length, so without this a new tree with
    // as many top-level lines would keep the old positions.
    firstPosition_.clear();
    payloads_.reserve(tree_.Size());
    for (std::size_t row = 0; row < tree_.Size(); ++row) {
        payloads_.push_back({tree_.ItemId(row)});
    }
    endResetModel();
}

const std::vector<long long>& TPriceTreeModel::FirstPositions() const {
    if (firstPosition_.size() != tree_.Size()) {
        firstPosition_.clear();
        firstPosition_.reserve(tree_.Size());
        long long position = 0;
        for (std::size_t row = 0; row < tree_.Size(); ++row) {
            firstPosition_.push_back(position);
            // One for the line itself plus its children: when the first line has 2 children, the
            // second top-level line stands at 3.
            position += 1 + static_cast<long long>(tree_.ChildCount(row));
        }
    }
    return firstPosition_;
}

void TPriceTreeModel::Clear() {
    // A tree that is already empty causes no reset signals.
    if (tree_.Empty()) {
        return;
    }
    beginResetModel();
    tree_.Clear();
    payloads_ = {};
    firstPosition_ = {};
    text_ = {};
    endResetModel();
}

const bv::TPriceID* TPriceTreeModel::Payload(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.internalId() != kTopLevel) {
        return nullptr;
    }
    return &payloads_[static_cast<std::size_t>(index.row())];
}

long long TPriceTreeModel::DepthFirstPosition(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) {
        return -1;
    }
    const std::vector<long long>& firstPosition = FirstPositions();
    if (index.internalId() == kTopLevel) {
        return firstPosition[static_cast<std::size_t>(index.row())];
    }
    const auto parentRow = static_cast<std::size_t>(index.internalId() - 1);
    return firstPosition[parentRow] + 1 + index.row();
}

QModelIndex TPriceTreeModel::IndexAtPosition(long long position) const {
    if (position < 0 || static_cast<std::uint64_t>(position) >= tree_.LineCount()) {
        return {};
    }
    const std::vector<long long>& firstPosition = FirstPositions();
    // Finds the first top-level line past the position; the one before it holds the position. The
    // range check above and the leading 0 of the table keep row from becoming -1. With top-level
    // lines at 0 and 3, position 5 gives row 1 and offset 2, which is the second child of the
    // second line.
    const auto after = std::upper_bound(firstPosition.begin(), firstPosition.end(), position);
    const auto row = static_cast<int>(after - firstPosition.begin()) - 1;
    const long long offset = position - firstPosition[static_cast<std::size_t>(row)];
    if (offset == 0) {
        return createIndex(row, 0, kTopLevel);
    }
    return createIndex(static_cast<int>(offset - 1), 0, static_cast<quintptr>(row) + 1);
}

QModelIndex TPriceTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        if (static_cast<std::size_t>(row) >= tree_.Size()) {
            return {};
        }
        return createIndex(row, 0, kTopLevel);
    }
    if (parent.internalId() != kTopLevel) {
        return {};
    }
    if (static_cast<std::size_t>(row) >= tree_.ChildCount(static_cast<std::size_t>(parent.row()))) {
        return {};
    }
    // The added one keeps the children of row 0 apart from top-level lines, whose id is 0.
    return createIndex(row, 0, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex TPriceTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kTopLevel) {
        return {};
    }
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kTopLevel);
}

int TPriceTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(tree_.Size());
    }
    if (parent.column() != 0 || parent.internalId() != kTopLevel) {
        return 0;
    }
    return static_cast<int>(tree_.ChildCount(static_cast<std::size_t>(parent.row())));
}

int TPriceTreeModel::columnCount(const QModelIndex& /*parent*/) const {
    return 1;
}

bool TPriceTreeModel::hasChildren(const QModelIndex& parent) const {
    // The root has the top-level lines when there are any; every top-level
    // line has its price line.
    if (!parent.isValid()) {
        return !tree_.Empty();
    }
    return parent.column() == 0 && parent.internalId() == kTopLevel;
}

QVariant TPriceTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) {
        return {};
    }
    // The append calls add to the buffer, which is shared by all calls, so the previous line's
    // text has to go first. The returned QString holds its own copy.
    text_.clear();
    if (index.internalId() == kTopLevel) {
        tree_.AppendText(static_cast<std::size_t>(index.row()), text_);
    } else {
        tree_.AppendChildText(static_cast<std::size_t>(index.internalId() - 1),
                              static_cast<std::size_t>(index.row()), text_);
    }
    return QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size()));
}

Qt::ItemFlags TPriceTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.internalId() != kTopLevel) {
        // Tells the view that it need not look for lines below a child line.
        result |= Qt::ItemNeverHasChildren;
    }
    return result;
}

} // namespace bv::app
