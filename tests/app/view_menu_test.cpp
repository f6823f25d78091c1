// The "Zobrazení" menu and what it shows over the building view: the tile
// under the pointer in a tooltip, a click that chooses the tile's line in the
// tree, the tint of the tiles the list lacks and the floors, each checked on
// known pixels of a small design of two floors.

#include "app_test_support.h"

#include "app/application.h"
#include "app/main_window.h"
#include "art/draw_building.h"
#include "art/func_art.h"
#include "art/pick_map.h"
#include "tools/log.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using bv::app::TForm1;
using bv::test::FakeDialogs;
using bv::test::kTwoItems;
using bv::test::ShownForm;

namespace {

// Four tiles of 44 x 44: on floor 1 Okno (1201) at 0, 0 and at 12, -12, and
// 999, which the list lacks, at 2, 0; on floor 2 Podlaha (1301) over the
// first Okno at Z 20. The picture is 572 x 168, wider than the view, so it
// is shown scrolled; its pixels (PictureOffset aside):
//   Okno      x 0-43,    y 80-123    Podlaha  x 0-43,  y 0-43
//   999       x 44-87,   y 124-167   nothing  x 44-87, y 0-79
//   Okno      x 528-571, y 80-123
const char* const kHouse = "6 version\n1 template id\n-1 item version\n4 components\n"
                           "1201 0 0 0 0\n999 2 0 0 0\n1301 0 0 20 0\n1201 12 -12 0 0\n";
const QPoint kOkno(22, 100);
const QPoint kLacking(66, 146);
const QPoint kPodlaha(22, 22);
const QPoint kFarOkno(550, 100);
const QPoint kNothing(66, 22);

constexpr std::uint16_t kRed = 0x7C00;
constexpr std::uint16_t kGreen = 0x03E0;
constexpr std::uint16_t kBlue = 0x001F;

void Send(QWidget* target, QEvent::Type type, const QPoint& position, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(position), target->mapToGlobal(QPointF(position)), button,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

QImage Shown(const TForm1& form) {
    return bv::test::Ui(form).ImgView->viewport()->grab().toImage().convertToFormat(
        QImage::Format_RGB32);
}

QRgb Rgb(std::uint32_t colour) {
    return qRgb(static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>(colour & 0xFF));
}

// A colour seen through the tint: magenta at 176 of 255 over it.
bool Tinted(QRgb shown, std::uint32_t under) {
    const int alpha = static_cast<int>(bv::kMissingTint >> 24);
    const auto mix = [alpha](int over, int below) {
        return (over * alpha + below * (255 - alpha)) / 255;
    };
    const QRgb u = Rgb(under);
    return std::abs(qRed(shown) - mix(255, qRed(u))) <= 2 &&
           std::abs(qGreen(shown) - mix(0, qGreen(u))) <= 2 &&
           std::abs(qBlue(shown) - mix(255, qBlue(u))) <= 2;
}

QAction* Named(const TForm1& form, const char* name) {
    return form.findChild<QAction*>(QString::fromLatin1(name));
}

// The captions of the "Patro" choices in their order, the checked one in
// brackets.
QStringList FloorChoices(const TForm1& form) {
    QStringList captions;
    for (QAction* action : form.findChild<QMenu*>(QStringLiteral("mnFloor"))->actions()) {
        captions << (action->isChecked() ? QLatin1Char('[') + action->text() + QLatin1Char(']')
                                         : action->text());
    }
    return captions;
}

} // namespace

class ViewMenuTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString prices_;
    QString art_;
    QString house_;
    QString flat_;

    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // A window with the art loaded, the list opened when asked for, and the
    // house imported and drawn, the logo hidden so that it covers no pixel.
    std::unique_ptr<TForm1> Ready(FakeDialogs& dialogs, bool withList = true) const {
        auto form = ShownForm();
        dialogs.openAnswers.push_back(FakeDialogs::Choose(art_ + QStringLiteral("/art.mul")));
        bv::test::Ui(*form).mnUOFiles->trigger();
        if (withList) {
            dialogs.openAnswers.push_back(FakeDialogs::Choose(prices_));
            bv::test::Ui(*form).mnOpen->trigger();
        }
        Import(*form, dialogs, house_);
        bv::test::Logo(*form)->Visible = false;
        return form;
    }
    static void Import(TForm1& form, FakeDialogs& dialogs, const QString& path) {
        dialogs.openAnswers.push_back(FakeDialogs::Choose(path));
        bv::test::Ui(form).mnUOATXT->trigger();
    }
    // A pixel of the picture as a point of the view.
    static QPoint At(const TForm1& form, const QPoint& pixel) {
        return bv::test::Ui(form).ImgView->PictureOffset() + pixel;
    }
    // The view's tooltip after the pointer moved, without a button, to a
    // pixel of the picture; one that names a tile is on screen at once.
    static QString TipAt(const TForm1& form, const QPoint& pixel) {
        QWidget* viewport = bv::test::Ui(form).ImgView->viewport();
        Send(viewport, QEvent::MouseMove, At(form, pixel), Qt::NoButton, Qt::NoButton);
        const QString tip = viewport->toolTip();
        if (!tip.isEmpty() && (!QToolTip::isVisible() || QToolTip::text() != tip)) {
            return QStringLiteral("<not shown>");
        }
        return tip;
    }
    static void Click(const TForm1& form, const QPoint& pixel, const QPoint& drag = {}) {
        QWidget* viewport = bv::test::Ui(form).ImgView->viewport();
        const QPoint from = At(form, pixel);
        Send(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        if (!drag.isNull()) {
            Send(viewport, QEvent::MouseMove, from + drag, Qt::NoButton, Qt::LeftButton);
        }
        Send(viewport, QEvent::MouseButtonRelease, from + drag, Qt::LeftButton, Qt::NoButton);
    }
    static std::int32_t SelectedId(const TForm1& form) {
        const bv::TPriceID* payload =
            bv::test::Ui(form).PriceTree->Payload(bv::test::SelectedLine(form));
        return payload == nullptr ? -1 : payload->ItemId;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        prices_ = bv::test::WritePriceList(Path("prices.xml"), QString::fromUtf8(kTwoItems));
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("art")));
        art_ = Path("art");
        bv::test::WriteArtFiles(
            art_, {{1201, 44, 44, kRed}, {1301, 44, 44, kGreen}, {999, 44, 44, kBlue}});
        house_ = bv::test::WriteFile(Path("house.txt"), kHouse);
        flat_ = bv::test::WriteFile(Path("flat.txt"), "6 version\n1 template id\n"
                                                      "-1 item version\n1 components\n"
                                                      "1201 0 0 0 0\n");
    }

    void cleanup() { QToolTip::hideText(); }

    // The new menu comes after the window's own, and its keys are taken by
    // no other command.
    void theMenuAndItsKeys() {
        auto form = ShownForm();
        const QList<QAction*> top = form->menuBar()->actions();
        QCOMPARE(top.back()->text(), QStringLiteral("Zobrazení"));
        QStringList captions;
        for (QAction* action : top.back()->menu()->actions()) {
            captions << action->text();
        }
        QCOMPARE(captions,
                 QStringList({"Zvýraznit chybějící", "", "Patro", "O patro výš", "O patro níž"}));
        QAction* missing = Named(*form, "mnMissing");
        QVERIFY(missing->isCheckable());
        QVERIFY(!missing->isChecked());
        QCOMPARE(missing->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QCOMPARE(Named(*form, "mnFloorUp")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
        QCOMPARE(Named(*form, "mnFloorDown")->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_PageDown));
        QCOMPARE(FloorChoices(*form), QStringList({"[Vše]"}));

        QSet<QKeySequence> keys;
        int bound = 0;
        for (QAction* action : form->findChildren<QAction*>()) {
            if (!action->shortcut().isEmpty()) {
                keys.insert(action->shortcut());
                ++bound;
            }
        }
        for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
            if (!button->shortcut().isEmpty()) {
                keys.insert(button->shortcut());
                ++bound;
            }
        }
        QCOMPARE(keys.size(), bound);
    }

    // The pointer names the tile on top under it, through the scrolled
    // picture; a pixel without a tile names nothing.
    void hoverNamesTheTile() {
        FakeDialogs dialogs;
        auto form = Ready(dialogs);
        bv::app::TImgView* view = bv::test::Ui(*form).ImgView;
        QCOMPARE(view->Bitmap().width, 572);
        QCOMPARE(view->Bitmap().height, 168);
        QVERIFY(view->PictureOffset().x() < 0); // shown from its middle
        struct Case {
            QPoint pixel;
            QString tip;
        };
        const Case cases[] = {
            {kOkno, QStringLiteral("1201 / 0x04B1: Okno, 50 stříbrných")},
            {kLacking, QStringLiteral("999 / 0x03E7: není v ceníku")},
            {kPodlaha, QStringLiteral("1301 / 0x0515: Podlaha, 40 stříbrných")},
            {kFarOkno, QStringLiteral("1201 / 0x04B1: Okno, 50 stříbrných")},
            {kNothing, QString()},
        };
        for (const int scroll : {0, -100}) {
            view->ScrollBy(scroll, 0);
            for (const Case& c : cases) {
                if (c.pixel == kFarOkno && scroll != 0) {
                    continue; // scrolled out of the view
                }
                QCOMPARE(TipAt(*form, c.pixel), c.tip);
            }
        }
        // The pixel left of the picture's first column is none of it.
        QCOMPARE(TipAt(*form, QPoint(-1, 100)), QString());
        // Without a list every tile is unpriced.
        auto bare = Ready(dialogs, false);
        QCOMPARE(TipAt(*bare, kOkno), QStringLiteral("1201 / 0x04B1: není v ceníku"));
    }

    // A click chooses the tile's line in the tree and its preview, as a click
    // on the line does; a drag pans and chooses nothing.
    void clickChoosesTheLine() {
        FakeDialogs dialogs;
        auto form = Ready(dialogs);
        const bv::test::MainControls ui(*form);
        Click(*form, kPodlaha);
        QCOMPARE(SelectedId(*form), 1301);
        Click(*form, kOkno);
        QCOMPARE(SelectedId(*form), 1201);
        bv::Bitmap32 preview;
        bv::DrawArtPreview(form->session().art, 1201, preview, form->BackgroundColour());
        QCOMPARE(ui.Image->Bitmap().pixels, preview.pixels);

        // No line for an id the list lacks, none for a pixel without a tile.
        Click(*form, kLacking);
        QCOMPARE(SelectedId(*form), 1201);
        Click(*form, kNothing);
        QCOMPARE(SelectedId(*form), 1201);

        // A drag from a tile pans the picture and leaves the choice.
        const int before = ui.ImgView->horizontalScrollBar()->value();
        Click(*form, kPodlaha, QPoint(15, 0));
        QCOMPARE(ui.ImgView->horizontalScrollBar()->value(), before - 15);
        QCOMPARE(SelectedId(*form), 1201);
    }

    // The tint lies over the tiles the list lacks; the picture itself, and
    // the view with the command off, stay as they were.
    void missingTilesAreTinted() {
        FakeDialogs dialogs;
        auto form = Ready(dialogs);
        const bv::test::MainControls ui(*form);
        const std::vector<std::uint32_t> picture = ui.ImgView->Bitmap().pixels;
        const QImage plain = Shown(*form);
        QAction* missing = Named(*form, "mnMissing");

        missing->trigger();
        QVERIFY(missing->isChecked());
        QImage shown = Shown(*form);
        QVERIFY(Tinted(shown.pixel(At(*form, kLacking)), bv::test::ArtColour(kBlue)));
        QCOMPARE(shown.pixel(At(*form, kOkno)), Rgb(bv::test::ArtColour(kRed)));
        QCOMPARE(shown.pixel(At(*form, kPodlaha)), Rgb(bv::test::ArtColour(kGreen)));
        QCOMPARE(shown.pixel(At(*form, kNothing)), qRgb(0, 0, 0));
        QCOMPARE(ui.ImgView->Bitmap().pixels, picture);

        // The tint follows the picture as it scrolls.
        ui.ImgView->ScrollBy(-100, 0);
        shown = Shown(*form);
        QVERIFY(Tinted(shown.pixel(At(*form, kLacking)), bv::test::ArtColour(kBlue)));
        QCOMPARE(shown.pixel(At(*form, kLacking) + QPoint(44, 0)), qRgb(0, 0, 0));
        ui.ImgView->ScrollBy(19, 0); // back to the middle

        missing->trigger();
        QVERIFY(!missing->isChecked());
        QCOMPARE(Shown(*form), plain);

        // Without a list every tile lacks a price.
        auto bare = Ready(dialogs, false);
        Named(*bare, "mnMissing")->trigger();
        shown = Shown(*bare);
        QVERIFY(Tinted(shown.pixel(At(*bare, kOkno)), bv::test::ArtColour(kRed)));
        QVERIFY(Tinted(shown.pixel(At(*bare, kPodlaha)), bv::test::ArtColour(kGreen)));
        // A list loaded then leaves only the lacking tile tinted.
        dialogs.openAnswers.push_back(FakeDialogs::Choose(prices_));
        bv::test::Ui(*bare).mnOpen->trigger();
        shown = Shown(*bare);
        QCOMPARE(shown.pixel(At(*bare, kOkno)), Rgb(bv::test::ArtColour(kRed)));
        QVERIFY(Tinted(shown.pixel(At(*bare, kLacking)), bv::test::ArtColour(kBlue)));
    }

    // Floor 1 is the cut-away without the upper floor, on the same canvas;
    // the floor's numbers are in the view's corner, never in the log.
    void floorsCutAway() {
        FakeDialogs dialogs;
        auto form = Ready(dialogs);
        const bv::test::MainControls ui(*form);
        bv::app::TImgView* view = ui.ImgView;
        QCOMPARE(FloorChoices(*form), QStringList({"[Vše]", "1", "2"}));
        const bv::Bitmap32 whole = view->Bitmap();
        const QStringList log = bv::test::LogLines(*form);
        const QPoint scrolled = view->PictureOffset();

        Named(*form, "mnFloor1")->trigger();
        QCOMPARE(FloorChoices(*form), QStringList({"Vše", "[1]", "2"}));
        QCOMPARE(view->Bitmap().width, whole.width);
        QCOMPARE(view->Bitmap().height, whole.height);
        QCOMPARE(view->PictureOffset(), scrolled);
        QCOMPARE(view->Bitmap().Pixel(kPodlaha.x(), kPodlaha.y()), 0u); // the upper floor is gone
        QCOMPARE(view->Bitmap().Pixel(kOkno.x(), kOkno.y()), bv::test::ArtColour(kRed));
        QCOMPARE(view->Bitmap().Pixel(kLacking.x(), kLacking.y()), bv::test::ArtColour(kBlue));
        QCOMPARE(view->CornerNote(), QStringLiteral("Patro 1 (Z 0–19) – itemů: 3, cena: 100 "
                                                    "stříbrných"));
        QCOMPARE(TipAt(*form, kPodlaha), QString()); // nothing there now
        QCOMPARE(bv::test::LogLines(*form), log);

        // The note is painted: light letters on a dark ground in the corner.
        const QImage shown = Shown(*form);
        const QRect box = view->CornerNoteRect();
        QVERIFY(box.left() < 10 && box.top() < 10 && !box.isEmpty());
        int light = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                light += qGreen(shown.pixel(x, y)) > 160 ? 1 : 0;
            }
        }
        QVERIFY(light > 20);

        Named(*form, "mnFloor2")->trigger();
        QCOMPARE(view->Bitmap().pixels, whole.pixels); // floors 1 and 2 are the whole house
        QCOMPARE(view->CornerNote(),
                 QStringLiteral("Patro 2 (Z 20–39) – itemů: 1, cena: 40 stříbrných"));
        Named(*form, "mnFloorAll")->trigger();
        QCOMPARE(view->Bitmap().pixels, whole.pixels);
        QCOMPARE(view->CornerNote(), QString());
        QCOMPARE(bv::test::LogLines(*form), log);
    }

    // The keys step down from the whole house to the lowest floor and back
    // up; a new import starts from the whole house with its own floors.
    void floorKeysAndANewImport() {
        FakeDialogs dialogs;
        auto form = Ready(dialogs);
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        const QKeySequence down(Qt::CTRL | Qt::Key_PageDown);
        const QKeySequence up(Qt::CTRL | Qt::Key_PageUp);
        const struct {
            QKeySequence keys;
            QStringList choices;
        } steps[] = {
            {down, {"Vše", "1", "[2]"}}, {down, {"Vše", "[1]", "2"}}, {down, {"Vše", "[1]", "2"}},
            {up, {"Vše", "1", "[2]"}},   {up, {"[Vše]", "1", "2"}},   {up, {"[Vše]", "1", "2"}},
        };
        for (const auto& step : steps) {
            QTest::keySequence(form.get(), step.keys);
            QCOMPARE(FloorChoices(*form), step.choices);
        }
        QTest::keySequence(form.get(), down);
        QTest::keySequence(form.get(), down);
        QVERIFY(!bv::test::Ui(*form).ImgView->CornerNote().isEmpty());

        Import(*form, dialogs, flat_);
        QCOMPARE(FloorChoices(*form), QStringList({"[Vše]", "1"}));
        QCOMPARE(bv::test::Ui(*form).ImgView->CornerNote(), QString());
        QCOMPARE(bv::test::Ui(*form).ImgView->Bitmap().width, 44);

        // Without a list the corner tells the count alone.
        auto bare = Ready(dialogs, false);
        Named(*bare, "mnFloor2")->trigger();
        QCOMPARE(bv::test::Ui(*bare).ImgView->CornerNote(),
                 QStringLiteral("Patro 2 (Z 20–39) – itemů: 1"));
        // A failed import leaves no floors to choose.
        Import(*bare, dialogs, bv::test::WriteFile(Path("broken.txt"), "6 version\n"));
        QCOMPARE(FloorChoices(*bare), QStringList({"[Vše]"}));
        QCOMPARE(bv::test::Ui(*bare).ImgView->CornerNote(), QString());
    }

    // With the new commands at their defaults the import shows what the
    // drawing alone gives, with the log lines of the import.
    void defaultsChangeNothing() {
        FakeDialogs dialogs;
        auto form = Ready(dialogs);
        bv::Bitmap32 alone;
        bv::MemoryLog quiet;
        QVERIFY(bv::DrawBuilding(form->session().building, 0, form->session().art, alone, quiet));
        QCOMPARE(bv::test::Ui(*form).ImgView->Bitmap().pixels, alone.pixels);
        QCOMPARE(bv::test::LogLines(*form).mid(bv::test::LogLines(*form).size() - 4),
                 QStringList({"Import stavby ...", "Kreslení stavby ...", "Vykresleno itemů: 4",
                              "Hotovo."}));
        QCOMPARE(bv::test::Ui(*form).ImgView->CornerNote(), QString());
        for (std::size_t k = 1; bv::test::Ui(*form).ImgView->Layer(k) != nullptr; ++k) {
            QVERIFY(!bv::test::Ui(*form).ImgView->Layer(k)->Visible);
        }
    }
};

BV_APP_TEST_MAIN(ViewMenuTest)
#include "view_menu_test.moc"
