#pragma once

#include <QString>
#include <QStringList>

namespace bv::app {

// What the command line of bv_price_calculator asks for.
struct TCommandLine {
    bool Help = false;
    bool Version = false;
    QString PricesFile; // --prices: a price list to load at start
    QString ArtFolder;  // --art: the folder of the art files to load at start
    QString DesignFile; // the design to import once the start-up has finished
    QString Error;      // a usage error, in Czech; empty when there is none
};

// Reads the arguments (without the program name): --opt value and
// --opt=value alike, "--" before names beginning with "-". Every argument
// must be one of the program's options or the one design. Unless qtTaken
// (the application object has taken Qt's own options already), Qt's own
// options, such as -platform NAME or -style=NAME, are passed over with their
// values, so that the line can be read before there is a display.
TCommandLine ParseCommandLine(const QStringList& arguments, bool qtTaken);

// The text of --help and of --version.
QString HelpText();
QString VersionText();

} // namespace bv::app
