/*
 * Draws the logo and the window icon with QPainter, so neither is loaded from an image file. Both
 * use DrawEmblem, whose coordinates are hundredths of the box it is given, so that one shape
 * serves every size. BrisvaleLogo puts the emblem, the title, the motto and a line on a white
 * ground and hands the finished image to ToBitmap, which copies it into the program's own bitmap
 * type.
 */
#include "app/logo.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cstring>

namespace bv::app {

namespace {

const QColor kBrown(0x6b, 0x3f, 0x1d);
const QColor kLightBrown(0x9a, 0x63, 0x2e);

// The emblem: a shield with a small house on it, drawn into a box of the
// given size at the painter's origin.
void DrawEmblem(QPainter& painter, qreal size) {
    // With a size of 96 the factor is 0.96, so the shield's corner at (10, 8) lands at (9.6,
    // 7.68).
    const qreal s = size / 100.0;
    QPainterPath shield;
    shield.moveTo(10 * s, 8 * s);
    shield.lineTo(90 * s, 8 * s);
    shield.lineTo(90 * s, 48 * s);
    shield.cubicTo(90 * s, 72 * s, 70 * s, 88 * s, 50 * s, 96 * s);
    shield.cubicTo(30 * s, 88 * s, 10 * s, 72 * s, 10 * s, 48 * s);
    shield.closeSubpath();
    painter.setPen(QPen(kBrown, 5 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Replaces whatever brush the caller has set, so the shield stays an outline and the ground
    // shows through it.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shield);

    // The house: a roof, a body with a door and a window.
    QPainterPath roof;
    roof.moveTo(24 * s, 46 * s);
    roof.lineTo(50 * s, 22 * s);
    roof.lineTo(76 * s, 46 * s);
    roof.closeSubpath();
    // Without a pen the shapes end exactly at their coordinates: the body starts at 46, where the
    // roof ends, and the door ends with the body at 76 (56 + 20 and 46 + 30).
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBrown);
    painter.drawPath(roof);
    painter.setBrush(kLightBrown);
    painter.drawRect(QRectF(31 * s, 46 * s, 38 * s, 30 * s));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(45 * s, 56 * s, 10 * s, 20 * s));
    painter.drawRect(QRectF(34 * s, 52 * s, 8 * s, 8 * s));
    painter.drawRect(QRectF(58 * s, 52 * s, 8 * s, 8 * s));
}

bv::Bitmap32 ToBitmap(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    bv::Bitmap32 bitmap;
    bitmap.SetSize(argb.width(), argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        // After the conversion each pixel is one 32-bit ARGB value, so a row can be read as
        // integers. Rows are fetched one by one, as a QImage may pad its lines.
        const auto* row = reinterpret_cast<const std::uint32_t*>(argb.constScanLine(y));
        std::uint32_t* out = bitmap.Row(y);
        for (int x = 0; x < argb.width(); ++x) {
            out[x] = row[x] | 0xFF000000u; // every pixel opaque
        }
    }
    return bitmap;
}

} // namespace

bv::Bitmap32 BrisvaleLogo() {
    QImage image(kLogoWidth, kLogoHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    painter.save();
    // The box of 96 then spans 6 to 102 across and 3 to 99 down, inside the height of 102 and left
    // of the title, which starts at 112.
    painter.translate(6, 3);
    DrawEmblem(painter, 96);
    painter.restore();

    QFont title(QStringLiteral("DejaVu Serif"));
    title.setStyleHint(QFont::Serif);
    title.setBold(true);
    // A size in pixels, not points, keeps the text the same on screens of different resolution, so
    // it stays within its fixed rectangle.
    title.setPixelSize(62);
    painter.setFont(title);
    painter.setPen(kBrown);
    painter.drawText(QRectF(112, 0, 384, 78), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Brisvale"));

    QFont motto(QStringLiteral("DejaVu Serif"));
    motto.setStyleHint(QFont::Serif);
    motto.setItalic(true);
    motto.setPixelSize(17);
    painter.setFont(motto);
    painter.setPen(kLightBrown);
    painter.drawText(QRectF(116, 72, 380, 26), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("ceník staveb"));
    painter.setPen(QPen(kLightBrown, 2));
    painter.drawLine(QPointF(116, 74), QPointF(480, 74));
    // The painter is ended before the image is read, so all drawing has reached it.
    painter.end();
    return ToBitmap(image);
}

QIcon BrisvaleIcon() {
    QIcon icon;
    // With several sizes in the icon Qt can choose a close one instead of scaling a single
    // picture. At 16 pixels the shield's outline is 0.8 pixels wide.
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined contents, so it is cleared before drawing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        DrawEmblem(painter, size);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace bv::app
