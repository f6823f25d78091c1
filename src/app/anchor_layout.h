#pragma once

#include <QFlags>
#include <QLayout>
#include <QRect>
#include <QSize>

#include <vector>

namespace bv::app {

// The window edges a control keeps its distance to when the window is
// resized.
enum class Anchor : unsigned {
    Left = 1,
    Top = 2,
    Right = 4,
    Bottom = 8,
};
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

// Where a control of design rectangle `design` in a client area designed at
// `designSize` lies when the area is `actual`: anchored to both edges of a
// direction it stretches, anchored to one it keeps its distance to that edge,
// anchored to neither it keeps its centre at the same proportion of the area.
QRect AnchoredRect(const QRect& design, Anchors anchors, const QSize& designSize,
                   const QSize& actual);

// A layout that places each widget at its design rectangle and moves or
// stretches it with the window by its anchors. Its minimum and preferred
// size are the design size.
class TAnchorLayout : public QLayout {
    Q_OBJECT
public:
    TAnchorLayout(const QSize& designSize, QWidget* parent);
    ~TAnchorLayout() override;

    // With fitText, the widget is made wider than its design width when its
    // caption needs more room in the font at hand.
    void addWidget(QWidget* widget, const QRect& design, Anchors anchors, bool fitText = false);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        QRect design;
        Anchors anchors;
        bool fitText;
    };

    QSize designSize_;
    std::vector<Entry> entries_;
};

} // namespace bv::app
