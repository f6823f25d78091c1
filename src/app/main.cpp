// bv_price_calculator: the desktop program.

#include "app/application.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "tools/code_page.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Writes the text in the 8-bit encoding of the locale, the counterpart of fromLocal8Bit, with
// which main reads the arguments.
void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// A file name as a message shows it: on one line, whatever it holds.
QString OneLine(const QString& name) {
    return QString::fromStdString(bv::OneLineText(name.toStdString()));
}

// Hands back the exit status, so main can report the error and return in one statement.
int UsageError(const QString& message) {
    Print(stderr, QStringLiteral("bv_price_calculator: %1\nNápověda: bv_price_calculator --help\n")
                      .arg(message));
    return 2;
}

// Why no window can be opened, as one line: the platform that was asked
// for, or the display that is missing or cannot be reached.
QByteArray NoDisplayLine(const QStringList& arguments) {
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (qsizetype k = 0; k + 1 < arguments.size(); ++k) {
        if (arguments[k] == QLatin1String("-platform") ||
            arguments[k] == QLatin1String("--platform")) {
            platform = arguments[k + 1];
        }
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    QString reason;
    if (!platform.isEmpty()) {
        reason = QStringLiteral("grafickou platformu „%1“ nelze spustit").arg(platform);
    } else if (display.isEmpty() && wayland.isEmpty()) {
        reason = QStringLiteral("není k dispozici žádný displej (DISPLAY ani WAYLAND_DISPLAY "
                                "nejsou nastaveny)");
    } else {
        reason = QStringLiteral("k displeji „%1“ se nelze připojit")
                     .arg(display.isEmpty() ? wayland : display);
    }
    return QStringLiteral("bv_price_calculator: okno nelze otevřít: %1\n")
        .arg(reason)
        .toLocal8Bit();
}

// While the application object starts, Qt's complaints about its platform
// are held back: when no platform can be started, Qt ends the program as a
// fatal error, and the user gets one line saying why instead, and status 1.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
// Qt may log from threads of its own while it starts.
std::mutex g_heldMutex;
std::vector<HeldMessage> g_held;
QByteArray g_noDisplayLine;
QtMessageHandler g_previousHandler = nullptr;

void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fwrite(g_noDisplayLine.constData(), 1,
                    static_cast<std::size_t>(g_noDisplayLine.size()), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    g_held.push_back({type, QByteArray(context.category), text});
}

void StartedWell() {
    qInstallMessageHandler(g_previousHandler);
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    for (const HeldMessage& message : g_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    g_held.clear();
}

} // namespace

int main(int argc, char** argv) {
    // The command line is read, and --help, --version and usage errors are
    // answered, before anything needs a display.
    QStringList arguments;
    for (int k = 1; k < argc; ++k) {
        arguments.push_back(QString::fromLocal8Bit(argv[k]));
    }
    const bv::app::TCommandLine options = bv::app::ParseCommandLine(arguments, false);
    if (!options.Error.isEmpty()) {
        return UsageError(options.Error);
    }
    if (options.Help) {
        Print(stdout, bv::app::HelpText());
        return 0;
    }
    if (options.Version) {
        Print(stdout, bv::app::VersionText());
        return 0;
    }

    if (!options.PricesFile.isEmpty() && !QFileInfo(options.PricesFile).isFile()) {
        return UsageError(
            QStringLiteral("soubor „%1“ neexistuje").arg(OneLine(options.PricesFile)));
    }
    if (!options.ArtFolder.isEmpty() && !QFileInfo(options.ArtFolder).isDir()) {
        return UsageError(QStringLiteral("složka „%1“ neexistuje").arg(OneLine(options.ArtFolder)));
    }
    // A design may be a pipe, read to its end as a text export.
    if (!options.DesignFile.isEmpty() &&
        (!QFileInfo::exists(options.DesignFile) || QFileInfo(options.DesignFile).isDir())) {
        return UsageError(
            QStringLiteral("soubor „%1“ neexistuje").arg(OneLine(options.DesignFile)));
    }

    g_noDisplayLine = NoDisplayLine(arguments);
    g_previousHandler = qInstallMessageHandler(WhileStarting);
    bv::app::TApplication application(argc, argv);
    StartedWell();

    // The settings decide what the start-up loads; an option takes the place
    // of what the settings choose for the same thing.
    bv::app::TForm1 form;
    bv::StartupOptions startup;
    if (!options.ArtFolder.isEmpty()) {
        startup.ArtFolder = QDir(options.ArtFolder).absolutePath().toStdString();
    }
    if (!options.PricesFile.isEmpty()) {
        startup.PricesFile = QFileInfo(options.PricesFile).absoluteFilePath().toStdString();
    }
    if (!options.DesignFile.isEmpty()) {
        startup.DesignFile = QFileInfo(options.DesignFile).absoluteFilePath().toStdString();
    }
    form.SetStartupOptions(std::move(startup));
    form.show();
    return QApplication::exec();
}
