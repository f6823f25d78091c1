// The settings dialog: its layout, the reactions of its check boxes, the
// states it shows for the stored settings, the two pickers, OK and Cancel.

#include "app_test_support.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "tools/errors.h"
#include "tools/settings_file.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using bv::app::TForm1;
using bv::app::TForm2;
using bv::test::FakeDialogs;

namespace {

// A program folder of a test's own, with or without a settings file.
class ProgramFolder {
public:
    // The default argument is a null array and makes no file at all, while an empty array that is
    // not null would make an empty file. qFatal ends the run, since no test can go on without the
    // folder.
    explicit ProgramFolder(const QByteArray& settings = {}) {
        if (!dir_.isValid()) {
            qFatal("cannot make a program folder");
        }
        if (!settings.isNull()) {
            bv::test::WriteFile(SettingsPath(), settings);
        }
    }

    QString Path() const { return dir_.path(); }
    QString SettingsPath() const {
        return dir_.filePath(QStringLiteral("bv_price_calculator.ini"));
    }
    // A missing file and an empty one both give an empty array here. Tests that need to know the
    // file was never made ask QFile::exists instead.
    QByteArray SettingsBytes() const {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The folder is passed with a closing slash, which QTemporaryDir's path does not have. The
    // tests declare the ProgramFolder before the form, so the form is destroyed first and the
    // folder outlasts it.
    bv::app::TFormEnvironment Environment() const {
        return {Path().toStdString() + "/", [] { return true; }, {}, {}};
    }

private:
    // Deletes the folder with its contents when the object goes, so no settings pass from one test
    // to the next.
    QTemporaryDir dir_;
};

// The states of the three boxes that affect one another. The tests fill this by position, so a
// change in the order of the fields silently changes what their braces mean. chkFiles is left out
// because it takes no part in the reactions.
struct BoxStates {
    bool internet;
    bool openPrices;
    bool rewrite;
    bool rewriteEnabled;
    bool openPricesEnabled;
};

BoxStates States(const TForm2& dialog) {
    return {dialog.chkInternet->isChecked(), dialog.chkOpenPrices->isChecked(),
            dialog.chkRewrite->isChecked(), dialog.chkRewrite->isEnabled(),
            dialog.chkOpenPrices->isEnabled()};
}

// A failed QCOMPARE returns from this helper, not from the test that called it. The failure is
// still recorded, but the caller's next lines run.
void CompareStates(const TForm2& dialog, const BoxStates& expected) {
    const BoxStates s = States(dialog);
    QCOMPARE(s.internet, expected.internet);
    QCOMPARE(s.openPrices, expected.openPrices);
    QCOMPARE(s.rewrite, expected.rewrite);
    QCOMPARE(s.rewriteEnabled, expected.rewriteEnabled);
    QCOMPARE(s.openPricesEnabled, expected.openPricesEnabled);
}

QByteArray Bool(bool value) {
    return value ? "1" : "0";
}

// The file that OK writes for these values, with no other sections.
QByteArray WrittenFile(const QByteArray& graphic, const QByteArray& prices, bool files,
                       bool internet, bool openPrices, bool rewrite) {
    // The keys stand in the order in which they are added to a file that had none of them, and an
    // empty line closes the section. A file that already holds some of the keys keeps those in
    // their places, so this helper does not fit it.
    return "\xEF\xBB\xBF[settings]\r\ngraphic_path=" + graphic + "\r\nprices_path=" + prices +
           "\r\nload_files=" + Bool(files) + "\r\ndownload_prices=" + Bool(internet) +
           "\r\nopen_prices=" + Bool(openPrices) + "\r\nrewrite_prices=" + Bool(rewrite) +
           "\r\n\r\n";
}

} // namespace

// Each test makes its own program folder and main window and asks the window for a dialog, so the
// tests do not depend on their order. What they share is the folder with the art files, which is
// set up once and then just read. Some tests work on a dialog they hold themselves, others open it
// through the menu and act from a queued answer while it is modal.
class SettingsDialogTest : public QObject {
    Q_OBJECT

private:
    // Holds the two art folders, and also serves as the base for paths of price lists that are
    // never created.
    QTemporaryDir dir_;
    QString artFolder_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("art")));
        artFolder_ = dir_.filePath(QStringLiteral("art"));
        // A complete set for the picker to accept. The "partial" folder below gets the same set
        // and then loses bvart.mul, so the two differ in that one file and a refusal can have no
        // other cause.
        bv::test::WriteArtFiles(artFolder_, {{1201, 4, 4, 0x7C00}});
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("partial")));
        bv::test::WriteArtFiles(dir_.filePath(QStringLiteral("partial")), {{1201, 4, 4, 0x7C00}});
        QVERIFY(QFile::remove(dir_.filePath(QStringLiteral("partial/bvart.mul"))));
    }

    // The first column is both the row's name and the object name by which the control is looked
    // up. The labels have a zero size because their position alone is compared. The empty captions
    // of Edit1 and Edit2 are not compared at all.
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
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        // The geometry is read once the window is really on the screen, so it includes whatever
        // showing the dialog changes.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* widget = dialog.findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        // A label takes its size from its text and font, so the test ends here, before the
        // comparison of the full rectangle.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), caption);
            QCOMPARE(label->pos(), design.topLeft());
            return;
        }
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QCOMPARE(box->text(), caption);
            // A check box grows to the right when its caption needs more
            // room in the font at hand.
            design.setWidth(std::max(design.width(), box->sizeHint().width()));
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), caption);
            // Neither button answers Enter.
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        // Edits and buttons must match the design exactly. For a check box the width may have been
        // raised: with a design width of 137 and a size hint of 150, 150 is expected.
        QCOMPARE(widget->geometry(), design);
    }

    void windowAndTabOrder() {
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Nastavení"));
        // Equal minimum and maximum sizes are what keep the user from resizing the window, so all
        // three are compared.
        QCOMPARE(dialog.size(), QSize(480, 208));
        QCOMPARE(dialog.minimumSize(), QSize(480, 208));
        QCOMPARE(dialog.maximumSize(), QSize(480, 208));
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(dialog.parentWidget(), form.get());
        // Centred over the main window.
        const QPoint offset = dialog.geometry().center() - form->geometry().center();
        // The sum of both offsets may be 2 at most, which leaves room for the rounding of centres
        // to whole pixels: (1, 1) passes, (2, 1) does not.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
        QCOMPARE(dialog.font().family(), form->font().family());
        QCOMPARE(dialog.font().pointSize(), 8);

        // The tab order is not the order on the screen: chkOpenPrices and chkRewrite come after
        // the two buttons.
        const QList<QWidget*> expected = {dialog.Edit1,     dialog.Button1,   dialog.Edit2,
                                          dialog.Button2,   dialog.chkFiles,  dialog.chkInternet,
                                          dialog.btnOK,     dialog.btnCancel, dialog.chkOpenPrices,
                                          dialog.chkRewrite};
        QList<QWidget*> order;
        QWidget* widget = dialog.Edit1;
        // The focus chain is a ring that also runs through widgets outside the list, such as the
        // labels. The walk starts at Edit1, keeps the listed controls and stops when it is back at
        // the start.
        do {
            if (expected.contains(widget)) {
                order << widget;
            }
            widget = widget->nextInFocusChain();
        } while (widget != dialog.Edit1);
        QCOMPARE(order, expected);
    }

    // Neither Enter nor Esc closes the dialog or writes anything.
    void enterAndEscapeDoNothing() {
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Left to itself, a QDialog clicks its default button on Enter and rejects itself on Esc,
        // so the dialog has to suppress both. Enter is sent to an edit because that is where a
        // user would press it.
        dialog.Edit1->setFocus();
        QTest::keyClick(dialog.Edit1, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        // No settings file was there at the start, so its absence proves that nothing was stored.
        QVERIFY(!QFile::exists(folder.SettingsPath()));
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{0});
    }

    // D, O, R: download_prices, open_prices, rewrite_prices as stored.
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
        // load_files is 1 in all the rows, to show that the other three keys have no effect on
        // chkFiles.
        const ProgramFolder folder("[settings]\ndownload_prices=" + Bool(d) + "\nopen_prices=" +
                                   Bool(o) + "\nrewrite_prices=" + Bool(r) + "\nload_files=1\n");
        auto form = bv::test::ShownForm(folder.Environment());
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        // The boxes already have their states when the dialog is handed out; it is never shown in
        // this test.
        CompareStates(dialog, {internet, openPrices, rewrite, rewriteEnabled, openPricesEnabled});
        QVERIFY(dialog.chkFiles->isChecked());

        // OK stores what the boxes show.
        dialog.btnOK->click();
        // The file is read anew, past the window's memory. The default is true, so a key that OK
        // failed to write would show up in the rows that expect false. For "D O" the stored
        // download_prices=1 has become 0, because chkInternet was shown unticked.
        const bv::SettingsFile stored(folder.SettingsPath().toStdString());
        QCOMPARE(stored.ReadBool("settings", "download_prices", true), internet);
        QCOMPARE(stored.ReadBool("settings", "open_prices", true), openPrices);
        QCOMPARE(stored.ReadBool("settings", "rewrite_prices", true), rewrite);
    }

    // Clicks, from a dialog with nothing stored, and what the boxes show
    // afterwards.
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
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (const QString& name : clicks) {
            auto* box = dialog.findChild<QCheckBox*>(name);
            // A click on a disabled box would do nothing and the row would test less than it says.
            // That is why the rows click chkInternet before chkRewrite.
            QVERIFY(box != nullptr && box->isEnabled());
            // Aims near the left edge, at the box itself, and not at the middle of the caption.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
        // chkOpenPrices stays enabled after all of these click sequences, even with chkRewrite
        // ticked in "internet, rewrite". A stored rewrite_prices=1 does disable it, as
        // storedCombinations shows, so clicks and set-up differ here.
        CompareStates(dialog, {internet, openPrices, rewrite, rewriteEnabled, true});
    }

    // A change by code runs the reaction too; setting a box to the state it
    // has runs nothing.
    void reactionsRunOnChangesOnly() {
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        dialog.chkInternet->setChecked(true);
        QVERIFY(dialog.chkRewrite->isEnabled());
        // A state the reaction would undo, set by hand as a probe: if the next line ran the
        // reaction, chkRewrite would be enabled again.
        dialog.chkRewrite->setEnabled(false);
        dialog.chkInternet->setChecked(true); // no change: no reaction
        QVERIFY(!dialog.chkRewrite->isEnabled());

        dialog.chkOpenPrices->setChecked(true); // by code: unticks chkInternet
        QVERIFY(!dialog.chkInternet->isChecked());
        // The reaction has just disabled chkRewrite. It is enabled and ticked by hand, so that a
        // second run of the chkOpenPrices reaction would be seen to clear it.
        dialog.chkRewrite->setEnabled(true);
        dialog.chkRewrite->setChecked(true);
        dialog.chkOpenPrices->setChecked(true); // no change: chkRewrite stays
        QVERIFY(dialog.chkRewrite->isChecked());
        QVERIFY(dialog.chkRewrite->isEnabled());
    }

    // The set-up fills the fields from the memory copy of the settings, which
    // need not be what the file holds any more.
    void setUpReadsTheMemoryCopy() {
        // The section and one key are spelled in other cases, with a byte order mark in front and
        // spaces around the "=" and after the value. The reading must accept all of that and trim
        // the spaces, so Edit2 shows "/hry/uo/".
        const ProgramFolder folder("\xEF\xBB\xBF[Settings]\r\nGRAPHIC_PATH = /hry/uo/ \r\n"
                                   "prices_path=/ceníky/prices.xml\r\nload_files=true\r\n");
        auto form = bv::test::ShownForm(folder.Environment());
        {
            // The block ends the life of this dialog before the next is made, so the later ones
            // cannot be the same object with its old contents.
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
            // load_files is 1 in the file by now, yet the box stays unticked: the window read its
            // settings earlier and a new dialog does not read the file again.
            const auto owned = form->SettingsDialog();
            TForm2& dialog = *owned;
            QCOMPARE(dialog.Edit1->text(), QStringLiteral("/ceníky/prices.xml"));
            QVERIFY(!dialog.chkFiles->isChecked());
            dialog.Edit1->setText(QStringLiteral("/třetí/prices.xml"));
            dialog.chkFiles->setChecked(true);
            dialog.btnOK->click();
        }
        // The dialog is built from the memory copy once more, so the new path shows that OK
        // updated that copy and not the file alone.
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        QCOMPARE(dialog.Edit1->text(), QStringLiteral("/třetí/prices.xml"));
        QVERIFY(dialog.chkFiles->isChecked());
    }

    // Without a settings file the dialog shows empty fields and unticked
    // boxes, and the first OK makes the file.
    void firstOkWritesTheFile() {
        FakeDialogs dialogs;
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        // The answer is queued first and runs while the command has the dialog open. A failed
        // check inside it leaves the lambda before the click on OK. The cast to a reference throws
        // if the command opened some other dialog.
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
        // All six keys are written, also those still at their empty or zero values.
        QCOMPARE(folder.SettingsBytes(), WrittenFile("", "", false, false, false, false));
        QCOMPARE(bv::test::LogLines(*form), QStringList{"Nastavení bylo uloženo"});
        // The dialog is gone with the command.
        QVERIFY(form->findChildren<TForm2*>().isEmpty());
    }

    // OK writes the six keys as typed: an existing key is replaced where it
    // stands, new keys go to the end of the section, other sections stay
    // and comments go.
    void okStoresWhatIsTyped() {
        FakeDialogs dialogs;
        // The file starts with a comment, a foreign section and plain line feeds, and its two
        // known keys are not in the order used for new ones. The result below shows what becomes
        // of each: the comment is dropped, the foreign section is kept and the line ends become CR
        // LF.
        const ProgramFolder folder("; mine\n[jiné]\nklíč=hodnota\n[settings]\nopen_prices=1\n"
                                   "prices_path=/stary/prices.xml\n");
        auto form = bv::test::ShownForm(folder.Environment());
        dialogs.modalAnswers.push_back([](QDialog& shown) {
            auto& dialog = dynamic_cast<TForm2&>(shown);
            // The spaces around the path must survive the save, unlike the ones trimmed when a
            // file is read. Nothing checks that the path exists.
            dialog.Edit1->setText(QStringLiteral("  ceník bez kontroly "));
            dialog.Edit2->setText(QStringLiteral("/hry/ultima/"));
            dialog.chkFiles->setChecked(true);
            // open_prices was stored as 1, so this tick also unticks chkOpenPrices, and the file
            // ends up with open_prices=0. It enables chkRewrite as well, which is ticked next.
            dialog.chkInternet->setChecked(true);
            dialog.chkRewrite->setChecked(true);
            dialog.btnOK->click();
        });
        bv::test::Ui(*form).mnSettings->trigger();
        QCOMPARE(folder.SettingsBytes(),
                 QByteArray("\xEF\xBB\xBF[jiné]\r\nklíč=hodnota\r\n\r\n[settings]\r\n"
                            "open_prices=0\r\nprices_path=  ceník bez kontroly \r\n"
                            "graphic_path=/hry/ultima/\r\nload_files=1\r\ndownload_prices=1\r\n"
                            "rewrite_prices=1\r\n\r\n"));
        // The window's own copy has to match the file, spaces included, because later commands and
        // dialogs work from it.
        QCOMPARE(QString::fromStdString(form->Settings().PricesPath),
                 QStringLiteral("  ceník bez kontroly "));
        QCOMPARE(QString::fromStdString(form->Settings().GraphicPath),
                 QStringLiteral("/hry/ultima/"));
        QCOMPARE(bv::test::LogLines(*form), QStringList{"Nastavení bylo uloženo"});
    }

    // A path the user leaves alone is written back as the file held it, also
    // when it is not valid UTF-8.
    void untouchedPathKeepsItsBytes() {
        // The bytes E8 and ED stand here without the continuation bytes UTF-8 requires. The letter
        // "e" is written as \x65 because it is a hex digit and would otherwise be taken into the
        // escape before it.
        const ProgramFolder folder("[settings]\r\nprices_path=/ceny/\xE8\x65n\xEDk.xml\r\n");
        auto form = bv::test::ShownForm(folder.Environment());
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        // Another value changes, so that OK has something to store, while Edit1 is left alone. Its
        // text cannot carry the two odd bytes, so a save made from the text would lose them; the
        // path has to come from the stored bytes.
        dialog.chkFiles->setChecked(true);
        dialog.btnOK->click();
        QCOMPARE(folder.SettingsBytes(),
                 QByteArray("\xEF\xBB\xBF[settings]\r\nprices_path=/ceny/\xE8\x65n\xEDk.xml\r\n"
                            "graphic_path=\r\nload_files=1\r\ndownload_prices=0\r\n"
                            "open_prices=0\r\nrewrite_prices=0\r\n\r\n"));
    }

    // A read-only settings file: two lines in the log, the dialog stays open,
    // and the new values hold for the rest of the run.
    void failedWriteKeepsTheDialogOpen() {
        FakeDialogs dialogs;
        const QByteArray before = "[settings]\r\nprices_path=/stary/prices.xml\r\n";
        const ProgramFolder folder(before);
        QVERIFY(QFile::setPermissions(folder.SettingsPath(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QString expectedError;
        // The message depends on the system, so it is taken from a real failure on the same file
        // and later expected in the log word for word.
        try {
            bv::SettingsFile(folder.SettingsPath().toStdString()).UpdateFile();
        } catch (const bv::FileError& error) {
            expectedError = QString::fromUtf8(error.what());
        }
        // Where the permissions do not stop the write, for example for a privileged user, no error
        // was thrown and the test ends here, since its premise does not hold.
        QVERIFY(!expectedError.isEmpty());

        auto form = bv::test::ShownForm(folder.Environment());
        bool stayedOpen = false;
        dialogs.modalAnswers.push_back([&](QDialog& shown) {
            auto& dialog = dynamic_cast<TForm2&>(shown);
            dialog.Edit1->setText(dir_.filePath(QStringLiteral("nový/prices.xml")));
            dialog.chkInternet->setChecked(true);
            dialog.btnOK->click();
            // Read straight after OK, while the modal dialog is still running. The Cancel that
            // follows is needed to end it, since OK did not.
            stayedOpen = dialog.isVisible();
            dialog.btnCancel->click();
        });
        bv::test::Ui(*form).mnSettings->trigger();
        QVERIFY(stayedOpen);
        QCOMPARE(dialogs.modalLeftOpen, 0);
        QCOMPARE(bv::test::LogLines(*form),
                 QStringList({"Nastavení se nepodařilo uložit !!!", expectedError}));
        QCOMPARE(folder.SettingsBytes(), before);
        // The values taken over by the failed OK stay in force although the dialog was then
        // cancelled. The Cancel does not undo them, and the file keeps its old bytes.
        QCOMPARE(QString::fromStdString(form->Settings().PricesPath),
                 dir_.filePath(QStringLiteral("nový/prices.xml")));
        QVERIFY(form->Settings().DownloadPrices);

        // The open command starts in the new list's folder.
        dialogs.openAnswers.push_back(FakeDialogs::Cancel());
        bv::test::Ui(*form).mnOpen->trigger();
        // The folder is derived from the new path by leaving off prices.xml. Nothing has created
        // it, so the starting folder is passed on without regard to whether it exists.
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

    // Cancel, or closing by the title bar, writes nothing anywhere; the next
    // dialog is a fresh one that shows the settings as they were.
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
        // Changes both paths and two boxes, then leaves by one of the two ways. close() goes
        // through the close event, as the title bar does, and not through the button, so both
        // routes are covered.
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
        // The answers are used in order: the first dialog gets the changes, the second checks that
        // none of them came back.
        dialogs.modalAnswers.push_back(change);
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
        // Neither the file nor the window's memory may have changed, so both are checked, and the
        // log must not mention the cancelled dialog either.
        QVERIFY(!QFile::exists(folder.SettingsPath()));
        QVERIFY(form->Settings().PricesPath.empty());
        QVERIFY(form->Settings().GraphicPath.empty());
        QVERIFY(!form->Settings().LoadFiles);
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{0});
    }

    // answer: 0 cancel, 1 an empty name, 2 a name of a file that is not there.
    void priceListPicker_data() {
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
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        dialog.Edit1->setText(QStringLiteral("/stary/prices.xml"));
        // A stale name, to prove that the button sets its own before asking: the dialog must be
        // offered prices.xml and not this text.
        dialog.OpenDialog1.FileName = QStringLiteral("left from before");
        // This file is never created. Since its name is taken all the same, the picker leaves it
        // to later commands to find out whether the list is there.
        const QString chosen = dir_.filePath(QStringLiteral("nový ceník.xml"));
        dialogs.openAnswers.push_back(answer == 0
                                          ? FakeDialogs::Cancel()
                                          : FakeDialogs::Choose(answer == 1 ? QString() : chosen));
        dialog.Button1->click();
        QCOMPARE(dialogs.openShown.size(), std::size_t{1});
        QCOMPARE(dialogs.openShown[0].filter, QStringLiteral("Definice cen|prices.xml"));
        QCOMPARE(dialogs.openShown[0].fileName, QStringLiteral("prices.xml"));
        // A cancelled dialog and an empty name must both leave the typed path as it was.
        QCOMPARE(dialog.Edit1->text(), taken ? chosen : QStringLiteral("/stary/prices.xml"));
        QVERIFY(!dialog.OpenDialog1.FileMustExist);
        QCOMPARE(dialogs.messages.size(), std::size_t{0});
    }

    // answer: 0 cancel, 1 an empty name, 2 art.mul of a full folder, 3 of a
    // folder without bvart.mul.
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
        const ProgramFolder folder;
        auto form = bv::test::ShownForm(folder.Environment());
        const auto owned = form->SettingsDialog();
        TForm2& dialog = *owned;
        dialog.Edit2->setText(QStringLiteral("/stara/slozka/"));
        // This button shares OpenDialog1 with the price list picker, so a name may be left in it.
        // It has to be cleared, and the dialog is expected to open with no name.
        dialog.OpenDialog1.FileName = QStringLiteral("left from before");
        const QString full = artFolder_ + QStringLiteral("/art.mul");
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
        // The user picks a file, but the field takes its folder with a closing slash:
        // ".../art/art.mul" becomes ".../art/". For the partial folder the old text stays, so a
        // refused choice does not replace a working one.
        QCOMPARE(dialog.Edit2->text(),
                 taken ? artFolder_ + QLatin1Char('/') : QStringLiteral("/stara/slozka/"));
        QCOMPARE(dialogs.messages.size(), std::size_t{message ? 1u : 0u});
        // The box names all four files, not the missing one, and it carries no icon. A cancelled
        // dialog or an empty name brings no box, because nothing was chosen that could be checked.
        if (message) {
            QCOMPARE(dialogs.messages[0].caption, QStringLiteral("Brisvale Price Calculator"));
            QCOMPARE(dialogs.messages[0].text,
                     QStringLiteral("Nebyly nalezeny všechny potřebné soubory:\n\r"
                                    "art.mul, artidx.mul, bvart.mul, bvartidx.mul"));
            QCOMPARE(dialogs.messages[0].icon, bv::app::MessageIcon::None);
        }
        // The message box is the only word: nothing goes to the log.
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{0});
    }
};

BV_APP_TEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
