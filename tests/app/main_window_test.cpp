// The main window: its layout, its commands step by step with their
// messages, the four flags and the enable states of the buttons.

#include "app_test_support.h"
#include "support/file_faults.h"

#include "app/application.h"
#include "app/main_window.h"
#include "tools/code_page.h"
#include "tools/errors.h"
#include "tools/safe_file.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/mount.h>

using bv::app::TForm1;
using bv::test::FakeDialogs;
using bv::test::kTwoItems;
using bv::test::ShownForm;

namespace {

// The enable states of six controls at one moment. The struct is filled by position in States, and
// its fields are all bool, so a changed order here must be made there too: the compiler would
// accept a mix-up.
struct ButtonStates {
    bool price;
    bool save;
    bool erase;
    bool expand;
    bool collapse;
    bool draw;
};

// Returns a copy of the states, which does not follow later changes of the form; a test that goes
// on with commands has to ask again after them.
ButtonStates States(const TForm1& form) {
    return {bv::test::Ui(form).btnPrice->isEnabled(),    bv::test::Ui(form).btnSave->isEnabled(),
            bv::test::Ui(form).btnErase->isEnabled(),    bv::test::Ui(form).btnExpand->isEnabled(),
            bv::test::Ui(form).btnCollapse->isEnabled(), bv::test::Ui(form).chkDraw->isEnabled()};
}

} // namespace

// Drives a real main window through its menu actions and buttons, with the answers of the file
// dialogs queued in a FakeDialogs before the command runs. A command is then judged by what it
// leaves behind: the lines of the log, the flags of the session, the enable states and what the
// dialogs were shown with. The tests make a new form for themselves, so log and session start
// empty, while the input files are written once in initTestCase and shared.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and removes the folder at its end. Several tests write
    // their output here as well, so a new test needs file names of its own.
    QTemporaryDir dir_;
    QString pricesFile_;
    QString brokenPrices_;
    QString emptyPrices_;
    QString artFolder_;
    // A building of three components; the art files written beside it cover the numbers 1201 and
    // 1301 but not 999.
    QString houseTxt_;
    QString houseUoa_;
    QString brokenHouse_;

    // Only joins the name to the folder: nothing is created or checked, so it also serves for
    // files that must not exist.
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Loads the price list at path through the open command.
    static void OpenList(TForm1& form, FakeDialogs& dialogs, const QString& path) {
        // The answer has to be queued first: trigger() runs the command at once, and the command
        // asks for its file before trigger() returns.
        dialogs.openAnswers.push_back(FakeDialogs::Choose(path));
        bv::test::Ui(form).mnOpen->trigger();
    }
    // Runs the TXT import and does not check how it ends, so it is used for good and broken
    // buildings alike.
    static void Import(TForm1& form, FakeDialogs& dialogs, const QString& path) {
        dialogs.openAnswers.push_back(FakeDialogs::Choose(path));
        bv::test::Ui(form).mnUOATXT->trigger();
    }
    // Picks art.mul in the folder written by initTestCase. The art has to be loaded before an
    // import if that import is to draw.
    void LoadArt(TForm1& form, FakeDialogs& dialogs) const {
        dialogs.openAnswers.push_back(FakeDialogs::Choose(artFolder_ + QStringLiteral("/art.mul")));
        bv::test::Ui(form).mnUOFiles->trigger();
    }

private slots:
    // Qt Test calls this once, before the tests and their data functions, so the rows can already
    // use the paths set here. A failed check in it keeps the tests from running.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        pricesFile_ = bv::test::WritePriceList(Path("prices.xml"), QString::fromUtf8(kTwoItems));
        // The text stops inside a tag and is no well-formed XML, so reading it fails, unlike the
        // empty list below.
        brokenPrices_ = bv::test::WriteFile(Path("broken.xml"), "<prices><item id=");
        // A list that can be read but holds no items; the program refuses it with a message of its
        // own.
        emptyPrices_ = bv::test::WritePriceList(Path("empty.xml"), QString());
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("art")));
        artFolder_ = Path("art");
        bv::test::WriteArtFiles(artFolder_, {{1201, 44, 44, 0x7C00}, {1301, 44, 44, 0x03E0}});
        // The number in "3 components" matches the three lines after it; keep them in step when a
        // component is added.
        houseTxt_ = bv::test::WriteFile(Path("house.txt"),
                                        "6 version\n1 template id\n-1 item version\n"
                                        "3 components\n1201 0 0 0 0\n1301 1 0 0 0\n999 0 1 0 0\n");
        houseUoa_ = bv::test::SamplePath("house.uoa");
        // Starts like a building but has no components line, so the file opens and then fails
        // while its content is processed.
        brokenHouse_ = bv::test::WriteFile(Path("broken.txt"), "6 version\nnothing else\n");
    }

    // One row for each control: its object name, its place in the client area of 790 x 425 and its
    // place after the window has grown. The rows show which edges a control follows.
    void designLayout_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QRect>("grown"); // client area 1000 x 600: 210 wider, 175 higher
        // Follows the bottom edge only: 337 + 175 = 512 high, still 234 wide.
        QTest::newRow("TreeView") << "TreeView" << QRect(0, 0, 234, 337) << QRect(0, 0, 234, 512);
        // Keeps its height, moves down with the bottom edge (343 + 175 = 518) and widens with the
        // right one (529 + 210 = 739).
        QTest::newRow("Memo1") << "Memo1" << QRect(240, 343, 529, 82) << QRect(240, 518, 739, 82);
        // Takes up the growth both ways: 550 + 210 = 760 wide and 337 + 175 = 512 high.
        QTest::newRow("ImgView") << "ImgView" << QRect(240, 0, 550, 337) << QRect(240, 0, 760, 512);
        // This control, the next three and the image keep their size and their distance from the
        // left, and just move down: 368 + 175 = 543.
        QTest::newRow("chkDraw") << "chkDraw" << QRect(116, 368, 93, 17) << QRect(116, 543, 93, 17);
        QTest::newRow("btnPrice") << "btnPrice" << QRect(116, 392, 118, 33)
                                  << QRect(116, 567, 118, 33);
        QTest::newRow("btnExpand")
            << "btnExpand" << QRect(171, 337, 33, 25) << QRect(171, 512, 33, 25);
        QTest::newRow("btnCollapse")
            << "btnCollapse" << QRect(202, 337, 33, 25) << QRect(202, 512, 33, 25);
        QTest::newRow("Image") << "Image" << QRect(16, 343, 74, 74) << QRect(16, 518, 74, 74);
        // The two log buttons stick to the right edge and to the bottom, without growing: 767 +
        // 210 = 977 and 342 + 175 = 517.
        QTest::newRow("btnSave") << "btnSave" << QRect(767, 342, 23, 22) << QRect(977, 517, 23, 22);
        QTest::newRow("btnErase") << "btnErase" << QRect(767, 404, 23, 22)
                                  << QRect(977, 579, 23, 22);
    }

    void designLayout() {
        QFETCH(QString, control);
        QFETCH(QRect, design);
        QFETCH(QRect, grown);
        auto form = ShownForm();
        // The rectangles of the table hold for this client area alone, so its size is checked
        // before they are compared.
        QCOMPARE(bv::test::Ui(*form).ClientArea->size(), QSize(790, 425));
        // Looks the control up by its object name; a renamed control gives null here and fails the
        // next check.
        auto* widget = bv::test::Ui(*form).ClientArea->findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        // The check box grows to the right when its caption needs more room in
        // the font at hand.
        if (control == QLatin1String("chkDraw")) {
            // With a size hint of 120 both rectangles become 120 wide, with one of 80 they stay at
            // 93. The same width goes into both, as the check box does not widen with the window.
            const int width = std::max(design.width(), widget->sizeHint().width());
            design.setWidth(width);
            grown.setWidth(width);
        }
        QCOMPARE(widget->geometry(), design);

        // Growing by a difference leaves the menu bar out of the sum: the client area goes from
        // 790 x 425 to 1000 x 600 whatever the height of the menu.
        form->resize(form->width() + 210, form->height() + 175);
        // The new size may arrive only with later events, so the check is repeated until it holds
        // or time runs out. The geometry is compared after that.
        QTRY_COMPARE(bv::test::Ui(*form).ClientArea->size(), QSize(1000, 600));
        QCOMPARE(widget->geometry(), grown);
    }

    void captionsHintsAndMenu() {
        auto form = ShownForm();
        QCOMPARE(form->windowTitle(), QStringLiteral("Brisvale Price Calculator 1.0.0"));
        QCOMPARE(bv::app::ApplicationTitle(), QStringLiteral("Brisvale Price Calculator"));
        QCOMPARE(bv::test::Ui(*form).chkDraw->text(), QStringLiteral("Zobrazit grafiku"));
        QCOMPARE(bv::test::Ui(*form).btnPrice->text(), QStringLiteral("Spočítat cenu"));
        QVERIFY(!bv::test::Ui(*form).btnPrice->icon().isNull());
        QCOMPARE(bv::test::Ui(*form).btnPrice->toolTip(),
                 QStringLiteral("Vypočítat cenu stavby a počet materiálů"));
        // The button shows no caption, so its hint is the one text that tells what it does.
        QVERIFY(bv::test::Ui(*form).btnExpand->text().isEmpty());
        QCOMPARE(bv::test::Ui(*form).btnExpand->toolTip(), QStringLiteral("Rozbalit seznam cen"));
        QCOMPARE(bv::test::Ui(*form).btnCollapse->toolTip(), QStringLiteral("Sbalit seznam cen"));
        QCOMPARE(bv::test::Ui(*form).btnSave->toolTip(), QStringLiteral("Uložení logu"));
        QCOMPARE(bv::test::Ui(*form).btnErase->toolTip(), QStringLiteral("Smazání logu"));
        // Without a focus policy the two log buttons stay out of the tab order, which is why they
        // are missing from the expected list at the end.
        QCOMPARE(bv::test::Ui(*form).btnSave->focusPolicy(), Qt::NoFocus);
        QCOMPARE(bv::test::Ui(*form).btnErase->focusPolicy(), Qt::NoFocus);

        const QList<QAction*> top = form->menuBar()->actions();
        // The menus of the window, then the view's own menu after them.
        QCOMPARE(top.size(), 4);
        QCOMPARE(top[0]->text(), QStringLiteral("Soubor"));
        QCOMPARE(top[1]->text(), QStringLiteral("Import stavby"));
        QCOMPARE(top[2]->text(), QStringLiteral("Nastavení"));
        // "Nastavení" is a command placed directly in the menu bar, with no menu under it.
        QVERIFY(top[2]->menu() == nullptr);
        QCOMPARE(top[3]->text(), QStringLiteral("Zobrazení"));
        QStringList file;
        // Collects the captions for one comparison below, so an added, missing or moved command
        // fails the test as well as a changed text.
        for (QAction* action : bv::test::Ui(*form).mnFile->actions()) {
            file << action->text();
            QVERIFY(!action->icon().isNull());
            QVERIFY(action->isEnabled());
        }
        // The comparison is exact, including the two spaces after "staveb" in the first caption.
        QCOMPARE(file, QStringList({QStringLiteral("Otevřít ceník staveb  ze souboru"),
                                    QStringLiteral("Stáhnout ceník staveb z internetu"),
                                    QStringLiteral("Nahrát UO Soubory (pro zobrazení grafiky)"),
                                    QStringLiteral("Konec")}));
        QStringList import;
        for (QAction* action : bv::test::Ui(*form).mnImport->actions()) {
            import << action->text();
            // The import commands are checked for an icon but, unlike those of the file menu, not
            // for being enabled.
            QVERIFY(!action->icon().isNull());
        }
        QCOMPARE(import, QStringList({QStringLiteral("Importovat stavbu (UO Architect TXT)"),
                                      QStringLiteral("Importovat stavbu (UO Architect UOA)")}));

        // The controls that take the focus, in tab order.
        QList<QWidget*> order;
        // The walk starts and ends at the tree, which must therefore be part of the focus chain.
        QWidget* widget = bv::test::Ui(*form).TreeView;
        // Qt keeps the focus chain as a ring, so the walk comes back to where it began. The
        // condition stands at the end because at the start it would already stop the loop.
        do {
            // The chain also holds widgets that are no controls of the layout. Those without tab
            // focus, hidden ones and the inner parts of a control, whose parent is not the client
            // area, are passed over.
            if (widget->focusPolicy() & Qt::TabFocus && widget->isVisibleTo(form.get()) &&
                bv::test::Ui(*form).ClientArea->isAncestorOf(widget) &&
                widget->parentWidget() == bv::test::Ui(*form).ClientArea) {
                order << widget;
            }
            widget = widget->nextInFocusChain();
        } while (widget != bv::test::Ui(*form).TreeView);
        // The expected order also fixes the beginning: the tree comes first because the walk
        // starts there.
        const QList<QWidget*> expected = {
            bv::test::Ui(*form).TreeView,   bv::test::Ui(*form).Memo1,
            bv::test::Ui(*form).ImgView,    bv::test::Ui(*form).chkDraw,
            bv::test::Ui(*form).btnPrice,   bv::test::Ui(*form).btnExpand,
            bv::test::Ui(*form).btnCollapse};
        QCOMPARE(order, expected);
    }

    void initialState() {
        // Made before the form, so that a message box shown during the start-up would be counted
        // by the last check.
        FakeDialogs dialogs;
        auto form = ShownForm();
        const ButtonStates s = States(*form);
        // Nothing is loaded and the log is empty, so there is nothing to price, save, erase,
        // unfold or draw.
        QVERIFY(!s.price && !s.save && !s.erase && !s.expand && !s.collapse && !s.draw);
        QVERIFY(!bv::test::Ui(*form).chkDraw->isChecked());
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{0});
        QVERIFY(bv::test::Ui(*form).PriceTree->Empty());
        const bv::Session& state = form->session();
        QVERIFY(!state.GraphicsLoaded && !state.PricesLoaded && !state.BuildingLoaded &&
                !state.LoadFailed);
        QVERIFY(bv::test::Logo(*form) != nullptr); // set up by the start-up
        // The logo is already there although this bitmap is empty: it is not part of the picture,
        // which stays empty until a building is drawn.
        QVERIFY(bv::test::Ui(*form).ImgView->Bitmap().Empty());
        QCOMPARE(dialogs.messages.size(), std::size_t{0});
    }

    // Width and height are limited separately: 600 x 500 gives 790 x 500, so only the side that is
    // too small is raised.
    void resizeKeepsTheSmallestClientArea_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("client");
        QTest::newRow("smaller") << QSize(700, 300) << QSize(790, 425);
        QTest::newRow("narrower") << QSize(600, 500) << QSize(790, 500);
        QTest::newRow("lower") << QSize(900, 100) << QSize(900, 425);
        QTest::newRow("larger") << QSize(1024, 700) << QSize(1024, 700);
    }

    void resizeKeepsTheSmallestClientArea() {
        QFETCH(QSize, asked);
        QFETCH(QSize, client);
        auto form = ShownForm();
        // The part of the window outside the client area. The sizes in the table are those of the
        // client area, while resize() takes the whole window, so this height has to be added: the
        // row "lower" asks for 100 + menu.
        const int menu = form->height() - bv::test::Ui(*form).ClientArea->height();
        form->resize(asked.width(), asked.height() + menu);
        QTRY_COMPARE(bv::test::Ui(*form).ClientArea->size(), client);
    }

    // A window manager (or none) that does not honour the size hints may
    // make the window itself smaller; the window then grows back.
    void theWindowItselfKeepsTheSmallestClientArea() {
        auto form = ShownForm();
        const int menu = form->height() - bv::test::Ui(*form).ClientArea->height();
        // the platform window forgets the hints and takes the size it is given
        form->windowHandle()->setMinimumSize(QSize(1, 1));
        form->windowHandle()->resize(700, 300);
        // The platform window was made 700 x 300 behind the form's back, and the form answers
        // through events, so the check waits for the size to come back.
        QTRY_COMPARE(form->size(), QSize(790, 425 + menu));
        // The client area must have its old place again, directly below the menu, and not just the
        // right size.
        QCOMPARE(bv::test::Ui(*form).ClientArea->geometry(), QRect(0, menu, 790, 425));
    }

    // The filter column tells which command really ran: the four commands open their dialogs with
    // different filters.
    void shortcuts_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("filter");
        QTest::newRow("open a price list")
            << "mnOpen" << QKeySequence(Qt::CTRL | Qt::Key_O) << "Definice cen|prices.xml";
        QTest::newRow("import TXT")
            << "mnUOATXT" << QKeySequence(Qt::CTRL | Qt::Key_T) << "UO Architect TXT|*.txt";
        QTest::newRow("import UOA")
            << "mnUOA" << QKeySequence(Qt::CTRL | Qt::Key_U) << "UO Architect UOA|*.uoa";
        QTest::newRow("art files")
            << "mnUOFiles" << QKeySequence(Qt::CTRL | Qt::Key_G)
            << "Ultima Online soubory|art.mul;artidx.mul;bvart.mul;bvartidx.mul";
    }

    // Each file command has its standard shortcut, shown beside the caption,
    // which runs it as the menu item does.
    void shortcuts() {
        QFETCH(QString, action);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, filter);
        FakeDialogs dialogs;
        auto form = ShownForm();
        // Shortcuts work in the active window only, so keys sent before the window is active could
        // be lost.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto* item = form->findChild<QAction*>(action);
        QVERIFY(item != nullptr);
        QCOMPARE(item->shortcut(), keys);
        // An ampersand would mark a letter of the caption as an access key; the captions are kept
        // without one.
        QVERIFY(!item->text().contains(QLatin1Char('&')));
        // No answer is queued for the dialog that opens here, and the command then ends as if
        // cancelled, which the last check relies on.
        QTest::keySequence(form.get(), keys);
        // Exactly one dialog: the keys ran one command, and ran it once.
        QCOMPARE(dialogs.openShown.size(), std::size_t{1});
        QCOMPARE(dialogs.openShown[0].filter, filter);
        QCOMPARE(bv::test::LogLines(*form).back(), QStringLiteral("Přerušeno !!!"));
    }

    // F9 and Ctrl+S run "Spočítat cenu" and the log's save only while their
    // buttons are enabled; Ctrl+Q quits. The hints stay as they were.
    void buttonShortcutsOnlyWhenEnabled() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        const bv::test::MainControls ui(*form);
        QCOMPARE(ui.btnPrice->shortcut(), QKeySequence(Qt::Key_F9));
        QCOMPARE(ui.btnSave->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(ui.btnPrice->toolTip(), QStringLiteral("Vypočítat cenu stavby a počet materiálů"));
        QCOMPARE(ui.btnSave->toolTip(), QStringLiteral("Uložení logu"));

        // The spy counts clicks from here on, so it has to exist before the first key is sent.
        QSignalSpy priced(ui.btnPrice, &QPushButton::clicked);
        // both disabled: nothing happens
        QTest::keySequence(form.get(), QKeySequence(Qt::Key_F9));
        QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_S));
        // A check that retries would pass at once on a count that is still 0. To show that no
        // click comes, the test has to wait a fixed time first.
        QTest::qWait(300); // a button's shortcut clicks it after a short while
        QCOMPARE(priced.count(), 0);
        QCOMPARE(ui.Memo1->Count(), std::size_t{0});
        QCOMPARE(dialogs.saveShown.size(), std::size_t{0});

        // enabled: they run
        ui.btnPrice->setEnabled(true);
        // The button was enabled by hand, with neither a list nor a building loaded, so the click
        // reaches the calculation but gives no price.
        QTest::keySequence(form.get(), QKeySequence(Qt::Key_F9));
        QTRY_COMPARE(priced.count(), 1);
        QVERIFY(ui.Memo1->Count() > 0); // the price calculation's guard line
        // This depends on the step before: the line written by the price command is what made the
        // log non-empty and so enabled the save button.
        QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QTRY_COMPARE(dialogs.saveShown.size(), std::size_t{1});

        auto* quit = form->findChild<QAction*>(QStringLiteral("mnQuit"));
        QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        // Comes last because it closes the window that the other shortcuts need.
        QTest::keySequence(form.get(), quit->shortcut());
        QTRY_VERIFY(!form->isVisible());
    }

    // The log buttons depend on whether the log has lines, not on what is in them: they go on with
    // the first line and off when the log is erased.
    void logPanelChangeRule() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        bv::test::Ui(*form).Memo1->Add("první řádek");
        QVERIFY(bv::test::Ui(*form).btnSave->isEnabled());
        QVERIFY(bv::test::Ui(*form).btnErase->isEnabled());
        bv::test::Ui(*form).Memo1->Add("");
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{2});
        // Erasing also disables the button that was just clicked, since the log is empty
        // afterwards.
        bv::test::Ui(*form).btnErase->click();
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{0});
        QVERIFY(!bv::test::Ui(*form).btnSave->isEnabled());
        QVERIFY(!bv::test::Ui(*form).btnErase->isEnabled());
        // An empty line is a line too.
        bv::test::Ui(*form).Memo1->Add("");
        QVERIFY(bv::test::Ui(*form).btnSave->isEnabled());
        // One empty string, which is not the same as an empty list: the log has exactly one line.
        QCOMPARE(bv::test::LogLines(*form), QStringList({QString()}));
    }

    // The last two columns tell what remains after the command, given that a list with two top
    // lines was loaded before it.
    void openPriceList_data() {
        QTest::addColumn<int>("answer"); // 0 cancel, 2 the file (an empty name: the core's tests)
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("topLines");
        // Cancelling leaves the earlier list alone, hence loaded with its 2 top lines.
        QTest::newRow("cancelled")
            << 0 << QString() << QStringList{"Výběr ceníku staveb ...", "Přerušeno !!!"} << true
            << 2;
        // The chosen list replaces the earlier one: the tree has 2 top lines, not 4.
        QTest::newRow("chosen") << 2 << QStringLiteral("prices.xml")
                                << QStringList{"Výběr ceníku staveb ...",
                                               "Načteno itemů: 2",
                                               "Načteno materiálů: 2",
                                               "Vkládání do seznamu ...",
                                               "Srovnávání podle abecedy ...",
                                               "Hotovo."}
                                << true << 2;
        // The file is read without an error, with 0 items and 0 materials, and refused after that.
        // By then the earlier list is gone, so nothing is loaded and the tree is empty.
        QTest::newRow("empty list")
            << 2 << QStringLiteral("empty.xml")
            << QStringList{"Výběr ceníku staveb ...", "Načteno itemů: 0", "Načteno materiálů: 0",
                           "Ceník nesmí být prázdný !!!"}
            << false << 0;
    }

    // Each case starts with a list loaded, so that what the command leaves of
    // it shows.
    void openPriceList() {
        QFETCH(int, answer);
        QFETCH(QString, file);
        QFETCH(QStringList, lines);
        QFETCH(bool, loaded);
        QFETCH(int, topLines);
        FakeDialogs dialogs;
        // The saved path points into a folder that is not the one the lists are chosen from, so
        // the folder shown by the dialog can only come from the settings. The folder itself need
        // not exist.
        auto form = bv::test::ShownFormWithSettings(
            "[settings]\nprices_path=" +
            dir_.filePath(QStringLiteral("saved/prices.xml")).toUtf8() + "\n");
        // The list loaded first leaves its name in the dialog.
        OpenList(*form, dialogs, pricesFile_);
        QVERIFY(form->session().PricesLoaded);
        // Marks the end of the log so far, so that the lines of the first load are not compared
        // with those of the command under test.
        const qsizetype before = bv::test::Ui(*form).Memo1->Lines().size();
        if (answer == 0) {
            dialogs.openAnswers.push_back(FakeDialogs::Cancel());
        } else {
            dialogs.openAnswers.push_back(FakeDialogs::Choose(Path(file.toUtf8().constData())));
        }
        bv::test::Ui(*form).mnOpen->trigger();

        QCOMPARE(dialogs.openShown.back().filter, QStringLiteral("Definice cen|prices.xml"));
        QCOMPARE(dialogs.openShown.back().initialDir, dir_.filePath(QStringLiteral("saved")));
        // The name left by the first load must be gone when the dialog opens again.
        QCOMPARE(dialogs.openShown.back().fileName, QString());
        QCOMPARE(bv::test::LogLinesSince(*form, before), lines);
        QCOMPARE(form->session().PricesLoaded, loaded);
        QCOMPARE(static_cast<int>(bv::test::Ui(*form).PriceTree->TopLevelCount()), topLines);
        // The two buttons follow the list: they are enabled as long as one is loaded and disabled
        // once it is lost.
        QCOMPARE(bv::test::Ui(*form).btnExpand->isEnabled(), loaded);
        QCOMPARE(bv::test::Ui(*form).btnCollapse->isEnabled(), loaded);
        QCOMPARE(dialogs.unexpected, 0);
    }

    // A list that cannot be read does not leave the earlier one in place: flag, tree and tree
    // buttons go back to the state without a list.
    void failedLoadLeavesAnEmptyTree() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        OpenList(*form, dialogs, pricesFile_);
        // The price button is enabled once both a list and a building are loaded, so the building
        // is needed to see that the failure leaves the button alone.
        Import(*form, dialogs, houseTxt_);
        QVERIFY(bv::test::Ui(*form).btnPrice->isEnabled());

        OpenList(*form, dialogs, brokenPrices_);
        QVERIFY(form->session().LoadFailed);
        QVERIFY(!form->session().PricesLoaded);
        QVERIFY(bv::test::Ui(*form).PriceTree->Empty());
        QVERIFY(!bv::test::Ui(*form).btnExpand->isEnabled());
        QVERIFY(!bv::test::Ui(*form).btnCollapse->isEnabled());
        // The button is left as it was; the report guards itself.
        QVERIFY(bv::test::Ui(*form).btnPrice->isEnabled());
        // The click goes through although no list is loaded, and the command must find that out
        // itself instead of relying on the state of the button.
        bv::test::Ui(*form).btnPrice->click();
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().back(),
                 QStringLiteral("Nepodařilo se získat údaje o cenách !!!"));
    }

    // The loaded column again speaks of what remains: a building is already there when the command
    // runs.
    void importBuilding_data() {
        QTest::addColumn<bool>("uoa");
        QTest::addColumn<int>("answer"); // 0 cancel, 2 the file (an empty name: the core's tests)
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("loaded");
        // A cancelled import keeps the building imported before, so loaded is true although
        // nothing was read.
        QTest::newRow("txt cancelled")
            << false << 0 << QString() << QStringList{"Import stavby ...", "Přerušeno !!!"} << true;
        QTest::newRow("txt chosen")
            << false << 2 << houseTxt_ << QStringList{"Import stavby ...", "Hotovo."} << true;
        // A file that fails to be read drops the earlier building, and the log ends with the error
        // line instead of "Hotovo.".
        QTest::newRow("txt broken")
            << false << 2 << brokenHouse_
            << QStringList{"Import stavby ...", "Chyba při zpracování souboru !!!"} << false;
        // The successful UOA import has a test of its own, importUoa.
        QTest::newRow("uoa cancelled")
            << true << 0 << QString() << QStringList{"Import stavby ...", "Přerušeno !!!"} << true;
    }

    // Each case starts with a building imported and a list loaded.
    void importBuilding() {
        QFETCH(bool, uoa);
        QFETCH(int, answer);
        QFETCH(QString, file);
        QFETCH(QStringList, lines);
        QFETCH(bool, loaded);
        FakeDialogs dialogs;
        // The open command sets the dialog's folder from the saved list, the
        // import leaves its name in it.
        auto form =
            bv::test::ShownFormWithSettings("[settings]\nprices_path=/some/folder/prices.xml\n");
        OpenList(*form, dialogs, pricesFile_);
        Import(*form, dialogs, houseTxt_);
        QVERIFY(bv::test::Ui(*form).btnPrice->isEnabled());
        // Taken after the list and the first building have written their lines, so that only those
        // of the import under test are compared.
        const qsizetype before = bv::test::Ui(*form).Memo1->Lines().size();

        dialogs.openAnswers.push_back(answer == 0 ? FakeDialogs::Cancel()
                                                  : FakeDialogs::Choose(file));
        (uoa ? bv::test::Ui(*form).mnUOA : bv::test::Ui(*form).mnUOATXT)->trigger();

        QCOMPARE(dialogs.openShown.back().filter, uoa ? QStringLiteral("UO Architect UOA|*.uoa")
                                                      : QStringLiteral("UO Architect TXT|*.txt"));
        QCOMPARE(dialogs.openShown.back().fileName, QString());
        // The import commands leave the folder as the last command set it.
        QCOMPARE(dialogs.openShown.back().initialDir, QStringLiteral("/some/folder"));
        QCOMPARE(bv::test::LogLinesSince(*form, before), lines);
        // The flag may be false here while the price button stays enabled; the two are not tied
        // together.
        QCOMPARE(form->session().BuildingLoaded, loaded);
        // A failed import leaves the button as it was.
        QVERIFY(bv::test::Ui(*form).btnPrice->isEnabled());
    }

    // Imports without a price list, which an import does not need, and looks into the building as
    // well, so that a flag set over an empty building would fail.
    void importUoa() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        dialogs.openAnswers.push_back(FakeDialogs::Choose(houseUoa_));
        bv::test::Ui(*form).mnUOA->trigger();
        QVERIFY(form->session().BuildingLoaded);
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().back(), QStringLiteral("Hotovo."));
        QVERIFY(!form->session().building.Empty());
    }

    // The enable states of every button along the way.
    void enableStatesStepByStep() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        // Compares the state now with the one expected. The log buttons share one argument and the
        // tree buttons another, because they change together at every step. A failed QCOMPARE
        // returns from the lambda only: the test is marked as failed but goes on with its next
        // step.
        auto expect = [&](bool price, bool logButtons, bool tree, bool draw) {
            const ButtonStates s = States(*form);
            QCOMPARE(s.price, price);
            QCOMPARE(s.save, logButtons);
            QCOMPARE(s.erase, logButtons);
            QCOMPARE(s.expand, tree);
            QCOMPARE(s.collapse, tree);
            QCOMPARE(s.draw, draw);
        };
        expect(false, false, false, false);
        // The import writes to the log, so the log buttons come on; the price button stays off
        // because there is no list yet.
        Import(*form, dialogs, houseTxt_); // a building without a list
        expect(false, true, false, false);
        OpenList(*form, dialogs, pricesFile_); // the list joins it
        expect(true, true, true, false);
        Import(*form, dialogs, brokenHouse_); // a failed import
        expect(true, true, true, false);
        // The price button is still enabled although the building is gone, so the click below
        // reaches the guard for a missing building.
        QVERIFY(!form->session().BuildingLoaded);
        bv::test::Ui(*form).btnPrice->click();
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().back(),
                 QStringLiteral("Nejdříve musíte naimportovat nějakou stavbu !!!"));
        LoadArt(*form, dialogs);
        expect(true, true, true, true);
        // Loading the art ticks the box as well as enabling it, so the next import draws without a
        // further step.
        QVERIFY(bv::test::Ui(*form).chkDraw->isChecked());
        Import(*form, dialogs, houseTxt_);
        expect(true, true, true, true);
        // Erasing the log touches the log buttons alone; list, building and art stay loaded.
        bv::test::Ui(*form).btnErase->click();
        expect(true, false, true, true);
        bv::test::Ui(*form).btnPrice->click();
        expect(true, true, true, true);
        // With the log just erased, the first line must be the one that opens the price report.
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().front(),
                 QStringLiteral("---------------------------"));
    }

    // There is no row with a tick but no art: the check box is disabled until the art is loaded.
    void drawingNeedsArtAndTheTick_data() {
        QTest::addColumn<bool>("art");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("no art") << false << false << false;
        QTest::newRow("art, unticked") << true << false << false;
        QTest::newRow("art, ticked") << true << true << true;
    }

    void drawingNeedsArtAndTheTick() {
        QFETCH(bool, art);
        QFETCH(bool, ticked);
        QFETCH(bool, drawn);
        FakeDialogs dialogs;
        auto form = ShownForm();
        if (art) {
            LoadArt(*form, dialogs);
            QVERIFY(form->session().GraphicsLoaded);
            // Loading the art ticks the box, so this has to come after it; set earlier, the tick
            // would come back and the unticked row would draw.
            bv::test::Ui(*form).chkDraw->setChecked(ticked);
        }
        // Taken after the art is loaded, which writes a "Hotovo." of its own.
        const qsizetype before = bv::test::Ui(*form).Memo1->Lines().size();
        Import(*form, dialogs, houseTxt_);
        const QStringList lines = bv::test::LogLinesSince(*form, before);
        QCOMPARE(lines.contains(QStringLiteral("Kreslení stavby ...")), drawn);
        QCOMPARE(lines.back(), QStringLiteral("Hotovo."));
        // The log line and the picture must agree: an import that does not draw leaves the bitmap
        // empty.
        QCOMPARE(!bv::test::Ui(*form).ImgView->Bitmap().Empty(), drawn);
        // Drawing is an extra: the building counts as imported in all three rows.
        QVERIFY(form->session().BuildingLoaded);
    }

    void loadArt_data() {
        QTest::addColumn<int>("answer"); // 0 cancel, 2 a file of the folder
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("loaded");
        // Unlike the lists and buildings above, no art is loaded beforehand, so cancelling leaves
        // the session without any.
        QTest::newRow("cancelled")
            << 0 << QStringList{"Výběr grafických souborů ...", "Přerušeno !!!"} << false;
        QTest::newRow("chosen") << 2
                                << QStringList{"Výběr grafických souborů ...",
                                               "Nahrávám grafické soubory do paměti ...", "Hotovo."}
                                << true;
    }

    void loadArt() {
        QFETCH(int, answer);
        QFETCH(QStringList, lines);
        QFETCH(bool, loaded);
        FakeDialogs dialogs;
        auto form = bv::test::ShownFormWithSettings(
            "[settings]\ngraphic_path=" + artFolder_.toUtf8() + "/\n");
        // An import first leaves a name in the dialog.
        dialogs.openAnswers.push_back(FakeDialogs::Choose(QStringLiteral("left from before")));
        // It does not matter how this import ends. It is there for the name it leaves in the
        // dialog, and its log lines fall before the mark taken next.
        bv::test::Ui(*form).mnUOATXT->trigger();
        const qsizetype before = bv::test::Ui(*form).Memo1->Lines().size();
        dialogs.openAnswers.push_back(
            answer == 0 ? FakeDialogs::Cancel()
                        : FakeDialogs::Choose(artFolder_ + QStringLiteral("/art.mul")));
        bv::test::Ui(*form).mnUOFiles->trigger();
        QCOMPARE(dialogs.openShown.back().filter,
                 QStringLiteral("Ultima Online soubory|art.mul;artidx.mul;bvart.mul;bvartidx.mul"));
        // The folder is passed on as the settings hold it, with its closing slash, whereas the
        // price list's setting is a file whose folder is used.
        QCOMPARE(dialogs.openShown.back().initialDir, artFolder_ + QLatin1Char('/'));
        QCOMPARE(dialogs.openShown.back().fileName, QString());
        QCOMPARE(bv::test::LogLinesSince(*form, before), lines);
        QCOMPARE(form->session().GraphicsLoaded, loaded);
        // Enabled and ticked go together here: loading art sets both, and cancelling sets neither.
        QCOMPARE(bv::test::Ui(*form).chkDraw->isEnabled(), loaded);
        QCOMPARE(bv::test::Ui(*form).chkDraw->isChecked(), loaded);
    }

    // Open the list, load the art, import and draw, price, save.
    void mainRoad() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        OpenList(*form, dialogs, bv::test::SamplePath("prices.xml"));
        QVERIFY(form->session().PricesLoaded);
        // Has to come before the import, as the building is drawn in the course of the import and
        // the picture is checked right after it.
        LoadArt(*form, dialogs);
        QVERIFY(form->session().GraphicsLoaded);
        Import(*form, dialogs, bv::test::SamplePath("house.txt"));
        QVERIFY(form->session().BuildingLoaded);
        QVERIFY(!bv::test::Ui(*form).ImgView->Bitmap().Empty());
        QVERIFY(bv::test::Ui(*form).btnPrice->isEnabled());

        bv::test::Ui(*form).btnPrice->click();
        // Copied before saving, because the save adds "Uloženo" to the log after the file is
        // written and the file must not be expected to hold it.
        const QStringList report = bv::test::Ui(*form).Memo1->Lines();
        // The report starts at the first line although the loads before it wrote to the log, so
        // the price command empties the log first.
        QCOMPARE(report.mid(0, 3),
                 QStringList({"---------------------------", "- Počítání ceny za stavbu -",
                              "---------------------------"}));
        QVERIFY(report.size() > 8);

        const QString saved = Path("report.txt");
        dialogs.saveAnswers.push_back(FakeDialogs::Choose(saved));
        bv::test::Ui(*form).btnSave->click();
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray expected;
        for (const QString& line : report) {
            // Each line is encoded and closed with CR LF, the last one included.
            expected += QByteArray::fromStdString(bv::EncodeAnsi(line.toStdString())) + "\r\n";
        }
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes, expected);
        QVERIFY(!bytes.contains("Uloženo"));
        // Spells out the bytes of "Počítání" in Windows-1250. The comparison above uses the
        // program's own encoder, so a fault in it would show here and not there.
        QVERIFY(bytes.contains("- Po\xE8\xEDt\xE1n\xED ceny za stavbu -\r\n"));
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().back(), QStringLiteral("Uloženo"));
        QCOMPARE(dialogs.messages.size(), std::size_t{0});
    }

    void savedLogBytes() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        bv::test::Ui(*form).Memo1->Add("Příliš žluťoučký kůň");
        bv::test::Ui(*form).Memo1->Add("Hotovo.");
        const QString saved = Path("two-lines.txt");
        // The new text is much shorter than this one, so an old file that is overwritten without
        // being cut off would leave its tail behind.
        bv::test::WriteFile(saved, "an older and much longer file that must go away entirely");
        QCOMPARE(dialogs.saveAnswers.size(), std::size_t{0});
        dialogs.saveAnswers.push_back(FakeDialogs::Choose(saved));
        bv::test::Ui(*form).btnSave->click();
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes are written out by hand for Windows-1250. The letters š, ž and ť are 9A, 9E
        // and 9D there but B9, BE and BB in ISO 8859-2, so the text tells the two code pages
        // apart.
        QCOMPARE(file.readAll(), QByteArray("P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2\r\n"
                                            "Hotovo.\r\n"));
        QCOMPARE(bv::test::LogLines(*form),
                 QStringList({"Příliš žluťoučký kůň", "Hotovo.", "Uloženo"}));
        QCOMPARE(dialogs.saveShown.back().filter, QStringLiteral("Log|*.txt"));
    }

    // Four saves in a row on one form: cancelled, with an empty name, to a file, and cancelled
    // again. The dialog offers "log.txt" until a file has been chosen, and that file's full path
    // afterwards.
    void saveDialogRemembersTheName() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        bv::test::Ui(*form).Memo1->Add("řádek");
        dialogs.saveAnswers.push_back(FakeDialogs::Cancel());
        bv::test::Ui(*form).btnSave->click();
        // An accepted dialog with an empty name is not the same as a cancelled one: it gives
        // "Soubor nelze uložit !!!" instead of "Přerušeno !!!".
        dialogs.saveAnswers.push_back(FakeDialogs::Choose(QString()));
        bv::test::Ui(*form).btnSave->click();
        dialogs.saveAnswers.push_back(FakeDialogs::Choose(Path("first.txt")));
        bv::test::Ui(*form).btnSave->click();
        dialogs.saveAnswers.push_back(FakeDialogs::Cancel());
        bv::test::Ui(*form).btnSave->click();
        QCOMPARE(dialogs.saveShown.size(), std::size_t{4});
        QCOMPARE(dialogs.saveShown[0].fileName, QStringLiteral("log.txt"));
        QCOMPARE(dialogs.saveShown[1].fileName, QStringLiteral("log.txt"));
        QCOMPARE(dialogs.saveShown[3].fileName, Path("first.txt"));
        // One line for each of the four saves, in order, after the line added by the test.
        QCOMPARE(bv::test::LogLines(*form),
                 QStringList({"řádek", "Přerušeno !!!", "Soubor nelze uložit !!!", "Uloženo",
                              "Přerušeno !!!"}));
        QVERIFY(QFile::exists(Path("first.txt")));
    }

    // Errors that no step catches reach the error box and leave the log alone.
    void uncaughtErrorsGoToTheErrorBox_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("unwritable log file") << true;
        QTest::newRow("unreadable building") << false;
    }

    void uncaughtErrorsGoToTheErrorBox() {
        QFETCH(bool, save);
        FakeDialogs dialogs;
        auto form = ShownForm();
        // The folder is missing, not just the file, so creating the file for the save fails just
        // as opening it for the import does.
        const QString missing = Path("no-such-folder/file.txt");
        QStringList expected;
        if (save) {
            // The save button is disabled while the log is empty, and a click on a disabled button
            // does nothing, so a line is needed first.
            bv::test::Ui(*form).Memo1->Add("řádek");
            expected = bv::test::Ui(*form).Memo1->Lines();
            dialogs.saveAnswers.push_back(FakeDialogs::Choose(missing));
            bv::test::Ui(*form).btnSave->click();
        } else {
            // The import has written its first line before it fails. No line about a processing
            // error follows, as it does for a file that opens but is broken.
            expected = {QStringLiteral("Import stavby ...")};
            dialogs.openAnswers.push_back(FakeDialogs::Choose(missing));
            bv::test::Ui(*form).mnUOATXT->trigger();
            QVERIFY(!form->session().BuildingLoaded);
        }
        QCOMPARE(bv::test::LogLines(*form), expected);
        QCOMPARE(dialogs.messages.size(), std::size_t{1});
        const FakeDialogs::Message& box = dialogs.messages.front();
        QCOMPARE(box.caption, QStringLiteral("Brisvale Price Calculator"));
        QCOMPARE(box.icon, bv::app::MessageIcon::Error);
        // The message has to name the file, so that the user can see which one failed.
        QVERIFY2(box.text.contains(missing), qPrintable(box.text));
        QVERIFY(box.text.endsWith(QLatin1Char('.')));
        QVERIFY(!QFile::exists(missing));
        // The program goes on: the next command runs as usual.
        dialogs.openAnswers.push_back(FakeDialogs::Cancel());
        bv::test::Ui(*form).mnOpen->trigger();
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().back(), QStringLiteral("Přerušeno !!!"));
    }

    // Saving onto a disk that fails: the old log file stays byte for byte,
    // no temporary file stays beside it, no "Uloženo" line is added, and the
    // failure reaches the error box. Each row fails one step of the way.
    void failedSaveKeepsTheOldFile_data() {
        QTest::addColumn<int>("row");
        const auto& cases = bv::test::FileFaultCases();
        for (std::size_t k = 0; k < cases.size(); ++k) {
            // The row takes the name of its case, so a failure tells which step of the writing was
            // made to fail; the column holds just the index into the cases.
            QTest::newRow(cases[k].name) << static_cast<int>(k);
        }
    }

    void failedSaveKeepsTheOldFile() {
        QFETCH(int, row);
        const bv::FileFaults faults =
            bv::test::FileFaultCases()[static_cast<std::size_t>(row)].faults;
        // A folder of its own instead of dir_, where files of other tests would show up in the
        // listing below.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray old = "an earlier log\r\nof two lines\r\n";
        const QString saved = bv::test::WriteFile(folder.filePath(QStringLiteral("log.txt")), old);
        FakeDialogs dialogs;
        auto form = ShownForm();
        bv::test::Ui(*form).Memo1->Add("Příliš žluťoučký kůň");
        bv::test::Ui(*form).Memo1->Add("a much longer log than the one on the disk");
        const QStringList before = bv::test::Ui(*form).Memo1->Lines();

        // The faults hold for the whole program, so they are set after the old file is written and
        // taken back right after the click. No check stands between the two: a failing one would
        // return and leave the faults on for the tests that follow.
        bv::SetFileFaults(faults);
        dialogs.saveAnswers.push_back(FakeDialogs::Choose(saved));
        bv::test::Ui(*form).btnSave->click();
        bv::SetFileFaults({});

        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        // Hidden entries are listed too, so a leftover temporary file is found even if its name
        // starts with a dot.
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("log.txt")});
        QCOMPARE(bv::test::LogLines(*form), before);
        QCOMPARE(dialogs.messages.size(), std::size_t{1});
        // The expected text is built from the path and the error of this case, so the box must
        // report the error that was set and not a general one.
        QCOMPARE(dialogs.messages.front().text,
                 bv::app::ErrorBoxText(QString::fromStdString(
                     bv::FileWriteErrorMessage(saved.toStdString(), faults.error))));
        QCOMPARE(dialogs.messages.front().icon, bv::app::MessageIcon::Error);
    }

    // The same on a real full disk: a tmpfs of a few KB, where the test may
    // mount one (as root).
    void saveOntoAFullDisk() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray mountPoint = QFile::encodeName(folder.path());
        // Mounting needs rights that a normal user lacks; without them the test is skipped, not
        // failed. The mount covers the temporary folder, so everything written to it below lands
        // on the small disk.
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=8k") != 0) {
            QSKIP("no tmpfs can be mounted here");
        }
        const QString saved = folder.filePath(QStringLiteral("log.txt"));
        // The old file takes 4096 of the 8192 bytes. The new log has 400 lines of 60 characters
        // and a line end of 2, which makes 24800 bytes and cannot fit.
        const QByteArray old(4096, 'o');
        bv::test::WriteFile(saved, old);
        FakeDialogs dialogs;
        auto form = ShownForm();
        for (int k = 0; k < 400; ++k) {
            bv::test::Ui(*form).Memo1->Add(std::string(60, 'n'));
        }
        dialogs.saveAnswers.push_back(FakeDialogs::Choose(saved));
        bv::test::Ui(*form).btnSave->click();
        QFile file(saved);
        // The result is kept and checked only after the unmount: a failing check returns from the
        // test at once and would leave the disk mounted.
        const bool opened = file.open(QIODevice::ReadOnly);
        const QByteArray after = file.readAll();
        // An open file would keep the disk busy and the unmount from succeeding.
        file.close();
        const QStringList names =
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ::umount(mountPoint.constData());
        QVERIFY(opened);
        QCOMPARE(after, old);
        QCOMPARE(names, QStringList{QStringLiteral("log.txt")});
        // The last line is still one of those added above, so no "Uloženo" was written.
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().back(), QString(60, QLatin1Char('n')));
        QCOMPARE(dialogs.messages.size(), std::size_t{1});
        QVERIFY2(dialogs.messages.front().text.contains(QStringLiteral("na disku není místo")),
                 qPrintable(dialogs.messages.front().text));
    }

    // A command asked for while another one lets the window process its
    // messages (here right after "Výběr ceníku staveb ...") is not started in
    // the middle of it.
    void noCommandStartsInsideAnother() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        // A queued call does not run here but when events are next processed, which happens inside
        // the command started below.
        QMetaObject::invokeMethod(bv::test::Ui(*form).mnUOATXT, &QAction::trigger,
                                  Qt::QueuedConnection);
        dialogs.openAnswers.push_back(FakeDialogs::Cancel());
        bv::test::Ui(*form).mnOpen->trigger();
        // No "Import stavby ..." among the lines: the import did not even begin.
        QCOMPARE(bv::test::LogLines(*form),
                 QStringList({"Výběr ceníku staveb ...", "Přerušeno !!!"}));
        QCOMPARE(dialogs.openShown.size(), std::size_t{1});
        // Afterwards commands run again.
        dialogs.openAnswers.push_back(FakeDialogs::Cancel());
        bv::test::Ui(*form).mnUOATXT->trigger();
        QCOMPARE(bv::test::Ui(*form).Memo1->Lines().back(), QStringLiteral("Přerušeno !!!"));
        // Two dialogs in all, one for each command the test triggers directly; the one asked for
        // in between is not made up for.
        QCOMPARE(dialogs.openShown.size(), std::size_t{2});
    }

    // The window is hidden by the time trigger() returns, so no waiting is needed, unlike with the
    // shortcut, which goes through key events.
    void quitClosesTheWindow() {
        auto form = ShownForm();
        bv::test::Ui(*form).mnQuit->trigger();
        QVERIFY(!form->isVisible());
    }
};

// Supplies main() for this test program. The class is declared in a .cpp file with Q_OBJECT, so
// the code that moc generates for it has to be included below, after the class.
BV_APP_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
