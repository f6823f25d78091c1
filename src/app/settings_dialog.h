#pragma once

#include "app/dialogs.h"
#include "core/program_settings.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bv::app {

// The settings dialog: the saved price list, the art folder and what the
// program loads at start. It shows the values it is given; OK hands the
// values it shows to the store, and closes when they were stored. Neither
// button answers Enter or Esc.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    // The client area, which is also the dialog's fixed size.
    static constexpr int kClientWidth = 480;
    static constexpr int kClientHeight = 208;

    // Stores the values of OK; false when they could not be written (the
    // dialog stays open).
    using StoreSettings = std::function<bool(const bv::ProgramSettings&)>;

    // A dialog over parent, set up from values.
    TForm2(bv::ProgramSettings values, StoreSettings store, QWidget* parent);

    // The values the dialog shows: a path left alone keeps the bytes it was
    // given, also when they are not valid UTF-8.
    bv::ProgramSettings Values() const;

    // The two pickers.
    void Button1Click();
    void Button2Click();
    // The reactions of the check boxes: each runs whenever its box's ticked
    // state changes, by a click or by code.
    void chkInternetClick();
    void chkOpenPricesClick();
    void chkRewriteClick();
    void btnOKClick();
    void btnCancelClick();

    // Controls, in tab order, and the labels.
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* chkFiles = nullptr;
    QCheckBox* chkInternet = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QCheckBox* chkOpenPrices = nullptr;
    QCheckBox* chkRewrite = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    // The open-file dialog of the two pickers.
    TOpenDialog OpenDialog1;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void ConnectHandlers();
    // Fills the controls from the settings.
    void FormCreate();

    // The values given, and the two paths as the fields first showed them.
    bv::ProgramSettings values_;
    StoreSettings store_;
    QString shownPricesPath_;
    QString shownGraphicPath_;
};

} // namespace bv::app
