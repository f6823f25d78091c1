#pragma once

#include "model/price_model.h"
#include "model/price_tree.h"

#include <QAbstractItemModel>

#include <cstddef>
#include <vector>

namespace bv::app {

// The lines of the price-list tree: top-level lines with a TPriceID payload
// each, and under each the price line and the material lines, which carry no
// payload. The model owns the payloads.
class TPriceTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TPriceTreeModel(QObject* parent = nullptr);

    // Replaces every line at once by the given top-level lines, in their
    // order; each gets a payload with its id.
    void SetLines(std::vector<bv::PriceTreeLine> lines);
    // Releases every payload and removes every line.
    void Clear();

    bool Empty() const { return lines_.empty(); }
    // All lines, top-level and children.
    std::size_t LineCount() const { return lineCount_; }
    std::size_t TopLevelCount() const { return lines_.size(); }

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
    struct TopLine {
        bv::PriceTreeLine line;
        bv::TPriceID payload;
    };

    // internalId of a top-level line; a child line carries its parent's row
    // plus one.
    static constexpr quintptr kTopLevel = 0;

    std::vector<TopLine> lines_;
    std::vector<long long> firstPosition_; // depth-first position of each top-level line
    std::size_t lineCount_ = 0;
};

} // namespace bv::app
