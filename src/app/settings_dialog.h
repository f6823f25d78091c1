#pragma once

#include "app/dialogs.h"

#include <QDialog>
#include <QString>

#include <string>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bv::app {

class TForm1;

// The settings dialog: the saved price list, the art folder and what the
// program loads at start. It shows the main window's settings as they are in
// memory; OK writes them there and to the settings file. Neither button
// answers Enter or Esc.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    // The client area, which is also the dialog's fixed size.
    static constexpr int kClientWidth = 480;
    static constexpr int kClientHeight = 208;

    // A dialog over owner, set up from owner's settings.
    explicit TForm2(TForm1& owner);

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

    TForm1& owner_;
    // The two paths as the settings hold them and as the fields first showed
    // them: a path left alone is written back byte for byte, also when it is
    // not valid UTF-8.
    std::string storedPricesPath_;
    std::string storedGraphicPath_;
    QString shownPricesPath_;
    QString shownGraphicPath_;
};

} // namespace bv::app
