// bv_price_calculator: the desktop program.

#include "app/application.h"
#include "app/command_line.h"
#include "app/main_window.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace {

// Writes the text in the 8-bit encoding of the locale, the counterpart of fromLocal8Bit, with
// which main reads the arguments.
void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Hands back the exit status, so main can report the error and return in one statement.
int UsageError(const QString& message) {
    Print(stderr, QStringLiteral("bv_price_calculator: %1\nNápověda: bv_price_calculator --help\n")
                      .arg(message));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // --help and --version need no window, and so no display.
    QStringList arguments;
    for (int k = 1; k < argc; ++k) {
        arguments.push_back(QString::fromLocal8Bit(argv[k]));
    }
    // This first pass comes before any application object exists. Qt's own options are still among
    // the arguments here, which is why the parse is repeated below on what Qt leaves.
    const bv::app::TCommandLine early = bv::app::ParseCommandLine(arguments, false);
    if (!early.Error.isEmpty()) {
        return UsageError(early.Error);
    }
    if (early.Help) {
        Print(stdout, bv::app::HelpText());
        return 0;
    }
    if (early.Version) {
        Print(stdout, bv::app::VersionText());
        return 0;
    }

    bv::app::TApplication application(argc, argv);
    // Qt has taken its own options; the rest must be ours.
    QStringList rest = QCoreApplication::arguments();
    // The first entry is the program's name, which the loop above skips by starting at 1.
    rest.removeFirst();
    const bv::app::TCommandLine options = bv::app::ParseCommandLine(rest, true);
    if (!options.Error.isEmpty()) {
        return UsageError(options.Error);
    }
    // An empty value means the option was not given. isFile is false for a folder as well as for a
    // missing path, so both end here, before a window is made.
    if (!options.PricesFile.isEmpty() && !QFileInfo(options.PricesFile).isFile()) {
        return UsageError(QStringLiteral("soubor „%1“ neexistuje").arg(options.PricesFile));
    }
    if (!options.ArtFolder.isEmpty() && !QFileInfo(options.ArtFolder).isDir()) {
        return UsageError(QStringLiteral("složka „%1“ neexistuje").arg(options.ArtFolder));
    }
    if (!options.DesignFile.isEmpty() && !QFileInfo(options.DesignFile).isFile()) {
        return UsageError(QStringLiteral("soubor „%1“ neexistuje").arg(options.DesignFile));
    }

    // The settings decide what the start-up loads; an option takes the place
    // of what the settings choose for the same thing.
    bv::app::TForm1 form;
    bv::StartupOptions startup;
    if (!options.ArtFolder.isEmpty()) {
        // The folder is made absolute and ends with one slash: started in /home/u, "art" becomes
        // "/home/u/art/", while "/" stays as it is.
        QString folder = QDir(options.ArtFolder).absolutePath();
        if (!folder.endsWith(QLatin1Char('/'))) {
            folder += QLatin1Char('/');
        }
        startup.ArtFolder = folder.toStdString();
    }
    if (!options.PricesFile.isEmpty()) {
        startup.PricesFile = QFileInfo(options.PricesFile).absoluteFilePath().toStdString();
    }
    if (!options.DesignFile.isEmpty()) {
        startup.DesignFile = QFileInfo(options.DesignFile).absoluteFilePath().toStdString();
    }
    // The form's constructor has only posted its start-up event, which is delivered later, so
    // options set here are still in time for the loading.
    form.SetStartupOptions(std::move(startup));
    form.show();
    return QApplication::exec();
}
