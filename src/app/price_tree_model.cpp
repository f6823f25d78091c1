#include "app/price_tree_model.h"

#include <algorithm>

namespace bv::app {

TPriceTreeModel::TPriceTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TPriceTreeModel::SetLines(std::vector<bv::PriceTreeLine> lines) {
    beginResetModel();
    lines_.clear();
    firstPosition_.clear();
    lines_.reserve(lines.size());
    firstPosition_.reserve(lines.size());
    long long position = 0;
    for (bv::PriceTreeLine& line : lines) {
        firstPosition_.push_back(position);
        position += 1 + static_cast<long long>(line.children.size());
        const bv::TPriceID payload{line.itemId};
        lines_.push_back({std::move(line), payload});
    }
    lineCount_ = static_cast<std::size_t>(position);
    endResetModel();
}

void TPriceTreeModel::Clear() {
    if (lines_.empty()) {
        return;
    }
    beginResetModel();
    lines_.clear();
    lines_.shrink_to_fit();
    firstPosition_.clear();
    firstPosition_.shrink_to_fit();
    lineCount_ = 0;
    endResetModel();
}

const bv::TPriceID* TPriceTreeModel::Payload(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.internalId() != kTopLevel) {
        return nullptr;
    }
    return &lines_[static_cast<std::size_t>(index.row())].payload;
}

long long TPriceTreeModel::DepthFirstPosition(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) {
        return -1;
    }
    if (index.internalId() == kTopLevel) {
        return firstPosition_[static_cast<std::size_t>(index.row())];
    }
    const auto parentRow = static_cast<std::size_t>(index.internalId() - 1);
    return firstPosition_[parentRow] + 1 + index.row();
}

QModelIndex TPriceTreeModel::IndexAtPosition(long long position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= lineCount_) {
        return {};
    }
    const auto after = std::upper_bound(firstPosition_.begin(), firstPosition_.end(), position);
    const auto row = static_cast<int>(after - firstPosition_.begin()) - 1;
    const long long offset = position - firstPosition_[static_cast<std::size_t>(row)];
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
        if (static_cast<std::size_t>(row) >= lines_.size()) {
            return {};
        }
        return createIndex(row, 0, kTopLevel);
    }
    if (parent.internalId() != kTopLevel) {
        return {};
    }
    const auto& children = lines_[static_cast<std::size_t>(parent.row())].line.children;
    if (static_cast<std::size_t>(row) >= children.size()) {
        return {};
    }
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
        return static_cast<int>(lines_.size());
    }
    if (parent.column() != 0 || parent.internalId() != kTopLevel) {
        return 0;
    }
    return static_cast<int>(lines_[static_cast<std::size_t>(parent.row())].line.children.size());
}

int TPriceTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TPriceTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant TPriceTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) {
        return {};
    }
    if (index.internalId() == kTopLevel) {
        return QString::fromStdString(lines_[static_cast<std::size_t>(index.row())].line.text);
    }
    const auto& line = lines_[static_cast<std::size_t>(index.internalId() - 1)].line;
    return QString::fromStdString(line.children[static_cast<std::size_t>(index.row())]);
}

Qt::ItemFlags TPriceTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.internalId() != kTopLevel) {
        result |= Qt::ItemNeverHasChildren;
    }
    return result;
}

} // namespace bv::app
