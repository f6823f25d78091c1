#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

#include <exception>

namespace bv::app {

// The application title: it captions every message box of the program.
QString ApplicationTitle();

// The main window's caption: the title and the version.
QString MainWindowCaption();

// The text of the error box for an error's message: the message with a full
// stop appended, unless it is empty or already ends in a full stop or in a
// character of lower code (such as "!", ")" or a blank).
QString ErrorBoxText(const QString& message);

// The readable message of an error that left a command: the text of a
// std::exception (UTF-8), a Czech text for running out of memory and for an
// error of unknown kind.
QString ErrorMessage(const std::exception_ptr& error);

// The program's top-level error box: a modal box captioned with the title,
// with the error's text (ErrorBoxText), an error icon and OK. Nothing goes to
// the log; the program goes on.
void ShowErrorBox(const std::exception_ptr& error);

// Runs one command of a window; an error that leaves it ends the command and
// is shown by the error box.
template <class Command> void RunCommand(Command&& command) {
    try {
        command();
    } catch (...) {
        ShowErrorBox(std::current_exception());
    }
}

// The folder of Qt's own translations and the name of its Czech one there.
QString QtTranslationFile();

// The application object. An error that leaves any event handler is caught
// here and shown by the error box, so the program keeps running. Qt's own
// texts (file dialogs, message-box buttons, context menus) are Czech like
// the program's, whatever the locale, where Qt's Czech translation is
// installed; otherwise they stay English.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Whether Qt's Czech translation was found and installed.
    bool QtTranslated() const { return qtTranslated_; }

private:
    QTranslator qtTranslator_;
    bool qtTranslated_ = false;
};

} // namespace bv::app
