/*
 * Lets tests drive the main window without a user: it answers dialogs, shows windows over
 * temporary program folders and writes fixture files. A test queues its answers in FakeDialogs
 * before it triggers an action, then examines what was recorded. ShownForm returns once the window
 * is exposed and pending events have run. The helpers that read the log, the tree selection and
 * the logo look the controls up through Ui. A fixture that cannot be set up ends the program
 * through qFatal, so callers get no error to check.
 */
#include "app_test_support.h"

#include "app/main_window.h"
#include "support/file_encoders.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <map>
#include <memory>
#include <vector>

namespace bv::test {

// Installs itself for its lifetime and keeps the provider it replaced, which the destructor puts
// back. Nested objects must therefore be destroyed in the reverse order of their creation.
FakeDialogs::FakeDialogs() : previous_(bv::app::SetDialogProvider(this)) {}

FakeDialogs::~FakeDialogs() {
    bv::app::SetDialogProvider(previous_);
}

bool FakeDialogs::ExecuteOpen(bv::app::TOpenDialog& dialog, QWidget*) {
    // Recorded before the answer is applied, so fileName is the name the program offered, not the
    // one chosen. Dialogs left without an answer are recorded too.
    openShown.push_back({dialog.Filter, dialog.InitialDir, dialog.FileName});
    if (openAnswers.empty()) {
        ++unexpected;
        return false;
    }
    // Copied, since pop_front destroys the element.
    const Answer answer = openAnswers.front();
    openAnswers.pop_front();
    // A cancelled dialog keeps its FileName, so a test can tell whether the program wrongly uses
    // it.
    if (answer.accept) {
        dialog.FileName = answer.fileName;
    }
    return answer.accept;
}

// Works like ExecuteOpen but on its own queue, so the order of open dialogs relative to save
// dialogs is not checked.
bool FakeDialogs::ExecuteSave(bv::app::TSaveDialog& dialog, QWidget*) {
    saveShown.push_back({dialog.Filter, dialog.InitialDir, dialog.FileName});
    if (saveAnswers.empty()) {
        ++unexpected;
        return false;
    }
    const Answer answer = saveAnswers.front();
    saveAnswers.pop_front();
    if (answer.accept) {
        dialog.FileName = answer.fileName;
    }
    return answer.accept;
}

// A message needs no answer, so it is only recorded and never raises unexpected.
void FakeDialogs::ShowMessage(QWidget*, const QString& caption, const QString& text,
                              bv::app::MessageIcon icon) {
    messages.push_back({caption, text, icon});
}

// Uses show instead of exec, so no nested event loop waits for a user: the answer runs at once on
// the visible dialog and has to close it itself.
int FakeDialogs::ExecuteModal(QDialog& dialog) {
    ++modalShown;
    if (modalAnswers.empty()) {
        ++unexpected;
        return QDialog::Rejected;
    }
    // Taken off the queue before it runs, so a further modal dialog opened by the answer gets the
    // next entry and not the same one again.
    const auto answer = modalAnswers.front();
    modalAnswers.pop_front();
    // Clears a result left from an earlier showing; a dialog merely hidden by the answer then
    // counts as rejected.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    answer(dialog);
    if (dialog.isVisible()) {
        ++modalLeftOpen;
        dialog.reject();
    }
    return dialog.result();
}

bv::app::TFormEnvironment IsolatedEnvironment() {
    // Made at the first call and shared by later ones, so files a window leaves there remain for
    // the next window. The folder is removed when the program ends. A test that needs a folder to
    // itself can use ShownFormWithSettings.
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        qFatal("cannot make a program folder");
    }
    return {folder.path().toStdString() + "/", [] { return true; }, {}, {}};
}

std::unique_ptr<bv::app::TForm1> ShownForm(bv::app::TFormEnvironment environment) {
    auto form = std::make_unique<bv::app::TForm1>(std::move(environment));
    form->show();
    // Runs the event loop until the window is exposed or the wait times out.
    if (!QTest::qWaitForWindowExposed(form.get())) {
        qFatal("the window did not show");
    }
    // Handles events still queued after the exposure, so work posted during the start-up is done
    // before the test looks at the form.
    QCoreApplication::processEvents();
    return form;
}

std::unique_ptr<bv::app::TForm1> ShownFormWithSettings(const QByteArray& settings) {
    // Static, so that each folder outlives the form returned for it. The pointers keep every
    // QTemporaryDir at a fixed address while the vector grows, and each call gets a new folder, so
    // settings do not pass from one call to another.
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    folders.push_back(std::make_unique<QTemporaryDir>());
    const QTemporaryDir& folder = *folders.back();
    if (!folder.isValid()) {
        qFatal("cannot make a program folder");
    }
    // The file has to exist before ShownForm builds the window. Its name must stay equal to
    // kSettingsFileName.
    WriteFile(folder.filePath(QStringLiteral("bv_price_calculator.ini")), settings);
    return ShownForm({folder.path().toStdString() + "/", [] { return true; }, {}, {}});
}

namespace {

// findChild searches the whole tree below the form and matches the type as well as the name, so a
// control whose class has changed is reported as missing too.
template <class T> T* Named(const QObject& form, const char* name) {
    T* found = form.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("the window has no %s", name);
    }
    return found;
}

} // namespace

// Every control is looked up each time, so one renamed object stops all helpers that use Ui. The
// form owns the controls, and the pointers are good only while it lives.
MainControls::MainControls(const bv::app::TForm1& form)
    : ClientArea(Named<QWidget>(form, "ClientArea")), TreeView(Named<QTreeView>(form, "TreeView")),
      Memo1(Named<bv::app::TLogMemo>(form, "Memo1")),
      ImgView(Named<bv::app::TImgView>(form, "ImgView")),
      chkDraw(Named<QCheckBox>(form, "chkDraw")), btnPrice(Named<QPushButton>(form, "btnPrice")),
      btnExpand(Named<QPushButton>(form, "btnExpand")),
      btnCollapse(Named<QPushButton>(form, "btnCollapse")),
      Image(Named<bv::app::TPreviewImage>(form, "Image")),
      btnSave(Named<QToolButton>(form, "btnSave")), btnErase(Named<QToolButton>(form, "btnErase")),
      mnFile(Named<QMenu>(form, "mnFile")), mnOpen(Named<QAction>(form, "mnOpen")),
      mnDownload(Named<QAction>(form, "mnDownload")), mnUOFiles(Named<QAction>(form, "mnUOFiles")),
      mnQuit(Named<QAction>(form, "mnQuit")), mnImport(Named<QMenu>(form, "mnImport")),
      mnUOATXT(Named<QAction>(form, "mnUOATXT")), mnUOA(Named<QAction>(form, "mnUOA")),
      mnSettings(Named<QAction>(form, "mnSettings")),
      PriceTree(Named<bv::app::TPriceTreeModel>(form, "PriceTree")) {}

bv::app::TBitmapLayer* Logo(const bv::app::TForm1& form) {
    return Ui(form).ImgView->Layer(0);
}

// The selection may hold one index per column, of which the first is taken. A QModelIndex is not
// persistent, so use it before the model changes.
QModelIndex SelectedLine(const bv::app::TForm1& form) {
    const QModelIndexList selected = Ui(form).TreeView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.front();
}

namespace {

QByteArray AsByteArray(const encode::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// One index file and its data file for the tiles of one pair, by entry
// number; entries without a tile have Extra -1 like the tiles.
void WritePair(const QString& indexPath, const QString& dataPath,
               const std::map<std::size_t, ArtTile>& tiles) {
    // AddArtTile extends both buffers together, entry by entry in rising order, as the map is
    // sorted. With no tiles, both files are still written, empty.
    encode::Bytes index;
    encode::Bytes data;
    for (const auto& [entry, tile] : tiles) {
        // Every row is one run over the whole width.
        const std::vector<encode::TileRow> rows(
            tile.height, encode::TileRow{{0, std::vector<std::uint16_t>(tile.width, tile.colour)}});
        encode::AddArtTile(index, data, entry, encode::TileBytes(tile.width, rows), -1);
    }
    WriteFile(indexPath, AsByteArray(index));
    WriteFile(dataPath, AsByteArray(data));
}

} // namespace

void WriteArtFiles(const QString& folder, const std::vector<ArtTile>& tiles) {
    // Tiles are split by id into two pairs of files, each with its own entry numbers. Two tiles
    // that fall on the same entry of one pair leave only the later one.
    std::map<std::size_t, ArtTile> client;
    std::map<std::size_t, ArtTile> world;
    for (const ArtTile& tile : tiles) {
        (encode::IsWorldArtId(tile.id) ? world : client)[encode::ArtEntry(tile.id)] = tile;
    }
    WritePair(folder + QStringLiteral("/artidx.mul"), folder + QStringLiteral("/art.mul"), client);
    WritePair(folder + QStringLiteral("/bvartidx.mul"), folder + QStringLiteral("/bvart.mul"),
              world);
}

// Replaces an existing file. A short write counts as a failure, and the file is closed on return,
// so the caller can open it at once.
QString WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        qFatal("cannot write the fixture %s", qPrintable(path));
    }
    return path;
}

QString WritePriceList(const QString& path, const QString& items) {
    // The items go in as raw XML without escaping, so they must be well formed. The text is stored
    // as UTF-8 to agree with its declaration.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<prices>\n") +
                         items + QStringLiteral("\n</prices>\n");
    return WriteFile(path, text.toUtf8());
}

QStringList LogLines(const bv::app::TForm1& form) {
    return Ui(form).Memo1->Lines();
}

// from is the number of lines seen earlier; if nothing was added since, the list is empty.
QStringList LogLinesSince(const bv::app::TForm1& form, qsizetype from) {
    return Ui(form).Memo1->Lines().mid(from);
}

// Each channel has five bits and is multiplied by 8, so full intensity is 248, not 255: 0x7C00
// gives 0xFFF80000. The top bit is ignored.
std::uint32_t ArtColour(std::uint16_t colour) {
    const std::uint32_t red = ((colour >> 10) & 31u) * 8u;
    const std::uint32_t green = ((colour >> 5) & 31u) * 8u;
    const std::uint32_t blue = (colour & 31u) * 8u;
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// BV_SAMPLES_DIR has to be a string literal, since it is joined with the slash at compile time.
QString SamplePath(const char* name) {
    return QStringLiteral(BV_SAMPLES_DIR "/") + QString::fromUtf8(name);
}

} // namespace bv::test
