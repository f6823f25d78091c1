// The program entry and the application object: the top-level error box and
// the command line.

#include "app_test_support.h"

#include "app/application.h"
#include "app/command_line.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

namespace {

// An object whose event handler fails as a command can.
class Failing : public QObject {
public:
    // Throws for QEvent::User alone; other events take the usual way, so the object fails just
    // when a test sends it that event.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("Soubor „x“ nelze otevřít: přístup odepřen");
        }
        return QObject::event(event);
    }
};

} // namespace

// QTest runs the private slots as tests; a slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row. The slots share no fields, so each sets up
// what it needs.
class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    // The rows fit one rule: a full stop is added when the last character's code is above that of
    // the full stop itself (0x2E). Letters pass it; the space, the exclamation mark and the
    // closing parenthesis lie below and are left alone.
    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Soubor nelze otevřít"
                               << "Soubor nelze otevřít.";
        QTest::newRow("full stop") << "Hotovo."
                                   << "Hotovo.";
        QTest::newRow("exclamation") << "Pozor!"
                                     << "Pozor!";
        QTest::newRow("parenthesis") << "chyba (2)"
                                     << "chyba (2)";
        QTest::newRow("blank") << "chyba "
                               << "chyba ";
        // This row and the next hold the boundary from both sides: the slash (0x2F) comes right
        // after the full stop and gets one, the hyphen (0x2D) right before it and does not.
        QTest::newRow("slash is above the full stop")
            << QString::fromUtf8("a/") << QString::fromUtf8("a/.");
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("letter with an accent") << "přístup odepřen"
                                               << "přístup odepřen.";
        // The closing quote is U+201C, far above 0x2E, so the stop goes after it.
        QTest::newRow("quote") << "soubor „x“"
                               << "soubor „x“.";
        // There is no last character to judge, and nothing is added.
        QTest::newRow("empty") << ""
                               << "";
    }

    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(bv::app::ErrorBoxText(message), shown);
    }

    // An error that leaves an event handler is shown in the box and the
    // program goes on.
    void applicationCatchesErrors() {
        // Must stand before the first error is raised: it answers the message box in place of a
        // user and records what was shown.
        bv::test::FakeDialogs dialogs;
        Failing failing;
        QEvent event(QEvent::User);
        // sendEvent delivers at once and does not take ownership, so the event may live on the
        // stack and the message is already recorded when the call returns.
        QCoreApplication::sendEvent(&failing, &event);
        QCOMPARE(dialogs.messages.size(), std::size_t{1});
        QCOMPARE(dialogs.messages[0].caption, QStringLiteral("Brisvale Price Calculator"));
        // The thrown text ends in a letter, so it is shown with the full stop that errorBoxText
        // checks.
        QCOMPARE(dialogs.messages[0].text,
                 QStringLiteral("Soubor „x“ nelze otevřít: přístup odepřen."));
        QCOMPARE(dialogs.messages[0].icon, bv::app::MessageIcon::Error);

        // The second way to the box: a command that throws, without an event. The text expected
        // for std::bad_alloc is a Czech sentence, not what the exception itself says. The messages
        // add up, hence the count of 2.
        bv::app::RunCommand([] { throw std::bad_alloc(); });
        QCOMPARE(dialogs.messages.size(), std::size_t{2});
        QCOMPARE(dialogs.messages[1].text, QStringLiteral("Nedostatek paměti."));
    }

    // Qt's own texts are Czech wherever its Czech translation is installed,
    // whatever the locale (the tests run under C.UTF-8).
    void qtTextsAreCzech() {
        // The translation belongs to the Qt installation, not to the program, so its absence skips
        // the test and does not fail it.
        if (!QFileInfo::exists(bv::app::QtTranslationFile())) {
            QSKIP("Qt's Czech translation is not installed");
        }
        // The instance is the TApplication made by the main at the end; the cast gives null if the
        // test runs under another application class.
        auto* application = qobject_cast<bv::app::TApplication*>(QCoreApplication::instance());
        QVERIFY(application != nullptr);
        QVERIFY(application->QtTranslated());
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                 QDialogButtonBox::Open | QDialogButtonBox::Save);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Zrušit"));
        QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), QStringLiteral("Otevřít"));
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("Uložit"));
        // the file dialog's own words
        QFileDialog dialog;
        // A native dialog has no Qt child widgets; with Qt's own there is a button box for
        // findChild to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* box = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(box != nullptr);
        QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Zrušit"));
    }

    // Qt names the window's class (WM_CLASS) after the application, and the
    // desktop entry must name the same, so that docks match the window to it.
    void desktopEntryNamesTheWindowClass() {
        QFile entry(QStringLiteral(BV_SOURCE_DIR "/packaging/bv_price_calculator.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
        // A list of strings is searched for a whole equal line, so a longer class name that merely
        // begins with the application's name does not match.
        QVERIFY(lines.contains(QStringLiteral("StartupWMClass=") +
                               QCoreApplication::applicationName()));
        // Ties the application name to the title too: a change of one without the other fails here
        // even if the desktop entry was updated.
        QCOMPARE(QCoreApplication::applicationName(), bv::app::ApplicationTitle());
    }

    // The column failed asks for a parse error; in such a row the expected values are left empty
    // and are not compared. Qt's own options appear just in rows with strict false, where they
    // must be passed over, while an unknown option fails either way.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("prices");
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("design");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("failed");
        QTest::newRow("nothing") << QStringList{} << true << ""
                                 << ""
                                 << "" << false << false;
        QTest::newRow("both") << QStringList{"--prices", "p.xml", "--art", "dir"} << true << "p.xml"
                              << "dir"
                              << "" << false << false;
        QTest::newRow("with equals")
            << QStringList{"--art=dir/", "--prices=a b.xml"} << true << "a b.xml"
            << "dir/"
            << "" << false << false;
        QTest::newRow("help") << QStringList{"-h"} << true << ""
                              << ""
                              << "" << true << false;
        QTest::newRow("long help") << QStringList{"--help"} << true << ""
                                   << ""
                                   << "" << true << false;
        QTest::newRow("value missing") << QStringList{"--prices"} << false << ""
                                       << ""
                                       << "" << false << true;
        // An equals sign with nothing after it counts as a missing value, not as an empty folder
        // name.
        QTest::newRow("empty value") << QStringList{"--art="} << true << ""
                                     << ""
                                     << "" << false << true;
        QTest::newRow("unknown, strict") << QStringList{"--colour"} << true << ""
                                         << ""
                                         << "" << false << true;
        QTest::newRow("unknown short, strict") << QStringList{"-x"} << true << ""
                                               << ""
                                               << "" << false << true;
        QTest::newRow("design") << QStringList{"house.txt"} << true << ""
                                << ""
                                << "house.txt" << false << false;
        QTest::newRow("design among the options")
            << QStringList{"--art", "dir", "house.uoa", "--prices=p.xml"} << true << "p.xml"
            << "dir"
            << "house.uoa" << false << false;
        // One design at most: a second plain argument is an error and does not replace the first.
        QTest::newRow("two designs") << QStringList{"a.txt", "b.txt"} << true << ""
                                     << ""
                                     << "" << false << true;
        // After the bare -- an argument is taken as a design whatever it looks like, so --prices
        // becomes the file name and asks for no value.
        QTest::newRow("a design named like an option after --")
            << QStringList{"--art", "dir", "--", "--prices"} << true << ""
            << "dir"
            << "--prices" << false << false;
        // The word xcb has to be consumed as the value of -platform; otherwise it would be taken
        // for the design, which is expected to be empty.
        QTest::newRow("Qt's own, early")
            << QStringList{"-platform", "xcb", "--prices", "p.xml"} << false << "p.xml"
            << ""
            << "" << false << false;
        // The argument after --prices is its value even when it spells an option: the file is
        // called --help and no help is asked for.
        QTest::newRow("a file named like an option")
            << QStringList{"--prices", "--help"} << true << "--help"
            << ""
            << "" << false << false;
        QTest::newRow("unknown, early") << QStringList{"--bogus"} << false << ""
                                        << ""
                                        << "" << false << true;
        QTest::newRow("unknown short, early") << QStringList{"-x"} << false << ""
                                              << ""
                                              << "" << false << true;
        // Three shapes at once: a value after an equals sign, a value in the next argument, and
        // -reverse, which takes none. If -reverse swallowed the next argument, house.txt would be
        // lost as the design.
        QTest::newRow("Qt's own in every form, early")
            << QStringList{"-style=fusion", "--platform", "offscreen", "-reverse", "house.txt"}
            << false << ""
            << ""
            << "house.txt" << false << false;
        // The leading dash must not turn a value into an option, even though -ra.xml starts with
        // the same letter as Qt's -reverse.
        QTest::newRow("a value beginning with one dash, not strict")
            << QStringList{"--prices", "-ra.xml", "--art", "-dir"} << false << "-ra.xml"
            << "-dir"
            << "" << false << false;
    }

    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, strict);
        QFETCH(QString, prices);
        QFETCH(QString, art);
        QFETCH(QString, design);
        QFETCH(bool, help);
        QFETCH(bool, failed);
        const bv::app::TCommandLine line = bv::app::ParseCommandLine(arguments, strict);
        QCOMPARE(!line.Error.isEmpty(), failed);
        // After an error the other fields are not looked at, so what the parser leaves in them is
        // not fixed by this test.
        if (!failed) {
            QCOMPARE(line.PricesFile, prices);
            QCOMPARE(line.ArtFolder, art);
            QCOMPARE(line.DesignFile, design);
            QCOMPARE(line.Help, help);
        }
    }

    // The command line is answered without a window, or a display; without a
    // display the program says so in one line instead of aborting.
    void commandLineNeedsNoDisplay_data() {
        // The status column tells the outcomes apart: 0 when the line was answered, 2 when the
        // line itself is wrong, 1 when the line is good but no window can be opened.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: not set
        QTest::addColumn<QString>("display");  // DISPLAY; empty: not set
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString none;
        const QString bogus = QStringLiteral("no-such-platform");
        // The platform that does not exist shows that the answer comes before Qt starts one: a
        // program that tried it first would end with status 1, as in the later rows.
        QTest::newRow("version") << QStringList{"--version"} << bogus << none << 0 << "1.0.0\n"
                                 << "";
        QTest::newRow("help") << QStringList{"--help"} << none << none << 0 << "--prices SOUBOR"
                              << "";
        QTest::newRow("missing value") << QStringList{"--art"} << bogus << none << 2 << ""
                                       << "volba --art potřebuje hodnotu";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << none << none << 2 << ""
                                        << "neznámá volba „--bogus“";
        // The option and its value are passed over, and the error names the argument after them.
        QTest::newRow("unknown after Qt's own")
            << QStringList{"-platform", "offscreen", "-x"} << none << none << 2 << ""
            << "neznámá volba „-x“";
        QTest::newRow("missing file")
            << QStringList{"--prices", "/nonexistent/prices.xml"} << none << none << 2 << ""
            << "soubor „/nonexistent/prices.xml“ neexistuje";
        QTest::newRow("no display") << QStringList{} << none << none << 1 << ""
                                    << "okno nelze otevřít: není k dispozici žádný displej";
        // A platform and a display are both named here, but the display cannot be reached. Just
        // the start of the message is expected.
        QTest::newRow("display out of reach")
            << QStringList{} << QStringLiteral("xcb") << QStringLiteral(":9999") << 1 << ""
            << "okno nelze otevřít";
        QTest::newRow("no such platform") << QStringList{} << bogus << none << 1 << ""
                                          << "platformu „no-such-platform“ nelze spustit";
        // The same failure as the row before, with the platform named by an argument and not by
        // the environment.
        QTest::newRow("no such platform named on the line")
            << QStringList{"-platform", "no-such-platform"} << none << none << 1 << ""
            << "platformu „no-such-platform“ nelze spustit";
    }

    void commandLineNeedsNoDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child would inherit these from the test program, whose main sets QT_QPA_PLATFORM to
        // offscreen when it is empty; with that left in, the rows without a display would open a
        // window and run on. Two are put back below where a row asks for them, WAYLAND_DISPLAY
        // never.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!platform.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        }
        if (!display.isEmpty()) {
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(BV_APP_EXECUTABLE), arguments);
        // False when the program did not start or still runs after 30 seconds, as it would if it
        // opened a window and waited for a user.
        QVERIFY(process.waitForFinished(30000));
        // Checked before the exit code, which means something just after a normal exit; an abort
        // inside Qt shows up here as a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        const QString printed = QString::fromUtf8(process.readAllStandardOutput());
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        // An expected text that ends in a newline is the whole output, as the version "1.0.0\n"
        // is; another is a piece to be found in it. An empty one is found in any output, so such a
        // row asks nothing of it; the same holds for the errors below.
        if (out.endsWith(QLatin1Char('\n'))) {
            QCOMPARE(printed, out);
        } else {
            QVERIFY2(printed.contains(out), qPrintable(printed));
        }
        QVERIFY2(errors.contains(err), qPrintable(errors));
        if (status == 1) {
            // one line, and nothing of Qt's own
            QCOMPARE(errors.count(QLatin1Char('\n')), 1);
            // One newline in all, and at the very end: together the two checks leave room for
            // exactly one line.
            QVERIFY(errors.endsWith(QLatin1Char('\n')));
        }
    }
};

// Makes the TApplication before the test object, as the tests of caught errors and of Qt's texts
// need it running.
BV_APP_TEST_MAIN(ApplicationTest)
#include "application_test.moc"
