#pragma once

#include "model/price_model.h"
#include "model/price_tree.h"

#include <QAbstractItemModel>

#include <cstddef>
#include <string>
#include <vector>

namespace bv::app {

// The lines of the price-list tree: top-level lines with a TPriceID payload
// each, and under each the price line and the material lines, which carry no
// payload. The model owns the payloads. A line's text is made when the view
// asks for it, so a child line costs nothing until its parent is opened.
class TPriceTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TPriceTreeModel(QObject* parent = nullptr);

    // Replaces every line at once by the lines of tree, in its order; each
    // top-level line gets a payload with its id.
    void SetTree(bv::PriceTree tree);
    // Releases every payload and removes every line.
    void Clear();

    bool Empty() const { return tree_.Empty(); }
    // All lines, top-level and children.
    std::size_t LineCount() const { return static_cast<std::size_t>(tree_.LineCount()); }
    std::size_t TopLevelCount() const { return tree_.Size(); }
    const bv::PriceTree& Tree() const { return tree_; }

    // The payload of a top-level line; null for a child line or no line.
    const bv::TPriceID* Payload(const QModelIndex& index) const;

    // The position of a line in depth-first order over the whole tree,
    // counting from 0; -1 for no line.
    long long DepthFirstPosition(const QModelIndex& index) const;
    // The line at a depth-first position; invalid when there is none.
    QModelIndex IndexAtPosition(long long position) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

private:
    // internalId of a top-level line; a child line carries its parent's row
    // plus one.
    static constexpr quintptr kTopLevel = 0;

    bv::PriceTree tree_;
    std::vector<bv::TPriceID> payloads_; // one for each top-level line
    // The depth-first position of each top-level line, counted when first
    // asked for.
    const std::vector<long long>& FirstPositions() const;

    mutable std::vector<long long> firstPosition_;
    mutable std::string text_; // room for one line's text
};

} // namespace bv::app
