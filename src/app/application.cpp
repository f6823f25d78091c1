/*
 * Supplies the program's title texts and turns exceptions into error boxes. An exception that
 * escapes an event handler ends in TApplication::notify, which hands it to ShowErrorBox; there
 * ErrorMessage picks the text, ErrorBoxText finishes it and the current dialog provider shows it.
 */
#include "app/application.h"

#include "app/dialogs.h"

#include <QLibraryInfo>

#include <new>
#include <stdexcept>

namespace bv::app {

QString ApplicationTitle() {
    return QStringLiteral("Brisvale Price Calculator");
}

QString MainWindowCaption() {
    return ApplicationTitle() + QLatin1Char(' ') + QStringLiteral(BV_VERSION);
}

QString ErrorBoxText(const QString& message) {
    if (message.isEmpty()) {
        return message;
    }
    // Compares character codes: "!" (33) and ")" (41) lie below "." (46) and end the text as they
    // are, while letters and digits lie above it and get the full stop.
    if (message.back().unicode() <= u'.') {
        return message;
    }
    return message + QLatin1Char('.');
}

QString ErrorMessage(const std::exception_ptr& error) {
    try {
        // Rethrowing lets the handlers sort the error by type. std::bad_alloc derives from
        // std::exception, so its handler has to come first.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Nedostatek paměti");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Neznámá chyba");
    }
}

void ShowErrorBox(const std::exception_ptr& error) {
    const QString text = ErrorBoxText(ErrorMessage(error));
    Dialogs().ShowMessage(QApplication::activeWindow(), ApplicationTitle(), text,
                          MessageIcon::Error);
}

QString QtTranslationFile() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_cs.qm");
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(ApplicationTitle());
    setApplicationVersion(QStringLiteral(BV_VERSION));
    setDesktopFileName(QStringLiteral("bv_price_calculator"));
    // The translator is installed only if its file loaded. Qt keeps just a pointer to it, hence
    // the member.
    qtTranslated_ = qtTranslator_.load(QtTranslationFile()) && installTranslator(&qtTranslator_);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowErrorBox(std::current_exception());
        return false;
    }
}

} // namespace bv::app
