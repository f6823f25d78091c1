#pragma once

#include "app/dialogs.h"
#include "app/main_window.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QDialog;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;

namespace bv::test {

// Answers the program's file dialogs and message boxes instead of a user,
// and remembers what each dialog was shown with.
class FakeDialogs : public bv::app::DialogProvider {
public:
    struct Answer {
        bool accept = false;
        QString fileName;
    };
    static Answer Cancel() { return {false, {}}; }
    static Answer Choose(const QString& fileName) { return {true, fileName}; }

    // What a dialog held when it was shown.
    struct Shown {
        QString filter;
        QString initialDir;
        QString fileName;
    };
    struct Message {
        QString caption;
        QString text;
        bv::app::MessageIcon icon;
    };

    FakeDialogs();
    ~FakeDialogs() override;
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;

    bool ExecuteOpen(bv::app::TOpenDialog& dialog, QWidget* parent) override;
    bool ExecuteSave(bv::app::TSaveDialog& dialog, QWidget* parent) override;
    void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                     bv::app::MessageIcon icon) override;
    // Shows the dialog and runs the next answer of modalAnswers on it, as a
    // user would while it is open; a dialog still open afterwards is counted
    // in modalLeftOpen and closed (rejected).
    int ExecuteModal(QDialog& dialog) override;

    // Answers for the dialogs to come, in order; a dialog without an answer
    // is cancelled and counted in unexpected.
    std::deque<Answer> openAnswers;
    std::deque<Answer> saveAnswers;
    std::deque<std::function<void(QDialog&)>> modalAnswers;

    std::vector<Shown> openShown;
    std::vector<Shown> saveShown;
    std::vector<Message> messages;
    int modalShown = 0;
    int modalLeftOpen = 0;
    int unexpected = 0;

private:
    bv::app::DialogProvider* previous_;
};

// A program folder of the test's own (empty, so no settings and no deployment
// file) with TLS available.
bv::app::TFormEnvironment IsolatedEnvironment();

// A window of the given environment on screen after its start-up.
std::unique_ptr<bv::app::TForm1>
ShownForm(bv::app::TFormEnvironment environment = IsolatedEnvironment());

// A window on screen after its start-up, whose program folder holds a
// settings file of the given text. The folder lasts as long as the test
// program.
std::unique_ptr<bv::app::TForm1> ShownFormWithSettings(const QByteArray& settings);

// The main window's controls, found by their object names; a control that is
// not there ends the test program.
struct MainControls {
    explicit MainControls(const bv::app::TForm1& form);

    QWidget* ClientArea;
    QTreeView* TreeView;
    bv::app::TLogMemo* Memo1;
    bv::app::TImgView* ImgView;
    QCheckBox* chkDraw;
    QPushButton* btnPrice;
    QPushButton* btnExpand;
    QPushButton* btnCollapse;
    bv::app::TPreviewImage* Image;
    QToolButton* btnSave;
    QToolButton* btnErase;
    QMenu* mnFile;
    QAction* mnOpen;
    QAction* mnDownload;
    QAction* mnUOFiles;
    QAction* mnQuit;
    QMenu* mnImport;
    QAction* mnUOATXT;
    QAction* mnUOA;
    QAction* mnSettings;
    bv::app::TPriceTreeModel* PriceTree;
};
inline MainControls Ui(const bv::app::TForm1& form) {
    return MainControls(form);
}

// The logo over the building view: its first layer; null before the
// start-up has set it up.
bv::app::TBitmapLayer* Logo(const bv::app::TForm1& form);

// The selected line of the price-list tree; invalid when none is.
QModelIndex SelectedLine(const bv::app::TForm1& form);

// One item tile of an art fixture: a solid rectangle of one 16-bit colour.
struct ArtTile {
    std::int32_t id = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t colour = 0;
};

// Writes artidx.mul, art.mul, bvartidx.mul and bvart.mul with the given
// tiles into folder (which must exist).
void WriteArtFiles(const QString& folder, const std::vector<ArtTile>& tiles);

// Writes bytes to a file and returns its path.
QString WriteFile(const QString& path, const QByteArray& bytes);

// A price list file: <prices> around the given item elements.
QString WritePriceList(const QString& path, const QString& items);

// Two items of one material, for the price lists of the window's tests:
// Okno (1201, 50 silver, 2,5 Prkna) and Podlaha (1301, 40 silver, 2 Prkna).
inline constexpr const char* kTwoItems = R"(
  <item id="1201" name="Okno" price="50"><piece amount="2,5" material="Prkna"/></item>
  <item id="1301" name="Podlaha" price="40"><piece amount="2" material="Prkna"/></item>)";

// The log's lines, and the lines added since `from`.
QStringList LogLines(const bv::app::TForm1& form);
QStringList LogLinesSince(const bv::app::TForm1& form, qsizetype from);

// The opaque 32-bit colour of a 16-bit art colour.
std::uint32_t ArtColour(std::uint16_t colour);

// The path of a sample file of the source tree.
QString SamplePath(const char* name);

} // namespace bv::test

// The main of a test program: the program's own application object on the
// offscreen platform, then the test object.
#define BV_APP_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char** argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {                                      \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        }                                                                                          \
        bv::app::TApplication application(argc, argv);                                             \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
