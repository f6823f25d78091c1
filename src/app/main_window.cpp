#include "app/main_window.h"

#include "app/anchor_layout.h"
#include "app/application.h"
#include "app/logo.h"
#include "app/settings_dialog.h"
#include "art/draw_building.h"
#include "art/func_art.h"
#include "building/func_multi.h"
#include "core/commands.h"
#include "core/program_settings.h"
#include "model/calculate_price.h"
#include "model/picture_notes.h"
#include "model/price_list.h"
#include "model/price_tree.h"
#include "tools/errors.h"
#include "tools/func_tools.h"
#include "tools/platform.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace bv::app {

namespace {

// Suspends a widget's repainting for the lifetime of the object.
class UpdatesSuspended {
public:
    // The destructor turns updates on without looking at the earlier state, so two of these must
    // not nest on one widget: the inner one would end the suspension early. An exception that
    // leaves the scope ends it too.
    explicit UpdatesSuspended(QWidget* widget) : widget_(widget) {
        widget_->setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { widget_->setUpdatesEnabled(true); }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

private:
    QWidget* widget_;
};

// An icon of the desktop theme, or Qt's own when the theme has none.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name),
                            QApplication::style()->standardIcon(fallback));
}

// The tree's lines under the pointer are drawn like links (hot tracking).
class HotTrackDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills in the font, the palette and the state from the index, so the
        // changes below have to follow it.
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state.testFlag(QStyle::State_MouseOver)) {
            option->font.setUnderline(true);
            // A selected line gets the underline but keeps its own text colour, as the link colour
            // is not meant for the highlight behind it.
            if (!option->state.testFlag(QStyle::State_Selected)) {
                option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
            }
        }
    }
};

// The resulting bytes are UTF-8, whatever the locale.
std::string ToPath(const QString& path) {
    return path.toStdString();
}

// A button of the client area at its design place, disabled until a
// command enables it.
template <class Button>
Button* AddButton(TAnchorLayout& layout, const char* name, const QString& caption,
                  const QString& hint, const QIcon& icon, const QRect& place, Anchors anchors) {
    auto* button = new Button(layout.parentWidget());
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setEnabled(false);
    layout.addWidget(button, place, anchors);
    return button;
}

} // namespace

TDrawCheckBox::TDrawCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void TDrawCheckBox::Untick() {
    setChecked(false);
    emit Switched();
}

void TDrawCheckBox::EnableAndTick() {
    setEnabled(true);
    setChecked(true);
    emit Switched();
}

TFormEnvironment TFormEnvironment::OfProgram() {
    return {bv::ProgramFolder(), [] { return bv::TlsSupported(); }, {}, {}};
}

TForm1::TForm1(QWidget* parent) : TForm1(TFormEnvironment::OfProgram(), parent) {}

TForm1::TForm1(TFormEnvironment environment, QWidget* parent)
    : QMainWindow(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(MainWindowCaption());
    setWindowIcon(BrisvaleIcon());
    // The window is designed for Tahoma 8 point; where it is missing, a
    // narrow face keeps the captions within their controls.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arial")});
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);

    CreateControls();
    CreateMenu();
    // An empty separator or locale in the environment means that the system's own is asked for; a
    // given one takes its place.
    DecimalSeparator = environment_.DecimalSeparator.empty() ? bv::EnvironmentDecimalSeparator()
                                                             : environment_.DecimalSeparator;
    CollationLocale = environment_.CollationLocale.empty() ? bv::EnvironmentCollationLocale()
                                                           : environment_.CollationLocale;
    SaveTextFileDialog.Filter = QStringLiteral("Log|*.txt");
    SaveTextFileDialog.FileName = QStringLiteral("log.txt");
    SaveReportCsvDialog.Filter = QStringLiteral("CSV|*.csv");
    SaveReportCsvDialog.FileName = QStringLiteral("cena_stavby.csv");

    // The client area at its design size, the window centred on the screen.
    const int menuHeight = menuBar()->sizeHint().height();
    // The menu bar takes its height out of the window, so it is added here to leave the client
    // area its full design height.
    resize(kClientWidth, kClientHeight + menuHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, (kClientHeight + menuHeight) / 2));
    }

    // The order matters: FormCreate builds the session on Memo1, so the controls must exist by
    // now, and the handlers use the session, so they are connected after it.
    FormCreate();
    ConnectHandlers();
    setAcceptDrops(true);
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::FormCreate() {
    // The tables, the building buffer and the art stores, all empty, and the
    // four flags, all false.
    session_ = std::make_unique<bv::Session>(*Memo1);

    // Without TLS the download cannot work; the start-up may still try it
    // and report the failure.
    const bool tls = environment_.TlsSupported ? environment_.TlsSupported() : bv::TlsSupported();
    if (!tls) {
        mnDownload->setEnabled(false);
    }

    // The settings are read whole now; a missing file gives empty settings
    // and nothing is created on disk. One that cannot be read gives empty
    // settings too, and its error is shown by the start-up.
    const bv::SettingsLocation where =
        bv::SettingsFileLocation(environment_.ProgramFolder, bv::kSettingsFileName);
    try {
        SettingsFile = std::make_unique<bv::SettingsFile>(where.writeTo, where.readFrom);
    } catch (const bv::FileError& error) {
        settingsError_ = error.what();
        SettingsFile = std::make_unique<bv::SettingsFile>(where.writeTo, std::string());
    }
    const bv::ProgramSettings stored = bv::ProgramSettings::Read(*SettingsFile);
    GraphicPath = QString::fromStdString(stored.GraphicPath);
    PricesPath = QString::fromStdString(stored.PricesPath);

    QCoreApplication::postEvent(this, new QEvent(WM_STARTUP));
}

void TForm1::FormDestroy() {
    // The tree's payloads go with the tree, before the state they describe
    // (this window's own step: it runs while the window is destroyed).
    TForm1::ClearPriceTree();
    // The settings are never written at exit.
    SettingsFile.reset();
}

void TForm1::CreateControls() {
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setAutoFillBackground(true);
    QPalette face = ClientArea->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    ClientArea->setPalette(face);
    auto* layout = new TAnchorLayout(QSize(kClientWidth, kClientHeight), ClientArea);
    ClientArea->setMinimumSize(kClientWidth, kClientHeight);
    setCentralWidget(ClientArea);

    const Anchors leftTopBottom = Anchor::Left | Anchor::Top | Anchor::Bottom;
    const Anchors leftRightBottom = Anchor::Left | Anchor::Right | Anchor::Bottom;
    const Anchors all = Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom;
    const Anchors leftBottom = Anchor::Left | Anchor::Bottom;
    const Anchors rightBottom = Anchor::Right | Anchor::Bottom;

    TreeView = new TEmptyHintTreeView(ClientArea);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setIndentation(20);
    TreeView->setUniformRowHeights(true);
    TreeView->setMouseTracking(true);
    TreeView->viewport()->setAttribute(Qt::WA_Hover);
    TreeView->setItemDelegate(new HotTrackDelegate(TreeView));
    TreeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TreeView->header()->setStretchLastSection(false);
    {
        // The selected line stays marked when the tree loses the focus.
        QPalette palette = TreeView->palette();
        palette.setColor(QPalette::Inactive, QPalette::Highlight,
                         palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
        TreeView->setPalette(palette);
    }
    PriceTree = new TPriceTreeModel(this);
    PriceTree->setObjectName(QStringLiteral("PriceTree"));
    TreeView->setModel(PriceTree);
    // The column is as wide as the widest line shown.
    TreeColumn = std::make_unique<TPriceTreeColumn>(TreeView, PriceTree);
    layout->addWidget(TreeView, QRect(0, 0, 234, 337), leftTopBottom);

    Memo1 = new TLogMemo(ClientArea);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(Memo1, QRect(240, 343, 529, 82), leftRightBottom);

    ImgView = new TImgView(ClientArea);
    ImgView->setObjectName(QStringLiteral("ImgView"));
    layout->addWidget(ImgView, QRect(240, 0, 550, 337), all);

    chkDraw = new TDrawCheckBox(QStringLiteral("Zobrazit grafiku"), ClientArea);
    chkDraw->setObjectName(QStringLiteral("chkDraw"));
    chkDraw->setEnabled(false);
    chkDraw->setChecked(false);
    layout->addWidget(chkDraw, QRect(116, 368, 93, 17), leftBottom, true);

    btnPrice =
        AddButton<QPushButton>(*layout, "btnPrice", QStringLiteral("Spočítat cenu"),
                               QStringLiteral("Vypočítat cenu stavby a počet materiálů"),
                               ThemeIcon("accessories-calculator", QStyle::SP_DialogApplyButton),
                               QRect(116, 392, 118, 33), leftBottom);
    btnPrice->setLayoutDirection(Qt::RightToLeft); // the icon right of the caption
    btnExpand = AddButton<QPushButton>(
        *layout, "btnExpand", {}, QStringLiteral("Rozbalit seznam cen"),
        ThemeIcon("list-add", QStyle::SP_ArrowDown), QRect(171, 337, 33, 25), leftBottom);
    btnCollapse = AddButton<QPushButton>(
        *layout, "btnCollapse", {}, QStringLiteral("Sbalit seznam cen"),
        ThemeIcon("list-remove", QStyle::SP_ArrowUp), QRect(202, 337, 33, 25), leftBottom);

    Image = new TPreviewImage(ClientArea);
    Image->setObjectName(QStringLiteral("Image"));
    layout->addWidget(Image, QRect(16, 343, 74, 74), leftBottom);

    btnSave = AddButton<QToolButton>(*layout, "btnSave", {}, QStringLiteral("Uložení logu"),
                                     ThemeIcon("document-save", QStyle::SP_DialogSaveButton),
                                     QRect(767, 342, 23, 22), rightBottom);
    btnErase = AddButton<QToolButton>(*layout, "btnErase", {}, QStringLiteral("Smazání logu"),
                                      ThemeIcon("edit-clear", QStyle::SP_DialogResetButton),
                                      QRect(767, 404, 23, 22), rightBottom);
    // The log's two small buttons never take the focus.
    for (QToolButton* button : {btnSave, btnErase}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(QSize(16, 16));
    }
    // The buttons' shortcuts, which a disabled button does not take; their
    // hints stay as they are.
    btnPrice->setShortcut(QKeySequence(Qt::Key_F9));
    btnSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));

    setTabOrder(TreeView, Memo1);
    setTabOrder(Memo1, ImgView);
    setTabOrder(ImgView, chkDraw);
    setTabOrder(chkDraw, btnPrice);
    setTabOrder(btnPrice, btnExpand);
    setTabOrder(btnExpand, btnCollapse);
}

void TForm1::CreateMenu() {
    QMenuBar* bar = menuBar();
    QMenu* mnFile = bar->addMenu(QStringLiteral("Soubor"));
    mnFile->setObjectName(QStringLiteral("mnFile"));
    QAction* open =
        AddCommand(mnFile, "mnOpen", ThemeIcon("document-open", QStyle::SP_DialogOpenButton),
                   QStringLiteral("Otevřít ceník staveb  ze souboru"), &TForm1::mnOpenClick,
                   QKeySequence(Qt::CTRL | Qt::Key_O));
    mnDownload =
        AddCommand(mnFile, "mnDownload", ThemeIcon("go-down", QStyle::SP_ArrowDown),
                   QStringLiteral("Stáhnout ceník staveb z internetu"), &TForm1::mnDownloadClick);
    QAction* loadArt =
        AddCommand(mnFile, "mnUOFiles", ThemeIcon("folder-open", QStyle::SP_DirOpenIcon),
                   QStringLiteral("Nahrát UO Soubory (pro zobrazení grafiky)"),
                   &TForm1::mnUOFilesClick, QKeySequence(Qt::CTRL | Qt::Key_G));
    AddCommand(mnFile, "mnQuit", ThemeIcon("application-exit", QStyle::SP_DialogCloseButton),
               QStringLiteral("Konec"), &TForm1::mnQuitClick, QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* mnImport = bar->addMenu(QStringLiteral("Import stavby"));
    mnImport->setObjectName(QStringLiteral("mnImport"));
    AddCommand(mnImport, "mnUOATXT", ThemeIcon("text-x-generic", QStyle::SP_FileIcon),
               QStringLiteral("Importovat stavbu (UO Architect TXT)"), &TForm1::mnUOATXTClick,
               QKeySequence(Qt::CTRL | Qt::Key_T));
    AddCommand(mnImport, "mnUOA", ThemeIcon("document-import", QStyle::SP_FileDialogContentsView),
               QStringLiteral("Importovat stavbu (UO Architect UOA)"), &TForm1::mnUOAClick,
               QKeySequence(Qt::CTRL | Qt::Key_U));
    QAction* settings = AddCommand(bar, "mnSettings", QIcon(), QStringLiteral("Nastavení"),
                                   &TForm1::mnSettingsClick);
    CreateViewMenu();
    for (QMenu* menu : {mnFile, mnImport}) {
        menu->setFont(font());
    }

    // What an empty tree and an empty view lead to; painted over them, so
    // they are neither lines of the tree nor of the log.
    TreeView->SetEmptyHint(PriceTreeHint(*open, *mnDownload));
    ImgView->SetEmptyHint(BuildingViewHint(*loadArt, *settings),
                          [this] { return session_ == nullptr || !session_->GraphicsLoaded; });
    connect(chkDraw, &TDrawCheckBox::Switched, ImgView->viewport(), qOverload<>(&QWidget::update));
}

QAction* TForm1::AddCommand(QWidget* menu, const char* name, const QIcon& icon,
                            const QString& caption, void (TForm1::*handler)(),
                            const QKeySequence& shortcut) {
    // menu is the owner of the action and may be the menu bar itself, as for the settings entry,
    // which is why it is passed as a plain widget.
    auto* action = new QAction(icon, caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    // A disabled action takes no shortcut either.
    action->setShortcut(shortcut);
    menu->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, handler] { RunExclusive([this, handler] { (this->*handler)(); }); });
    return action;
}

void TForm1::CreateViewMenu() {
    mnView = menuBar()->addMenu(QStringLiteral("Zobrazení"));
    mnView->setObjectName(QStringLiteral("mnView"));
    mnMissing = AddCommand(mnView, "mnMissing", QIcon(), QStringLiteral("Zvýraznit chybějící"),
                           &TForm1::mnMissingClick, QKeySequence(Qt::CTRL | Qt::Key_M));
    mnMissing->setCheckable(true);
    // A click that comes while another command runs is not taken: the tick
    // goes back to what is shown.
    connect(mnMissing, &QAction::triggered, this, [this] { mnMissing->setChecked(MissingShown); });
    mnView->addSeparator();
    mnFloor = mnView->addMenu(QStringLiteral("Patro"));
    mnFloor->setObjectName(QStringLiteral("mnFloor"));
    FloorChoices = new QActionGroup(this);
    FloorChoices->setExclusive(true);
    AddCommand(mnView, "mnFloorUp", ThemeIcon("go-up", QStyle::SP_ArrowUp),
               QStringLiteral("O patro výš"), &TForm1::mnFloorUpClick,
               QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    AddCommand(mnView, "mnFloorDown", ThemeIcon("go-down", QStyle::SP_ArrowDown),
               QStringLiteral("O patro níž"), &TForm1::mnFloorDownClick,
               QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    for (QMenu* menu : {mnView, mnFloor}) {
        menu->setFont(font());
    }
    RebuildFloorMenu();
}

void TForm1::ConnectHandlers() {
    // Each command runs to its end inside its handler; an error that leaves
    // it goes to the error box. A command asked for while another one lets
    // the window process its messages is not started.
    const auto command = [this](void (TForm1::*handler)()) {
        return [this, handler] { RunExclusive([this, handler] { (this->*handler)(); }); };
    };
    // The reactions to the controls' own changes run whenever they happen.
    const auto reaction = [this](void (TForm1::*handler)()) {
        return [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); };
    };
    connect(btnPrice, &QPushButton::clicked, this, command(&TForm1::btnPriceClick));
    connect(btnSave, &QToolButton::clicked, this, command(&TForm1::btnSaveClick));
    connect(Memo1->SaveReportAction(), &QAction::triggered, this,
            command(&TForm1::mnSaveReportCsvClick));
    connect(btnErase, &QToolButton::clicked, this, command(&TForm1::btnEraseClick));
    connect(btnExpand, &QPushButton::clicked, this, command(&TForm1::btnExpandClick));
    connect(btnCollapse, &QPushButton::clicked, this, command(&TForm1::btnCollapseClick));
    connect(Memo1, &QPlainTextEdit::textChanged, this, reaction(&TForm1::Memo1Change));
    connect(TreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            reaction(&TForm1::TreeViewChange));
    connect(TreeView, &QTreeView::clicked, this, reaction(&TForm1::TreeViewClick));
    connect(TreeView, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { TreeColumn->Opened(index); });
    connect(ImgView, &TImgView::MouseDown, this,
            [this](Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& position) {
                RunCommand([&] { ImgViewMouseDown(button, buttons, position); });
            });
    connect(ImgView, &TImgView::MouseMove, this,
            [this](Qt::MouseButtons buttons, const QPoint& position) {
                RunCommand([&] { ImgViewMouseMove(buttons, position); });
            });
    connect(ImgView, &TImgView::MouseUp, this,
            [this](Qt::MouseButton button, const QPoint& position) {
                RunCommand([&] { ImgViewMouseUp(button, position); });
            });
    connect(ImgView, &TImgView::MouseLeft, this, [this] {
        ImgView->viewport()->setToolTip({});
        QToolTip::hideText();
    });
}

// Drops the command if another one is running; nothing is queued for later. The flag is lowered by
// a plain statement after the call, so RunCommand has to return normally and keep errors to
// itself, or the commands after it would be refused.
void TForm1::RunExclusive(const std::function<void()>& command) {
    if (commandRunning_) {
        return;
    }
    commandRunning_ = true;
    RunCommand(command);
    commandRunning_ = false;
}

bool TForm1::event(QEvent* event) {
    if (event->type() == WM_STARTUP) {
        // The start-up belongs to a window on screen: one that is not shown
        // and painted yet starts up when it is, so that its loads never keep
        // an empty window on the screen.
        if (!ReadyForStartup()) {
            startupWaiting_ = true;
            AwaitStartup();
        } else {
            RunExclusive([this] { WMStartup(); });
        }
        return true;
    }
    return QMainWindow::event(event);
}

// A minimized window counts as ready, since it may not be exposed for a long time, and so does a
// visible one without a native handle, as there is nothing whose exposure could be awaited.
bool TForm1::ReadyForStartup() const {
    if (!isVisible()) {
        return false;
    }
    const QWindow* window = windowHandle();
    return window == nullptr || window->isExposed() || isMinimized();
}

void TForm1::AwaitStartup() {
    if (!startupWaiting_ || !isVisible()) {
        return; // showEvent comes back here
    }
    if (ReadyForStartup()) {
        // Lowered before the event is posted, so that further exposures do not post a second one.
        startupWaiting_ = false;
        QCoreApplication::postEvent(this, new QEvent(WM_STARTUP));
        return;
    }
    // The window paints itself while it handles its first exposure; the
    // start-up, posted from there, runs after that.
    QWindow* window = windowHandle();
    // The handle cannot be null here, because ReadyForStartup accepts a visible window without
    // one. If the window has received a new handle, the filter moves over to it, so that one
    // handle at most is watched.
    if (window != watchedWindow_) {
        if (watchedWindow_ != nullptr) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = window;
        watchedWindow_->installEventFilter(this);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // A change of state is watched as well as an exposure, because minimizing the window also
    // makes it ready. Once the start-up has been posted, the flag makes this test fail and the
    // filter does nothing.
    if (watched == watchedWindow_ && startupWaiting_ &&
        (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange)) {
        AwaitStartup();
    }
    // The event is passed on and not swallowed, so the window still paints itself.
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    AwaitStartup();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    RunCommand([this] { FormResize(); });
}

namespace {

// The local files among dropped data, in their order.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        // Links to web addresses are left out, so a drop holding nothing else counts as empty and
        // is refused.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            files.push_back(ToPath(url.toLocalFile()));
        }
    }
    return files;
}

} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // Always a copy: a drop taken as a move would let the source delete
    // the user's file.
    if (!DroppedFiles(event->mimeData()).empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = DroppedFiles(event->mimeData());
    if (files.empty()) {
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // files can be captured by reference because the command runs before RunExclusive returns.
    // While another command is running, the drop has been accepted but opens nothing.
    RunExclusive([this, &files] { bv::OpenDroppedFiles(session(), *this, files); });
}

std::uint32_t TForm1::BackgroundColour() const {
    return static_cast<std::uint32_t>(palette().color(QPalette::Button).rgb()) | 0xFF000000u;
}

// --- Start-up ----------------------------------------------------------------

void TForm1::WMStartup() {
    if (startedUp_) {
        return;
    }
    startedUp_ = true;
    SetUpLogoLayer();
    if (settingsError_.empty()) {
        bv::StartUp(session(), *this, Settings(), startupOptions_, DownloadSource());
        return;
    }
    // Without its settings the start-up loads only what the command line
    // names; the settings' error came first and is the one shown.
    try {
        bv::StartUp(session(), *this, Settings(), startupOptions_, DownloadSource());
    } catch (...) {
    }
    throw bv::FileError(settingsError_);
}

bv::ProgramSettings TForm1::Settings() const {
    // The keys as the memory copy holds them now, the paths as remembered.
    bv::ProgramSettings settings = bv::ProgramSettings::Read(*SettingsFile);
    settings.GraphicPath = ToPath(GraphicPath);
    settings.PricesPath = ToPath(PricesPath);
    return settings;
}

bv::DownloadSource TForm1::DownloadSource() {
    return {IdHTTP, bv::DeploymentFilePlaces(environment_.ProgramFolder, bv::kDeploymentFileName)};
}

// --- Commands ----------------------------------------------------------------

void TForm1::UpdatePriceButton() {
    btnPrice->setEnabled(session().PricesLoaded && session().BuildingLoaded);
    // The list may have come or gone: the tint and the floor's price follow.
    UpdateViewNotes();
}

void TForm1::mnOpenClick() {
    bv::OpenPriceList(session(), *this, Settings());
}

void TForm1::mnDownloadClick() {
    bv::DownloadPriceList(session(), *this, Settings(), DownloadSource());
}

void TForm1::mnSettingsClick() {
    // A fresh dialog for each use, gone when it closes.
    const std::unique_ptr<TForm2> dialog = SettingsDialog();
    Dialogs().ExecuteModal(*dialog);
}

std::unique_ptr<TForm2> TForm1::SettingsDialog() {
    // The dialog shows the memory copy; its OK stores the values there, in
    // the two paths and on disk.
    return std::make_unique<TForm2>(
        bv::ProgramSettings::Read(*SettingsFile),
        [this](const bv::ProgramSettings& values) {
            // The paths are taken over before the values are stored, so the running program uses
            // the new ones whatever the storing returns. That result goes back to the dialog.
            GraphicPath = QString::fromStdString(values.GraphicPath);
            PricesPath = QString::fromStdString(values.PricesPath);
            return bv::StoreProgramSettings(values, *SettingsFile, session().log);
        },
        this);
}

void TForm1::mnUOFilesClick() {
    bv::LoadArt(session(), *this, Settings());
}

void TForm1::mnUOATXTClick() {
    bv::ImportBuilding(session(), *this, bv::kTxtDesign);
}

void TForm1::mnUOAClick() {
    bv::ImportBuilding(session(), *this, bv::kUoaDesign);
}

// --- The steps of the commands that are the window's -------------------------

std::optional<std::string> TForm1::ChooseFile(const bv::FileRequest& request) {
    OpenDialog.Filter = QString::fromStdString(request.filter);
    // OpenDialog is kept between requests: without a folder in the request it starts from the one
    // set last, while the file name is cleared each time so that an old choice is not taken for a
    // new one.
    if (request.initialDir) {
        OpenDialog.InitialDir = QString::fromStdString(*request.initialDir);
    }
    OpenDialog.FileName.clear();
    // No value stands for a cancelled dialog, so callers can tell it from any file name.
    if (!Dialogs().ExecuteOpen(OpenDialog, this)) {
        return std::nullopt;
    }
    return ToPath(OpenDialog.FileName);
}

void TForm1::DisableTreeButtons() {
    btnExpand->setEnabled(false);
    btnCollapse->setEnabled(false);
}

bv::DrawSwitch& TForm1::ArtSwitch() {
    // The box is handed out as a bv::DrawSwitch, so the callers can change it without knowing that
    // it is a widget.
    return *chkDraw;
}

bool TForm1::DrawWanted() {
    return chkDraw->isChecked();
}

void TForm1::ShowBuilding() {
    // A new import is drawn whole.
    ChosenFloor = 0;
    DrawPicture(session().log);
    UpdateViewNotes();
}

void TForm1::ImportEnded() {
    ChosenFloor = 0;
    CountFloors();
    RebuildFloorMenu();
    UpdateViewNotes();
}

void TForm1::ShowBusy(bool busy) {
    // The window does not respond until the transfer has ended.
    if (busy) {
        // Qt keeps the override cursors on a stack, so each call with true needs exactly one with
        // false.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TForm1::btnPriceClick() {
    bv::PriceBuilding(session(), DecimalSeparator, CollationLocale);
    // The CSV save waits for the first report, and a later guard message
    // leaves the last one to be saved.
    Memo1->SaveReportAction()->setEnabled(session().LastReport.has_value());
}

bool TForm1::ChooseSaveName(TSaveDialog& dialog) {
    bv::Session& s = session();
    // The chosen name comes back in the dialog's own FileName, which the callers read after a true
    // result. Both ways to fail leave a line in the log, so the callers just return.
    if (!Dialogs().ExecuteSave(dialog, this)) {
        s.log.Add("Přerušeno !!!");
        return false;
    }
    if (dialog.FileName.isEmpty()) {
        s.log.Add("Soubor nelze uložit !!!");
        return false;
    }
    return true;
}

void TForm1::btnSaveClick() {
    if (!ChooseSaveName(SaveTextFileDialog)) {
        return;
    }
    // SaveToFile throws when the file cannot be written, so the message below appears only after a
    // finished save. It is added afterwards and is therefore not part of the saved text.
    Memo1->SaveToFile(SaveTextFileDialog.FileName);
    session().log.Add("Uloženo");
}

void TForm1::mnSaveReportCsvClick() {
    // The entry is disabled until there is a report.
    const std::optional<bv::PriceReport>& report = session().LastReport;
    if (!report || !ChooseSaveName(SaveReportCsvDialog)) {
        return;
    }
    TLogMemo::SaveReportCsv(SaveReportCsvDialog.FileName, *report);
    session().log.Add("Uloženo");
}

void TForm1::btnEraseClick() {
    Memo1->Clear();
    // Called directly so that the buttons are brought up to date whether or not the clearing
    // signals a change.
    Memo1Change();
}

void TForm1::Memo1Change() {
    const bool any = Memo1->Count() > 0;
    btnSave->setEnabled(any);
    btnErase->setEnabled(any);
}

void TForm1::mnQuitClick() {
    close();
}

// --- The price-list tree -----------------------------------------------------

void TForm1::FillPriceTree() {
    bv::Session& s = session();
    s.log.Add("Vkládání do seznamu ...");
    s.log.ProcessPendingMessages();
    {
        UpdatesSuspended suspended(TreeView);
        bv::PriceTree tree =
            bv::PriceTree::Build(s.prices, s.materials, DecimalSeparator, CollationLocale);
        s.log.Add("Srovnávání podle abecedy ...");
        s.log.ProcessPendingMessages();
        PriceTree->SetTree(std::move(tree));
        TreeColumn->FitTopLevel();
    }
    SelectLine(PriceTree->index(0, 0));
    btnExpand->setEnabled(true);
    btnCollapse->setEnabled(true);
    s.log.Add("Hotovo.");
    // The new list prices the floors anew.
    CountFloors();
    UpdateViewNotes();
}

void TForm1::ClearPriceTree() {
    if (PriceTree != nullptr) {
        PriceTree->Clear();
        TreeColumn->FitTopLevel();
    }
    UpdateViewNotes();
}

QModelIndex TForm1::SelectedLine() const {
    // The tree allows a single selection, so the first index is the selected line; with none
    // selected the result is an invalid index.
    const QModelIndexList selected = TreeView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.front();
}

void TForm1::SelectLine(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    // A selected line is shown: the line it belongs to opens.
    if (index.parent().isValid()) {
        TreeView->expand(index.parent());
    }
    // Has to be asked before the selection is set, as it would hold afterwards in any case.
    // Selecting the same line again emits no selectionChanged, so the preview is then refreshed by
    // hand.
    const bool already = SelectedLine() == index;
    TreeView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    TreeView->scrollTo(index);
    if (already) {
        TreeViewChange();
    }
}

void TForm1::ExpandOrCollapse(bool expand) {
    if (PriceTree->Empty()) {
        return;
    }
    long long position = -1;
    {
        UpdatesSuspended suspended(TreeView);
        // The selected line is remembered by its place in the model's depth-first order, which
        // does not depend on the lines that are open, and is looked up again at the end.
        position = PriceTree->DepthFirstPosition(SelectedLine());
        if (expand) {
            {
                // The view tells of every line it opens; the column fits them
                // all at once after.
                const QSignalBlocker quiet(TreeView);
                TreeView->expandAll();
            }
            TreeColumn->OpenedAll();
        } else {
            TreeView->collapseAll();
            TreeColumn->FitTopLevel();
        }
    }
    TreeView->setFocus();
    // SelectLine opens the line above a selected child, so after collapsing with a child selected
    // that one branch is open again.
    SelectLine(PriceTree->IndexAtPosition(position));
}

void TForm1::btnExpandClick() {
    ExpandOrCollapse(true);
}

void TForm1::btnCollapseClick() {
    ExpandOrCollapse(false);
}

void TForm1::TreeViewChange() {
    const bv::TPriceID* payload = PriceTree->Payload(SelectedLine());
    // Without a selection, or on a line that carries no payload, the preview keeps what it shows.
    if (payload == nullptr) {
        return;
    }
    bv::Session& s = session();
    if (chkDraw->isChecked()) {
        // An item without art leaves the previous preview in place. With drawing switched off, the
        // preview is instead filled with the background colour.
        if (bv::ArtExists(s.art, payload->ItemId)) {
            bv::DrawArtPreview(s.art, payload->ItemId, Image->Bitmap(), BackgroundColour());
            Image->BitmapChanged();
        }
    } else {
        Image->Bitmap().Fill(BackgroundColour());
        Image->BitmapChanged();
    }
}

void TForm1::TreeViewClick() {
    TreeViewChange();
}

// --- The building view -------------------------------------------------------

void TForm1::SetUpLogoLayer() {
    if (LogoLayer != nullptr) {
        return;
    }
    LogoLayer = ImgView->AddBitmapLayer();
    LogoLayer->Bitmap = BrisvaleLogo();
    LogoLayer->MasterAlpha = kLogoMasterAlpha;
    bv::MakeColorTransparent(LogoLayer->Bitmap, 0xFFFFFFFFu);
    LogoLayer->Scaled = false;
    PlaceLogoLayer();
    // The tint of the tiles the list lacks lies over the picture, where its
    // pixels are, and over the logo.
    MissingLayer = ImgView->AddBitmapLayer();
    MissingLayer->Visible = false;
    UpdateViewNotes();
}

void TForm1::PlaceLogoLayer() {
    if (LogoLayer == nullptr || ImgView->width() <= 0 || ImgView->height() <= 0) {
        return;
    }
    const int logoWidth = LogoLayer->Bitmap.width;
    const int logoHeight = LogoLayer->Bitmap.height;
    const int pictureWidth = ImgView->Bitmap().width;
    const int pictureHeight = ImgView->Bitmap().height;
    const int viewWidth = ImgView->width();
    const int viewHeight = ImgView->height();
    // With scroll bars of 17 pixels the margin is 20. It is needed because width() and height() of
    // the view include the bars, under which the logo would otherwise lie.
    const int margin = ImgView->ScrollBarSize() + 3;

    // The logo goes to the lower right corner of the visible picture. In a view of 550 by 337, a
    // picture of 520 by 200 gives right = 550 - 15 - 20 = 515 and bottom = 337 - 68 - 20 = 249; a
    // picture wider than the view gives right = 530.
    int right = pictureWidth > viewWidth ? viewWidth - margin
                                         : viewWidth - (viewWidth - pictureWidth) / 2 - margin;
    int left = right - logoWidth;
    int bottom = pictureHeight > viewHeight
                     ? viewHeight - margin
                     : viewHeight - (viewHeight - pictureHeight) / 2 - margin;
    int top = bottom - logoHeight;
    // A picture too small for the logo on either axis, or still empty, does not decide its place;
    // the corner of the view does. In a view of 550 by 337 the logo of 500 by 102 then starts at
    // (30, 215).
    if (logoWidth > pictureWidth || logoHeight > pictureHeight) {
        left = viewWidth - logoWidth - margin;
        right = viewWidth - margin;
        top = viewHeight - logoHeight - margin;
        bottom = viewHeight - margin;
    }
    // In both cases the rectangle is exactly as large as the logo's bitmap, so the logo is drawn
    // without being stretched.
    LogoLayer->Location = QRectF(QPointF(left, top), QPointF(right, bottom));
    ImgView->LayersChanged();
}

void TForm1::FormResize() {
    // The client area's own minimum keeps its size, not the window's: a
    // window manager that ignores the size hints, or none, may still make
    // the window smaller, and would cut the client area off. The window is
    // measured instead, the menu bar above the client area included.
    const int smallestWidth = kClientWidth;
    const int smallestHeight = ClientArea->y() + kClientHeight;
    if (width() < smallestWidth || height() < smallestHeight) {
        // Each axis is raised by itself, so one that is large enough stays as it is. The resize
        // comes back here through resizeEvent, and with the minimum reached the test fails and the
        // calls end.
        resize(std::max(width(), smallestWidth), std::max(height(), smallestHeight));
    }
    PlaceLogoLayer();
}

void TForm1::ImgViewMouseDown(Qt::MouseButton button, Qt::MouseButtons buttons,
                              const QPoint& position) {
    if (buttons.testFlag(Qt::LeftButton)) {
        DragOrigin = position;
    }
    if (button == Qt::LeftButton) {
        ClickOrigin = position;
        Dragged = false;
        ImgView->viewport()->setToolTip({});
        QToolTip::hideText();
    }
}

void TForm1::ImgViewMouseMove(Qt::MouseButtons buttons, const QPoint& position) {
    if (!buttons.testFlag(Qt::LeftButton)) {
        ShowTileTip(position);
        return;
    }
    if ((position - ClickOrigin).manhattanLength() > QApplication::startDragDistance()) {
        Dragged = true;
    }
    const QPoint from = ImgView->ControlToBitmap(DragOrigin);
    const QPoint to = ImgView->ControlToBitmap(position);
    ImgView->ScrollBy(from.x() - to.x(), from.y() - to.y());
    DragOrigin = position;
}

} // namespace bv::app

namespace bv::app {

// --- What is shown over the building view -----------------------------------

void TForm1::ImgViewMouseUp(Qt::MouseButton button, const QPoint& position) {
    // A press and release without a drag between them chooses the tile's line
    // in the tree, as a click on the line would.
    if (button != Qt::LeftButton || Dragged) {
        return;
    }
    Dragged = true;
    const std::optional<std::uint16_t> id = TileAt(position);
    if (!id) {
        return;
    }
    if (const std::optional<std::size_t> row = PriceTree->Tree().RowOf(*id)) {
        SelectLine(PriceTree->index(static_cast<int>(*row), 0));
    }
}

std::optional<std::uint16_t> TForm1::TileAt(const QPoint& position) const {
    const bv::Bitmap32& picture = ImgView->Bitmap();
    if (Pick.width != picture.width || Pick.height != picture.height) {
        return std::nullopt; // a picture that no drawing made
    }
    const QPoint pixel = ImgView->ControlToBitmap(position);
    return bv::IdAt(Pick, PickIds, pixel.x(), pixel.y());
}

void TForm1::ShowTileTip(const QPoint& position) {
    // The view's own hint is the tile under the pointer, shown at once and
    // following the pointer from tile to tile.
    QWidget* viewport = ImgView->viewport();
    const std::optional<std::uint16_t> id = TileAt(position);
    if (!id) {
        viewport->setToolTip({});
        QToolTip::hideText();
        return;
    }
    const bv::Session& s = session();
    const QString tip = QString::fromStdString(bv::TileNote(*id, s.prices, s.PricesLoaded));
    viewport->setToolTip(tip);
    QToolTip::showText(viewport->mapToGlobal(position), tip, viewport);
}

void TForm1::DrawPicture(bv::Log& log) {
    bv::Session& s = session();
    bv::DrawOptions options;
    options.pick = &Pick;
    options.floors = ChosenFloor;
    bv::DrawBuilding(s.building, 0, s.art, ImgView->Bitmap(), log, options);
    PickIds = bv::ComponentIds(s.building, 0);
    ImgView->BitmapChanged();
    PlaceLogoLayer();
}

void TForm1::CountFloors() {
    const bv::Session& s = session();
    Floors.clear();
    if (s.BuildingLoaded) {
        Floors = bv::ComputePriceReport(s.prices, s.materials, s.building, CollationLocale).floors;
    }
}

void TForm1::RebuildFloorMenu() {
    mnFloor->clear(); // the choices go with the menu that owns them
    const auto add = [this](const QString& caption, std::int32_t floor) {
        auto* action = new QAction(caption, mnFloor);
        action->setObjectName(floor == 0 ? QStringLiteral("mnFloorAll")
                                         : QStringLiteral("mnFloor%1").arg(floor));
        action->setCheckable(true);
        action->setData(floor);
        FloorChoices->addAction(action);
        mnFloor->addAction(action);
        connect(action, &QAction::triggered, this, [this, floor] {
            RunExclusive([this, floor] { ChooseFloor(floor); });
            CheckChosenFloor();
        });
    };
    add(QStringLiteral("Vše"), 0);
    for (const bv::PriceReport::Floor& floor : Floors) {
        add(QString::number(floor.number), floor.number);
    }
    CheckChosenFloor();
}

void TForm1::CheckChosenFloor() {
    for (QAction* action : FloorChoices->actions()) {
        action->setChecked(action->data().toInt() == ChosenFloor);
    }
}

void TForm1::ChooseFloor(std::int32_t floor) {
    if (floor != 0 && bv::FindFloor(Floors, floor) == nullptr) {
        floor = 0;
    }
    if (floor == ChosenFloor) {
        return;
    }
    ChosenFloor = floor;
    CheckChosenFloor();
    const bv::Session& s = session();
    if (s.BuildingLoaded && s.GraphicsLoaded && chkDraw->isChecked()) {
        // The cut-away's own line is no line of the log.
        bv::MemoryLog quiet;
        DrawPicture(quiet);
    }
    UpdateViewNotes();
}

void TForm1::mnFloorUpClick() {
    ChooseFloor(bv::StepFloor(Floors, ChosenFloor, true));
}

void TForm1::mnFloorDownClick() {
    ChooseFloor(bv::StepFloor(Floors, ChosenFloor, false));
}

void TForm1::mnMissingClick() {
    MissingShown = mnMissing->isChecked();
    UpdateViewNotes();
}

void TForm1::UpdateViewNotes() {
    if (session_ == nullptr) {
        return;
    }
    const bv::Session& s = session();
    if (MissingLayer != nullptr) {
        const bv::Bitmap32& picture = ImgView->Bitmap();
        const bool shown =
            MissingShown && Pick.width == picture.width && Pick.height == picture.height;
        const bool wasShown = MissingLayer->Visible;
        MissingLayer->Bitmap = {};
        if (shown) {
            MissingLayer->Bitmap = bv::TintLayer(
                Pick, PickIds,
                [&s](std::uint16_t id) { return !s.PricesLoaded || !s.prices.Contains(id); },
                bv::kMissingTint);
            MissingLayer->Location = QRectF(0, 0, Pick.width, Pick.height);
        }
        MissingLayer->Visible = shown;
        if (shown || wasShown) {
            ImgView->LayersChanged();
        }
    }
    const bv::PriceReport::Floor* floor =
        ChosenFloor == 0 ? nullptr : bv::FindFloor(Floors, ChosenFloor);
    ImgView->SetCornerNote(floor == nullptr
                               ? QString()
                               : QString::fromStdString(bv::FloorNote(*floor, s.PricesLoaded)));
}

} // namespace bv::app
