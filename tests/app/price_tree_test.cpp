// The price-list tree: its lines and their order, the selection kept through
// expand and collapse, and the preview of the selected item.

#include "app_test_support.h"

#include "app/application.h"
#include "app/main_window.h"

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using bv::app::TForm1;
using bv::test::FakeDialogs;
using bv::test::ShownForm;

namespace {

// Every line of the tree in depth-first order, children after two blanks.
QStringList TreeText(const TForm1& form) {
    QStringList lines;
    // The walk goes two levels deep, top-level lines and their children, so a third level in the
    // model would not appear in the result.
    const auto* model = bv::test::Ui(form).PriceTree;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex top = model->index(row, 0);
        lines << top.data().toString();
        for (int child = 0; child < model->rowCount(top); ++child) {
            // The two blanks make a child differ from a top-level line of the same text, so one
            // flat list comparison checks nesting as well as order.
            lines << QStringLiteral("  ") + model->index(child, 0, top).data().toString();
        }
    }
    return lines;
}

// The top-level lines whose children are shown.
int ExpandedCount(const TForm1& form) {
    // Open state belongs to the view, not the model, so the rows come from PriceTree while the
    // answer for each comes from TreeView.
    int expanded = 0;
    for (int row = 0; row < bv::test::Ui(form).PriceTree->rowCount(); ++row) {
        expanded +=
            bv::test::Ui(form).TreeView->isExpanded(bv::test::Ui(form).PriceTree->index(row, 0))
                ? 1
                : 0;
    }
    return expanded;
}

} // namespace

class PriceTreeTest : public QObject {
    Q_OBJECT

private:
    // Holds the price lists and the art folder, and removes them from disk when the test object is
    // destroyed.
    QTemporaryDir dir_;
    // Set once in initTestCase and only read afterwards, by LoadArt.
    QString artFolder_;

    // Both arguments are decoded as UTF-8 because the lists contain accented Czech names. The
    // result is the path that Open expects.
    QString List(const char* name, const char* items) const {
        return bv::test::WritePriceList(dir_.filePath(QString::fromUtf8(name)),
                                        QString::fromUtf8(items));
    }

    // The answer is queued before the action is triggered, so that it is already waiting when the
    // form asks for a file.
    static void Open(TForm1& form, FakeDialogs& dialogs, const QString& path) {
        dialogs.openAnswers.push_back(FakeDialogs::Choose(path));
        bv::test::Ui(form).mnOpen->trigger();
    }

    // Answers the dialog with art.mul in the shared folder, which initTestCase must have filled. A
    // failed QVERIFY returns from this helper only, not from the test that called it.
    void LoadArt(TForm1& form, FakeDialogs& dialogs) const {
        dialogs.openAnswers.push_back(FakeDialogs::Choose(artFolder_ + QStringLiteral("/art.mul")));
        bv::test::Ui(form).mnUOFiles->trigger();
        QVERIFY(form.session().GraphicsLoaded);
    }

    // The line whose text is `text`, searched depth first.
    static QModelIndex Line(const TForm1& form, const QString& text) {
        // Positions are signed in IndexAtPosition, so the unsigned line count is cast before the
        // comparison. Where several lines share a text, the first in depth-first order is
        // returned.
        for (long long k = 0; k < static_cast<long long>(bv::test::Ui(form).PriceTree->LineCount());
             ++k) {
            const QModelIndex index = bv::test::Ui(form).PriceTree->IndexAtPosition(k);
            if (index.data().toString() == text) {
                return index;
            }
        }
        // An invalid index means that no line has this text; callers have to check it before
        // relying on the result.
        return {};
    }

    // Shows reference beside the tree with the same lines, font and delegate,
    // its column fitted to its contents on every layout.
    static void ShowFitting(QTreeView& reference, const bv::test::MainControls& ui) {
        // Whatever affects the measured width has to match the tree under test, or the two column
        // widths could not be compared: here geometry, indentation, delegate and model.
        reference.setGeometry(ui.TreeView->geometry());
        reference.setHeaderHidden(true);
        reference.setIndentation(ui.TreeView->indentation());
        reference.setUniformRowHeights(true);
        // A view does not take ownership of its delegate, so both views share the one object. The
        // tests detach it from the reference again before they end.
        reference.setItemDelegate(ui.TreeView->itemDelegate());
        reference.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        // A tree view stretches its last column by default; with a single column that would report
        // the width of the viewport instead of the width of the contents.
        reference.header()->setStretchLastSection(false);
        reference.setModel(ui.PriceTree);
        reference.show();
    }

    // Moves the current line and the selection together, so that exactly the given line is
    // selected afterwards.
    static void Select(TForm1& form, const QModelIndex& index) {
        bv::test::Ui(form).TreeView->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect);
    }

private slots:
    // Runs once before the first test. The art folder has to exist before WriteArtFiles is called.
    // Each record gives id, width, height and colour, as previewFollowsTheSelection reads them
    // back: id 1 is 20 x 10, and 0x8001 is 30 x 30.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("art")));
        artFolder_ = dir_.filePath(QStringLiteral("art"));
        bv::test::WriteArtFiles(
            artFolder_, {{1, 20, 10, 0x7C00}, {2, 100, 50, 0x001F}, {0x8001, 30, 30, 0x03E0}});
    }

    void linesAndTheirOrder() {
        FakeDialogs dialogs;
        bv::app::TFormEnvironment environment = bv::test::IsolatedEnvironment();
        // The amounts in this list use a decimal comma, and the expected lines show it again, as
        // in "2,5x".
        environment.DecimalSeparator = std::string(1, ',');
        auto form = ShownForm(environment);
        // An id attribute may be a list or an inclusive range, and each id becomes a top-level
        // line of its own: "9,10" gives two lines with the same children. "2-3" yields only id 3
        // here, because Dveře has already taken 2.
        Open(*form, dialogs, List("order.xml", R"(
  <item id="9,10" name="Okno" price="50">
    <piece amount="2,5" material="Prkna"/>
    <piece amount="1" material="Sklo"/>
  </item>
  <item id="1,2" name="Dveře" price="120"><piece amount="4" material="Prkna"/></item>
  <item id="2-3" name="Brána" price="7"><piece amount="0,5" material="Železo"/></item>
  <item id="70000" name="Mimo rozsah" price="1"><piece amount="1" material="Nic"/></item>)"));
        // Sorting compares text: "(id 10)" comes before "(id 9)". Id 2 keeps the
        // item that named it first; id 70000 is not shown.
        QCOMPARE(TreeText(*form),
                 QStringList({"Brána (id 3)", "  7 stříbrných", "  Železo (0,5x)", "Dveře (id 1)",
                              "  120 stříbrných", "  Prkna (4x)", "Dveře (id 2)",
                              "  120 stříbrných", "  Prkna (4x)", "Okno (id 10)", "  50 stříbrných",
                              "  Prkna (2,5x)", "  Sklo (1x)", "Okno (id 9)", "  50 stříbrných",
                              "  Prkna (2,5x)", "  Sklo (1x)"}));
        // Each top-level line carries its own id; children carry none.
        const QList<int> ids = {3, 1, 2, 10, 9};
        for (int row = 0; row < ids.size(); ++row) {
            const QModelIndex top = bv::test::Ui(*form).PriceTree->index(row, 0);
            // Checked first, because the next line dereferences the payload.
            QVERIFY(bv::test::Ui(*form).PriceTree->Payload(top) != nullptr);
            QCOMPARE(bv::test::Ui(*form).PriceTree->Payload(top)->ItemId, ids[row]);
            QVERIFY(bv::test::Ui(*form).PriceTree->Payload(
                        bv::test::Ui(*form).PriceTree->index(0, 0, top)) == nullptr);
        }
        // Loading a list leaves its first line selected, without any click.
        QCOMPARE(bv::test::SelectedLine(*form), bv::test::Ui(*form).PriceTree->index(0, 0));
        QVERIFY(form->session().PricesLoaded);
        QVERIFY(bv::test::Ui(*form).btnExpand->isEnabled());
        QVERIFY(bv::test::Ui(*form).btnCollapse->isEnabled());
        // Only the last three messages are compared, so earlier output in the log does not matter.
        const QStringList log = bv::test::Ui(*form).Memo1->Lines();
        QCOMPARE(log.mid(log.size() - 3), QStringList({"Vkládání do seznamu ...",
                                                       "Srovnávání podle abecedy ...", "Hotovo."}));
    }

    // A name of the list is one line in the tree and in the report of the
    // log panel, which would show a line break as a line of its own, and
    // cannot turn the direction of the text after it.
    void namesAreOneLineInTheTreeAndTheLog_data() {
        QTest::addColumn<QString>("reference");
        for (const char* reference :
             {"&#13;", "&#10;", "&#9;", "&#133;", "&#8232;", "&#8233;", "&#155;", "&#127;",
              "&#x202E;", "&#x2067;", "&#x200E;", "&#x200B;", "&#xFEFF;", "&#x061C;"}) {
            QTest::newRow(reference) << QString::fromLatin1(reference);
        }
    }
    void namesAreOneLineInTheTreeAndTheLog() {
        QFETCH(QString, reference);
        FakeDialogs dialogs;
        bv::app::TFormEnvironment environment = bv::test::IsolatedEnvironment();
        environment.DecimalSeparator = std::string(1, ',');
        auto form = ShownForm(environment);
        const QString items =
            QStringLiteral("<item id=\"100\" name=\"Okno#+ 10 stříbrných\" price=\"50\">"
                           "<piece amount=\"2\" material=\"Prkna#+ 10 stříbrných\"/></item>")
                .replace(QLatin1Char('#'), reference);
        Open(*form, dialogs,
             bv::test::WritePriceList(dir_.filePath(QStringLiteral("names.xml")), items));
        const QString shown = QStringLiteral("\uFFFD+ 10 stříbrných");
        QCOMPARE(TreeText(*form), QStringList({"Okno" + shown + " (id 100)", "  50 stříbrných",
                                               "  Prkna" + shown + " (2x)"}));

        dialogs.openAnswers.push_back(FakeDialogs::Choose(bv::test::WriteFile(
            dir_.filePath(QStringLiteral("house.txt")), "h\r\nh\r\nh\r\n1\r\n100 0 0 0 0\r\n")));
        bv::test::Ui(*form).mnUOATXT->trigger();
        bv::test::Ui(*form).btnPrice->click();
        const QStringList log = bv::test::Ui(*form).Memo1->Lines();
        QCOMPARE(log.mid(5),
                 QStringList({"1x Okno" + shown + " (id 100 | cena: 50 st)", "-- 2x Prkna" + shown,
                              "---------------------------", "Chybějící ID: 0 z 1",
                              "---------------------------", "- Celkové součty:         -",
                              "---------------------------", "Prkna" + shown + " (2x)",
                              "+ 50 stříbrných", "---------------------------"}));
    }

    void reloadReplacesEveryLine() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        Open(
            *form, dialogs,
            List(
                "first.xml",
                R"(<item id="1-100" name="Stará" price="1"><piece amount="1" material="A"/></item>)"));
        // The range 1-100 expands to 100 top-level lines, which gives the second load plenty of
        // old lines to remove.
        QCOMPARE(bv::test::Ui(*form).PriceTree->TopLevelCount(), std::size_t{100});
        Open(*form, dialogs,
             List("second.xml",
                  R"(<item id="5" name="Nová" price="2"><piece amount="1" material="B"/></item>)"));
        QCOMPARE(TreeText(*form), QStringList({"Nová (id 5)", "  2 stříbrných", "  B (1x)"}));
        QCOMPARE(bv::test::Ui(*form)
                     .PriceTree->Payload(bv::test::Ui(*form).PriceTree->index(0, 0))
                     ->ItemId,
                 5);
        // One item line, its price and one material make 3, so nothing of the first list is left
        // among the children either.
        QCOMPARE(bv::test::Ui(*form).PriceTree->LineCount(), std::size_t{3});
    }

    // Two leading blanks mark a child line, as in TreeText; the test strips them before searching.
    // The column names must match those used in QFETCH.
    void expandAndCollapseKeepTheSelectedLine_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("collapseFirst");
        QTest::newRow("material line, collapse") << "  Sklo (1x)" << true;
        QTest::newRow("material line, expand") << "  Sklo (1x)" << false;
        QTest::newRow("price line, collapse") << "  120 stříbrných" << true;
        QTest::newRow("top-level line, collapse") << "Okno (id 10)" << true;
        QTest::newRow("top-level line, expand") << "Okno (id 10)" << false;
    }

    void expandAndCollapseKeepTheSelectedLine() {
        QFETCH(QString, selected);
        QFETCH(bool, collapseFirst);
        FakeDialogs dialogs;
        auto form = ShownForm();
        Open(*form, dialogs, List("tree.xml", R"(
  <item id="9,10" name="Okno" price="50">
    <piece amount="2" material="Prkna"/>
    <piece amount="1" material="Sklo"/>
  </item>
  <item id="1,2" name="Dveře" price="120"><piece amount="4" material="Prkna"/></item>)"));
        const bool child = selected.startsWith(QStringLiteral("  "));
        bv::test::Ui(*form).btnExpand->click();
        QCOMPARE(ExpandedCount(*form), 4);
        // The line under the second "Okno" (id 9) or the second "Dveře" (id 2).
        QModelIndex line = Line(*form, selected.trimmed());
        if (child) {
            const QModelIndex parent =
                bv::test::Ui(*form).PriceTree->index(line.parent().row() + 1, 0);
            line = bv::test::Ui(*form).PriceTree->index(line.row(), 0, parent);
        }
        QVERIFY(line.isValid());
        // The preview shows the art of id 2; unticking the switch changes
        // nothing until the preview is drawn again.
        LoadArt(*form, dialogs);
        Select(*form, Line(*form, QStringLiteral("Dveře (id 2)")));
        const bv::Bitmap32& preview = bv::test::Ui(*form).Image->Bitmap();
        QCOMPARE(preview.width, 100);
        Select(*form, line);
        bv::test::Ui(*form).chkDraw->setChecked(false);
        const long long position = bv::test::Ui(*form).PriceTree->DepthFirstPosition(line);

        if (collapseFirst) {
            bv::test::Ui(*form).btnCollapse->click();
            // Every line closes; the selected one is selected again and shown.
            QCOMPARE(ExpandedCount(*form), child ? 1 : 0);
            if (child) {
                QVERIFY(bv::test::Ui(*form).TreeView->isExpanded(line.parent()));
            }
        } else {
            bv::test::Ui(*form).btnCollapse->click();
            bv::test::Ui(*form).btnExpand->click();
            QCOMPARE(ExpandedCount(*form), 4);
        }
        QCOMPARE(bv::test::SelectedLine(*form), line);
        QCOMPARE(bv::test::Ui(*form).PriceTree->DepthFirstPosition(bv::test::SelectedLine(*form)),
                 position);
        QCOMPARE(bv::test::SelectedLine(*form).data().toString(), selected.trimmed());
        QVERIFY(bv::test::Ui(*form).TreeView->hasFocus());
        // Selected again, though it already was: a top-level line's preview
        // is drawn again, now cleared to the window colour; a child line has
        // none and leaves the picture as it was.
        QCOMPARE(preview.width, 100);
        QCOMPARE(preview.Pixel(5, 5),
                 child ? bv::test::ArtColour(0x001F) : form->BackgroundColour());
    }

    // No list is opened here, so both buttons work on a tree without lines or selection. They must
    // neither select anything nor write to the log.
    void expandAndCollapseOnAnEmptyTree() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        bv::test::Ui(*form).btnExpand->click();
        bv::test::Ui(*form).btnCollapse->click();
        QVERIFY(bv::test::Ui(*form).PriceTree->Empty());
        QVERIFY(!bv::test::SelectedLine(*form).isValid());
        QCOMPARE(bv::test::Ui(*form).Memo1->Count(), std::size_t{0});
    }

    void depthFirstPositions() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        Open(*form, dialogs, List("positions.xml", R"(
  <item id="1" name="A" price="1"><piece amount="1" material="X"/><piece amount="2" material="Y"/></item>
  <item id="2" name="B" price="1"><piece amount="1" material="X"/></item>)"));
        // A, its price, X, Y, then B, its price, X.
        QCOMPARE(bv::test::Ui(*form).PriceTree->LineCount(), std::size_t{7});
        // Checks that the two conversions are inverse to each other for every valid position, 0 to
        // 6.
        for (long long k = 0; k < 7; ++k) {
            const QModelIndex index = bv::test::Ui(*form).PriceTree->IndexAtPosition(k);
            QVERIFY(index.isValid());
            QCOMPARE(bv::test::Ui(*form).PriceTree->DepthFirstPosition(index), k);
        }
        // A takes positions 0 to 3 with its price and two materials, so position 4 is B, the
        // second top-level line.
        QCOMPARE(bv::test::Ui(*form).PriceTree->IndexAtPosition(4),
                 bv::test::Ui(*form).PriceTree->index(1, 0));
        // Positions just outside the range, 7 and -1, give an invalid index.
        QVERIFY(!bv::test::Ui(*form).PriceTree->IndexAtPosition(7).isValid());
        QVERIFY(!bv::test::Ui(*form).PriceTree->IndexAtPosition(-1).isValid());
    }

    // The column is as wide as the view's own measure of the lines shown:
    // the top-level lines, and the child lines of the open ones.
    void columnFitsTheWidestShownLine() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        // The long text belongs to a material, a child line, so it must not affect the column
        // while the item is closed.
        QString items = QStringLiteral(
            R"(<item id="1" name="Okno" price="5"><piece amount="1" material="Dlouhý materiál )"
            R"(s velmi dlouhým názvem, delším než každá položka"/></item>)");
        // Many lines of about the same width, one of them a little wider.
        for (int id = 2; id < 300; ++id) {
            // "WWW" and "iii" have the same number of characters, so only measuring the drawn text
            // shows that item 150 is wider.
            items += QStringLiteral(R"(<item id="%1" name="Položka %2" price="1">)"
                                    R"(<piece amount="1" material="X"/></item>)")
                         .arg(id)
                         .arg(id == 150 ? QStringLiteral("WWW") : QStringLiteral("iii"));
        }
        Open(*form, dialogs,
             bv::test::WritePriceList(dir_.filePath(QStringLiteral("wide.xml")), items));
        const bv::test::MainControls ui = bv::test::Ui(*form);
        // A view beside the tree that fits its column to its contents on
        // every layout, with the same lines, font and delegate.
        QTreeView reference(ui.ClientArea);
        // The reference is a local declared after the form, so it is destroyed first and leaves
        // ClientArea's children before the form deletes them.
        ShowFitting(reference, ui);
        // Pending events are processed first, because a view may put off its layout and the header
        // would still report the old width.
        const auto fitted = [&] {
            QCoreApplication::processEvents();
            return reference.header()->sectionSize(0);
        };
        QHeaderView* header = ui.TreeView->header();
        const int topLevel = fitted();
        QCOMPARE(header->sectionSize(0), topLevel);
        ui.btnExpand->click();
        reference.expandAll();
        // Confirms that the long child line really widens the reference; otherwise the next
        // comparison would prove little.
        QVERIFY(fitted() > topLevel);
        QCOMPARE(header->sectionSize(0), fitted());
        ui.btnCollapse->click();
        reference.collapseAll();
        QCOMPARE(header->sectionSize(0), fitted());
        // The saved width from before the expansion shows that the column shrinks back,
        // independently of the reference.
        QCOMPARE(header->sectionSize(0), topLevel);
        // Opening the one line with the long material widens the column.
        ui.TreeView->expand(ui.PriceTree->index(0, 0));
        // Each view keeps its own open lines although the model is shared, so the reference has to
        // be expanded separately.
        reference.expand(ui.PriceTree->index(0, 0));
        QCOMPARE(header->sectionSize(0), fitted());
        QVERIFY(header->sectionSize(0) > topLevel);
        reference.setItemDelegate(nullptr);
    }

    void columnFitsALineWidenedByItsId() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        // Many lines of one width, and one with a shorter name that its
        // longer id makes the widest.
        QString items;
        // Ids 10 to 99 give 90 lines, and the extra item below makes the 91 checked later.
        for (int id = 10; id < 100; ++id) {
            items += QStringLiteral(R"(<item id="%1" name="Dlouhá kamenná zeď" price="1">)"
                                    R"(<piece amount="1" material="X"/></item>)")
                         .arg(id);
        }
        // The name is one letter shorter than the others but the id is three digits longer, so the
        // widest line is not the one with the longest name.
        items += QStringLiteral(R"(<item id="12345" name="Dlouhá kamenná ze" price="1">)"
                                R"(<piece amount="1" material="X"/></item>)");
        Open(*form, dialogs,
             bv::test::WritePriceList(dir_.filePath(QStringLiteral("ids.xml")), items));
        const bv::test::MainControls ui = bv::test::Ui(*form);
        QTreeView reference(ui.ClientArea);
        ShowFitting(reference, ui);
        // Lets the reference finish its layout before its column width is read.
        QCoreApplication::processEvents();
        QCOMPARE(ui.PriceTree->TopLevelCount(), std::size_t{91});
        QCOMPARE(ui.TreeView->header()->sectionSize(0), reference.header()->sectionSize(0));
        // The delegate belongs to neither this view nor this test, so it is detached before the
        // reference goes away.
        reference.setItemDelegate(nullptr);
    }

    void previewFollowsTheSelection() {
        FakeDialogs dialogs;
        auto form = ShownForm();
        // Kept for the end of the test, where the cleared preview is compared with it pixel by
        // pixel.
        const std::uint32_t ground = form->BackgroundColour();
        // The names start with A to D so that sorting keeps this order, and rows 0 to 3 below
        // stand for ids 1, 2, 3 and 32769.
        Open(*form, dialogs, List("preview.xml", R"(
  <item id="1" name="A červená" price="1"><piece amount="1" material="X"/></item>
  <item id="2" name="B modrá" price="1"><piece amount="1" material="X"/></item>
  <item id="3" name="C bez grafiky" price="1"><piece amount="1" material="X"/></item>
  <item id="32769" name="D světová" price="1"><piece amount="1" material="X"/></item>)"));
        // Without the art the first line clears the preview to the window colour
        // (an empty picture stays empty).
        QVERIFY(bv::test::Ui(*form).Image->Bitmap().Empty());

        LoadArt(*form, dialogs);
        QVERIFY(bv::test::Ui(*form).chkDraw->isChecked());
        // A click on the line already selected shows its preview now.
        emit bv::test::Ui(*form).TreeView->clicked(bv::test::SelectedLine(*form));
        // Held by reference: the checks after each later selection read the current picture
        // through it, not a copy of the first one.
        const bv::Bitmap32& preview = bv::test::Ui(*form).Image->Bitmap();
        QCOMPARE(preview.width, 20);
        QCOMPARE(preview.height, 10);
        QCOMPARE(preview.Pixel(5, 5), bv::test::ArtColour(0x7C00));

        // Both sides are scaled by the same factor, 0.74, so 100 x 50 is shown as 74 x 37. The
        // bitmap itself keeps its full size; only PictureRect shrinks.
        Select(*form, bv::test::Ui(*form).PriceTree->index(1, 0)); // B: 100 x 50, blue
        QCOMPARE(preview.width, 100);
        QCOMPARE(preview.Pixel(0, 0), bv::test::ArtColour(0x001F));
        // Larger than the control: shrunk to fit, from the top-left corner.
        QCOMPARE(bv::test::Ui(*form).Image->PictureRect(), QRect(0, 0, 74, 37));

        // A child line, and an item without art, leave the preview as it was.
        Select(*form, bv::test::Ui(*form).PriceTree->index(
                          0, 0, bv::test::Ui(*form).PriceTree->index(1, 0)));
        QCOMPARE(preview.width, 100);
        // Id 3 has no record in the art written by initTestCase, so the picture of id 2 stays.
        Select(*form, bv::test::Ui(*form).PriceTree->index(2, 0));
        QCOMPARE(preview.width, 100);
        QCOMPARE(preview.Pixel(0, 0), bv::test::ArtColour(0x001F));

        // An id from 0x8000 up takes its art from the world's pair.
        Select(*form, bv::test::Ui(*form).PriceTree->index(3, 0));
        // Id 32769 is 0x8001, the 30 x 30 record. Pixel (29, 29) is its last one, so the colour
        // reaches the far corner.
        QCOMPARE(preview.width, 30);
        QCOMPARE(preview.Pixel(29, 29), bv::test::ArtColour(0x03E0));
        // A picture smaller than the control is shown at its own size and not enlarged.
        QCOMPARE(bv::test::Ui(*form).Image->PictureRect(), QRect(0, 0, 30, 30));

        // Unticked: the preview is cleared to the window colour, opaque.
        bv::test::Ui(*form).chkDraw->setChecked(false);
        // Id 1 has art 20 pixels wide, but the width stays 30: with the box unticked the existing
        // picture is filled with the window colour and not replaced.
        Select(*form, bv::test::Ui(*form).PriceTree->index(0, 0));
        QCOMPARE(preview.width, 30);
        for (const std::uint32_t pixel : preview.pixels) {
            QCOMPARE(pixel, ground);
        }
        // The top byte is the alpha value, and 0xFF means fully opaque.
        QCOMPARE(ground >> 24, 0xFFu);
    }
};

// The class with Q_OBJECT is defined in this source file, so the output of moc has to be included
// here, after the class.
BV_APP_TEST_MAIN(PriceTreeTest)
#include "price_tree_test.moc"
