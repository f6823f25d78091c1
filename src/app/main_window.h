#pragma once

#include "app/dialogs.h"
#include "app/empty_hint.h"
#include "app/img_view.h"
#include "app/log_memo.h"
#include "app/preview_image.h"
#include "app/price_tree_column.h"
#include "app/price_tree_model.h"
#include "art/art_files.h"
#include "art/pick_map.h"
#include "core/commands.h"
#include "core/program_settings.h"
#include "core/session.h"
#include "model/calculate_price.h"
#include "net/download.h"
#include "tools/settings_file.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QIcon;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;

namespace bv::app {

// The "Zobrazit grafiku" check box; the art loader unticks it when a load
// starts and enables and ticks it when the load succeeds.
class TDrawCheckBox : public QCheckBox, public bv::DrawSwitch {
    Q_OBJECT
public:
    TDrawCheckBox(const QString& text, QWidget* parent);
    void Untick() override;
    void EnableAndTick() override;

signals:
    // The art loader set the box: a load began or succeeded.
    void Switched();
};

// What the window takes from the computer it runs on. The program uses
// OfProgram(); a test gives a folder of its own and may switch TLS off.
struct TFormEnvironment {
    // The folder of the settings file and the deployment file, ending in a
    // path separator.
    std::string ProgramFolder;
    // Whether the download can use TLS; null: ask the HTTPS library.
    std::function<bool()> TlsSupported;
    // The decimal separator of material amounts and the collation of the
    // tree and the report; empty: those of the user's environment.
    std::string DecimalSeparator;
    std::string CollationLocale;

    // The running program's folder and the HTTPS library's answer.
    static TFormEnvironment OfProgram();
};

class TForm2;

// The main window: the price-list tree, the building view, the item preview,
// the log panel, the buttons and the main menu. It owns the program's state
// for the whole run; each command's work is a flow of the core, and the
// window does the steps that are its own.
class TForm1 : public QMainWindow, private bv::CommandHost {
    Q_OBJECT
public:
    // The private message that starts the start-up sequence once the window
    // is on screen.
    static constexpr QEvent::Type WM_STARTUP = static_cast<QEvent::Type>(QEvent::User + 301);

    // The client area's design size, which is also its smallest size.
    static constexpr int kClientWidth = 790;
    static constexpr int kClientHeight = 425;

    // Creates the window for the running program.
    explicit TForm1(QWidget* parent = nullptr);
    explicit TForm1(TFormEnvironment environment, QWidget* parent = nullptr);
    ~TForm1() override;

    bv::Session& session() { return *session_; }
    const bv::Session& session() const { return *session_; }

    // The settings as the commands use them: the keys as the memory copy
    // holds them now, the two remembered paths.
    bv::ProgramSettings Settings() const;
    // A settings dialog over the window, as the "Nastavení" command shows it.
    std::unique_ptr<TForm2> SettingsDialog();

    // What the start-up loads instead of what the settings choose; set
    // before the window is shown.
    void SetStartupOptions(bv::StartupOptions options) { startupOptions_ = std::move(options); }

    // The button-face colour of the window as an opaque 32-bit colour: the
    // ground of the preview.
    std::uint32_t BackgroundColour() const;

    // The price-list tree: shows the session's tables, sets PricesLoaded and
    // enables the expand and collapse buttons; and empties it.
    void FillPriceTree() override;
    void ClearPriceTree() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Files dropped on the window: price lists and designs (OpenDroppedFiles).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The window's creation and destruction.
    void FormCreate();
    void FormDestroy();
    void CreateControls();
    void CreateMenu();
    void ConnectHandlers();
    // A menu command: an action of the menu (or the menu bar) with its object name, icon,
    // caption and keyboard shortcut (shown beside the caption), whose handler runs as a
    // command.
    QAction* AddCommand(QWidget* menu, const char* name, const QIcon& icon, const QString& caption,
                        void (TForm1::*handler)(), const QKeySequence& shortcut = {});
    // Runs a command unless another one is running (and letting the window
    // process its messages); an error that leaves it goes to the error box.
    void RunExclusive(const std::function<void()>& command);

    // Commands of the menu and the buttons.
    void mnOpenClick();
    void mnDownloadClick();
    void mnUOFilesClick();
    void mnQuitClick();
    void mnUOATXTClick();
    void mnUOAClick();
    void mnSettingsClick();
    void btnPriceClick();
    void btnSaveClick();
    // The log panel's "Uložit cenu stavby jako CSV…": the last report as CSV.
    void mnSaveReportCsvClick();
    // Shows a save dialog; false, with its line in the log, when the user
    // cancels or gives no name.
    bool ChooseSaveName(TSaveDialog& dialog);
    void btnEraseClick();
    void Memo1Change();

    // The start-up sequence; runs once, when WM_STARTUP arrives after the
    // window has been shown.
    void WMStartup();
    // Whether the window is on screen for the start-up: shown and painted
    // once (exposed), or shown minimised, where nothing is to be painted.
    bool ReadyForStartup() const;
    // Posts WM_STARTUP again once the window is ready for it.
    void AwaitStartup();
    bv::DownloadSource DownloadSource();

    // The steps of the commands that are the window's.
    std::optional<std::string> ChooseFile(const bv::FileRequest& request) override;
    void DisableTreeButtons() override;
    void UpdatePriceButton() override;
    bv::DrawSwitch& ArtSwitch() override;
    bool DrawWanted() override;
    void ShowBuilding() override;
    void ShowBusy(bool busy) override;
    void ImportEnded() override;

    // The price-list tree.
    void btnExpandClick();
    void btnCollapseClick();
    void TreeViewChange();
    void TreeViewClick();
    // The selected line of the tree; invalid when none is.
    QModelIndex SelectedLine() const;
    // Selects a line and makes it visible; the selection runs TreeViewChange
    // also when the line was selected already.
    void SelectLine(const QModelIndex& index);
    void ExpandOrCollapse(bool expand);

    // The building view.
    void SetUpLogoLayer();
    void PlaceLogoLayer();
    void FormResize();
    void ImgViewMouseDown(Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& position);
    void ImgViewMouseMove(Qt::MouseButtons buttons, const QPoint& position);
    void ImgViewMouseUp(Qt::MouseButton button, const QPoint& position);

    // The "Zobrazení" menu: what is shown over the building view and of which
    // floors. None of it changes the log.
    void CreateViewMenu();
    void mnMissingClick();
    void mnFloorUpClick();
    void mnFloorDownClick();
    // Shows floors 1 to `floor` (0: the whole house): redraws the cut-away
    // when the building is drawn at all, and the floor's note.
    void ChooseFloor(std::int32_t floor);
    // The "Patro" submenu for the floors of the design: "Vše", then each
    // floor, the chosen one checked.
    void RebuildFloorMenu();
    void CheckChosenFloor();
    // Draws entry 0 of the building buffer with its pick map, the floors up to
    // ChosenFloor only; the drawing's log line goes to `log`.
    void DrawPicture(bv::Log& log);
    // The numbers of the design's floors, from the price calculation, after
    // the building or the list changed.
    void CountFloors();
    // The tint of the tiles the list lacks and the chosen floor's note, after
    // the picture, the list or the choice changed.
    void UpdateViewNotes();
    // The item id of the tile drawn on top under a point of the view.
    std::optional<std::uint16_t> TileAt(const QPoint& position) const;
    void ShowTileTip(const QPoint& position);

    // Controls, in tab order where they take focus.
    QWidget* ClientArea = nullptr;
    TEmptyHintTreeView* TreeView = nullptr;
    TLogMemo* Memo1 = nullptr;
    TImgView* ImgView = nullptr;
    TDrawCheckBox* chkDraw = nullptr;
    QPushButton* btnPrice = nullptr;
    QPushButton* btnExpand = nullptr;
    QPushButton* btnCollapse = nullptr;
    TPreviewImage* Image = nullptr;
    QToolButton* btnSave = nullptr;
    QToolButton* btnErase = nullptr;

    // The main menu.
    QAction* mnDownload = nullptr;

    // The lines of TreeView and their payloads.
    TPriceTreeModel* PriceTree = nullptr;
    // The width of TreeView's column.
    std::unique_ptr<TPriceTreeColumn> TreeColumn;

    // The shared open-file dialog and the save dialog of the log.
    TOpenDialog OpenDialog;
    TSaveDialog SaveTextFileDialog;
    TSaveDialog SaveReportCsvDialog;

    // The logo over the building view; null until the start-up has set it
    // up. ImgView owns it.
    TBitmapLayer* LogoLayer = nullptr;
    // The pointer position at the last left-button press in the view or at
    // the last panning step, in view pixels.
    QPoint DragOrigin;
    // The pointer position at the last left-button press in the view, and
    // whether it has moved far enough since to be a drag rather than a click.
    QPoint ClickOrigin;
    bool Dragged = true;

    // The "Zobrazení" menu.
    QMenu* mnView = nullptr;
    QAction* mnMissing = nullptr;
    QMenu* mnFloor = nullptr;
    QActionGroup* FloorChoices = nullptr;
    // Which tile is on top at each pixel of the picture, and the item ids of
    // the components it numbers, both from the drawing of the picture.
    bv::PickMap Pick;
    std::vector<std::uint16_t> PickIds;
    // The tint of the tiles the list lacks, a layer over the picture above
    // the logo; null until the start-up has set the logo up.
    TBitmapLayer* MissingLayer = nullptr;
    bool MissingShown = false;
    // The floor shown, 0 for the whole house, and the design's floors.
    std::int32_t ChosenFloor = 0;
    std::vector<bv::PriceReport::Floor> Floors;

    // The settings, held in memory from the window's creation to its end;
    // only the settings dialog's OK writes them to disk.
    std::unique_ptr<bv::SettingsFile> SettingsFile;
    // The remembered paths: the art folder (ending in a separator) and the
    // saved price list; read from the settings at creation and replaced by
    // the settings dialog's OK.
    QString GraphicPath;
    QString PricesPath;

    // The HTTPS client of the price list. One for the whole run, so that the
    // cookies the server sets live as long as the window.
    bv::PriceListDownloader IdHTTP;

    // The decimal separator of material amounts and the collation of the
    // tree and the report.
    std::string DecimalSeparator;
    std::string CollationLocale;

    TFormEnvironment environment_;
    std::unique_ptr<bv::Session> session_;
    bv::StartupOptions startupOptions_;
    bool startedUp_ = false;
    // Why the settings file could not be read at creation (empty: it could,
    // or it is not there); the start-up reports it.
    std::string settingsError_;
    // WM_STARTUP arrived before the window was shown and painted.
    bool startupWaiting_ = false;
    // The window whose first exposure is awaited, once it exists.
    QWindow* watchedWindow_ = nullptr;
    bool commandRunning_ = false;
};

} // namespace bv::app
