// The hints of the empty price-list tree and the empty building view: shown
// at start, gone once a list or the art is there, back when the list is
// emptied; painted over the controls, never lines of the tree or the log.

#include "app_test_support.h"

#include "app/application.h"
#include "app/empty_hint.h"
#include "app/main_window.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using bv::test::FakeDialogs;

namespace {

// Whether any pixel of the rectangle differs from the colour of its first
// pixel: something is painted there.
bool AnythingPainted(const QImage& image, const QRect& rect) {
    const QRgb ground = image.pixel(rect.topLeft());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixel(x, y) != ground) {
                return true;
            }
        }
    }
    return false;
}

QImage Painted(QWidget& viewport) {
    return viewport.grab().toImage();
}

// The middle of a viewport, above the logo of the building view.
QRect Middle(const QWidget& viewport) {
    const QRect all = viewport.rect();
    return QRect(all.left() + 10, all.top() + 10, all.width() - 20, all.height() / 2);
}

} // namespace

class EmptyHintsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // The hints name the real menu commands and their shortcuts.
    void hintsNameTheMenuCommands() {
        auto form = bv::test::ShownForm();
        const auto ui = bv::test::Ui(*form);
        const QString tree = form->findChild<bv::app::TEmptyHintTreeView*>()->ShownHint();
        const QString view = ui.ImgView->ShownHint();
        QCOMPARE(tree, QStringLiteral("Ceník není načten – Soubor → Otevřít ceník staveb ze "
                                      "souboru (Ctrl+O), nebo jej stáhněte: Soubor → Stáhnout "
                                      "ceník staveb z internetu"));
        QCOMPARE(view, QStringLiteral("Grafika není nahrána, stavba se proto nevykreslí – "
                                      "Soubor → Nahrát UO Soubory (pro zobrazení grafiky) "
                                      "(Ctrl+G), nebo zadejte složku s grafikou v nabídce "
                                      "Nastavení"));
        QVERIFY(tree.contains(bv::app::MenuCommandText(*ui.mnOpen)));
        QVERIFY(view.contains(ui.mnUOFiles->shortcut().toString(QKeySequence::NativeText)));
    }

    void treeHintGoesWithAListAndComesBackWhenItIsEmptied() {
        FakeDialogs dialogs;
        auto form = bv::test::ShownForm();
        const auto ui = bv::test::Ui(*form);
        auto* tree = form->findChild<bv::app::TEmptyHintTreeView*>();
        QVERIFY(tree != nullptr);
        QWidget& viewport = *tree->viewport();

        QVERIFY(!tree->ShownHint().isEmpty());
        QCOMPARE(ui.PriceTree->rowCount(), 0); // not a line of the tree
        QVERIFY(AnythingPainted(Painted(viewport), viewport.rect()));
        QVERIFY(bv::test::LogLines(*form).isEmpty()); // nor of the log

        const QString list = bv::test::WritePriceList(
            dir_.filePath(QStringLiteral("prices.xml")),
            QStringLiteral(R"(<item id="1201" name="Okno" price="50">)"
                           R"(<piece amount="1" material="Prkna"/></item>)"));
        dialogs.openAnswers.push_back(FakeDialogs::Choose(list));
        ui.mnOpen->trigger();
        QVERIFY(form->session().PricesLoaded);
        QVERIFY(tree->ShownHint().isEmpty());
        // Below the lines nothing is painted.
        const QRect below(0, viewport.height() / 2, viewport.width(), viewport.height() / 2);
        QVERIFY(!AnythingPainted(Painted(viewport), below));

        // A list that fails to load leaves the tree empty: the hint is back.
        const QString broken =
            bv::test::WriteFile(dir_.filePath(QStringLiteral("broken.xml")), "<prices><item id=");
        dialogs.openAnswers.push_back(FakeDialogs::Choose(broken));
        ui.mnOpen->trigger();
        QCOMPARE(ui.PriceTree->rowCount(), 0);
        QVERIFY(!tree->ShownHint().isEmpty());
        QVERIFY(AnythingPainted(Painted(viewport), below));
    }

    void viewHintGoesWithTheArt() {
        FakeDialogs dialogs;
        auto form = bv::test::ShownForm();
        const auto ui = bv::test::Ui(*form);
        QWidget& viewport = *ui.ImgView->viewport();
        QVERIFY(!ui.ImgView->ShownHint().isEmpty());
        QVERIFY(AnythingPainted(Painted(viewport), Middle(viewport)));
        QVERIFY(bv::test::LogLines(*form).isEmpty());

        // Art that is not there keeps the hint.
        dialogs.openAnswers.push_back(
            FakeDialogs::Choose(dir_.filePath(QStringLiteral("nothing/art.mul"))));
        ui.mnUOFiles->trigger();
        QVERIFY(!ui.ImgView->ShownHint().isEmpty());

        const QString art = dir_.filePath(QStringLiteral("art"));
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("art")));
        bv::test::WriteArtFiles(art, {{1201, 44, 44, 0x7C00}});
        dialogs.openAnswers.push_back(FakeDialogs::Choose(art + QStringLiteral("/art.mul")));
        ui.mnUOFiles->trigger();
        QVERIFY(form->session().GraphicsLoaded);
        QVERIFY(ui.ImgView->ShownHint().isEmpty());
        QVERIFY(!AnythingPainted(Painted(viewport), Middle(viewport)));
    }

    // A building drawn hides the hint of its view whatever else holds.
    void viewHintOnlyOverAnEmptyPicture() {
        bv::app::TImgView view;
        view.resize(300, 200);
        bool wanted = true;
        view.SetEmptyHint(QStringLiteral("nápověda"), [&wanted] { return wanted; });
        QCOMPARE(view.ShownHint(), QStringLiteral("nápověda"));
        wanted = false;
        QVERIFY(view.ShownHint().isEmpty());
        wanted = true;
        view.Bitmap().SetSize(10, 10);
        view.BitmapChanged();
        QVERIFY(view.ShownHint().isEmpty());
    }
};

BV_APP_TEST_MAIN(EmptyHintsTest)
#include "empty_hints_test.moc"
