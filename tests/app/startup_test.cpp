// The main window's creation and its start-up: the settings read from the
// program's folder, the TLS check, and what the start-up loads for each
// choice of the settings and of the command line.

#include "app_test_support.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

using bv::app::TForm1;
using bv::test::FakeDialogs;
using bv::test::kTwoItems;

namespace {

// A single item, so that one top line in the tree tells this list from the two-item one.
const char* const kOneItem =
    R"(<item id="1401" name="Dveře" price="70"><piece amount="1" material="Prkna"/></item>)";

// Copies the folder's path and the tls answer, so the environment holds no reference to its
// arguments. The QTemporaryDir must still outlive the form, because its destructor removes the
// folder that the form reads and writes.
bv::app::TFormEnvironment EnvironmentOf(const QTemporaryDir& folder, bool tls = true) {
    return {folder.path().toStdString() + "/", [tls] { return tls; }, {}, {}};
}

// Counts the paint events of the widgets of one window.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget* window, int& paints) : window_(window), paints_(paints) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            ++paints_;
        }
        return false;
    }

private:
    QWidget* window_;
    int& paints_;
};

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString pricesFile_;
    QString otherPrices_;
    QString brokenPrices_;
    QString emptyPrices_;
    QString artFolder_;

    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Settings text with %ART% and %PRICES% replaced by the art folder and
    // the price list of the fixture.
    QByteArray Settings(QString text) const {
        // The slash matters: an art path is cut after its last slash, so without it the loader
        // would look in the parent of the art folder.
        text.replace(QStringLiteral("%ART%"), artFolder_ + QLatin1Char('/'));
        // Stands for the two-item list, which is why rows using %PRICES% expect 2 top lines when
        // it is loaded.
        text.replace(QStringLiteral("%PRICES%"), pricesFile_);
        return text.toUtf8();
    }

    static void WriteSettings(const QTemporaryDir& folder, const QByteArray& text) {
        bv::test::WriteFile(folder.filePath(QStringLiteral("bv_price_calculator.ini")), text);
    }

private slots:
    void initTestCase() {
        // A failed check here makes Qt Test skip the test slots, so they can rely on these files
        // being present.
        QVERIFY(dir_.isValid());
        pricesFile_ = bv::test::WritePriceList(Path("prices.xml"), QString::fromUtf8(kTwoItems));
        otherPrices_ = bv::test::WritePriceList(Path("other.xml"), QString::fromUtf8(kOneItem));
        // The text stops inside a tag, so it can't be parsed as XML.
        brokenPrices_ = bv::test::WriteFile(Path("broken.xml"), "<prices><item id=");
        // A well-formed list with no items, for the case where loading works but there is nothing
        // to show.
        emptyPrices_ = bv::test::WritePriceList(Path("empty.xml"), QString());
        // The folder has to exist before the art files are written into it.
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("art")));
        artFolder_ = Path("art");
        bv::test::WriteArtFiles(artFolder_, {{1201, 44, 44, 0x7C00}});
    }

    // What the window shows after the start-up for the settings file's
    // choices (none at all: the null text). The decision itself and the
    // reading of the values are tested in the core. Nothing here downloads:
    // the download at start has tests of its own with the test server.
    void startupTable_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("art");
        QTest::addColumn<int>("topLines");

        const QStringList artLines = {"Nahrávám grafické soubory do paměti ...", "Hotovo."};
        // Both pieces of the two-item list name the same material, yet the expected count is 2.
        const QStringList listLines = {"Načítání ceníku ze souboru ...", "Načteno itemů: 2",
                                       "Načteno materiálů: 2",           "Vkládání do seznamu ...",
                                       "Srovnávání podle abecedy ...",   "Hotovo."};
        // A default QByteArray is null, which startupTable() takes as "write no file"; an empty
        // but non-null text would still create one.
        QTest::newRow("no settings file") << QByteArray() << QStringList() << false << 0;
        // Both paths are known here, but no load key is set, so a remembered path alone must not
        // start a load.
        QTest::newRow("nothing chosen")
            << Settings("[settings]\ngraphic_path=%ART%\nprices_path=%PRICES%\n") << QStringList()
            << false << 0;
        QTest::newRow("art files")
            << Settings("[settings]\ngraphic_path=%ART%\nload_files=1\n") << artLines << true << 0;
        QTest::newRow("saved list") << Settings("[settings]\nprices_path=%PRICES%\nopen_prices=1\n")
                                    << listLines << false << 2;
        // open_prices stands before load_files in this text, while the art lines are expected
        // first: the order of loading doesn't follow the order of the keys.
        QTest::newRow("art files and saved list")
            << Settings("[settings]\ngraphic_path=%ART%\nprices_path=%PRICES%\nopen_prices=1\n"
                        "load_files=1\n")
            << artLines + listLines << true << 2;
        // The path is appended by hand because Settings() knows only the two-item list. An empty
        // list ends with its own message, and PricesLoaded must stay false, as topLines is 0.
        QTest::newRow("saved list empty")
            << Settings("[settings]\nopen_prices=1\nprices_path=") + emptyPrices_.toUtf8()
            << QStringList{"Načítání ceníku ze souboru ...", "Načteno itemů: 0",
                           "Načteno materiálů: 0", "Ceník nesmí být prázdný !!!"}
            << false << 0;
    }

    void startupTable() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, lines);
        QFETCH(bool, art);
        QFETCH(int, topLines);
        FakeDialogs dialogs;
        QTemporaryDir folder;
        // isNull() and not isEmpty(): only the null text stands for a missing file.
        if (!settings.isNull()) {
            WriteSettings(folder, settings);
        }
        auto form = bv::test::ShownForm(EnvironmentOf(folder));
        QCOMPARE(bv::test::LogLines(*form), lines);
        QVERIFY(bv::test::Logo(*form) != nullptr);
        QCOMPARE(form->session().GraphicsLoaded, art);
        // The drawing tick follows the art load, so one column serves both checks.
        QCOMPARE(bv::test::Ui(*form).chkDraw->isChecked(), art);
        QCOMPARE(form->session().PricesLoaded, topLines > 0);
        // The cast gives both sides of QCOMPARE the same type.
        QCOMPARE(static_cast<int>(bv::test::Ui(*form).PriceTree->TopLevelCount()), topLines);
        QCOMPARE(bv::test::Ui(*form).btnExpand->isEnabled(), topLines > 0);
        // No building yet: the price button stays off.
        QVERIFY(!bv::test::Ui(*form).btnPrice->isEnabled());
        QCOMPARE(dialogs.messages.size(), std::size_t{0});
        // The start-up writes no settings file.
        QCOMPARE(QFile::exists(folder.filePath(QStringLiteral("bv_price_calculator.ini"))),
                 !settings.isNull());
    }

    // A load error ends the start-up with the loader's message.
    void brokenSavedList() {
        QTemporaryDir folder;
        WriteSettings(folder, "[settings]\nopen_prices=1\nprices_path=" + brokenPrices_.toUtf8());
        auto form = bv::test::ShownForm(EnvironmentOf(folder));
        const QStringList lines = bv::test::LogLines(*form);
        // The opening line plus at least one line of error text; the wording of the error is left
        // open. The check also guards front() below against an empty list.
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.front(), QStringLiteral("Načítání ceníku ze souboru ..."));
        // The insertion line would mean that the load went on to fill the tree despite the error.
        QVERIFY(!lines.contains(QStringLiteral("Vkládání do seznamu ...")));
        QVERIFY(form->session().LoadFailed);
        QVERIFY(!form->session().PricesLoaded);
        QVERIFY(bv::test::Ui(*form).PriceTree->Empty());
    }

    // A settings file that is there but cannot be read (the kernel's files
    // stand in for one, since the superuser reads any other) is no missing
    // file: the start-up shows its error in the error box and loads nothing
    // the settings would choose; a design on the command line still comes.
    void unreadableSettingsFile_data() {
        QTest::addColumn<QString>("target"); // of a link in place of the file
        QTest::addColumn<QString>("reason");
        QTest::newRow("no right to read")
            << QStringLiteral("/proc/sys/vm/drop_caches") << QStringLiteral("přístup odepřen");
        QTest::newRow("I/O error") << QStringLiteral("/proc/self/mem")
                                   << QStringLiteral("chyba čtení nebo zápisu na zařízení");
        QTest::newRow("a device") << QStringLiteral("/dev/zero")
                                  << QStringLiteral("není to obyčejný soubor");
    }

    void unreadableSettingsFile() {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString settings = folder.filePath(QStringLiteral("bv_price_calculator.ini"));
        QVERIFY(QFile::link(target, settings));
        const QString house = bv::test::WriteFile(
            folder.filePath(QStringLiteral("house.txt")),
            "6 version\n1 template id\n-1 item version\n1 components\n1201 0 0 0 0\n");
        FakeDialogs dialogs;
        auto environment = EnvironmentOf(folder);
        auto form = std::make_unique<TForm1>(environment);
        form->SetStartupOptions({{}, {}, house.toStdString()});
        form->show();
        QTRY_VERIFY(form->session().BuildingLoaded);
        QCOMPARE(dialogs.messages.size(), std::size_t{1});
        QCOMPARE(dialogs.messages[0].icon, bv::app::MessageIcon::Error);
        QCOMPARE(dialogs.messages[0].text, QStringLiteral("Soubor „") + settings +
                                               QStringLiteral("“ nelze otevřít: ") + reason +
                                               QLatin1Char('.'));
        QVERIFY(!form->session().PricesLoaded);
        QCOMPARE(QFileInfo(settings).symLinkTarget(), target);
    }

    // The two paths come from the settings file when the window is created.
    void pathsAreReadAtCreation() {
        QTemporaryDir folder;
        // Gathers what the reader has to accept: a byte order mark, a comment line, CRLF line
        // ends, a section name in capitals and blanks around a key and its value. The graphic path
        // must come out without its blanks.
        WriteSettings(folder, "\xEF\xBB\xBF; paths\r\n[SETTINGS]\r\n graphic_path = /hry/uo/\r\n"
                              "prices_path=/ceny/prices.xml\r\n");
        // The form is never shown here, so the values can't come from the start-up.
        TForm1 form(EnvironmentOf(folder));
        QCOMPARE(QString::fromStdString(form.Settings().GraphicPath), QStringLiteral("/hry/uo/"));
        QCOMPARE(QString::fromStdString(form.Settings().PricesPath),
                 QStringLiteral("/ceny/prices.xml"));
        // The dialog's OK writes the same file back.
        const auto dialog = form.SettingsDialog();
        dialog->chkFiles->setChecked(true);
        // No events are processed between the click and the reading below, so the file must be
        // complete when click() returns.
        dialog->btnOK->click();
        QFile file(folder.filePath(QStringLiteral("bv_price_calculator.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The text is written in a normal form: no blanks around "=", CRLF ends and the new
        // load_files key after the paths. contains() leaves the rest of the file open.
        QVERIFY(file.readAll().contains("graphic_path=/hry/uo/\r\nprices_path=/ceny/prices.xml\r\n"
                                        "load_files=1\r\n"));
    }

    void tlsCheck_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("TLS there") << true;
        QTest::newRow("TLS missing") << false;
    }

    // Without TLS only the download command is disabled, without a word.
    void tlsCheck() {
        QFETCH(bool, tls);
        QTemporaryDir folder;
        auto form = bv::test::ShownForm(EnvironmentOf(folder, tls));
        QCOMPARE(bv::test::Ui(*form).mnDownload->isEnabled(), tls);
        // The other commands must stay enabled in both rows, so that a missing TLS can't take
        // local work with it.
        for (QAction* action : {bv::test::Ui(*form).mnOpen, bv::test::Ui(*form).mnUOFiles,
                                bv::test::Ui(*form).mnQuit, bv::test::Ui(*form).mnUOATXT,
                                bv::test::Ui(*form).mnUOA, bv::test::Ui(*form).mnSettings}) {
            QVERIFY(action->isEnabled());
        }
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{0});
    }

    // The start-up runs once, and only when the window is on screen.
    void startupRunsOnceWhenShown() {
        QTemporaryDir folder;
        WriteSettings(folder, Settings("[settings]\nprices_path=%PRICES%\nopen_prices=1\n"));
        TForm1 form(EnvironmentOf(folder));
        // Delivers anything the constructor may have posted; a start-up triggered by creation
        // instead of showing would be caught by the two checks below.
        QCoreApplication::processEvents();
        QCOMPARE(bv::test::Ui(form).Memo1->Count(), std::size_t{0});
        QVERIFY(bv::test::Logo(form) == nullptr);

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Keeps processing events until the flag is set or the wait times out, as the load may
        // still be pending when the window is exposed.
        QTRY_VERIFY(form.session().PricesLoaded);
        const QStringList lines = bv::test::LogLines(form);
        QCOMPARE(lines.front(), QStringLiteral("Načítání ceníku ze souboru ..."));

        // Tries both ways to trigger a second start-up: the event itself, then a second showing.
        // The event must come from new, because postEvent takes ownership of it. A repeated load
        // would add lines to the log.
        QCoreApplication::postEvent(&form, new QEvent(TForm1::WM_STARTUP));
        form.hide();
        form.show();
        QCoreApplication::processEvents();
        QCOMPARE(bv::test::LogLines(form), lines);
    }

    // The start-up's first line, and so any load after it, comes in a window
    // that has been exposed and painted, whether the exposure arrives before
    // or after the start-up message.
    void startupBeginsInAPaintedWindow() {
        QTemporaryDir folder;
        WriteSettings(folder, Settings("[settings]\nprices_path=%PRICES%\nopen_prices=1\n"));
        TForm1 form(EnvironmentOf(folder));
        int paints = 0;
        PaintCounter counter(&form, paints);
        qApp->installEventFilter(&counter);
        bool exposedAtFirstLine = false;
        int paintsAtFirstLine = -1;
        QObject::connect(bv::test::Ui(form).Memo1, &QPlainTextEdit::textChanged, &form, [&] {
            if (paintsAtFirstLine < 0) {
                paintsAtFirstLine = paints;
                exposedAtFirstLine = form.windowHandle()->isExposed();
            }
        });
        form.show();
        QTRY_VERIFY(form.session().PricesLoaded);
        qApp->removeEventFilter(&counter);
        QVERIFY(exposedAtFirstLine);
        QVERIFY(paintsAtFirstLine > 0);
        QCOMPARE(bv::test::LogLines(form).front(),
                 QStringLiteral("Načítání ceníku ze souboru ..."));
    }

    // The command line's art folder and price list take the place of what
    // the settings choose for the same thing; the remembered paths stay.
    void commandLineOptionsWin_data() {
        // topLines tells which list won: 1 is the command line's list, 2 the saved one. listLoads
        // shows that the loser wasn't loaded first and then replaced.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("artOption");
        QTest::addColumn<bool>("pricesOption");
        QTest::addColumn<int>("listLoads");
        QTest::addColumn<int>("topLines");
        QTest::addColumn<bool>("art");
        QTest::newRow("list instead of the saved one")
            << Settings("[settings]\nprices_path=%PRICES%\nopen_prices=1\n") << false << true << 1
            << 1 << false;
        QTest::newRow("list instead of the download")
            << Settings("[settings]\nprices_path=%PRICES%\ndownload_prices=1\n") << false << true
            << 1 << 1 << false;
        QTest::newRow("art folder, nothing in the settings")
            << QByteArray("[settings]\n") << true << false << 0 << 0 << true;
        // The settings' folder doesn't exist, so art can be true only if the option's folder was
        // used.
        QTest::newRow("art folder instead of the settings' one")
            << QByteArray("[settings]\ngraphic_path=/no/such/folder/\nload_files=1\n") << true
            << false << 0 << 0 << true;
        // An option replaces just its own part: the art comes from the command line, the list
        // still from the settings.
        QTest::newRow("art option, saved list from the settings")
            << Settings("[settings]\nprices_path=%PRICES%\nopen_prices=1\n") << true << false << 1
            << 2 << true;
    }

    void commandLineOptionsWin() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, artOption);
        QFETCH(bool, pricesOption);
        QFETCH(int, listLoads);
        QFETCH(int, topLines);
        QFETCH(bool, art);
        QTemporaryDir folder;
        WriteSettings(folder, settings);
        TForm1 form(EnvironmentOf(folder));
        // A copy taken before the start-up, to compare the remembered paths with afterwards.
        const bv::ProgramSettings before = form.Settings();
        bv::StartupOptions options;
        if (artOption) {
            options.ArtFolder = (artFolder_ + QLatin1Char('/')).toStdString();
        }
        if (pricesOption) {
            options.PricesFile = otherPrices_.toStdString();
        }
        // Must come before show(), since the start-up reads the options when the window appears.
        form.SetStartupOptions(options);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Gives a start-up event that is still queued the chance to run before the log is read.
        QCoreApplication::processEvents();
        const QStringList lines = bv::test::LogLines(form);
        QCOMPARE(lines.count(QStringLiteral("Načítání ceníku ze souboru ...")), listLoads);
        QCOMPARE(lines.count(QStringLiteral("Nahrávám grafické soubory do paměti ...")),
                 art ? 1 : 0);
        // Matters for the row with download_prices=1, where the list option must suppress the
        // download.
        QVERIFY(!lines.contains(QStringLiteral("Stahuji ceník staveb z internetu ...")));
        QCOMPARE(static_cast<int>(bv::test::Ui(form).PriceTree->TopLevelCount()), topLines);
        QCOMPARE(form.session().GraphicsLoaded, art);
        // The option's folder is used for this run but must not become the remembered one:
        // "/no/such/folder/" stays as it was.
        QCOMPARE(form.Settings().GraphicPath, before.GraphicPath);
        QCOMPARE(form.Settings().PricesPath, before.PricesPath);
    }
};

// Q_OBJECT stands in a .cpp file here, so moc's output has to be included after the class; without
// it the class's meta-object code would be missing at link time.
BV_APP_TEST_MAIN(StartupTest)
#include "startup_test.moc"
