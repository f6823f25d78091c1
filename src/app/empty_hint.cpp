/*
 * Builds hint texts from live menu actions, so a hint names each command by its current menu,
 * caption and shortcut, and paints such a hint centred in an area. The tree view paints itself
 * first and lays its hint on top only while its model is missing or has no top-level rows.
 */
#include "app/empty_hint.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPalette>

namespace bv::app {

namespace {

// A caption as shown: without its mnemonic marks and doubled blanks.
QString Shown(QString caption) {
    caption.remove(QLatin1Char('&'));
    return caption.simplified();
}

} // namespace

QString MenuCommandText(const QAction& command) {
    QString text = Shown(command.text());
    // An action whose parent is a menu gets that menu's title in front; one parented to the menu
    // bar fails this cast and keeps its bare caption.
    if (const auto* menu = qobject_cast<const QMenu*>(command.parent())) {
        text = Shown(menu->title()) + QStringLiteral(" → ") + text;
    }
    const QString shortcut = command.shortcut().toString(QKeySequence::NativeText);
    if (!shortcut.isEmpty()) {
        text += QStringLiteral(" (") + shortcut + QLatin1Char(')');
    }
    return text;
}

QString PriceTreeHint(const QAction& open, const QAction& download) {
    // Both texts go in through one arg call, so a "%2" inside the first would not be taken for a
    // place marker.
    return QStringLiteral("Ceník není načten – %1, nebo jej stáhněte: %2")
        .arg(MenuCommandText(open), MenuCommandText(download));
}

QString BuildingViewHint(const QAction& loadArt, const QAction& settings) {
    return QStringLiteral("Grafika není nahrána, stavba se proto nevykreslí – %1, nebo zadejte "
                          "složku s grafikou v nabídce %2")
        .arg(MenuCommandText(loadArt), MenuCommandText(settings));
}

void PaintHint(QPainter& painter, const QRect& area, const QString& hint, const QColor& colour) {
    const int margin = 12;
    const QRect box = area.adjusted(margin, margin, -margin, -margin);
    // An area 24 pixels wide or high leaves nothing between the margins: 24 - 2 * 12 = 0.
    if (box.isEmpty() || hint.isEmpty()) {
        return;
    }
    painter.save();
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, hint);
    painter.restore();
}

void TEmptyHintTreeView::SetEmptyHint(const QString& hint) {
    hint_ = hint;
    viewport()->update();
}

QString TEmptyHintTreeView::ShownHint() const {
    return model() == nullptr || model()->rowCount() == 0 ? hint_ : QString();
}

void TEmptyHintTreeView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    const QString hint = ShownHint();
    if (!hint.isEmpty()) {
        QPainter painter(viewport());
        PaintHint(painter, viewport()->rect(), hint, palette().color(QPalette::PlaceholderText));
    }
}

} // namespace bv::app
