/*
 * Paints a 32-bit bitmap into a widget that takes no keyboard focus.
 */
#include "app/preview_image.h"

#include <QImage>
#include <QPainter>

namespace bv::app {

TPreviewImage::TPreviewImage(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

QRect TPreviewImage::PictureRect() const {
    if (bitmap_.Empty()) {
        return {};
    }
    QSize size(bitmap_.width, bitmap_.height);
    // A smaller picture is never enlarged; a 100 x 50 bitmap in a 50 x 50 control becomes 50 x 25.
    if (size.width() > width() || size.height() > height()) {
        size.scale(width(), height(), Qt::KeepAspectRatio);
    }
    return {QPoint(0, 0), size};
}

void TPreviewImage::paintEvent(QPaintEvent* /*event*/) {
    if (bitmap_.Empty() || !bitmap_.Consistent()) {
        return;
    }
    // The image wraps the pixels without copying them, so bitmap_ must stay unchanged until
    // drawImage returns.
    const QImage image(reinterpret_cast<const uchar*>(bitmap_.pixels.data()), bitmap_.width,
                       bitmap_.height, static_cast<qsizetype>(bitmap_.width) * 4,
                       QImage::Format_ARGB32);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), image);
}

} // namespace bv::app
