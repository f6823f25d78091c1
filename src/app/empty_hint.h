#pragma once

#include <QString>
#include <QTreeView>

class QAction;
class QColor;
class QPainter;
class QRect;

namespace bv::app {

// A menu command as the user finds it: the menu's title, an arrow and the
// command's caption, then its shortcut in parentheses ("Soubor → Otevřít
// ceník staveb ze souboru (Ctrl+O)"); a command of the menu bar itself is
// its caption alone.
QString MenuCommandText(const QAction& command);

// The hint of the empty price-list tree: how to open or download a list.
QString PriceTreeHint(const QAction& open, const QAction& download);

// The hint of the building view while no art is loaded: how to load it.
QString BuildingViewHint(const QAction& loadArt, const QAction& settings);

// Paints a hint in the middle of area, wrapped at its width less a margin.
void PaintHint(QPainter& painter, const QRect& area, const QString& hint, const QColor& colour);

// A tree view that shows a hint, painted over its empty area, while its
// model has no lines; the hint is no line of the tree.
class TEmptyHintTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    void SetEmptyHint(const QString& hint);
    // The hint as painted now: empty while the tree has lines.
    QString ShownHint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString hint_;
};

} // namespace bv::app
