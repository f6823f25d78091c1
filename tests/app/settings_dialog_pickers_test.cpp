// The settings dialog's two pickers: the price list's file and the art folder.

#include "settings_dialog_support.h"

#include "app/application.h"

#include "app/main_window.h"
#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using bv::app::TForm2;
using bv::test::FakeDialogs;
using bv::test::OpenSettings;

// Clicks the dialog's two picker buttons with a scripted answer in place of a real file dialog,
// then checks what the picker asked for and what it left in its edit field. initTestCase() first
// makes one complete art folder and one that lacks a file, for the art folder's rows. In each row
// the answer is queued before the click, because click() runs the handler at once and the results
// are read straight after it. A choice that is not taken must leave the old text alone.
class SettingsDialogPickersTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Kept without a trailing slash, while the picker's result carries one, so the comparison in
    // artFolderPicker() adds it.
    QString artFolder_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("art")));
        artFolder_ = dir_.filePath(QStringLiteral("art"));
        bv::test::WriteArtFiles(artFolder_, {{1201, 4, 4, 0x7C00}});
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("partial")));
        bv::test::WriteArtFiles(dir_.filePath(QStringLiteral("partial")), {{1201, 4, 4, 0x7C00}});
        // Both folders are filled alike, and taking bvart.mul away makes this one incomplete. A
        // failed remove() fails initTestCase(), so the tests do not run on a folder that is still
        // full.
        QVERIFY(QFile::remove(dir_.filePath(QStringLiteral("partial/bvart.mul"))));
    }

    void priceListPicker_data() {
        // 0 is a cancelled dialog, 1 an accepted one with an empty name and 2 an accepted one with
        // a path; artFolderPicker_data() adds 3 for the incomplete folder.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("taken");
        QTest::newRow("cancelled") << 0 << false;
        QTest::newRow("empty name") << 1 << false;
        QTest::newRow("any name") << 2 << true;
    }

    void priceListPicker() {
        QFETCH(int, answer);
        QFETCH(bool, taken);
        FakeDialogs dialogs;
        const OpenSettings open;
        TForm2& dialog = open.Dialog();
        dialog.Edit1->setText(QStringLiteral("/stary/prices.xml"));
        // A stale name that must not reach the user: the picker has to open with prices.xml in its
        // place.
        dialog.OpenDialog1.FileName = QStringLiteral("left from before");
        // The fixture never creates this file, so the last row also shows that a name is taken
        // without the file being there.
        const QString chosen = dir_.filePath(QStringLiteral("nový ceník.xml"));
        dialogs.openAnswers.push_back(answer == 0
                                          ? FakeDialogs::Cancel()
                                          : FakeDialogs::Choose(answer == 1 ? QString() : chosen));
        dialog.Button1->click();
        QCOMPARE(dialogs.openShown.size(), std::size_t{1});
        QCOMPARE(dialogs.openShown[0].filter, QStringLiteral("Definice cen|prices.xml"));
        QCOMPARE(dialogs.openShown[0].fileName, QStringLiteral("prices.xml"));
        QCOMPARE(dialog.Edit1->text(), taken ? chosen : QStringLiteral("/stary/prices.xml"));
        QVERIFY(!dialog.OpenDialog1.FileMustExist);
        QCOMPARE(dialogs.messages.size(), std::size_t{0});
    }

    void artFolderPicker_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("message");
        QTest::newRow("cancelled") << 0 << false << false;
        QTest::newRow("empty name") << 1 << false << false;
        QTest::newRow("all four files") << 2 << true << false;
        QTest::newRow("one file missing") << 3 << false << true;
    }

    void artFolderPicker() {
        QFETCH(int, answer);
        QFETCH(bool, taken);
        QFETCH(bool, message);
        FakeDialogs dialogs;
        const OpenSettings open;
        TForm2& dialog = open.Dialog();
        dialog.Edit2->setText(QStringLiteral("/stara/slozka/"));
        dialog.OpenDialog1.FileName = QStringLiteral("left from before");
        const QString full = artFolder_ + QStringLiteral("/art.mul");
        // The name chosen is art.mul but the file removed is bvart.mul, so the refusal has to come
        // from a look at the rest of the folder.
        const QString partial = dir_.filePath(QStringLiteral("partial/art.mul"));
        dialogs.openAnswers.push_back(answer == 0 ? FakeDialogs::Cancel()
                                                  : FakeDialogs::Choose(answer == 1   ? QString()
                                                                        : answer == 2 ? full
                                                                                      : partial));
        dialog.Button2->click();
        QCOMPARE(dialogs.openShown.size(), std::size_t{1});
        QCOMPARE(dialogs.openShown[0].filter,
                 QStringLiteral("Ultima Online soubory|art.mul;artidx.mul;bvart.mul;bvartidx.mul"));
        QCOMPARE(dialogs.openShown[0].fileName, QString());
        // The field gets the folder of the chosen file, not the file itself: /tmp/x/art/art.mul
        // becomes /tmp/x/art/ with the slash kept.
        QCOMPARE(dialog.Edit2->text(),
                 taken ? artFolder_ + QLatin1Char('/') : QStringLiteral("/stara/slozka/"));
        QCOMPARE(dialogs.messages.size(), std::size_t{message ? 1u : 0u});
        if (message) {
            QCOMPARE(dialogs.messages[0].caption, QStringLiteral("Brisvale Price Calculator"));
            QCOMPARE(dialogs.messages[0].text,
                     QStringLiteral("Nebyly nalezeny všechny potřebné soubory:\n\r"
                                    "art.mul, artidx.mul, bvart.mul, bvartidx.mul"));
            QCOMPARE(dialogs.messages[0].icon, bv::app::MessageIcon::None);
        }
        // The message box is the only word: nothing goes to the log.
        QCOMPARE(bv::test::Ui(*open.form).Memo1->Count(), std::size_t{0});
    }
};

BV_APP_TEST_MAIN(SettingsDialogPickersTest)
#include "settings_dialog_pickers_test.moc"
