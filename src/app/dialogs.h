#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace bv::app {

// The state of the shared open-file dialog: the commands set its filter, its
// folder and its name before each use, and it keeps them between uses. The
// filter is written "Description|pattern;pattern".
struct TOpenDialog {
    QString Filter;
    QString InitialDir;
    QString FileName;
    // Whether only an existing file can be chosen.
    bool FileMustExist = true;
};

// The state of the save dialog of the log.
struct TSaveDialog {
    QString Filter;
    QString InitialDir;
    QString FileName;
};

enum class MessageIcon { None, Information, Warning, Error };

// The file dialogs and message boxes of the program. The windows reach them
// only through Dialogs(), so that a test can answer them instead of a user.
class DialogProvider {
public:
    virtual ~DialogProvider() = default;

    // Shows the open-file dialog (for an existing file when
    // dialog.FileMustExist). Returns false when the user cancels; otherwise
    // sets dialog.FileName to the chosen full name.
    virtual bool ExecuteOpen(TOpenDialog& dialog, QWidget* parent) = 0;

    // Shows the save dialog. Choosing an existing file asks whether to
    // replace it (no: the dialog stays open); no extension is added to a
    // typed name. Returns false when the user
    // cancels; otherwise sets dialog.FileName to the chosen full name.
    virtual bool ExecuteSave(TSaveDialog& dialog, QWidget* parent) = 0;

    // A modal message box with an OK button.
    virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                             MessageIcon icon) = 0;

    // Shows one of the program's own dialogs modally and returns when it has
    // closed; the result is the dialog's (QDialog::Accepted or Rejected).
    virtual int ExecuteModal(QDialog& dialog) = 0;
};

// The provider in use: the Qt dialogs unless a test has put its own in place.
DialogProvider& Dialogs();

// Puts provider in place (nullptr: the Qt dialogs again) and returns the one
// that was in place before (nullptr for the Qt dialogs).
DialogProvider* SetDialogProvider(DialogProvider* provider);

// A filter "Description|a;b" (pairs of a description and its patterns, all
// cut by "|") as a Qt name filter: "Description (a b)", pairs joined by ";;".
QString QtNameFilter(const QString& filter);

} // namespace bv::app
