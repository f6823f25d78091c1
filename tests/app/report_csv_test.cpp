// The log panel's CSV save of the last price report.

#include "app_test_support.h"

#include "app/application.h"
#include "app/main_window.h"
#include "model/report_formats.h"
#include "tools/safe_file.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using bv::app::TForm1;
using bv::test::FakeDialogs;
using bv::test::ShownForm;

namespace {

// Drives the main window through its menu actions and buttons, with scripted answers to the file
// dialogs, and compares the CSV that reaches the disk byte for byte with a worked example. A price
// list and a small house are written to a temporary folder, opened in the window and priced; the
// resulting report is what the log's context menu entry saves. The tests cover when that entry is
// enabled, a save over an existing file, a cancelled or nameless save, and injected write faults.
// An answer has to be queued before the action that asks for it.
const char* const kItems = R"(
  <item id="1201" name="Okno, velké" price="50"><piece amount="2,5" material="Prkna"/></item>
  <item id="1301" name="Podlaha" price="40"><piece amount="0,1" material="Prkna"/></item>)";

// 3 x 1201, 1 x 1301, 2 x 9999 (not in the list)
const char* const kHouse = "h\r\nh\r\nh\r\n6\r\n1201 0 0 0 0\r\n1201 1 0 0 0\r\n1201 2 0 0 0\r\n"
                           "1301 0 1 0 0\r\n9999 1 1 0 0\r\n9999 2 1 0 0\r\n";

// Worked from the two texts above: 3 x 50 = 150 and 1 x 40 = 40 give the total 190, and 3 x 2,5 =
// 7.5 plus 0.1 gives 7.6 of Prkna. The two 9999 have no price and add nothing to 190, yet they
// count in the 6 items of the floor. Fields holding a comma are quoted. The byte order mark is a
// literal of its own because the d of druh is a hex digit and would be read as part of the \xBF
// escape.
const QByteArray kCsv = "\xEF\xBB\xBF"
                        "druh,id,název,počet,cena za kus,mezisoučet,množství\r\n"
                        "položka,1201,\"Okno, velké\",3,50,150,\r\n"
                        "materiál položky,1201,Prkna,,,,7.5\r\n"
                        "položka,1301,Podlaha,1,40,40,\r\n"
                        "materiál položky,1301,Prkna,,,,0.1\r\n"
                        "chybějící,9999,,2,,,\r\n"
                        "materiál,,Prkna,,,,7.6\r\n"
                        "patro,1,\"Z 0–19, chybí 9999\",6,,190,\r\n"
                        "celkem,,,,,190,\r\n";

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from one that exists but is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

class ReportCsvTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // A window with the list and the house loaded, and a report computed.
    std::unique_ptr<TForm1> Priced(FakeDialogs& dialogs) {
        auto form = ShownForm();
        // The list and the house both have to be open before btnPrice is clicked, since the report
        // is computed from the two together.
        dialogs.openAnswers.push_back(FakeDialogs::Choose(
            bv::test::WritePriceList(Path("prices.xml"), QString::fromUtf8(kItems))));
        bv::test::Ui(*form).mnOpen->trigger();
        dialogs.openAnswers.push_back(
            FakeDialogs::Choose(bv::test::WriteFile(Path("house.txt"), kHouse)));
        bv::test::Ui(*form).mnUOATXT->trigger();
        bv::test::Ui(*form).btnPrice->click();
        return form;
    }

    static QAction* Entry(TForm1& form) { return bv::test::Ui(form).Memo1->SaveReportAction(); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void entryComesAfterTheStandardOnesAndWaitsForAReport() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        QStringList captions;
        bool enabled = true;
        // Queued before the event is sent, because the menu is open only while sendEvent() is
        // still running; the captions are checked right after it returns. A QVERIFY that fails in
        // here leaves just the lambda, but captions then stays empty and the size check below
        // fails too.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            for (QAction* action : menu->actions()) {
                captions.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
            }
            enabled = menu->actions().back()->isEnabled();
            // Closing the menu ends its wait for the user and lets sendEvent() return.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                bv::test::Ui(*form).Memo1->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(bv::test::Ui(*form).Memo1->viewport(), &event);
        QVERIFY2(captions.size() > 2, qPrintable(captions.join(QLatin1Char('|'))));
        QCOMPARE(captions.back(), QStringLiteral("Uložit cenu stavby jako CSV…"));
        QCOMPARE(captions[captions.size() - 2], QStringLiteral("-"));
        QVERIFY(!enabled);

        // a guard message is no report
        bv::test::Ui(*form).btnPrice->setEnabled(true);
        // click() does nothing on a disabled button, so btnPrice is enabled by hand to reach the
        // message given when no prices are loaded.
        bv::test::Ui(*form).btnPrice->click();
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().back(),
                 QStringLiteral("Nepodařilo se získat údaje o cenách !!!"));
        QVERIFY(!Entry(*form)->isEnabled());

        auto priced = Priced(dialogs);
        QVERIFY(Entry(*priced)->isEnabled());
        // the log's own save is untouched by it
        QVERIFY(bv::test::Ui(*priced).btnSave->isEnabled());
    }

    void savesTheLastReportWithAByteOrderMark() {
        FakeDialogs dialogs;
        auto form = Priced(dialogs);
        // Taken before the erase, to show further down that the CSV belongs to the report that was
        // in the log.
        const QStringList report = bv::test::Ui(*form).Memo1->Lines();
        // erasing the log keeps the report
        bv::test::Ui(*form).btnErase->click();
        const QString target = Path("cena.csv");
        // Longer than a few bytes on purpose: leftovers of the old content would show up in the
        // comparison with kCsv.
        bv::test::WriteFile(target, "an older, longer file that must go away entirely");
        dialogs.saveAnswers.push_back(FakeDialogs::Choose(target));
        Entry(*form)->trigger();
        QCOMPARE(ReadAll(target), kCsv);
        // The erase emptied the log, so the save's own message is its single line.
        QCOMPARE(bv::test::LogLines(*form), QStringList({"Uloženo"}));
        QCOMPARE(dialogs.saveShown.back().filter, QStringLiteral("CSV|*.csv"));
        QCOMPARE(dialogs.saveShown.back().fileName, QStringLiteral("cena_stavby.csv"));
        QVERIFY(report.contains(QStringLiteral("3x Okno, velké (id 1201 | cena: 150 st)")));

        // the same numbers as the report's other forms
        QCOMPARE(ReadAll(target).mid(3),
                 QByteArray::fromStdString(bv::PriceReportCsv(*form->session().LastReport)));

        // cancelled, or no name
        dialogs.saveAnswers.push_back(FakeDialogs::Cancel());
        Entry(*form)->trigger();
        dialogs.saveAnswers.push_back(FakeDialogs::Choose(QString()));
        Entry(*form)->trigger();
        // Skips the "Uloženo" line of the first save. A cancel and an empty name are told apart by
        // their messages.
        QCOMPARE(bv::test::LogLinesSince(*form, 1),
                 QStringList({"Přerušeno !!!", "Soubor nelze uložit !!!"}));
        // The dialog now offers the path saved last instead of cena_stavby.csv, and the cancel in
        // between did not change that.
        QCOMPARE(dialogs.saveShown.back().fileName, target);
        QCOMPARE(dialogs.messages.size(), std::size_t{0});
    }

    // A write that fails leaves the old file whole and no temporary, and goes
    // to the error box.
    void failedWriteKeepsTheOldFile() {
        FakeDialogs dialogs;
        auto form = Priced(dialogs);
        // A folder apart from dir_, which also holds prices.xml and house.txt, so that the listing
        // below can expect cena.csv alone.
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("cena.csv"));
        bv::test::WriteFile(target, "old bytes");
        const QStringList before = bv::test::LogLines(*form);
        for (const bv::FileFaults& faults :
             {bv::FileFaults{1, 0, 0, ENOSPC, false}, bv::FileFaults{1, 0, 0, ENOSPC, true},
              bv::FileFaults{0, 1, 0, EIO, false}, bv::FileFaults{0, 0, 1, EACCES, true}}) {
            bv::SetFileFaults(faults);
            dialogs.saveAnswers.push_back(FakeDialogs::Choose(target));
            Entry(*form)->trigger();
            // Cleared in each round, so that a fault does not carry over into the next save or the
            // reads after the loop.
            bv::SetFileFaults({});
        }
        QCOMPARE(ReadAll(target), QByteArray("old bytes"));
        // Hidden entries are listed as well, so a leftover temporary with a dot name would be
        // noticed.
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({"cena.csv"}));
        QCOMPARE(bv::test::LogLines(*form), before);
        // One box for each of the four faults, which also proves that none of the four saves went
        // through.
        QCOMPARE(dialogs.messages.size(), std::size_t{4});
        for (const FakeDialogs::Message& box : dialogs.messages) {
            QCOMPARE(box.icon, bv::app::MessageIcon::Error);
            QVERIFY2(box.text.contains(target), qPrintable(box.text));
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the definition.
BV_APP_TEST_MAIN(ReportCsvTest)
#include "report_csv_test.moc"
