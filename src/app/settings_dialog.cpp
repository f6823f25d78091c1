#include "app/settings_dialog.h"

#include "app/application.h"
#include "core/commands.h"
#include "tools/platform.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace bv::app {

namespace {

// A check box at its design place; it grows to the right when its caption
// needs more room in the font at hand.
void PlaceCheckBox(QCheckBox* box, const QRect& design) {
    QRect place = design;
    place.setWidth(std::max(design.width(), box->sizeHint().width()));
    box->setGeometry(place);
}

// The text of a field as the settings file stores it: the stored bytes when
// the field still shows what it was given, the UTF-8 of its text otherwise.
std::string StoredText(const QLineEdit* edit, const QString& shown, const std::string& stored) {
    return edit->text() == shown ? stored : edit->text().toStdString();
}

} // namespace

TForm2::TForm2(bv::ProgramSettings values, StoreSettings store, QWidget* parent)
    : QDialog(parent), values_(std::move(values)), store_(std::move(store)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Nastavení"));
    // A title bar with the system menu and a minimise box, no maximise box;
    // the size is fixed. Qt places the dialog over the main window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    if (parent != nullptr) {
        setFont(parent->font());
    }
    setFixedSize(kClientWidth, kClientHeight);
    OpenDialog1.FileMustExist = false;

    CreateControls();
    ConnectHandlers();
    FormCreate();
}

void TForm2::CreateControls() {
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, 27, 423, 21);

    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(437, 25, 33, 25);

    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(8, 83, 423, 21);

    Button2 = new QPushButton(QStringLiteral("..."), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(437, 81, 33, 25);

    chkFiles = new QCheckBox(
        QStringLiteral("Automaticky nahrát soubory s grafikou při spuštění programu"), this);
    chkFiles->setObjectName(QStringLiteral("chkFiles"));
    PlaceCheckBox(chkFiles, QRect(8, 112, 321, 17));

    chkInternet =
        new QCheckBox(QStringLiteral("Stáhnout ceník z internetu při spuštění programu"), this);
    chkInternet->setObjectName(QStringLiteral("chkInternet"));
    PlaceCheckBox(chkInternet, QRect(8, 136, 265, 17));

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(408, 176, 63, 25);

    btnCancel = new QPushButton(QStringLiteral("Storno"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(336, 176, 63, 25);

    chkOpenPrices = new QCheckBox(QStringLiteral("Nahrát ceník ze souboru"), this);
    chkOpenPrices->setObjectName(QStringLiteral("chkOpenPrices"));
    PlaceCheckBox(chkOpenPrices, QRect(8, 184, 137, 17));

    chkRewrite = new QCheckBox(QStringLiteral("Přepsat uložený ceník staženým z internetu"), this);
    chkRewrite->setObjectName(QStringLiteral("chkRewrite"));
    PlaceCheckBox(chkRewrite, QRect(8, 160, 233, 17));
    chkRewrite->setEnabled(false);

    Label1 = new QLabel(
        QStringLiteral("Cesta k uloženému ceníku staveb (použije se při nahrávání ze souboru):"),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 8);
    Label1->adjustSize();

    Label2 = new QLabel(QStringLiteral("Cesta ke grafickým souborům Ultimy Online:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(8, 64);
    Label2->adjustSize();

    // Neither button is the default one: Enter presses nothing.
    for (QPushButton* button : {Button1, Button2, btnOK, btnCancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Edit2);
    setTabOrder(Edit2, Button2);
    setTabOrder(Button2, chkFiles);
    setTabOrder(chkFiles, chkInternet);
    setTabOrder(chkInternet, btnOK);
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, chkOpenPrices);
    setTabOrder(chkOpenPrices, chkRewrite);
}

void TForm2::ConnectHandlers() {
    const auto handler = [this](void (TForm2::*method)()) {
        return [this, method] { RunCommand([this, method] { (this->*method)(); }); };
    };
    connect(Button1, &QPushButton::clicked, this, handler(&TForm2::Button1Click));
    connect(Button2, &QPushButton::clicked, this, handler(&TForm2::Button2Click));
    connect(btnOK, &QPushButton::clicked, this, handler(&TForm2::btnOKClick));
    connect(btnCancel, &QPushButton::clicked, this, handler(&TForm2::btnCancelClick));
    // toggled comes with every change of the ticked state, by a click or by
    // code, and not when a box is set to the state it has.
    connect(chkInternet, &QCheckBox::toggled, this, handler(&TForm2::chkInternetClick));
    connect(chkOpenPrices, &QCheckBox::toggled, this, handler(&TForm2::chkOpenPricesClick));
    connect(chkRewrite, &QCheckBox::toggled, this, handler(&TForm2::chkRewriteClick));
}

void TForm2::FormCreate() {
    // In this order, with the reactions running as the boxes change.
    shownGraphicPath_ = QString::fromStdString(values_.GraphicPath);
    shownPricesPath_ = QString::fromStdString(values_.PricesPath);
    Edit2->setText(shownGraphicPath_);
    Edit1->setText(shownPricesPath_);

    chkFiles->setChecked(values_.LoadFiles);

    chkInternet->setChecked(values_.DownloadPrices);
    if (chkInternet->isChecked()) {
        chkRewrite->setEnabled(true);
    }

    chkOpenPrices->setChecked(values_.OpenPrices);
    if (chkOpenPrices->isChecked()) {
        chkInternet->setChecked(false);
    }

    chkRewrite->setChecked(values_.RewritePrices);
    if (chkRewrite->isChecked()) {
        // Nothing enables it again while the dialog is open.
        chkOpenPrices->setChecked(false);
        chkOpenPrices->setEnabled(false);
    }
}

void TForm2::chkInternetClick() {
    if (chkInternet->isChecked()) {
        chkOpenPrices->setChecked(false);
        chkRewrite->setEnabled(true);
    } else {
        chkRewrite->setChecked(false);
        chkRewrite->setEnabled(false);
    }
}

void TForm2::chkOpenPricesClick() {
    if (chkOpenPrices->isChecked()) {
        chkInternet->setChecked(false);
        chkRewrite->setChecked(false);
        chkRewrite->setEnabled(false);
    }
}

void TForm2::chkRewriteClick() {
    if (chkInternet->isChecked()) {
        chkOpenPrices->setChecked(false);
    }
}

void TForm2::Button1Click() {
    OpenDialog1.Filter = QStringLiteral("Definice cen|prices.xml");
    OpenDialog1.FileName = QStringLiteral("prices.xml");
    // The picker opens where the named list is.
    if (const std::string folder = bv::FolderWithoutSeparator(Edit1->text().toStdString());
        !folder.empty()) {
        OpenDialog1.InitialDir = QString::fromStdString(folder);
    }
    if (Dialogs().ExecuteOpen(OpenDialog1, this) && !OpenDialog1.FileName.isEmpty()) {
        Edit1->setText(OpenDialog1.FileName);
    }
}

void TForm2::Button2Click() {
    OpenDialog1.Filter =
        QStringLiteral("Ultima Online soubory|art.mul;artidx.mul;bvart.mul;bvartidx.mul");
    OpenDialog1.FileName.clear();
    // The picker opens in the named art folder.
    if (!Edit2->text().isEmpty()) {
        OpenDialog1.InitialDir = Edit2->text();
    }
    if (!Dialogs().ExecuteOpen(OpenDialog1, this) || OpenDialog1.FileName.isEmpty()) {
        return;
    }
    const std::string folder = bv::FolderPart(OpenDialog1.FileName.toStdString());
    for (const char* name : {"artidx.mul", "art.mul", "bvartidx.mul", "bvart.mul"}) {
        if (!bv::FileExists(folder + name)) {
            Dialogs().ShowMessage(this, ApplicationTitle(),
                                  QStringLiteral("Nebyly nalezeny všechny potřebné soubory:\n\r"
                                                 "art.mul, artidx.mul, bvart.mul, bvartidx.mul"),
                                  MessageIcon::None);
            return;
        }
    }
    Edit2->setText(QString::fromStdString(folder));
}

bv::ProgramSettings TForm2::Values() const {
    // The texts as typed, without any check.
    bv::ProgramSettings values;
    values.GraphicPath = StoredText(Edit2, shownGraphicPath_, values_.GraphicPath);
    values.PricesPath = StoredText(Edit1, shownPricesPath_, values_.PricesPath);
    values.LoadFiles = chkFiles->isChecked();
    values.DownloadPrices = chkInternet->isChecked();
    values.OpenPrices = chkOpenPrices->isChecked();
    values.RewritePrices = chkRewrite->isChecked();
    return values;
}

void TForm2::btnOKClick() {
    // A failed store leaves the dialog open.
    if (store_(Values())) {
        accept();
    }
}

void TForm2::btnCancelClick() {
    reject();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // Esc does not close the dialog: it has no cancel button.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace bv::app
