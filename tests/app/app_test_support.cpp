#include "app_test_support.h"

#include "app/main_window.h"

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

FakeDialogs::FakeDialogs() : previous_(bv::app::SetDialogProvider(this)) {}

FakeDialogs::~FakeDialogs() {
    bv::app::SetDialogProvider(previous_);
}

bool FakeDialogs::ExecuteOpen(bv::app::TOpenDialog& dialog, QWidget*) {
    openShown.push_back({dialog.Filter, dialog.InitialDir, dialog.FileName});
    if (openAnswers.empty()) {
        ++unexpected;
        return false;
    }
    const Answer answer = openAnswers.front();
    openAnswers.pop_front();
    if (answer.accept) {
        dialog.FileName = answer.fileName;
    }
    return answer.accept;
}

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

void FakeDialogs::ShowMessage(QWidget*, const QString& caption, const QString& text,
                              bv::app::MessageIcon icon) {
    messages.push_back({caption, text, icon});
}

int FakeDialogs::ExecuteModal(QDialog& dialog) {
    ++modalShown;
    if (modalAnswers.empty()) {
        ++unexpected;
        return QDialog::Rejected;
    }
    const auto answer = modalAnswers.front();
    modalAnswers.pop_front();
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
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        qFatal("cannot make a program folder");
    }
    return {folder.path().toStdString() + "/", [] { return true; }, {}, {}};
}

std::unique_ptr<bv::app::TForm1> ShownForm(bv::app::TFormEnvironment environment) {
    auto form = std::make_unique<bv::app::TForm1>(std::move(environment));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        qFatal("the window did not show");
    }
    QCoreApplication::processEvents();
    return form;
}

std::unique_ptr<bv::app::TForm1> ShownFormWithSettings(const QByteArray& settings) {
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    folders.push_back(std::make_unique<QTemporaryDir>());
    const QTemporaryDir& folder = *folders.back();
    if (!folder.isValid()) {
        qFatal("cannot make a program folder");
    }
    WriteFile(folder.filePath(QStringLiteral("bv_price_calculator.ini")), settings);
    return ShownForm({folder.path().toStdString() + "/", [] { return true; }, {}, {}});
}

namespace {

template <class T> T* Named(const QObject& form, const char* name) {
    T* found = form.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("the window has no %s", name);
    }
    return found;
}

} // namespace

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

QModelIndex SelectedLine(const bv::app::TForm1& form) {
    const QModelIndexList selected = Ui(form).TreeView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.front();
}

namespace {

void PutU16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

void PutI32(QByteArray& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(static_cast<char>((bits >> shift) & 0xFF));
    }
}

// One index file and its data file for the tiles of one pair.
void WritePair(const QString& indexPath, const QString& dataPath,
               const std::map<std::int32_t, ArtTile>& tiles) {
    QByteArray data;
    std::int32_t entries = 0;
    for (const auto& [entry, tile] : tiles) {
        entries = std::max(entries, entry + 1);
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> index(static_cast<std::size_t>(entries),
                                                             {-1, 0});
    for (const auto& [entry, tile] : tiles) {
        const auto start = static_cast<std::int32_t>(data.size());
        PutI32(data, 0); // header, not used
        PutU16(data, tile.width);
        PutU16(data, tile.height);
        // Every row is one run over the whole width, then the end mark.
        const int rowWords = 2 + tile.width + 2;
        for (int row = 0; row < tile.height; ++row) {
            PutU16(data, static_cast<std::uint16_t>(row * rowWords));
        }
        for (int row = 0; row < tile.height; ++row) {
            PutU16(data, 0);
            PutU16(data, tile.width);
            for (int x = 0; x < tile.width; ++x) {
                PutU16(data, tile.colour);
            }
            PutU16(data, 0);
            PutU16(data, 0);
        }
        index[static_cast<std::size_t>(entry)] = {start,
                                                  static_cast<std::int32_t>(data.size()) - start};
    }
    QByteArray indexBytes;
    for (const auto& [lookup, length] : index) {
        PutI32(indexBytes, lookup);
        PutI32(indexBytes, length);
        PutI32(indexBytes, -1);
    }
    WriteFile(indexPath, indexBytes);
    WriteFile(dataPath, data);
}

} // namespace

void WriteArtFiles(const QString& folder, const std::vector<ArtTile>& tiles) {
    std::map<std::int32_t, ArtTile> client;
    std::map<std::int32_t, ArtTile> world;
    for (const ArtTile& tile : tiles) {
        if (tile.id < 0x8000) {
            client[0x4000 + tile.id] = tile;
        } else {
            world[0x4000 + (tile.id - 0x8000)] = tile;
        }
    }
    WritePair(folder + QStringLiteral("/artidx.mul"), folder + QStringLiteral("/art.mul"), client);
    WritePair(folder + QStringLiteral("/bvartidx.mul"), folder + QStringLiteral("/bvart.mul"),
              world);
}

QString WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        qFatal("cannot write the fixture %s", qPrintable(path));
    }
    return path;
}

QString WritePriceList(const QString& path, const QString& items) {
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<prices>\n") +
                         items + QStringLiteral("\n</prices>\n");
    return WriteFile(path, text.toUtf8());
}

QStringList LogLines(const bv::app::TForm1& form) {
    return Ui(form).Memo1->Lines();
}

QStringList LogLinesSince(const bv::app::TForm1& form, qsizetype from) {
    return Ui(form).Memo1->Lines().mid(from);
}

std::uint32_t ArtColour(std::uint16_t colour) {
    const std::uint32_t red = ((colour >> 10) & 31u) * 8u;
    const std::uint32_t green = ((colour >> 5) & 31u) * 8u;
    const std::uint32_t blue = (colour & 31u) * 8u;
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

QString SamplePath(const char* name) {
    return QStringLiteral(BV_SAMPLES_DIR "/") + QString::fromUtf8(name);
}

} // namespace bv::test
