/*
 * Shows a 32-bit bitmap in a scroll area and paints layers, a corner note and an empty hint over
 * it. The scroll bars hold the scroll state; PictureOffset turns their values into the picture's
 * place, and painting, scaled layers and the mapping of pointer positions all go through it.
 * Whoever writes into the bitmap or a layer must then call BitmapChanged or LayersChanged, because
 * nothing here notices such a change. Mouse events leave as signals in viewport pixels.
 */
#include "app/img_view.h"

#include "app/empty_hint.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>

namespace bv::app {

namespace {

// The image borrows the bitmap's pixels without copying them, so the bitmap must stay alive and
// unresized while the image is in use. Rows are taken to follow each other without padding, width
// * 4 bytes apart.
QImage WrapOpaque(const bv::Bitmap32& bitmap) {
    // RGB32 ignores the alpha byte: the picture is shown opaque.
    return QImage(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                  static_cast<qsizetype>(bitmap.width) * 4, QImage::Format_RGB32);
}

// Borrows the pixels as WrapOpaque does, but the alpha byte counts here, and the colours are read
// as not premultiplied by it.
QImage WrapWithAlpha(const bv::Bitmap32& bitmap) {
    return QImage(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                  static_cast<qsizetype>(bitmap.width) * 4, QImage::Format_ARGB32);
}

// Rounds down, not towards zero, so a point left of or above the picture stays negative at any
// positive scale: -1 at scale 2 gives -1, where truncation would give 0, a pixel of the picture.
int FloorDiv(int value, double scale) {
    return static_cast<int>(std::floor(static_cast<double>(value) / scale));
}

} // namespace

TViewScrollBar::TViewScrollBar(Qt::Orientation orientation, int thickness, QWidget* parent)
    : QScrollBar(orientation, parent), thickness_(thickness) {
    if (orientation == Qt::Vertical) {
        setFixedWidth(thickness);
    } else {
        setFixedHeight(thickness);
    }
}

// The scroll area lays out its bars by their size hints, so the fixed thickness has to replace the
// style's here as well; the length stays the style's.
QSize TViewScrollBar::sizeHint() const {
    const QSize hint = QScrollBar::sizeHint();
    return orientation() == Qt::Vertical ? QSize(thickness_, hint.height())
                                         : QSize(hint.width(), thickness_);
}

QSize TViewScrollBar::minimumSizeHint() const {
    const QSize hint = QScrollBar::minimumSizeHint();
    return orientation() == Qt::Vertical ? QSize(thickness_, hint.height())
                                         : QSize(hint.width(), thickness_);
}

TImgView::TImgView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the new bar and deletes the one it replaces.
    setVerticalScrollBar(new TViewScrollBar(Qt::Vertical, kScrollBarSize, this));
    setHorizontalScrollBar(new TViewScrollBar(Qt::Horizontal, kScrollBarSize, this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // The view paints every pixel itself, so scrolling can move what is
    // shown and paint only the strip that comes into view.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, Qt::black);
    viewport()->setPalette(palette);
    // The pointer is followed without a button held too, so that the window
    // can name the tile under it.
    viewport()->setMouseTracking(true);
    UpdateScrollRanges();
}

TImgView::~TImgView() = default;

void TImgView::BitmapChanged() {
    // The ranges must be set first, since the middle below is computed from their maximum. A
    // picture of unchanged size skips that step and keeps its scroll position.
    UpdateScrollRanges();
    if (bitmap_.width != shownSize_.width() || bitmap_.height != shownSize_.height()) {
        // A new picture larger than the view opens at its middle.
        shownSize_ = QSize(bitmap_.width, bitmap_.height);
        // A picture 1000 pixels wide in a view of 600 has a maximum of 400 and opens at 200.
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum() / 2);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum() / 2);
    }
    viewport()->update();
}

TBitmapLayer* TImgView::AddBitmapLayer() {
    // Each layer has its own allocation, so the returned pointer stays valid when later layers
    // make the vector grow.
    layers_.push_back(std::make_unique<TBitmapLayer>());
    return layers_.back().get();
}

void TImgView::LayersChanged() {
    viewport()->update();
}

void TImgView::UpdateScrollRanges() {
    const QSize area = viewport()->size();
    // A picture that fits gives the range 0 to 0, which also brings the bar's value back to 0.
    const int overWidth = std::max(0, bitmap_.width - area.width());
    const int overHeight = std::max(0, bitmap_.height - area.height());
    horizontalScrollBar()->setRange(0, overWidth);
    horizontalScrollBar()->setPageStep(std::max(1, area.width()));
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, overHeight);
    verticalScrollBar()->setPageStep(std::max(1, area.height()));
    verticalScrollBar()->setSingleStep(20);
}

QPoint TImgView::PictureOffset() const {
    const QSize area = viewport()->size();
    // Each axis is decided on its own. A width of 100 in an area of 550 is centred at (550 - 100)
    // / 2 = 225; a wider picture starts left of the view by the scrolled distance.
    const int x = bitmap_.width <= area.width() ? (area.width() - bitmap_.width) / 2
                                                : -horizontalScrollBar()->value();
    const int y = bitmap_.height <= area.height() ? (area.height() - bitmap_.height) / 2
                                                  : -verticalScrollBar()->value();
    return {x, y};
}

QPoint TImgView::ControlToBitmap(const QPoint& viewPoint) const {
    const QPoint offset = PictureOffset();
    return {FloorDiv(viewPoint.x() - offset.x(), Scale()),
            FloorDiv(viewPoint.y() - offset.y(), Scale())};
}

void TImgView::ScrollBy(int dx, int dy) {
    // setValue stops at the ends of the range, and a value that really changes leads to
    // scrollContentsBy.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

void TImgView::SetEmptyHint(const QString& hint, std::function<bool()> wanted) {
    hint_ = hint;
    hintWanted_ = std::move(wanted);
    viewport()->update();
}

QString TImgView::ShownHint() const {
    // Without a wanted function the hint counts as wanted. The function is asked anew at each
    // paint, so a change in its answer shows only after something repaints the viewport.
    if (hint_.isEmpty() || !bitmap_.Empty() || (hintWanted_ && !hintWanted_())) {
        return {};
    }
    return hint_;
}

void TImgView::SetCornerNote(const QString& note) {
    if (note == note_) {
        return;
    }
    // The box depends on the text, so the old one is marked before the note changes and the new
    // one after; otherwise a shorter note would leave the end of the longer one on the screen.
    viewport()->update(CornerNoteRect());
    note_ = note;
    viewport()->update(CornerNoteRect());
}

QRect TImgView::CornerNoteRect() const {
    if (note_.isEmpty()) {
        return {};
    }
    constexpr int kMargin = 4;
    constexpr int kPadding = 4;
    const QFontMetrics metrics(viewport()->font());
    return {kMargin, kMargin, metrics.horizontalAdvance(note_) + 2 * kPadding,
            metrics.height() + 2 * kPadding};
}

QRectF TImgView::LayerLocation(const TBitmapLayer& layer) const {
    QRectF location = layer.Location;
    // A scaled layer's location is in picture pixels and moves with the picture; its size needs no
    // change at scale 1.
    if (layer.Scaled) {
        location.translate(PictureOffset());
    }
    return location;
}

void TImgView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect picture(PictureOffset(), QSize(bitmap_.width, bitmap_.height));
    const QRegion& exposed = event->region();

    // The ground around the picture.
    for (const QRect& rect : exposed.subtracted(QRegion(picture))) {
        painter.fillRect(rect, Qt::black);
    }
    // The exposed part of the picture, pixel for pixel.
    if (!bitmap_.Empty() && bitmap_.Consistent()) {
        const QImage image = WrapOpaque(bitmap_);
        for (const QRect& rect : exposed.intersected(QRegion(picture))) {
            // The source is the same rectangle in picture pixels: with the picture at x = -200, a
            // strip exposed at x = 0 is taken from column 200.
            painter.drawImage(rect.topLeft(), image, rect.translated(-picture.topLeft()));
        }
    }
    // The layers, each blended over what lies under it.
    for (const auto& layer : layers_) {
        if (!layer->Visible || layer->Bitmap.Empty() || !layer->Bitmap.Consistent()) {
            continue;
        }
        const QRectF target = LayerLocation(*layer);
        // The aligned rectangle is rounded outwards, so a layer with fractional edges is not
        // skipped when only its border is exposed.
        if (!exposed.intersects(target.toAlignedRect())) {
            continue;
        }
        painter.save();
        painter.setClipRegion(exposed);
        // The clamp keeps the opacity within 0 to 1; a MasterAlpha of 56 gives about 0.22 on top
        // of the pixels' own alpha.
        painter.setOpacity(static_cast<double>(std::clamp(layer->MasterAlpha, 0, 255)) / 255.0);
        painter.drawImage(target, WrapWithAlpha(layer->Bitmap));
        painter.restore();
    }
    if (const QRect box = CornerNoteRect(); !box.isEmpty() && exposed.intersects(box)) {
        painter.fillRect(box, QColor(0, 0, 0, 176));
        painter.setPen(QColor(235, 235, 235));
        painter.drawText(box, Qt::AlignCenter, note_);
    }
    if (const QString hint = ShownHint(); !hint.isEmpty()) {
        PaintHint(painter, viewport()->rect(), hint, QColor(200, 200, 200));
    }
}

void TImgView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The ranges depend on the viewport's size, and a centred picture moves when that changes, so
    // the whole view is painted again.
    UpdateScrollRanges();
    viewport()->update();
}

void TImgView::scrollContentsBy(int dx, int dy) {
    // The picture moves; unscaled layers stay where they are, so the places
    // they covered before and after the move are painted again.
    viewport()->scroll(dx, dy);
    for (const auto& layer : layers_) {
        if (layer->Visible && !layer->Scaled) {
            const QRect rect = LayerLocation(*layer).toAlignedRect();
            viewport()->update(rect);
            // The scroll has carried a copy of the layer along: after dy = -20 it lies 20 pixels
            // above the layer's true place.
            viewport()->update(rect.translated(dx, dy));
        }
    }
    if (const QRect box = CornerNoteRect(); !box.isEmpty()) {
        viewport()->update(box);
        viewport()->update(box.translated(dx, dy));
    }
}

void TImgView::mousePressEvent(QMouseEvent* event) {
    emit MouseDown(event->button(), event->buttons(), event->position().toPoint());
    event->accept();
}

void TImgView::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMove(event->buttons(), event->position().toPoint());
    event->accept();
}

void TImgView::mouseReleaseEvent(QMouseEvent* event) {
    emit MouseUp(event->button(), event->position().toPoint());
    event->accept();
}

bool TImgView::viewportEvent(QEvent* event) {
    // The viewport's events reach the scroll area through this method; the base class still
    // handles the event after the signal.
    if (event->type() == QEvent::Leave) {
        emit MouseLeft();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace bv::app
