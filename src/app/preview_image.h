#pragma once

#include "art/bitmap32.h"

#include <QWidget>

namespace bv::app {

// The item preview: shows its bitmap from the top-left corner, shrunk to fit
// (keeping its proportions) when it is larger than the control.
class TPreviewImage : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewImage(QWidget* parent = nullptr);

    // The picture. After changing it, call BitmapChanged.
    bv::Bitmap32& Bitmap() { return bitmap_; }
    const bv::Bitmap32& Bitmap() const { return bitmap_; }
    void BitmapChanged() { update(); }

    // Where the picture is drawn inside the control.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bv::Bitmap32 bitmap_;
};

} // namespace bv::app
