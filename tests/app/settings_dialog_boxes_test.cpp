// The settings dialog's check boxes: the states they show for the stored
// settings and how they react to clicks and to changes by code.

#include "settings_dialog_support.h"

#include "app/application.h"

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "tools/settings_file.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

using bv::app::TForm2;
using bv::test::Bool;
using bv::test::CompareStates;
using bv::test::OpenSettings;
using bv::test::ProgramFolder;

// Checks how the price check boxes of the settings dialog constrain one another, from three
// starting points: values read from a settings file, real mouse clicks, and setChecked() calls.
// The first two are tables of rows, each compared in one go through CompareStates(), which takes
// the ticks of chkInternet, chkOpenPrices and chkRewrite and then whether chkRewrite and
// chkOpenPrices are enabled. Stored values may contradict each other, and the test then presses OK
// to see that the settled states, not the original ones, are written back.
class SettingsDialogBoxesTest : public QObject {
    Q_OBJECT

private slots:
    // The eight combinations of the three stored flags follow simple rules: internet shows d
    // unless o is set, openPrices shows o unless r is set, and rewrite shows r as it is.
    // chkRewrite is enabled exactly when internet ends up ticked, and chkOpenPrices when r is not
    // set. For "D O R", o takes away internet and r takes away openPrices, which leaves rewrite
    // ticked but disabled.
    void storedCombinations_data() {
        QTest::addColumn<bool>("d");
        QTest::addColumn<bool>("o");
        QTest::addColumn<bool>("r");
        QTest::addColumn<bool>("internet");
        QTest::addColumn<bool>("openPrices");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<bool>("rewriteEnabled");
        QTest::addColumn<bool>("openPricesEnabled");
        QTest::newRow("none") << false << false << false << false << false << false << false
                              << true;
        QTest::newRow("R") << false << false << true << false << false << true << false << false;
        QTest::newRow("O") << false << true << false << false << true << false << false << true;
        QTest::newRow("O R") << false << true << true << false << false << true << false << false;
        QTest::newRow("D") << true << false << false << true << false << false << true << true;
        QTest::newRow("D R") << true << false << true << true << false << true << true << false;
        QTest::newRow("D O") << true << true << false << false << true << false << false << true;
        QTest::newRow("D O R") << true << true << true << false << false << true << false << false;
    }

    void storedCombinations() {
        QFETCH(bool, d);
        QFETCH(bool, o);
        QFETCH(bool, r);
        QFETCH(bool, internet);
        QFETCH(bool, openPrices);
        QFETCH(bool, rewrite);
        QFETCH(bool, rewriteEnabled);
        QFETCH(bool, openPricesEnabled);
        const OpenSettings open("[settings]\ndownload_prices=" + Bool(d) + "\nopen_prices=" +
                                Bool(o) + "\nrewrite_prices=" + Bool(r) + "\nload_files=1\n");
        TForm2& dialog = open.Dialog();
        const ProgramFolder& folder = open.folder;
        CompareStates(dialog, {internet, openPrices, rewrite, rewriteEnabled, openPricesEnabled});
        QVERIFY(dialog.chkFiles->isChecked());

        // OK stores what the boxes show.
        dialog.btnOK->click();
        // Read back from the disk with true as the default, so a key missing from the file fails
        // in the rows that expect false.
        const bv::SettingsFile stored(folder.SettingsPath().toStdString());
        QCOMPARE(stored.ReadBool("settings", "download_prices", true), internet);
        QCOMPARE(stored.ReadBool("settings", "open_prices", true), openPrices);
        QCOMPARE(stored.ReadBool("settings", "rewrite_prices", true), rewrite);
    }

    // Ticking chkInternet or chkOpenPrices unticks the other, and chkRewrite is cleared and
    // disabled as soon as chkInternet goes off. In "internet, rewrite, open" the third click
    // therefore changes all three boxes.
    void clickReactions_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("internet");
        QTest::addColumn<bool>("openPrices");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<bool>("rewriteEnabled");
        QTest::newRow("internet") << QStringList{"chkInternet"} << true << false << false << true;
        QTest::newRow("internet, rewrite")
            << QStringList{"chkInternet", "chkRewrite"} << true << false << true << true;
        QTest::newRow("internet, rewrite, open")
            << QStringList{"chkInternet", "chkRewrite", "chkOpenPrices"} << false << true << false
            << false;
        QTest::newRow("open, internet")
            << QStringList{"chkOpenPrices", "chkInternet"} << true << false << false << true;
        QTest::newRow("internet, rewrite, internet off")
            << QStringList{"chkInternet", "chkRewrite", "chkInternet"} << false << false << false
            << false;
        QTest::newRow("open, open off")
            << QStringList{"chkOpenPrices", "chkOpenPrices"} << false << false << false << false;
        QTest::newRow("files has no reaction")
            << QStringList{"chkOpenPrices", "chkFiles"} << false << true << false << false;
    }

    void clickReactions() {
        QFETCH(QStringList, clicks);
        QFETCH(bool, internet);
        QFETCH(bool, openPrices);
        QFETCH(bool, rewrite);
        QFETCH(bool, rewriteEnabled);
        const OpenSettings open;
        QVERIFY(open.Show());
        TForm2& dialog = open.Dialog();
        for (const QString& name : clicks) {
            auto* box = dialog.findChild<QCheckBox*>(name);
            // A disabled box ignores the mouse, so a row that clicks chkRewrite has to click
            // chkInternet first.
            QVERIFY(box != nullptr && box->isEnabled());
            // Six pixels from the left edge, at half height, the click lands on the box's
            // indicator.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
        // chkOpenPrices stays enabled in all rows, even after a click on chkRewrite; a stored
        // rewrite_prices=1 disables it.
        CompareStates(dialog, {internet, openPrices, rewrite, rewriteEnabled, true});
    }

    void reactionsRunOnChangesOnly() {
        const OpenSettings open;
        TForm2& dialog = open.Dialog();
        dialog.chkInternet->setChecked(true);
        QVERIFY(dialog.chkRewrite->isEnabled());
        // Disabled by hand as a marker: a reaction that ran again would enable it.
        dialog.chkRewrite->setEnabled(false);
        dialog.chkInternet->setChecked(true); // no change: no reaction
        QVERIFY(!dialog.chkRewrite->isEnabled());

        dialog.chkOpenPrices->setChecked(true); // by code: unticks chkInternet
        QVERIFY(!dialog.chkInternet->isChecked());
        // Puts chkRewrite into a state that the reaction of chkOpenPrices would undo, so the
        // repeated call below shows whether it ran.
        dialog.chkRewrite->setEnabled(true);
        dialog.chkRewrite->setChecked(true);
        dialog.chkOpenPrices->setChecked(true); // no change: chkRewrite stays
        QVERIFY(dialog.chkRewrite->isChecked());
        QVERIFY(dialog.chkRewrite->isEnabled());
    }
};

BV_APP_TEST_MAIN(SettingsDialogBoxesTest)
#include "settings_dialog_boxes_test.moc"
