// The download command of the main window against the test HTTPS server on
// 127.0.0.1: where the list is stored, what is loaded afterwards, what a
// failure leaves, and the download at start.

#include "app_test_support.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"
// moc stumbles over the raw string literals of the server's header, and
// needs nothing of it.
#ifndef Q_MOC_RUN
#include "support/https_server.h"
#endif

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

using bv::app::TForm1;
using bv::test::FakeDialogs;
using bv::test::kTwoItems;

namespace {

// ExpectNoPassword searches for this as a plain substring, so it must not occur by chance in a
// list, a log line or a path. downloadLoadsTheList spells it out again in the expected
// authorization text: change both together.
const char* const kPassword = "cihlaprkno";

// One item against the two of kTwoItems, so the tree's top-level count (1 or 2) tells which list
// is loaded.
const char* const kOneItem =
    R"(<item id="1401" name="Dveře" price="70"><piece amount="1" material="Prkna"/></item>)";

// The same bytes serve as the server's answer and as the expected file content, so a stored list
// is compared byte for byte.
QByteArray PriceListBytes(const char* items) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<prices>\n") + items +
           "\n</prices>\n";
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here;
// where that matters the tests also ask QFile::exists or FilesOf.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files count too, so that a leftover with a dot name is noticed. The order by name makes
// the result comparable with a fixed list; subfolders are not listed.
QStringList FilesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The whole log of one successful download of kTwoItems, in order; the two counts of 2 belong to
// that list. It is compared as a whole, so an extra or a missing line fails the test.
const QStringList kLoadedLines = {"Stahuji ceník staveb z internetu ...",
                                  "Načteno itemů: 2",
                                  "Načteno materiálů: 2",
                                  "Vkládání do seznamu ...",
                                  "Srovnávání podle abecedy ...",
                                  "Hotovo."};

} // namespace

// One server runs for all the tests, while init() gives each test and each data row fresh folders
// and resets the server's answer. As the server outlives the tests, they compare its request count
// with one taken beforehand instead of expecting a fixed number.
class DownloadTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that it starts in initTestCase and stops in cleanupTestCase, not with the
    // test object.
    std::unique_ptr<bv::test::HttpsServer> server_;
    // Input files shared by all tests. They lie apart from the two folders below, whose exact
    // contents the tests check.
    QTemporaryDir dir_;
    // init() replaces both folders, and a replaced QTemporaryDir removes its folder, so no file
    // passes from one test to the next.
    std::unique_ptr<QTemporaryDir> temp_;    // the folder named by TEMP
    std::unique_ptr<QTemporaryDir> program_; // the program's folder
    QString otherList_;
    QString house_;

    // Taken from temp_, not from the TEMP variable: after a test points TEMP elsewhere, this still
    // names the folder made by init().
    QString TempTarget() const { return temp_->filePath(QStringLiteral("prices.xml")); }
    QString SavedList() const { return program_->filePath(QStringLiteral("saved.xml")); }

    // The scenario stays in force until the next call, also across tests; init() therefore sets
    // one each time.
    void SetScenario(const QJsonObject& scenario) const {
        server_->SetScenario(QJsonDocument(scenario).toJson(QJsonDocument::Compact).toStdString());
    }
    // The body travels as a JSON string, so it must be valid UTF-8. Answers that are not go
    // through the "raw" scenarios instead.
    void Answer(const QByteArray& body) const {
        SetScenario({{"kind", "ok"}, {"body", QString::fromUtf8(body)}});
    }

    // Needs the running server, for its port and CA file, and the program folder. The extra text
    // follows the last key and so still belongs to [download]: "max_size=100\n" becomes one more
    // key of that section. A second call in the same test replaces what init() wrote.
    void WriteDeployment(const QByteArray& more = {}) const {
        bv::test::WriteFile(
            program_->filePath(QStringLiteral("bv_price_calculator.deploy.ini")),
            QByteArray("[download]\nserver=127.0.0.1:") + QByteArray::number(server_->port) +
                "\nuser=stavbar\npassword=" + kPassword +
                "\nca_file=" + QByteArray::fromStdString(server_->caFile) + "\n" + more);
    }
    // Called before the form is made, as the start-up already acts on these settings. Without a
    // call there is no settings file and the program runs on its defaults.
    void WriteSettings(const QByteArray& text) const {
        bv::test::WriteFile(program_->filePath(QStringLiteral("bv_price_calculator.ini")), text);
    }

    // The folder is handed over with its closing slash. The callback's answer decides whether the
    // download menu item is enabled, as startupDownloads checks.
    bv::app::TFormEnvironment Environment(bool tls = true) const {
        return {program_->path().toStdString() + "/", [tls] { return tls; }, {}, {}};
    }

    // The password is in no line, no message and no file but the deployment
    // file.
    void ExpectNoPassword(const TForm1& form, const FakeDialogs& dialogs) const {
        // A failing check in here leaves only this helper: the test is marked as failed, but its
        // remaining lines still run.
        for (const QString& line : bv::test::LogLines(form)) {
            QVERIFY2(!line.contains(QLatin1String(kPassword)), qPrintable(line));
        }
        for (const FakeDialogs::Message& message : dialogs.messages) {
            QVERIFY(!message.text.contains(QLatin1String(kPassword)));
        }
        // Both places a list can be written to are searched, so a password that slipped into a
        // stored list or the settings file would be found.
        for (const QString& folder : {temp_->path(), program_->path()}) {
            for (const QString& name : FilesOf(folder)) {
                if (name != QStringLiteral("bv_price_calculator.deploy.ini")) {
                    QVERIFY2(!ReadBytes(folder + "/" + name).contains(kPassword), qPrintable(name));
                }
            }
        }
    }

    // Imports the fixture's building and, when asked, opens a list first.
    void Prepare(TForm1& form, FakeDialogs& dialogs, bool list, bool building) const {
        // The answer is queued before the command is triggered, because the file dialog opens and
        // is answered inside trigger(). When that returns the list is loaded, so no waiting is
        // needed.
        if (list) {
            dialogs.openAnswers.push_back(FakeDialogs::Choose(otherList_));
            bv::test::Ui(form).mnOpen->trigger();
            QVERIFY(form.session().PricesLoaded);
        }
        // List and building together enable the price button; a test asks for just one of them to
        // see the button stay off until the other arrives.
        if (building) {
            dialogs.openAnswers.push_back(FakeDialogs::Choose(house_));
            bv::test::Ui(form).mnUOATXT->trigger();
            QVERIFY(form.session().BuildingLoaded);
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        server_ = std::make_unique<bv::test::HttpsServer>();
        otherList_ = bv::test::WriteFile(dir_.filePath(QStringLiteral("other.xml")),
                                         PriceListBytes(kOneItem));
        // The count line must agree with the component lines below it: 2, then two lines.
        house_ = bv::test::WriteFile(dir_.filePath(QStringLiteral("house.txt")),
                                     "6 version\n1 template id\n-1 item version\n"
                                     "2 components\n1201 0 0 0 0\n1301 1 0 0 0\n");
    }

    void cleanupTestCase() { server_.reset(); }

    // Each test has its own program folder, with the deployment file, and its
    // own TEMP folder.
    void init() {
        temp_ = std::make_unique<QTemporaryDir>();
        program_ = std::make_unique<QTemporaryDir>();
        QVERIFY(temp_->isValid() && program_->isValid());
        // Set anew for every test, so the missing folder that targetThatCannotBePrepared puts here
        // does not reach the next one.
        qputenv("TEMP", temp_->path().toLocal8Bit());
        WriteDeployment();
        // Undoes the scenario of the test before, which the shared server would otherwise go on
        // answering with.
        Answer(PriceListBytes(kTwoItems));
    }

    // A list downloaded while a building is imported enables the price
    // button; the request carries the deployment's credentials.
    void downloadLoadsTheList() {
        // Made before the form, so that a dialog shown during the start-up is caught as well, and
        // destroyed after it.
        FakeDialogs dialogs;
        auto form = bv::test::ShownForm(Environment());
        Prepare(*form, dialogs, false, true);
        QVERIFY(!bv::test::Ui(*form).btnPrice->isEnabled());
        // Both marks are taken after the import, so that what follows counts the download alone.
        const std::size_t requests = server_->Requests().size();
        const qsizetype before = bv::test::Ui(*form).Memo1->Lines().size();

        bv::test::Ui(*form).mnDownload->trigger();
        // The command runs to its end inside trigger(), so the log can be read at once.
        QCOMPARE(bv::test::LogLinesSince(*form, before), kLoadedLines);
        QVERIFY(form->session().PricesLoaded);
        QCOMPARE(bv::test::Ui(*form).PriceTree->TopLevelCount(), std::size_t{2});
        QVERIFY(bv::test::Ui(*form).btnExpand->isEnabled());
        QVERIFY(bv::test::Ui(*form).btnCollapse->isEnabled());
        QVERIFY(bv::test::Ui(*form).btnPrice->isEnabled());
        QCOMPARE(ReadBytes(TempTarget()), PriceListBytes(kTwoItems));
        // An exact listing, not just a check that the file exists: a partial file left beside the
        // target would fail it.
        QCOMPARE(FilesOf(temp_->path()), QStringList{"prices.xml"});
        const auto all = server_->Requests();
        QCOMPARE(all.size(), requests + 1);
        // The server records each request as JSON text, in which user and password appear joined
        // by a colon.
        QVERIFY(all.back().find(R"("authorization": "stavbar:cihlaprkno")") != std::string::npos);
        ExpectNoPassword(*form, dialogs);

        // The first line of the log is now the report's rule, so pricing has replaced the
        // download's lines instead of adding to them.
        bv::test::Ui(*form).btnPrice->click();
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().front(),
                 QStringLiteral("---------------------------"));
    }

    // A failed download changes neither the list, the tree, the flags, the
    // buttons, nor an earlier file at the target. A body that does not load
    // as a list that is not empty is a failed download too: the loader's
    // line follows "Chyba !!!".
    void failedDownloadChangesNothing_data() {
        QTest::addColumn<QByteArray>("scenario");
        // Empty means that the key is left out of the deployment file.
        QTest::addColumn<QByteArray>("maxSize"); // max_size of the deployment file
        QTest::addColumn<QString>("reason");     // the start of the line after "Chyba !!!"
        QTest::newRow("404") << QByteArray(R"({"kind": "status", "status": 404})") << QByteArray()
                             << QStringLiteral("HTTP/1.1 404 Not Found");
        // The status alone must settle this one: a client that first read the body to its end
        // would never return.
        QTest::newRow("404 with an endless body")
            << QByteArray(R"({"kind": "stream", "status": 404, "reason": "Not Found"})")
            << QByteArray() << QStringLiteral("HTTP/1.1 404 Not Found");
        QTest::newRow("cut off") << QByteArray(R"({"kind": "cut"})") << QByteArray()
                                 << QStringLiteral("Přenos byl přerušen");
        QTest::newRow("redirect to http")
            << QByteArray(R"({"kind": "http"})") << QByteArray()
            << QStringLiteral("Přesměrování na nezabezpečenou adresu bylo odmítnuto");
        // The limit is in bytes and far below the length of the list sent, so the transfer is
        // refused for its size before the loader is asked.
        QTest::newRow("larger than max_size")
            << QByteArray(R"({"kind": "ok"})") << QByteArray("100")
            << QStringLiteral("Ceník je příliš velký (více než 100 B)");
        // A value with a unit is refused as a whole, not read as 64, and the message quotes it.
        QTest::newRow("max_size not a number")
            << QByteArray(R"({"kind": "ok"})") << QByteArray("64M")
            << QStringLiteral("Hodnota „64M“ klíče max_size");
        // Shared by the rows where the transfer itself succeeds and only the loader finds that the
        // body is no list.
        const QString notLoaded = QStringLiteral("Chyba při načítání definic z XML!");
        QTest::newRow("garbage") << QByteArray(R"({"kind": "ok", "body": "nesmysl <<< \u0001"})")
                                 << QByteArray() << notLoaded;
        // Well-formed XML without items loads without an error, so it gets the message for an
        // empty list, not the one for bad XML.
        QTest::newRow("empty list")
            << QByteArray(R"({"kind": "ok", "body": "<prices/>"})") << QByteArray()
            << QStringLiteral("Ceník nesmí být prázdný !!!");
        // One item but no piece: a list with no materials counts as empty, too.
        QTest::newRow("items without materials")
            << QByteArray(
                   R"({"kind": "ok", "body": "<prices><item id='5' name='a' price='1'/></prices>"})")
            << QByteArray() << QStringLiteral("Ceník nesmí být prázdný !!!");
        // This row and the next cut the list at the same point and differ only in how TLS ends.
        // Without close_notify the transfer counts as broken; with it the transfer ends in good
        // order, and it is the loader that stumbles over the truncated XML.
        QTest::newRow("half a list, the connection cut without close_notify")
            << QByteArray(R"({"kind": "raw", "cut": 70})") << QByteArray()
            << QStringLiteral("Přenos byl přerušen");
        QTest::newRow("half a list, closed with close_notify")
            << QByteArray(R"({"kind": "raw", "cut": 70, "end": "notify"})") << QByteArray()
            << notLoaded;
        // The client takes the first 70 bytes as the complete answer, so the shortened list
        // reaches the loader.
        QTest::newRow("Content-Length shorter than the body")
            << QByteArray(
                   R"({"kind": "raw", "head": "HTTP/1.1 200 OK\r\nContent-Length: 70\r\n\r\n"})")
            << QByteArray() << notLoaded;
        // The body is not unpacked for a client that did not ask for gzip, so the loader gets the
        // compressed bytes and finds no XML in them. The adjacent raw strings join into one JSON
        // text.
        QTest::newRow("gzip never asked for")
            << QByteArray(R"({"kind": "raw", "gzip": true, "head": "HTTP/1.1 200 OK\r\n)"
                          R"(Content-Encoding: gzip\r\nContent-Length: {length}\r\n\r\n"})")
            << QByteArray() << notLoaded;
        // 10 * 1024 * 1024 = 10485760 zero bytes, which gzip packs into some ten KiB.
        QTest::newRow("10 MiB gzip bomb")
            << QByteArray(R"({"kind": "raw", "gzip": true, "zeros": 10485760, "head": )"
                          R"("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n)"
                          R"(Content-Length: {length}\r\n\r\n"})")
            << QByteArray() << notLoaded;
    }

    void failedDownloadChangesNothing() {
        QFETCH(QByteArray, scenario);
        QFETCH(QByteArray, maxSize);
        QFETCH(QString, reason);
        FakeDialogs dialogs;
        // Written before the form is made, in place of the file from init().
        if (!maxSize.isEmpty()) {
            WriteDeployment("max_size=" + maxSize + "\n");
        }
        auto form = bv::test::ShownForm(Environment());
        // The opened list has one item, so a top-level count of 1 at the end proves that it
        // stayed. With the building imported as well the price button is on, and a failure could
        // be seen to switch it off.
        Prepare(*form, dialogs, true, true);
        QVERIFY(bv::test::Ui(*form).btnPrice->isEnabled());
        // Not a list at all, so that any write to the target shows in the comparison below.
        bv::test::WriteFile(TempTarget(), "earlier");
        server_->SetScenario(scenario.toStdString());
        const qsizetype before = bv::test::Ui(*form).Memo1->Lines().size();

        bv::test::Ui(*form).mnDownload->trigger();
        const QStringList lines = bv::test::LogLinesSince(*form, before);
        // Exactly three lines: the loader's counts and "Hotovo." must not show up when the body is
        // refused.
        QCOMPARE(lines.size(), qsizetype{3});
        QCOMPARE(lines[0], QStringLiteral("Stahuji ceník staveb z internetu ..."));
        QCOMPARE(lines[1], QStringLiteral("Chyba !!!"));
        // Only the beginning is compared, as some messages go on with details that the row does
        // not fix.
        QVERIFY2(lines[2].startsWith(reason), qPrintable(lines[2]));
        QVERIFY(form->session().PricesLoaded);
        QCOMPARE(bv::test::Ui(*form).PriceTree->TopLevelCount(), std::size_t{1});
        QVERIFY(bv::test::Ui(*form).btnPrice->isEnabled());
        QVERIFY(bv::test::Ui(*form).btnExpand->isEnabled());
        QCOMPARE(ReadBytes(TempTarget()), QByteArray("earlier"));
        QCOMPARE(FilesOf(temp_->path()), QStringList{"prices.xml"});
        // A failed download is told in the log; the error box is kept for a target that cannot be
        // prepared.
        QCOMPARE(dialogs.messages.size(), std::size_t{0});
        ExpectNoPassword(*form, dialogs);
    }

    // Where the list goes: the saved list's place only when rewrite_prices is
    // set and the saved list has a path, else prices.xml in TEMP.
    void downloadTarget_data() {
        QTest::addColumn<bool>("savedPath");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<bool>("succeeds");
        // Which target is meant, also when the download fails: the 404 row with a saved path has
        // true here, yet expects both places untouched.
        QTest::addColumn<bool>("toSaved");
        QTest::addColumn<int>("savedMode"); // kept, whether the list is replaced or not
        // Rewriting alone is not enough: with no path there is nothing to rewrite, and the list
        // goes to TEMP.
        QTest::newRow("no saved path, rewrite") << false << true << true << false << 0644;
        QTest::newRow("saved path, no rewrite") << true << false << true << false << 0644;
        QTest::newRow("saved path, rewrite") << true << true << true << true << 0644;
        QTest::newRow("saved path, rewrite, 0600") << true << true << true << true << 0600;
        QTest::newRow("saved path, rewrite, 0640, 404") << true << true << false << true << 0640;
        QTest::newRow("no saved path, 404") << false << false << false << false << 0644;
    }

    void downloadTarget() {
        QFETCH(bool, savedPath);
        QFETCH(bool, rewrite);
        QFETCH(bool, succeeds);
        QFETCH(bool, toSaved);
        QFETCH(int, savedMode);
        FakeDialogs dialogs;
        const QByteArray earlier = PriceListBytes(kOneItem);
        bv::test::WriteFile(SavedList(), earlier);
        // Set explicitly, since the mode of a newly written file depends on the umask. A download
        // that puts a new file in place of the list has to carry this mode over.
        QCOMPARE(::chmod(SavedList().toLocal8Bit().constData(), static_cast<mode_t>(savedMode)), 0);
        // saved.xml exists in every row; only whether the settings name it differs. With savedPath
        // false the key is there but empty.
        WriteSettings("[settings]\nprices_path=" + (savedPath ? SavedList().toUtf8() : "") +
                      "\nrewrite_prices=" + (rewrite ? "1" : "0") + "\n");
        auto form = bv::test::ShownForm(Environment());
        if (!succeeds) {
            server_->SetScenario(R"({"kind": "status", "status": 404})");
        }
        bv::test::Ui(*form).mnDownload->trigger();

        const QByteArray body = PriceListBytes(kTwoItems);
        // For "saved path, rewrite" succeeds and toSaved are both true, so the new body is
        // expected; for "saved path, no rewrite" toSaved is false, and the earlier list must still
        // be there.
        QCOMPARE(ReadBytes(SavedList()), succeeds && toSaved ? body : earlier);
        QCOMPARE(QFile::exists(TempTarget()), succeeds && !toSaved);
        if (succeeds && !toSaved) {
            QCOMPARE(ReadBytes(TempTarget()), body);
        }
        // False in the 404 row although the settings name a saved list: without download_prices
        // the start-up has not loaded that list.
        QCOMPARE(form->session().PricesLoaded, succeeds);
        // Nothing is left beside either target.
        QCOMPARE(FilesOf(temp_->path()),
                 succeeds && !toSaved ? QStringList{"prices.xml"} : QStringList{});
        // In the order of FilesOf, by name. A temporary file left beside the saved list, even a
        // hidden one, would make a fourth entry.
        QCOMPARE(FilesOf(program_->path()), QStringList({"bv_price_calculator.deploy.ini",
                                                         "bv_price_calculator.ini", "saved.xml"}));
        struct stat info {};
        QCOMPARE(::stat(SavedList().toLocal8Bit().constData(), &info), 0);
        // The mask drops the file type and keeps the permission bits: a regular file with mode
        // 0600 has st_mode 0100600, and 0100600 & 07777 is 0600.
        QCOMPARE(static_cast<int>(info.st_mode & 07777), savedMode);
        ExpectNoPassword(*form, dialogs);
    }

    // The settings dialog's rewrite_prices holds from the next download on.
    void rewriteIsReadAtEachDownload() {
        FakeDialogs dialogs;
        bv::test::WriteFile(SavedList(), PriceListBytes(kOneItem));
        // No rewrite_prices key, so the first download leaves the saved list alone and goes to
        // TEMP.
        WriteSettings("[settings]\nprices_path=" + SavedList().toUtf8() + "\n");
        auto form = bv::test::ShownForm(Environment());
        bv::test::Ui(*form).mnDownload->trigger();
        QVERIFY(QFile::exists(TempTarget()));
        QCOMPARE(ReadBytes(SavedList()), PriceListBytes(kOneItem));
        // Queued beforehand, as the settings command returns only once the dialog is closed; the
        // function runs while the dialog is shown. The cast to a reference throws std::bad_cast if
        // any other dialog turns up.
        dialogs.modalAnswers.push_back([](QDialog& shown) {
            auto& dialog = dynamic_cast<bv::app::TForm2&>(shown);
            dialog.chkInternet->setChecked(true);
            dialog.chkRewrite->setChecked(true);
            dialog.btnOK->click();
        });
        bv::test::Ui(*form).mnSettings->trigger();
        // The same form as before: the new setting must take effect without a restart.
        bv::test::Ui(*form).mnDownload->trigger();
        QCOMPARE(ReadBytes(SavedList()), PriceListBytes(kTwoItems));
    }

    // A target that cannot be prepared is an error for the error box: no
    // line in the log, nothing else changes. Through the menu and at start.
    void targetThatCannotBePrepared_data() {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("menu") << false;
        QTest::newRow("start-up") << true;
    }

    void targetThatCannotBePrepared() {
        QFETCH(bool, atStart);
        FakeDialogs dialogs;
        const QString missing = temp_->filePath(QStringLiteral("no-such-folder"));
        // Replaces the folder set by init() before the form exists, so that the start-up row meets
        // it too.
        qputenv("TEMP", missing.toLocal8Bit());
        if (atStart) {
            WriteSettings("[settings]\ndownload_prices=1\n");
        }
        // Counted before the form is made, since in the start-up row the download runs inside
        // ShownForm.
        const std::size_t requests = server_->Requests().size();
        auto form = bv::test::ShownForm(Environment());
        if (!atStart) {
            Prepare(*form, dialogs, true, false);
            // Opening the list has written to the log; emptied here, a count of 0 below means that
            // the download wrote nothing. The start-up row needs no clearing, as nothing may be
            // logged there at all.
            bv::test::Ui(*form).Memo1->Clear();
            bv::test::Ui(*form).mnDownload->trigger();
        }
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{0});
        QCOMPARE(dialogs.messages.size(), std::size_t{1});
        QCOMPARE(dialogs.messages[0].caption, QStringLiteral("Brisvale Price Calculator"));
        QCOMPARE(dialogs.messages[0].icon, bv::app::MessageIcon::Error);
        QVERIFY2(dialogs.messages[0].text.contains(missing), qPrintable(dialogs.messages[0].text));
        // No request was sent: the target is prepared before the server is asked.
        QCOMPARE(server_->Requests().size(), requests);
        // Through the menu the list opened by Prepare stays loaded; at start there was none to
        // keep.
        QCOMPARE(form->session().PricesLoaded, !atStart);
        // The missing folder is reported, not created.
        QVERIFY(!QDir(missing).exists());
        ExpectNoPassword(*form, dialogs);
    }

    // Without the deployment file there is no server to ask.
    void withoutDeploymentFile() {
        FakeDialogs dialogs;
        // init() has written the file, so it is removed again before the form is made.
        QVERIFY(
            QFile::remove(program_->filePath(QStringLiteral("bv_price_calculator.deploy.ini"))));
        auto form = bv::test::ShownForm(Environment());
        bv::test::Ui(*form).mnDownload->trigger();
        const QStringList lines = bv::test::LogLines(*form);
        QCOMPARE(lines.size(), qsizetype{3});
        QCOMPARE(lines[1], QStringLiteral("Chyba !!!"));
        // The message names the file, so that the user learns what is absent.
        QVERIFY2(lines[2].contains(QStringLiteral("bv_price_calculator.deploy.ini")),
                 qPrintable(lines[2]));
        QVERIFY(!QFile::exists(TempTarget()));
    }

    // One HTTP client for the run: the cookie the server set comes back.
    void cookiesLiveForTheRun() {
        FakeDialogs dialogs;
        auto form = bv::test::ShownForm(Environment());
        bv::test::Ui(*form).mnDownload->trigger();
        bv::test::Ui(*form).mnDownload->trigger();
        const auto requests = server_->Requests();
        // The last request is the second download's: it carries the cookie that came with the
        // first answer.
        QVERIFY(requests.back().find(R"("cookie": "bvsession=abc123")") != std::string::npos);
        // A window of its own starts without the cookie.
        auto other = bv::test::ShownForm(Environment());
        // Cookies belong to the window's own client, so the server sees none here although the
        // first window still exists.
        bv::test::Ui(*other).mnDownload->trigger();
        QVERIFY(server_->Requests().back().find(R"("cookie": null)") != std::string::npos);
    }

    // The start-up downloads when asked, whether or not the menu item is
    // enabled.
    void startupDownloads_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("menu item enabled") << true;
        QTest::newRow("menu item disabled") << false;
    }

    void startupDownloads() {
        QFETCH(bool, tls);
        FakeDialogs dialogs;
        bv::test::WriteFile(SavedList(), PriceListBytes(kOneItem));
        WriteSettings("[settings]\nprices_path=" + SavedList().toUtf8() +
                      "\ndownload_prices=1\nrewrite_prices=1\n");
        const std::size_t requests = server_->Requests().size();
        // The download is over when ShownForm returns, so the log, the files and the tree can be
        // checked without waiting.
        auto form = bv::test::ShownForm(Environment(tls));
        QCOMPARE(bv::test::Ui(*form).mnDownload->isEnabled(), tls);
        // The log holds the download's lines and nothing else, so the saved list was not loaded
        // first.
        QCOMPARE(bv::test::LogLines(*form), kLoadedLines);
        QCOMPARE(server_->Requests().size(), requests + 1);
        QCOMPARE(ReadBytes(SavedList()), PriceListBytes(kTwoItems));
        QCOMPARE(bv::test::Ui(*form).PriceTree->TopLevelCount(), std::size_t{2});
        // A list without a building does not enable pricing.
        QVERIFY(!bv::test::Ui(*form).btnPrice->isEnabled());
    }

    // A failed download at start: the two lines, nothing loaded, the saved
    // list as it was.
    void failedDownloadAtStart() {
        FakeDialogs dialogs;
        bv::test::WriteFile(SavedList(), PriceListBytes(kOneItem));
        WriteSettings("[settings]\nprices_path=" + SavedList().toUtf8() +
                      "\ndownload_prices=1\nrewrite_prices=1\n");
        // Set before the form is made, because the request goes out during the start-up.
        server_->SetScenario(R"({"kind": "status", "status": 404})");
        auto form = bv::test::ShownForm(Environment(false));
        QCOMPARE(bv::test::LogLines(*form), QStringList({"Stahuji ceník staveb z internetu ...",
                                                         "Chyba !!!", "HTTP/1.1 404 Not Found"}));
        // The saved list is no fallback: after the failure nothing is loaded, though its file is
        // intact.
        QVERIFY(!form->session().PricesLoaded);
        QCOMPARE(ReadBytes(SavedList()), PriceListBytes(kOneItem));
    }
};

BV_APP_TEST_MAIN(DownloadTest)
#include "download_test.moc"
