/*
 * Keeps controls at their designed places while the window changes size. setGeometry works out
 * every place afresh from the stored design rectangle, not from the last placed one, so rounding
 * does not build up over many resizes. AnchoredRect does the arithmetic, applying the same
 * one-direction rule across and then down, and the entries hold the layout items until takeAt or
 * the destructor lets them go.
 */
#include "app/anchor_layout.h"

#include <QWidget>

#include <algorithm>

namespace bv::app {

namespace {

// One direction of AnchoredRect: the start and the length of the control.
void Place(int designStart, int designLength, int designSpan, int span, bool nearAnchor,
           bool farAnchor, int& start, int& length) {
    const int grow = span - designSpan;
    length = designLength;
    // Anchored at the near side (or at neither, in a span of no size): the
    // start stays; anchored at both, the control grows with the span.
    start = designStart;
    if (nearAnchor && farAnchor) {
        length = designLength + grow;
    } else if (farAnchor) {
        start = designStart + grow;
    } else if (!nearAnchor && designSpan > 0) {
        // Doubling keeps the half of an odd length, and the 64-bit product cannot overflow an int.
        // Start 10 and length 20 in a span of 100 give 40; at span 200 that becomes 80, less 20
        // and halved is start 30, so the centre moves from 20 to 40.
        const long long centre2 = 2LL * designStart + designLength; // twice the centre
        start = static_cast<int>((centre2 * span / designSpan - designLength) / 2);
    }
    // A length of 50 designed in a span of 400 and held at both sides would be -50 at a span of
    // 300.
    if (length < 0) {
        length = 0;
    }
}

} // namespace

QRect AnchoredRect(const QRect& design, Anchors anchors, const QSize& designSize,
                   const QSize& actual) {
    int x = 0;
    int width = 0;
    int y = 0;
    int height = 0;
    Place(design.x(), design.width(), designSize.width(), actual.width(),
          anchors.testFlag(Anchor::Left), anchors.testFlag(Anchor::Right), x, width);
    Place(design.y(), design.height(), designSize.height(), actual.height(),
          anchors.testFlag(Anchor::Top), anchors.testFlag(Anchor::Bottom), y, height);
    return {x, y, width, height};
}

TAnchorLayout::TAnchorLayout(const QSize& designSize, QWidget* parent)
    : QLayout(parent), designSize_(designSize) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

TAnchorLayout::~TAnchorLayout() {
    // The layout owns its items, but deleting a QWidgetItem leaves the widget itself to its
    // parent.
    for (Entry& entry : entries_) {
        delete entry.item;
    }
}

void TAnchorLayout::addWidget(QWidget* widget, const QRect& design, Anchors anchors, bool fitText) {
    // This takes the widget out of any layout that already manages it, so it must run before the
    // new entry is stored.
    addChildWidget(widget);
    entries_.push_back({new QWidgetItem(widget), design, anchors, fitText});
    invalidate();
}

void TAnchorLayout::addItem(QLayoutItem* item) {
    // An item added without a design rectangle keeps the top-left corner.
    entries_.push_back(
        {item, QRect(QPoint(0, 0), item->sizeHint()), Anchor::Left | Anchor::Top, false});
    invalidate();
}

QLayoutItem* TAnchorLayout::itemAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) {
        return nullptr;
    }
    return entries_[static_cast<std::size_t>(index)].item;
}

QLayoutItem* TAnchorLayout::takeAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) {
        return nullptr;
    }
    const auto it = entries_.begin() + index;
    // From here the item belongs to the caller; with its entry gone, the destructor no longer
    // deletes it.
    QLayoutItem* item = it->item;
    entries_.erase(it);
    invalidate();
    return item;
}

int TAnchorLayout::count() const {
    return static_cast<int>(entries_.size());
}

QSize TAnchorLayout::sizeHint() const {
    return designSize_;
}

QSize TAnchorLayout::minimumSize() const {
    return designSize_;
}

void TAnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    for (const Entry& entry : entries_) {
        QRect placed = AnchoredRect(entry.design, entry.anchors, designSize_, rect.size())
                           .translated(rect.topLeft());
        if (entry.fitText) {
            placed.setWidth(std::max(placed.width(), entry.item->sizeHint().width()));
        }
        if (QWidget* widget = entry.item->widget()) {
            // QWidgetItem::setGeometry skips a hidden widget; placing the widget itself keeps its
            // position right for when it is shown.
            widget->setGeometry(placed);
        } else {
            entry.item->setGeometry(placed);
        }
    }
}

} // namespace bv::app
