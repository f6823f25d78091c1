// Files from the desktop: the design named on the command line, imported
// once the start-up has loaded the art and the list, and files dropped on
// the window.

#include "app_test_support.h"

#include "app/application.h"
#include "app/main_window.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include <sys/stat.h>

using bv::app::TForm1;

namespace {

const char* const kDesign = "6 version\r\n1 template id\r\n-1 item version\r\n2 components\r\n"
                            "100 0 0 0 0\r\n101 1 0 0 0\r\n";
// Text exports that only their count line makes one: free lines before it,
// and words after the count.
const char* const kFreeLines = "Muj dum\r\nautor: Jan\r\n\r\n3 dily\r\n"
                               "100 0 0 0 0\r\n101 1 0 0 0\r\n100 2 0 0 0\r\n";
const char* const kNumComponents = "6 version\r\n1 template id\r\n-1 item version\r\n"
                                   "3 num components\r\n"
                                   "100 0 0 0 0\r\n101 1 0 0 0\r\n100 2 0 0 0\r\n";

// How a drop went: whether the window took the drag, the action that the
// drop proposed, the action the window chose when the drag entered, and the
// action of the drop.
struct DropResult {
    bool accepted = false;
    Qt::DropAction proposed = Qt::IgnoreAction;
    Qt::DropAction onEnter = Qt::IgnoreAction;
    Qt::DropAction onDrop = Qt::IgnoreAction;
};

// Sends a drop of the given files to the window, as a file manager does: a
// copy or a move offered, the one the modifiers choose proposed (Shift: a
// move).
DropResult Drop(TForm1& form, const QStringList& files,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) {
        urls.push_back(QUrl::fromLocalFile(file));
    }
    data.setUrls(urls);
    const QPoint centre = form.rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(centre, offered, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(&form, &enter);
    DropResult result;
    if (!enter.isAccepted()) {
        return result;
    }
    result.accepted = true;
    result.onEnter = enter.dropAction();
    QDropEvent drop(QPointF(centre), offered, &data, Qt::LeftButton, modifiers);
    result.proposed = drop.proposedAction();
    QCoreApplication::sendEvent(&form, &drop);
    result.onDrop = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    return result;
}

} // namespace

class DesktopFilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        art_ = folder_.filePath(QStringLiteral("art"));
        QVERIFY(QDir().mkpath(art_));
        bv::test::WriteArtFiles(art_, {{100, 44, 44, 0x7C00}, {101, 44, 60, 0x03E0}});
        prices_ = bv::test::WritePriceList(
            folder_.filePath(QStringLiteral("prices.xml")),
            QStringLiteral("<item id=\"100\" name=\"Zeď\" price=\"10\">"
                           "<piece amount=\"2\" material=\"Kámen\"/></item>"
                           "<item id=\"101\" name=\"Okno\" price=\"30\">"
                           "<piece amount=\"1\" material=\"Sklo\"/></item>"));
        // a text export named like a UOA file: its content decides
        txtNamedUoa_ = bv::test::WriteFile(folder_.filePath(QStringLiteral("dum.uoa")), kDesign);
        txt_ = bv::test::WriteFile(folder_.filePath(QStringLiteral("dum.txt")), kDesign);
        uoa_ = bv::test::SamplePath("house.uoa");
        note_ = bv::test::WriteFile(folder_.filePath(QStringLiteral("note.pdf")), "%PDF-1.4");
        uoaNamedTxt_ = bv::test::WriteFile(folder_.filePath(QStringLiteral("uoa.txt")),
                                           QByteArray("\x01\x00", 2));
        freeLines_ = bv::test::WriteFile(folder_.filePath(QStringLiteral("free.txt")), kFreeLines);
        numTxt_ = bv::test::WriteFile(folder_.filePath(QStringLiteral("num.txt")), kNumComponents);
        numUoa_ = bv::test::WriteFile(folder_.filePath(QStringLiteral("num.uoa")), kNumComponents);
    }

    // The design of the command line is imported after the art and the list,
    // so it is drawn and "Spočítat cenu" prices it at once.
    void designArgumentIsDrawnAndCanBePriced() {
        // The form is made by hand because the options have to be set before it is shown. They are
        // given in the order art folder, price list, design, the folder with a slash at its end.
        TForm1 form(bv::test::IsolatedEnvironment());
        form.SetStartupOptions({(art_ + QLatin1Char('/')).toStdString(), prices_.toStdString(),
                                txtNamedUoa_.toStdString()});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Start-up may still be running when the window appears, so the test waits for the
        // building, which is the last thing to be loaded.
        QTRY_VERIFY(form.session().BuildingLoaded);
        const bv::test::MainControls ui(form);
        const QStringList lines = bv::test::LogLines(form);
        // A missing line gives -1, which is greater than no other index, so the comparisons below
        // also fail if the drawing never took place.
        const qsizetype drawing = lines.indexOf(QStringLiteral("Kreslení stavby ..."));
        QVERIFY2(drawing > lines.indexOf(QStringLiteral("Načítání ceníku ze souboru ...")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(drawing > lines.indexOf(QStringLiteral("Nahrávám grafické soubory do paměti ...")));
        QCOMPARE(lines.back(), QStringLiteral("Hotovo."));
        QVERIFY(!ui.ImgView->Bitmap().Empty());
        QVERIFY(ui.btnPrice->isEnabled());
        ui.btnPrice->click();
        const QStringList report = bv::test::LogLines(form);
        // One piece at 10 and one at 30 make 40, so the sum also shows that both were found in the
        // price list.
        QVERIFY2(report.contains(QStringLiteral("+ 40 stříbrných")),
                 qPrintable(report.join(QLatin1Char('\n'))));
    }

    // The design argument is read as a drop is: a text export or a UOA file
    // when it is named ".uoa", a text export by any other name.
    void designArgumentKinds_data() {
        QTest::addColumn<QString>("design");
        QTest::addColumn<bool>("buildingLoaded");
        QTest::addColumn<QString>("line");
        QTest::newRow("text export named .uoa") << txtNamedUoa_ << true << "Hotovo.";
        QTest::newRow("UOA file") << uoa_ << true << "Hotovo.";
        QTest::newRow("UOA file named .txt")
            << uoaNamedTxt_ << false << "Chyba při zpracování souboru !!!";
        QTest::newRow("anything else") << note_ << false << "Chyba při zpracování souboru !!!";
        QTest::newRow("free header lines") << freeLines_ << true << "Hotovo.";
        QTest::newRow("num components, .txt") << numTxt_ << true << "Hotovo.";
        QTest::newRow("num components, .uoa") << numUoa_ << true << "Hotovo.";
    }

    void designArgumentKinds() {
        QFETCH(QString, design);
        QFETCH(bool, buildingLoaded);
        QFETCH(QString, line);
        TForm1 form(bv::test::IsolatedEnvironment());
        form.SetStartupOptions({"", "", design.toStdString()});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(bv::test::LogLines(form).contains(line));
        QCOMPARE(form.session().BuildingLoaded, buildingLoaded);
        QCOMPARE(bv::test::LogLines(form).back(), line);
    }

    // The program refuses a design that is not there, or a folder, before it
    // opens a window, like a missing price list. A pipe is a design (read as
    // a text export once the window is up), so the program goes on to start
    // its platform, which here is one that does not exist.
    void designArgumentIsCheckedFirst_data() {
        QTest::addColumn<QString>("design");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        const QString missing = folder_.filePath(QStringLiteral("no such house.txt"));
        QTest::newRow("missing") << missing << 2
                                 << QStringLiteral("soubor „%1“ neexistuje").arg(missing);
        QTest::newRow("a folder") << art_ << 2
                                  << QStringLiteral("soubor „%1“ neexistuje").arg(art_);
        const QString pipe = folder_.filePath(QStringLiteral("pipe"));
        QFile::remove(pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QTest::newRow("a pipe") << pipe << 1
                                << QStringLiteral("platformu „no-such-platform“ nelze spustit");
    }

    void designArgumentIsCheckedFirst() {
        QFETCH(QString, design);
        QFETCH(int, status);
        QFETCH(QString, line);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(BV_APP_EXECUTABLE), {QStringLiteral("--"), design});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), status);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(errors.contains(line), qPrintable(errors));
    }

    void droppedFiles_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("pricesLoaded");
        QTest::addColumn<bool>("buildingLoaded");
        QTest::addColumn<QString>("line");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        const QString imported = QStringLiteral("Hotovo.");
        const QString listed = QStringLiteral("Srovnávání podle abecedy ...");
        const QString badText = QStringLiteral("Chyba při zpracování souboru !!!");
        const Qt::KeyboardModifiers copy = Qt::NoModifier;
        QTest::newRow("TXT design") << QStringList{txt_} << false << true << imported << copy;
        QTest::newRow("TXT design named .uoa")
            << QStringList{txtNamedUoa_} << false << true << imported << copy;
        QTest::newRow("UOA design") << QStringList{uoa_} << false << true << imported << copy;
        QTest::newRow("price list") << QStringList{prices_} << true << false << listed << copy;
        QTest::newRow("free header lines")
            << QStringList{freeLines_} << false << true << imported << copy;
        QTest::newRow("num components, .txt")
            << QStringList{numTxt_} << false << true << imported << copy;
        QTest::newRow("num components, .uoa")
            << QStringList{numUoa_} << false << true << imported << copy;
        QTest::newRow("anything else") << QStringList{note_} << false << false << badText << copy;
        QTest::newRow("UOA file named .txt")
            << QStringList{uoaNamedTxt_} << false << false << badText << copy;
        QTest::newRow("a list and a design, and something else")
            << QStringList{txt_, note_, prices_} << true << true << imported << copy;
        // A move would let the source delete the user's file: a copy it is.
        QTest::newRow("a design dragged as a move")
            << QStringList{txt_} << false << true << imported
            << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }

    // A dropped design (the first file not named ".xml") is imported and a
    // dropped list opened (each leaving its telling line in the log), each as
    // its menu command does after the file dialog; the other files are passed
    // over without a line.
    void droppedFiles() {
        QFETCH(QStringList, files);
        QFETCH(bool, pricesLoaded);
        QFETCH(bool, buildingLoaded);
        QFETCH(QString, line);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        bv::test::FakeDialogs dialogs;
        auto form = bv::test::ShownForm();
        const DropResult dropped = Drop(*form, files, modifiers);
        QVERIFY(dropped.accepted);
        QCOMPARE(dropped.proposed,
                 modifiers.testFlag(Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction);
        QCOMPARE(dropped.onEnter, Qt::CopyAction);
        QCOMPARE(dropped.onDrop, Qt::CopyAction);
        QCOMPARE(form->session().PricesLoaded, pricesLoaded);
        QCOMPARE(form->session().BuildingLoaded, buildingLoaded);
        const bv::test::MainControls ui(*form);
        QCOMPARE(ui.btnPrice->isEnabled(), pricesLoaded && buildingLoaded);
        QCOMPARE(ui.PriceTree->Empty(), !pricesLoaded);
        const QStringList lines = bv::test::LogLines(*form);
        QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
        if (files.size() > 1) {
            // the file passed over is never read
            QVERIFY(!lines.contains(QStringLiteral("Chyba při zpracování souboru !!!")));
        }
        QCOMPARE(dialogs.openShown.size(), std::size_t{0});
        QCOMPARE(dialogs.messages.size(), std::size_t{0});
    }

    // What is not a local file is not taken.
    void onlyLocalFilesAreTaken() {
        auto form = bv::test::ShownForm();
        QMimeData data;
        data.setText(QStringLiteral("house"));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        QVERIFY(!enter.isAccepted());
        // Now the data does hold an address, but one on the web, which has no local path. Having
        // addresses is therefore not enough to be accepted.
        data.setUrls({QUrl(QStringLiteral("https://example.invalid/house.txt"))});
        QDragEnterEvent remote(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                               Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &remote);
        QVERIFY(!remote.isAccepted());
    }

private:
    QTemporaryDir folder_;
    QString art_;
    QString prices_;
    QString txt_;
    QString txtNamedUoa_;
    QString uoa_;
    QString note_;
    QString uoaNamedTxt_;
    QString freeLines_;
    QString numTxt_;
    QString numUoa_;
};

BV_APP_TEST_MAIN(DesktopFilesTest)
#include "desktop_files_test.moc"
