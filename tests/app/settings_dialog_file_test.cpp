// The settings dialog and the settings file: what the dialog shows, what OK
// writes, a write that fails, and Cancel.

#include "settings_dialog_support.h"

#include "app/application.h"

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "tools/errors.h"
#include "tools/settings_file.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using bv::app::TForm2;
using bv::test::CompareStates;
using bv::test::FakeDialogs;
using bv::test::OpenSettings;
using bv::test::ProgramFolder;
using bv::test::WrittenFile;

// Follows settings between three places: the file in a program folder, the copy the main window
// keeps in memory, and the boxes of the dialog. The dialog is filled from the memory copy; OK
// updates that copy and writes the file, and Cancel touches neither. When the write fails, the new
// values stay in force in memory while the file and the open dialog remain. Tests that go through
// the menu queue a callback in modalAnswers first, which gets the dialog while it is shown and has
// to close it.
class SettingsDialogFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    // If this check fails, Qt Test skips the test functions of the class.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void setUpReadsTheMemoryCopy() {
        // Section and key names match in any letter case, and the spaces around the value are
        // dropped, so the dialog shows /hry/uo/.
        const ProgramFolder folder("\xEF\xBB\xBF[Settings]\r\nGRAPHIC_PATH = /hry/uo/ \r\n"
                                   "prices_path=/ceníky/prices.xml\r\nload_files=true\r\n");
        auto form = bv::test::ShownForm(folder.Environment());
        {
            // The caller owns the dialog. Each block ends its life before the next one is made, so
            // the values seen next cannot come from the old boxes.
            const auto owned = form->SettingsDialog();
            TForm2& dialog = *owned;
            QCOMPARE(dialog.Edit2->text(), QStringLiteral("/hry/uo/"));
            QCOMPARE(dialog.Edit1->text(), QStringLiteral("/ceníky/prices.xml"));
            QVERIFY(!dialog.chkFiles->isChecked()); // "true" is not an integer
        }
        // The file changes behind the window's back: the dialog does not see
        // it, but it sees what an OK stored.
        bv::test::WriteFile(folder.SettingsPath(),
                            "[settings]\r\nprices_path=/jinde/prices.xml\r\nload_files=1\r\n");
        {
            const auto owned = form->SettingsDialog();
            TForm2& dialog = *owned;
            QCOMPARE(dialog.Edit1->text(), QStringLiteral("/ceníky/prices.xml"));
            QVERIFY(!dialog.chkFiles->isChecked());
            dialog.Edit1->setText(QStringLiteral("/třetí/prices.xml"));
            dialog.chkFiles->setChecked(true);
            dialog.btnOK->click();
        }
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        QCOMPARE(dialog.Edit1->text(), QStringLiteral("/třetí/prices.xml"));
        QVERIFY(dialog.chkFiles->isChecked());
    }

    void firstOkWritesTheFile() {
        FakeDialogs dialogs;
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        // The checks run while the dialog is up. One that fails returns from the callback alone,
        // before btnOK is clicked, so the dialog would then be left open.
        dialogs.modalAnswers.push_back([](QDialog& shown) {
            auto& dialog = dynamic_cast<TForm2&>(shown);
            QVERIFY(dialog.isVisible());
            QVERIFY(dialog.isModal());
            QVERIFY(dialog.Edit1->text().isEmpty());
            QVERIFY(dialog.Edit2->text().isEmpty());
            CompareStates(dialog, {false, false, false, false, true});
            QVERIFY(!dialog.chkFiles->isChecked());
            dialog.btnOK->click();
        });
        bv::test::Ui(*form).mnSettings->trigger();
        QCOMPARE(dialogs.modalShown, 1);
        QCOMPARE(dialogs.modalLeftOpen, 0);
        // Without a settings file, OK still writes all keys, with empty paths and the flags off.
        QCOMPARE(folder.SettingsBytes(), WrittenFile("", "", false, false, false, false));
        QCOMPARE(bv::test::LogLines(*form), QStringList{"Nastavení bylo uloženo"});
        // The dialog is gone with the command.
        QVERIFY(form->findChildren<TForm2*>().isEmpty());
    }

    void okStoresWhatIsTyped() {
        FakeDialogs dialogs;
        // A file with LF line ends, no byte order mark, a comment and a foreign section, to show
        // what a rewrite keeps of it.
        const ProgramFolder folder("; mine\n[jiné]\nklíč=hodnota\n[settings]\nopen_prices=1\n"
                                   "prices_path=/stary/prices.xml\n");
        auto form = bv::test::ShownForm(folder.Environment());
        dialogs.modalAnswers.push_back([](QDialog& shown) {
            auto& dialog = dynamic_cast<TForm2&>(shown);
            dialog.Edit1->setText(QStringLiteral("  ceník bez kontroly "));
            dialog.Edit2->setText(QStringLiteral("/hry/ultima/"));
            dialog.chkFiles->setChecked(true);
            // Ticking chkInternet unticks chkOpenPrices, which the file had set, and enables
            // chkRewrite for the next line. This is why open_prices=0 is expected below.
            dialog.chkInternet->setChecked(true);
            dialog.chkRewrite->setChecked(true);
            dialog.btnOK->click();
        });
        bv::test::Ui(*form).mnSettings->trigger();
        // The foreign section survives and the comment line does not. Keys already present keep
        // their places, here open_prices and prices_path, and the missing ones are appended. The
        // spaces typed around the path are written as they are.
        QCOMPARE(folder.SettingsBytes(),
                 QByteArray("\xEF\xBB\xBF[jiné]\r\nklíč=hodnota\r\n\r\n[settings]\r\n"
                            "open_prices=0\r\nprices_path=  ceník bez kontroly \r\n"
                            "graphic_path=/hry/ultima/\r\nload_files=1\r\ndownload_prices=1\r\n"
                            "rewrite_prices=1\r\n\r\n"));
        // The memory copy holds the same untrimmed text as the file.
        QCOMPARE(QString::fromStdString(form->Settings().PricesPath),
                 QStringLiteral("  ceník bez kontroly "));
        QCOMPARE(QString::fromStdString(form->Settings().GraphicPath),
                 QStringLiteral("/hry/ultima/"));
        QCOMPARE(bv::test::LogLines(*form), QStringList{"Nastavení bylo uloženo"});
    }

    void untouchedPathKeepsItsBytes() {
        // The bytes E8 and ED are not valid UTF-8 here, so they would not survive a trip through
        // the text of Edit1. The e is written as \x65 because a plain e is a hex digit and would
        // be read as part of the \xE8 escape.
        const OpenSettings open("[settings]\r\nprices_path=/ceny/\xE8\x65n\xEDk.xml\r\n");
        TForm2& dialog = open.Dialog();
        const ProgramFolder& folder = open.folder;
        dialog.chkFiles->setChecked(true);
        dialog.btnOK->click();
        // Only chkFiles was changed, and the path comes back byte for byte although the rest of
        // the file is filled in around it.
        QCOMPARE(folder.SettingsBytes(),
                 QByteArray("\xEF\xBB\xBF[settings]\r\nprices_path=/ceny/\xE8\x65n\xEDk.xml\r\n"
                            "graphic_path=\r\nload_files=1\r\ndownload_prices=0\r\n"
                            "open_prices=0\r\nrewrite_prices=0\r\n\r\n"));
    }

    void failedWriteKeepsTheDialogOpen() {
        FakeDialogs dialogs;
        const QByteArray before = "[settings]\r\nprices_path=/stary/prices.xml\r\n";
        const ProgramFolder folder(before);
        // Read permission stays, so the window can still load the old values at its start; just
        // the write is refused.
        QVERIFY(QFile::setPermissions(folder.SettingsPath(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QString expectedError;
        // A direct write gets the exact text of the error, which the log has to repeat later. It
        // runs before the window is made and leaves the file as it was.
        try {
            bv::SettingsFile(folder.SettingsPath().toStdString()).UpdateFile();
        } catch (const bv::FileError& error) {
            expectedError = QString::fromUtf8(error.what());
        }
        // Stops the test where the write succeeds in spite of the permissions, as there is then no
        // failure to look at.
        QVERIFY(!expectedError.isEmpty());

        auto form = bv::test::ShownForm(folder.Environment());
        bool stayedOpen = false;
        dialogs.modalAnswers.push_back([&](QDialog& shown) {
            auto& dialog = dynamic_cast<TForm2&>(shown);
            dialog.Edit1->setText(dir_.filePath(QStringLiteral("nový/prices.xml")));
            dialog.chkInternet->setChecked(true);
            dialog.btnOK->click();
            // Noted inside the callback, after OK and before Cancel, since the dialog no longer
            // exists when trigger() returns.
            stayedOpen = dialog.isVisible();
            dialog.btnCancel->click();
        });
        bv::test::Ui(*form).mnSettings->trigger();
        QVERIFY(stayedOpen);
        QCOMPARE(dialogs.modalLeftOpen, 0);
        // Two lines in all: the message and its reason. The Cancel that follows adds none.
        QCOMPARE(bv::test::LogLines(*form),
                 QStringList({"Nastavení se nepodařilo uložit !!!", expectedError}));
        QCOMPARE(folder.SettingsBytes(), before);
        // Neither the failed write nor the Cancel after it takes back what OK put into memory,
        // although the file still holds the old path.
        QCOMPARE(QString::fromStdString(form->Settings().PricesPath),
                 dir_.filePath(QStringLiteral("nový/prices.xml")));
        QVERIFY(form->Settings().DownloadPrices);

        // The open command starts in the new list's folder.
        dialogs.openAnswers.push_back(FakeDialogs::Cancel());
        bv::test::Ui(*form).mnOpen->trigger();
        QCOMPARE(dialogs.openShown.back().initialDir, dir_.filePath(QStringLiteral("nový")));
        // The next dialog shows the values in force.
        dialogs.modalAnswers.push_back([](QDialog& shown) {
            auto& dialog = dynamic_cast<TForm2&>(shown);
            QVERIFY(dialog.chkInternet->isChecked());
            dialog.btnCancel->click();
        });
        bv::test::Ui(*form).mnSettings->trigger();
        QCOMPARE(dialogs.unexpected, 0);
    }

    // A link to /dev/zero in place of the settings file is shown in the error
    // box at the start, and OK then stores nothing into the device: the write
    // fails with its reason and the dialog stays open.
    void okStoresNothingIntoADevice() {
        FakeDialogs dialogs;
        const ProgramFolder folder;
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder.SettingsPath()));
        auto form = bv::test::ShownForm(folder.Environment());
        // Waits with the event loop running, since the box need not be up yet when ShownForm()
        // returns.
        QTRY_COMPARE(dialogs.messages.size(), std::size_t{1});
        QCOMPARE(dialogs.messages[0].text, QStringLiteral("Soubor „") + folder.SettingsPath() +
                                               QStringLiteral("“ nelze otevřít: není to "
                                                              "obyčejný soubor."));
        bool stayedOpen = false;
        dialogs.modalAnswers.push_back([&](QDialog& shown) {
            auto& dialog = dynamic_cast<TForm2&>(shown);
            dialog.chkFiles->setChecked(true);
            dialog.btnOK->click();
            stayedOpen = dialog.isVisible();
            dialog.btnCancel->click();
        });
        bv::test::Ui(*form).mnSettings->trigger();
        QVERIFY(stayedOpen);
        // Compares just the last two lines, so anything logged at the start does not matter.
        QCOMPARE(bv::test::LogLines(*form).mid(bv::test::LogLines(*form).size() - 2),
                 QStringList({"Nastavení se nepodařilo uložit !!!",
                              QStringLiteral("Soubor „") + folder.SettingsPath() +
                                  QStringLiteral("“ nelze uložit: není to obyčejný soubor")}));
        // Still a link to the device: the failed save did not put a regular file in its place.
        QCOMPARE(QFileInfo(folder.SettingsPath()).symLinkTarget(), QStringLiteral("/dev/zero"));
    }

    // Both ways out of the dialog have to behave alike: the Storno button and closing the window.
    void cancelWritesNothing_data() {
        QTest::addColumn<bool>("titleBar");
        QTest::newRow("Storno") << false;
        QTest::newRow("title bar") << true;
    }

    void cancelWritesNothing() {
        QFETCH(bool, titleBar);
        FakeDialogs dialogs;
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        // Changes both paths and two boxes before leaving, so that a value kept by mistake would
        // show in the next dialog or in Settings().
        const auto change = [titleBar](QDialog& shown) {
            auto& dialog = dynamic_cast<TForm2&>(shown);
            dialog.Edit1->setText(QStringLiteral("/jinam/prices.xml"));
            dialog.Edit2->setText(QStringLiteral("/jinam/"));
            dialog.chkFiles->setChecked(true);
            dialog.chkOpenPrices->setChecked(true);
            if (titleBar) {
                dialog.close();
            } else {
                dialog.btnCancel->click();
            }
        };
        dialogs.modalAnswers.push_back(change);
        // Used by the second trigger() below: the callbacks are taken in the order they were
        // queued, and this one expects a dialog with none of the changes.
        dialogs.modalAnswers.push_back([](QDialog& shown) {
            auto& dialog = dynamic_cast<TForm2&>(shown);
            QVERIFY(dialog.Edit1->text().isEmpty());
            QVERIFY(!dialog.chkFiles->isChecked());
            QVERIFY(!dialog.chkOpenPrices->isChecked());
            dialog.btnCancel->click();
        });
        bv::test::Ui(*form).mnSettings->trigger();
        bv::test::Ui(*form).mnSettings->trigger();
        QCOMPARE(dialogs.modalShown, 2);
        QCOMPARE(dialogs.modalLeftOpen, 0);
        // There was no settings file at the start, and a cancelled dialog does not create one.
        QVERIFY(!QFile::exists(folder.SettingsPath()));
        QVERIFY(form->Settings().PricesPath.empty());
        QVERIFY(form->Settings().GraphicPath.empty());
        QVERIFY(!form->Settings().LoadFiles);
        // A cancel is silent, unlike OK, which logs a line whether the write succeeds or fails.
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{0});
    }
};

BV_APP_TEST_MAIN(SettingsDialogFileTest)
#include "settings_dialog_file_test.moc"
