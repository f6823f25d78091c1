// The settings dialog's window: its controls' places and captions, the tab
// order, and keys that do nothing.

#include "settings_dialog_support.h"

#include "app/application.h"

#include "app/main_window.h"
#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using bv::app::TForm2;
using bv::test::OpenSettings;
using bv::test::ProgramFolder;

// Opens the settings dialog over a main window and compares what Qt reports with fixed design
// values. layout() runs once for each row of layout_data() and checks one control; the other two
// tests look at the window as a whole and at two keys. Each run builds its own OpenSettings, so
// nothing carries over between rows or tests. The dialog is shown before the checks, so they apply
// to it as it stands on the screen.
class SettingsDialogLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Edit1") << "Edit1" << QRect(8, 27, 423, 21) << "";
        QTest::newRow("Button1") << "Button1" << QRect(437, 25, 33, 25) << "...";
        QTest::newRow("Edit2") << "Edit2" << QRect(8, 83, 423, 21) << "";
        QTest::newRow("Button2") << "Button2" << QRect(437, 81, 33, 25) << "...";
        QTest::newRow("chkFiles") << "chkFiles" << QRect(8, 112, 321, 17)
                                  << "Automaticky nahrát soubory s grafikou při spuštění programu";
        QTest::newRow("chkInternet") << "chkInternet" << QRect(8, 136, 265, 17)
                                     << "Stáhnout ceník z internetu při spuštění programu";
        QTest::newRow("btnOK") << "btnOK" << QRect(408, 176, 63, 25) << "OK";
        QTest::newRow("btnCancel") << "btnCancel" << QRect(336, 176, 63, 25) << "Storno";
        QTest::newRow("chkOpenPrices")
            << "chkOpenPrices" << QRect(8, 184, 137, 17) << "Nahrát ceník ze souboru";
        QTest::newRow("chkRewrite") << "chkRewrite" << QRect(8, 160, 233, 17)
                                    << "Přepsat uložený ceník staženým z internetu";
        // For a label only the corner counts: layout() compares pos() and returns before it
        // reaches the size, so the 0 by 0 here is never compared.
        QTest::newRow("Label1")
            << "Label1" << QRect(8, 8, 0, 0)
            << "Cesta k uloženému ceníku staveb (použije se při nahrávání ze souboru):";
        QTest::newRow("Label2") << "Label2" << QRect(8, 64, 0, 0)
                                << "Cesta ke grafickým souborům Ultimy Online:";
    }

    void layout() {
        QFETCH(QString, control);
        QFETCH(QRect, design);
        QFETCH(QString, caption);
        const OpenSettings open;
        QVERIFY(open.Show());
        TForm2& dialog = open.Dialog();
        // findChild() searches by objectName, so the first column must match it exactly; a renamed
        // control gives null and fails the row here.
        auto* widget = dialog.findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), caption);
            QCOMPARE(label->pos(), design.topLeft());
            return;
        }
        // For chkFiles, designed 321 wide, a size hint of 340 makes the expected width 340, while
        // a hint of 300 leaves it at 321.
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QCOMPARE(box->text(), caption);
            // A check box grows to the right when its caption needs more
            // room in the font at hand.
            design.setWidth(std::max(design.width(), box->sizeHint().width()));
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), caption);
            // Neither button answers Enter.
            QVERIFY(!button->isDefault());
            // Qt turns autoDefault on by itself for push buttons in a QDialog, and such a button
            // becomes the default one when it gets the focus, so checking isDefault() alone would
            // not be enough.
            QVERIFY(!button->autoDefault());
        }
        QCOMPARE(widget->geometry(), design);
    }

    void windowAndTabOrder() {
        const OpenSettings open;
        QVERIFY(open.Show());
        TForm2& dialog = open.Dialog();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Nastavení"));
        QCOMPARE(dialog.size(), QSize(480, 208));
        QCOMPARE(dialog.minimumSize(), QSize(480, 208));
        QCOMPARE(dialog.maximumSize(), QSize(480, 208));
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(dialog.parentWidget(), open.form.get());
        // Centred over the main window.
        const QPoint offset = dialog.geometry().center() - open.form->geometry().center();
        // Centres are whole pixels, so a small difference is allowed: an offset of (1, 1) adds up
        // to 2 and passes, (2, 1) adds up to 3 and fails.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
        QCOMPARE(dialog.font().family(), open.form->font().family());
        QCOMPARE(dialog.font().pointSize(), 8);

        const QList<QWidget*> expected = {dialog.Edit1,     dialog.Button1,   dialog.Edit2,
                                          dialog.Button2,   dialog.chkFiles,  dialog.chkInternet,
                                          dialog.btnOK,     dialog.btnCancel, dialog.chkOpenPrices,
                                          dialog.chkRewrite};
        QList<QWidget*> order;
        QWidget* widget = dialog.Edit1;
        // The focus chain is a ring that can also hold widgets outside the list, and those are
        // skipped. The walk starts and ends at Edit1, so the condition is tested after the step;
        // tested before it, the loop would never begin.
        do {
            if (expected.contains(widget)) {
                order << widget;
            }
            widget = widget->nextInFocusChain();
        } while (widget != dialog.Edit1);
        QCOMPARE(order, expected);
    }

    void enterAndEscapeDoNothing() {
        const OpenSettings open;
        QVERIFY(open.Show());
        TForm2& dialog = open.Dialog();
        const ProgramFolder& folder = open.folder;
        dialog.Edit1->setFocus();
        QTest::keyClick(dialog.Edit1, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        // OpenSettings was given no settings, so the folder began without this file; finding it
        // now would mean that a key had saved.
        QVERIFY(!QFile::exists(folder.SettingsPath()));
        QCOMPARE(bv::test::Ui(*open.form).Memo1->Count(), std::size_t{0});
    }
};

BV_APP_TEST_MAIN(SettingsDialogLayoutTest)
#include "settings_dialog_layout_test.moc"
