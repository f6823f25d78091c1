#pragma once

#include "art/bitmap32.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QScrollBar>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace bv::app {

// A bitmap painted over the picture of the view. An unscaled layer's
// location is in view pixels, so it stays in place while the picture
// scrolls; its pixels are blended by their alpha times MasterAlpha / 255.
struct TBitmapLayer {
    bv::Bitmap32 Bitmap;
    QRectF Location;
    int MasterAlpha = 255;
    bool Scaled = true;
    bool Visible = true;
};

// A scroll bar of a fixed thickness.
class TViewScrollBar : public QScrollBar {
    Q_OBJECT
public:
    TViewScrollBar(Qt::Orientation orientation, int thickness, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int thickness_;
};

// The building view: a scrollable view of a 32-bit bitmap on a black ground
// at scale 1, the picture centred where it is smaller than the view, with
// scroll bars always shown, layers over it and a note in its corner. The
// pointer is followed with and without a button held. The bitmap is shown
// opaque (its alpha is ignored). Only the exposed part of the picture is
// painted.
class TImgView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kScrollBarSize = 17;

    explicit TImgView(QWidget* parent = nullptr);
    ~TImgView() override;

    // The picture. After changing it, call BitmapChanged; a picture of a new
    // size is shown from its middle.
    bv::Bitmap32& Bitmap() { return bitmap_; }
    const bv::Bitmap32& Bitmap() const { return bitmap_; }
    void BitmapChanged();

    // A new layer over the picture (and over the layers before it); the view
    // owns it.
    TBitmapLayer* AddBitmapLayer();
    // A layer, in the order they were added; null past the last one.
    TBitmapLayer* Layer(std::size_t index) const {
        return index < layers_.size() ? layers_[index].get() : nullptr;
    }
    // Repaints after a layer changed.
    void LayersChanged();

    int ScrollBarSize() const { return kScrollBarSize; }
    double Scale() const { return 1.0; }

    // Where the picture's top-left pixel lies, in view pixels.
    QPoint PictureOffset() const;
    // A point in view pixels as a point of the picture.
    QPoint ControlToBitmap(const QPoint& viewPoint) const;

    // Moves the scroll bars by dx and dy within their ranges.
    void ScrollBy(int dx, int dy);

    // A hint painted over the view, above its layers, while the picture is
    // empty and wanted() says so; it is part of no picture or layer.
    void SetEmptyHint(const QString& hint, std::function<bool()> wanted);
    // The hint as painted now; empty when none is.
    QString ShownHint() const;

    // A note painted in the view's top-left corner, on a dark ground above
    // the layers, while it is not empty; it stays in place while the picture
    // scrolls and is part of no picture or layer.
    void SetCornerNote(const QString& note);
    const QString& CornerNote() const { return note_; }
    // Where the note is painted, in view pixels; empty without a note.
    QRect CornerNoteRect() const;

signals:
    // A mouse button was pressed over the view; buttons are all that are
    // held, position is in view pixels.
    void MouseDown(Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& position);
    // The pointer moved over the view, or anywhere while the view holds the
    // mouse.
    void MouseMove(Qt::MouseButtons buttons, const QPoint& position);
    // A mouse button was released; position is in view pixels.
    void MouseUp(Qt::MouseButton button, const QPoint& position);
    // The pointer left the view.
    void MouseLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void UpdateScrollRanges();
    QRectF LayerLocation(const TBitmapLayer& layer) const;

    bv::Bitmap32 bitmap_;
    QSize shownSize_; // the size of the picture when it was last changed
    std::vector<std::unique_ptr<TBitmapLayer>> layers_;
    QString hint_;
    std::function<bool()> hintWanted_;
    QString note_;
};

} // namespace bv::app
