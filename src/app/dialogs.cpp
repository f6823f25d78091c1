/*
 * Puts the program's file dialogs and message boxes behind one replaceable provider. Dialogs()
 * hands out the provider set by SetDialogProvider, or else a shared Qt one. The Qt provider builds
 * a new box for each call and copies the caller's dialog state into it, so what lasts between uses
 * is in that state and not in the box.
 */
#include "app/dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace bv::app {

namespace {

// Shows a file dialog set up from the program's dialog state: its filter,
// folder and name. On OK the chosen name goes back into that state.
template <typename Dialog> bool RunFileDialog(QFileDialog& box, Dialog& dialog) {
    // A template because the open and save states share these field names but no base class. Empty
    // fields leave Qt's defaults.
    if (!dialog.Filter.isEmpty()) {
        box.setNameFilter(QtNameFilter(dialog.Filter));
    }
    // The folder goes first: a bare file name is then selected inside it, while a full path moves
    // the dialog on to its own folder.
    if (!dialog.InitialDir.isEmpty()) {
        box.setDirectory(dialog.InitialDir);
    }
    if (!dialog.FileName.isEmpty()) {
        box.selectFile(dialog.FileName);
    }
    // On cancel the state is left as it was, including the earlier FileName.
    if (box.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList files = box.selectedFiles();
    dialog.FileName = files.isEmpty() ? QString() : files.front();
    return true;
}

class QtDialogs : public DialogProvider {
public:
    bool ExecuteOpen(TOpenDialog& dialog, QWidget* parent) override {
        QFileDialog box(parent);
        box.setAcceptMode(QFileDialog::AcceptOpen);
        box.setFileMode(dialog.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        return RunFileDialog(box, dialog);
    }

    bool ExecuteSave(TSaveDialog& dialog, QWidget* parent) override {
        QFileDialog box(parent);
        box.setAcceptMode(QFileDialog::AcceptSave);
        box.setFileMode(QFileDialog::AnyFile);
        // An existing file is replaced only when the user says so.
        box.setOption(QFileDialog::DontConfirmOverwrite, false);
        return RunFileDialog(box, dialog);
    }

    void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                     MessageIcon icon) override {
        QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
        switch (icon) {
        case MessageIcon::None:
            break;
        case MessageIcon::Information:
            boxIcon = QMessageBox::Information;
            break;
        case MessageIcon::Warning:
            boxIcon = QMessageBox::Warning;
            break;
        case MessageIcon::Error:
            boxIcon = QMessageBox::Critical;
            break;
        }
        QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
        box.exec();
    }

    int ExecuteModal(QDialog& dialog) override { return dialog.exec(); }
};

QtDialogs& QtProvider() {
    // Built on first use and kept until the program ends, so references to it stay valid.
    static QtDialogs provider;
    return provider;
}

// Not owned: whoever sets a provider must keep it alive until another replaces it.
DialogProvider* g_provider = nullptr;

} // namespace

DialogProvider& Dialogs() {
    return g_provider != nullptr ? *g_provider : QtProvider();
}

DialogProvider* SetDialogProvider(DialogProvider* provider) {
    // Handing the returned pointer back later restores the earlier state, nullptr included.
    DialogProvider* previous = g_provider;
    g_provider = provider;
    return previous;
}

QString QtNameFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() < 2) {
        return filter;
    }
    QStringList filters;
    // Takes the parts in pairs: "Text|*.txt;*.uoa|All|*.*" becomes "Text (*.txt *.uoa);;All
    // (*.*)". The bound k + 1 drops a last description without patterns instead of reading past
    // the end.
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
        QString patterns = parts[k + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters.push_back(parts[k] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace bv::app
