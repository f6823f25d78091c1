// The building view: the picture at scale 1 on black, the scroll bars, the
// faint logo and its place, and panning by dragging with the left button.

#include "app_test_support.h"

#include "app/application.h"
#include "app/logo.h"
#include "app/main_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using bv::app::TForm1;
using bv::test::FakeDialogs;
using bv::test::ShownForm;

namespace {

// A picture of the given size in one colour, placed as a drawing places it.
void SetPicture(TForm1& form, int width, int height, std::uint32_t colour) {
    // SetSize comes first so that Fill covers the new area. The pixels are written directly into
    // the bitmap, so the view is told by BitmapChanged once they are complete.
    bv::test::Ui(form).ImgView->Bitmap().SetSize(width, height);
    bv::test::Ui(form).ImgView->Bitmap().Fill(colour);
    bv::test::Ui(form).ImgView->BitmapChanged();
    // The logo finds its place as after a drawing.
    QResizeEvent resize(form.size(), form.size());
    // Old and new size are the same, so nothing is really resized; the event only makes the form
    // run its resize handling. It is handled before sendEvent returns, so the logo's rectangle can
    // be read at once.
    QCoreApplication::sendEvent(&form, &resize);
}

// Grabs the viewport alone, without the scroll bars, so image coordinates are viewport
// coordinates. In RGB32 each pixel reads as opaque and can be compared with qRgb directly.
QImage Shown(TForm1& form) {
    return bv::test::Ui(form).ImgView->viewport()->grab().toImage().convertToFormat(
        QImage::Format_RGB32);
}

// button is the one that caused the event and buttons are those held during it. A move therefore
// has no button of its own but may have held ones, and a release no longer counts the released
// one.
void Send(QWidget* target, QEvent::Type type, const QPoint& position, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(position), target->mapToGlobal(QPointF(position)), button,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// Each test builds its own form, so no picture, scroll position or logo state passes from one to
// the next. Most put a picture in with SetPicture, act on the view, and then read scroll bars, the
// logo's rectangle or grabbed pixels.
class BuildingViewTest : public QObject {
    Q_OBJECT

private slots:
    void viewSettings() {
        auto form = ShownForm();
        bv::app::TImgView* view = bv::test::Ui(*form).ImgView;
        QCOMPARE(view->size(), QSize(550, 337));
        QVERIFY(view->horizontalScrollBar()->isVisible());
        QVERIFY(view->verticalScrollBar()->isVisible());
        QCOMPARE(view->verticalScrollBar()->width(), 17);
        QCOMPARE(view->horizontalScrollBar()->height(), 17);
        // What the 17 pixel bars leave of the view: 550 - 17 = 533 and 337 - 17 = 320. The
        // scrolling and centring tests below count with these numbers.
        QCOMPARE(view->viewport()->geometry(), QRect(0, 0, 533, 320));
        QCOMPARE(view->Scale(), 1.0);
    }

    // The usual place is 20 pixels from the right and bottom of the whole view: 550 - 20 = 530 and
    // 337 - 20 = 317, less the logo's 500 x 102 gives 30 and 215. A picture that leaves room
    // around it moves the logo inward by that room.
    void logoRectangle_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRectF>("logo");
        QTest::newRow("empty") << QSize(0, 0) << QRectF(QPointF(30, 215), QPointF(530, 317));
        QTest::newRow("narrower than the logo")
            << QSize(300, 200) << QRectF(QPointF(30, 215), QPointF(530, 317));
        // Being too small one way is enough for the usual place. 520 is wider than the logo, but
        // 90 is below its 102, so the 15 pixels free at each side do not count either.
        QTest::newRow("lower than the logo")
            << QSize(520, 90) << QRectF(QPointF(30, 215), QPointF(530, 317));
        // Only the height leaves room: (337 - 200) div 2 = 68, so the bottom is 337 - 68 - 20 =
        // 249 and the top 249 - 102 = 147. The sides stay at 30 and 530.
        QTest::newRow("wider than the view, lower")
            << QSize(600, 200) << QRectF(QPointF(30, 147), QPointF(530, 249));
        QTest::newRow("larger than the view")
            << QSize(1000, 800) << QRectF(QPointF(30, 215), QPointF(530, 317));
        // Within the view both ways: inside where the picture's corner would
        // be, measured from the whole view. (550 - 510) div 2 = 20 and
        // (337 - 150) div 2 = 93.
        QTest::newRow("smaller than the view")
            << QSize(510, 150) << QRectF(QPointF(10, 122), QPointF(510, 224));
        // (550 - 501) div 2 = 24 and (337 - 104) div 2 = 116.
        QTest::newRow("odd differences")
            << QSize(501, 104) << QRectF(QPointF(6, 99), QPointF(506, 201));
    }

    void logoRectangle() {
        QFETCH(QSize, picture);
        QFETCH(QRectF, logo);
        auto form = ShownForm();
        QVERIFY(bv::test::Logo(*form) != nullptr);
        SetPicture(*form, picture.width(), picture.height(), 0xFF808080u);
        QCOMPARE(bv::test::Logo(*form)->Location, logo);
        QCOMPARE(bv::test::Logo(*form)->Location.size(), QSizeF(500, 102));
    }

    void logoFollowsTheWindow() {
        auto form = ShownForm();
        // The view takes up the whole growth of the window, 100 across and 50 down. The layout may
        // need the event loop to get there, hence the retrying comparison that follows. With the
        // 20 pixel margin the logo then ends at 630 and 367.
        form->resize(form->width() + 100, form->height() + 50);
        QTRY_COMPARE(bv::test::Ui(*form).ImgView->size(), QSize(650, 387));
        QCOMPARE(bv::test::Logo(*form)->Location, QRectF(QPointF(130, 265), QPointF(630, 367)));
    }

    void logoPicture() {
        auto form = ShownForm();
        const bv::Bitmap32 original = bv::app::BrisvaleLogo();
        QCOMPARE(original.width, 500);
        QCOMPARE(original.height, 102);
        const bv::app::TBitmapLayer& layer = *bv::test::Logo(*form);
        QCOMPARE(layer.MasterAlpha, 56);
        QVERIFY(!layer.Scaled);
        QVERIFY(layer.Visible);
        QCOMPARE(layer.Bitmap.width, 500);
        // Counts the pixels that are not white. Of the 51000 in the logo, more than 2550 and fewer
        // than 25500 must be artwork, so a blank or a filled picture fails.
        int artwork = 0;
        for (std::size_t k = 0; k < original.pixels.size(); ++k) {
            const std::uint32_t pixel = original.pixels[k];
            QCOMPARE(pixel >> 24, 0xFFu); // opaque
            const bool white = (pixel & 0xFFFFFFu) == 0xFFFFFFu;
            // A white pixel keeps its colour bits and loses only its alpha; any other pixel must
            // be the same as in the original.
            QCOMPARE(layer.Bitmap.pixels[k], white ? 0x00FFFFFFu : pixel);
            artwork += white ? 0 : 1;
        }
        // Brown artwork on white: a fair share of both.
        QVERIFY(artwork > 500 * 102 / 20);
        QVERIFY(artwork < 500 * 102 / 2);
    }

    // The logo is blended at 56 of 255 over the picture: its former white
    // ground leaves the picture as it is, near-white still shows.
    void logoBlending() {
        auto form = ShownForm();
        // On black the grabbed colour is the logo's share alone, which makes the blend easy to
        // reckon.
        SetPicture(*form, 1000, 800, 0xFF000000u);
        bv::Bitmap32& logo = bv::test::Logo(*form)->Bitmap;
        logo.Fill(0xFFFFFFFFu);
        logo.SetPixel(10, 10, 0xFFFEFEFEu);
        logo.SetPixel(20, 10, 0xFF6B3F1Du);
        // Only an exact match becomes transparent, so the pixel 0xFFFEFEFE keeps its alpha. This
        // has to come after the pixels are set, and LayersChanged after both, since the layer's
        // bitmap is written directly.
        bv::MakeColorTransparent(logo, 0xFFFFFFFFu);
        bv::test::Ui(*form).ImgView->LayersChanged();
        const QImage shown = Shown(*form);
        const QPoint at = bv::test::Logo(*form)->Location.topLeft().toPoint();
        QCOMPARE(shown.pixel(at + QPoint(5, 5)), qRgb(0, 0, 0));
        const QRgb faint = shown.pixel(at + QPoint(10, 10));
        // 254 * 56 / 255 is about 56; the range leaves room for rounding in the blend.
        QVERIFY2(qRed(faint) >= 50 && qRed(faint) <= 62, qPrintable(QString::number(qRed(faint))));
        const QRgb brown = shown.pixel(at + QPoint(20, 10));
        // At 56 of 255 the brown 107, 63, 29 comes to about 23, 14 and 6: the order of the
        // channels stays and red is well below 40.
        QVERIFY(qRed(brown) > qGreen(brown) && qGreen(brown) > qBlue(brown));
        QVERIFY(qRed(brown) < 40);
    }

    // The picture is shown opaque at scale 1, centred when it is smaller.
    void pictureCentredAndOpaque() {
        auto form = ShownForm();
        bv::test::Logo(*form)->Visible = false;
        // The alpha of 0 must have no effect: the picture is copied, not blended, or the black
        // ground would show in its place.
        SetPicture(*form, 101, 50, 0x00FF0000u); // red with alpha 0
        const QImage shown = Shown(*form);
        // Centring uses the viewport, not the whole view as the logo's place does: (533 - 101) / 2
        // = 216 and (320 - 50) / 2 = 135.
        const QPoint corner((533 - 101) / 2, (320 - 50) / 2);
        QCOMPARE(bv::test::Ui(*form).ImgView->PictureOffset(), corner);
        QCOMPARE(shown.pixel(corner), qRgb(255, 0, 0));
        // The last pixel of the picture is at 100, 49 from its corner. The three checks after it
        // look one pixel outside, to the left, right and below, where the ground is black.
        QCOMPARE(shown.pixel(corner + QPoint(100, 49)), qRgb(255, 0, 0));
        QCOMPARE(shown.pixel(corner - QPoint(1, 0)), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(corner + QPoint(101, 0)), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(corner + QPoint(0, 50)), qRgb(0, 0, 0));
        QCOMPARE(bv::test::Ui(*form).ImgView->horizontalScrollBar()->maximum(), 0);
    }

    void panning_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("button"); // held while moving: 1 left, 2 right, 0 none
        QTest::addColumn<QPoint>("scrolled");
        // The scroll position grows as the pointer goes left and up, so ending 50 left and 30 up
        // of the start gives plus 50 and plus 30.
        QTest::newRow("left drag") << QSize(2000, 1500) << 1 << QPoint(50, 30);
        QTest::newRow("right drag") << QSize(2000, 1500) << 2 << QPoint(0, 0);
        QTest::newRow("no button") << QSize(2000, 1500) << 0 << QPoint(0, 0);
        QTest::newRow("fits in the view") << QSize(300, 200) << 1 << QPoint(0, 0);
        // The height of 200 fits into 320, so there is nothing to scroll downwards and only the
        // horizontal part of the drag counts.
        QTest::newRow("wider only") << QSize(2000, 200) << 1 << QPoint(50, 0);
    }

    // Starting over the logo, the pointer moves 20 left and 10 up, then 30
    // left and 20 up: the picture follows it.
    void panning() {
        QFETCH(QSize, picture);
        QFETCH(int, button);
        QFETCH(QPoint, scrolled);
        auto form = ShownForm();
        SetPicture(*form, picture.width(), picture.height(), 0xFF336699u);
        const auto position = [&form] {
            return QPoint(bv::test::Ui(*form).ImgView->horizontalScrollBar()->value(),
                          bv::test::Ui(*form).ImgView->verticalScrollBar()->value());
        };
        // A large picture does not start at 0 but at its middle, for a width of 2000 at (2000 -
        // 533) / 2 = 733, so the test compares the change and not the position.
        const QPoint before = position();
        const QRectF logo = bv::test::Logo(*form)->Location;
        QWidget* viewport = bv::test::Ui(*form).ImgView->viewport();
        const Qt::MouseButton held = button == 1   ? Qt::LeftButton
                                     : button == 2 ? Qt::RightButton
                                                   : Qt::NoButton;
        // The press lands on the logo, so the test also shows that the layer does not keep the
        // drag from the picture.
        const QPoint start = logo.center().toPoint();
        if (held != Qt::NoButton) {
            Send(viewport, QEvent::MouseButtonPress, start, held, held);
        }
        Send(viewport, QEvent::MouseMove, start + QPoint(-20, -10), Qt::NoButton, held);
        // Both moves are given from the start, so this one goes 30 further left and 20 further up.
        // Adding up the distances from the start would scroll 70 and 40 instead of 50 and 30.
        Send(viewport, QEvent::MouseMove, start + QPoint(-50, -30), Qt::NoButton, held);
        if (held != Qt::NoButton) {
            Send(viewport, QEvent::MouseButtonRelease, start + QPoint(-50, -30), held, {});
        }
        QCOMPARE(position() - before, scrolled);
        QCOMPARE(bv::test::Logo(*form)->Location, logo); // panning does not move the logo
    }

    // A new picture larger than the view opens at its middle; a drawing of
    // the same size keeps the place.
    void newPictureOpensAtItsMiddle() {
        auto form = ShownForm();
        QScrollBar* across = bv::test::Ui(*form).ImgView->horizontalScrollBar();
        QScrollBar* down = bv::test::Ui(*form).ImgView->verticalScrollBar();
        // The scroll ranges are 1533 - 533 = 1000 and 820 - 320 = 500, and the middle is half of
        // each.
        SetPicture(*form, 1533, 820, 0xFF336699u);
        QCOMPARE(across->value(), 500);
        QCOMPARE(down->value(), 250);
        bv::test::Ui(*form).ImgView->ScrollBy(-100, 30);
        // Only the colour differs, so the place set by ScrollBy must stay: 500 - 100 = 400 and 250
        // + 30 = 280.
        SetPicture(*form, 1533, 820, 0xFF996633u);
        QCOMPARE(across->value(), 400);
        QCOMPARE(down->value(), 280);
        SetPicture(*form, 300, 200, 0xFF996633u);
        QCOMPARE(across->value(), 0);
        QCOMPARE(bv::test::Ui(*form).ImgView->PictureOffset(),
                 QPoint((533 - 300) / 2, (320 - 200) / 2));
    }

    void panningStopsAtTheEdges() {
        auto form = ShownForm();
        SetPicture(*form, 600, 400, 0xFF336699u);
        QWidget* viewport = bv::test::Ui(*form).ImgView->viewport();
        Send(viewport, QEvent::MouseButtonPress, QPoint(300, 200), Qt::LeftButton, Qt::LeftButton);
        // The pointer goes 200 left and 100 up, more than the whole ranges of 67 and 80, so both
        // bars stop at their maximum. The move after it goes far enough back to reach 0.
        Send(viewport, QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(bv::test::Ui(*form).ImgView->horizontalScrollBar()->value(), 600 - 533);
        QCOMPARE(bv::test::Ui(*form).ImgView->verticalScrollBar()->value(), 400 - 320);
        Send(viewport, QEvent::MouseMove, QPoint(500, 300), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(bv::test::Ui(*form).ImgView->horizontalScrollBar()->value(), 0);
        QCOMPARE(bv::test::Ui(*form).ImgView->verticalScrollBar()->value(), 0);
    }

    // An import too large to draw leaves an empty view: nothing of the
    // building drawn before stays on screen.
    void refusedDrawingEmptiesTheView() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString art = dir.filePath(QStringLiteral("art"));
        QVERIFY(QDir().mkdir(art));
        // One square piece, 44 x 44 in plain red, with the number 1201 that both designs below
        // use.
        bv::test::WriteArtFiles(art, {{1201, 44, 44, 0x7C00}});
        FakeDialogs dialogs;
        auto form = ShownForm();
        bv::test::Logo(*form)->Visible = false;
        // The answer is queued before the command is triggered, because the command asks for the
        // file while trigger runs.
        dialogs.openAnswers.push_back(FakeDialogs::Choose(art + QStringLiteral("/art.mul")));
        bv::test::Ui(*form).mnUOFiles->trigger();
        QVERIFY(form->session().GraphicsLoaded);
        const auto import = [&](const char* name, const QByteArray& text) {
            dialogs.openAnswers.push_back(FakeDialogs::Choose(
                bv::test::WriteFile(dir.filePath(QString::fromUtf8(name)), text)));
            bv::test::Ui(*form).mnUOATXT->trigger();
        };
        const QPoint middle(533 / 2, 320 / 2);
        import("small.txt", "h\nh\nh\n1\n1201 0 0 0 0\n");
        QCOMPARE(bv::test::Ui(*form).ImgView->Bitmap().width, 44);
        QCOMPARE(Shown(*form).pixel(middle), qRgb(0xF8, 0, 0)); // 5-bit red 0x1F

        // Empties the log so that the comparison below sees only the lines of the second import.
        bv::test::Ui(*form).Memo1->Clear();
        import("wide.txt", "h\nh\nh\n2\n1201 0 0 0 0\n1201 400 400 0 0\n");
        // The second piece lies 400 steps away both ways, which moves it 400 * 44 = 17600 pixels
        // down. With its own 44 that makes 17644, above the limit of 16384, and the bitmap is left
        // with no size at all.
        QCOMPARE(bv::test::Ui(*form).ImgView->Bitmap().width, 0);
        QCOMPARE(bv::test::Ui(*form).ImgView->Bitmap().height, 0);
        QCOMPARE(Shown(*form).pixel(middle), qRgb(0, 0, 0));
        QCOMPARE(bv::test::LogLines(*form),
                 QStringList({"Import stavby ...", "Kreslení stavby ...",
                              "Stavba je příliš velká na vykreslení (44 x 17644 pixelů, nejvýše "
                              "16384 x 16384) !!!",
                              "Hotovo."}));
        // Only the drawing was refused. The design itself was read, so the session still counts
        // the building as loaded.
        QVERIFY(form->session().BuildingLoaded);
    }

    // Scrolling shows the moved picture and keeps the logo in place.
    void scrolledPictureIsRepainted() {
        auto form = ShownForm();
        bv::test::Logo(*form)->Visible = false;
        bv::Bitmap32& bitmap = bv::test::Ui(*form).ImgView->Bitmap();
        bitmap.SetSize(1000, 1000);
        for (int y = 0; y < 1000; ++y) {
            for (int x = 0; x < 1000; ++x) {
                // The colour tells the place: red is x / 4 and blue is y / 4. The highest value is
                // 999 / 4 = 249, so each fits into its byte.
                bitmap.SetPixel(x, y,
                                0xFF000000u | static_cast<std::uint32_t>(x / 4) << 16 |
                                    static_cast<std::uint32_t>(y / 4));
            }
        }
        bv::test::Ui(*form).ImgView->BitmapChanged();
        // Goes further than the range, so the view stops at the top left corner. The grab after it
        // paints that place first, and a picture not painted again after the next scroll would
        // show there.
        bv::test::Ui(*form).ImgView->ScrollBy(-1000, -1000);
        (void)Shown(*form);
        bv::test::Ui(*form).ImgView->ScrollBy(200, 100);
        const QImage shown = Shown(*form);
        // For a picture larger than the view the offset is the scroll position with its sign
        // turned.
        QCOMPARE(bv::test::Ui(*form).ImgView->PictureOffset(), QPoint(-200, -100));
        QCOMPARE(shown.pixel(0, 0), qRgb(50, 0, 25));
        // The last pixel of the viewport shows the picture at 200 + 532 = 732 and 100 + 319 = 419,
        // which gives red 183 and blue 104.
        QCOMPARE(shown.pixel(532, 319), qRgb(732 / 4, 0, 419 / 4));
    }
};

BV_APP_TEST_MAIN(BuildingViewTest)
#include "building_view_test.moc"
