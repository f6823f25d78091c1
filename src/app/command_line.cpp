/*
 * Turns the program's arguments into a TCommandLine, and holds the help and version texts.
 * ParseCommandLine first drops Qt's own options if the application object has not yet done so,
 * then lets QCommandLineParser split the rest, and finally checks what the parser cannot: empty
 * values and the number of designs. Failures are not thrown or printed but returned in Error,
 * where the first one found stands, so a caller has to look at Error before using the other
 * fields.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

namespace bv::app {

namespace {

// Stored without dashes, as QCommandLineOption wants them; the comparisons with raw arguments
// below put "--" in front.
constexpr QLatin1String kPrices("prices");
constexpr QLatin1String kArt("art");

// Qt's own options, which the application object takes from the command
// line: those that take a value (as the next argument, or after "=") and
// those that stand alone. Qt accepts them with one dash or two.
const char* const kQtOptionsWithValue[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "geometry",
                                           "qwindowtitle",
                                           "title",
                                           "qwindowicon",
                                           "icon",
                                           "session",
                                           "display",
                                           "name",
                                           "visual",
                                           "style",
                                           "stylesheet",
                                           "qmljsdebugger"};
const char* const kQtOptionsAlone[] = {"reverse", "widgetcount", "nograb",
                                       "dograb",  "sync",        "testability"};

// The name of a Qt option that argument is, without its dashes and value;
// empty when it is none. value tells whether its value is the next argument.
QString QtOptionName(const QString& argument, bool& valueFollows) {
    valueFollows = false;
    if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2) {
        return {};
    }
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // The position is kept after the name is cut, because it also tells where the value is:
    // "-style=NAME" carries it along, while "-style NAME" leaves it in the next argument, which
    // the caller must then skip.
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        name.truncate(equals);
    }
    for (const char* option : kQtOptionsWithValue) {
        if (name == QLatin1String(option)) {
            valueFollows = equals < 0;
            return name;
        }
    }
    for (const char* option : kQtOptionsAlone) {
        // With a value attached, as in "-reverse=1", the argument does not count as Qt's; it stays
        // in the line and the parser rejects it.
        if (name == QLatin1String(option) && equals < 0) {
            return name;
        }
    }
    return {};
}

// The arguments without Qt's own options and their values, so that what
// remains must all be the program's: this runs before the application
// object exists (which needs a display).
QStringList WithoutQtOptions(const QStringList& arguments) {
    QStringList ours;
    bool operands = false;
    bool value = false;   // the argument is the value of --prices or --art
    bool qtValue = false; // the argument is the value of one of Qt's options
    // The flags carry what one argument says about the next. For "-platform offscreen --prices
    // -style house.txt" the first two are dropped, "--prices" is kept and marks "-style" as its
    // value, so that is kept too although it looks like a Qt option, and "house.txt" follows as
    // the design.
    for (const QString& argument : arguments) {
        if (qtValue) {
            qtValue = false;
            continue;
        }
        // After "--" nothing is an option, so later arguments pass unchanged. The "--" itself is
        // kept, since the parser must see it too. Straight after --prices or --art it is just
        // their value.
        if (!operands && !value && argument == QLatin1String("--")) {
            operands = true;
        }
        bool valueFollows = false;
        if (!operands && !value && !QtOptionName(argument, valueFollows).isEmpty()) {
            qtValue = valueFollows;
            continue;
        }
        ours.push_back(argument);
        // The value of an option cannot itself announce another value, so in "--prices --art x"
        // the "--art" is a file name and "x" an operand, just as the parser reads it.
        value =
            !operands && !value &&
            (argument == QLatin1String("--") + kPrices || argument == QLatin1String("--") + kArt);
    }
    return ours;
}

// A value option given last, without its value.
QString MissingValue(const QStringList& arguments) {
    // The search stops at "--", because a "--prices" after it is an operand and needs no value.
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        if (arguments[k] == QLatin1String("--")) {
            break;
        }
        for (const QLatin1String name : {kPrices, kArt}) {
            if (arguments[k] == QLatin1String("--") + name && k + 1 == arguments.size()) {
                return name;
            }
        }
    }
    return {};
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments, bool qtTaken) {
    TCommandLine result;
    QCommandLineParser parser;
    // A word after one dash is read letter by letter, so "-version" is not "--version" but begins
    // with an unknown "-v".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    // The non-empty value name is what makes the parser expect a value for this option. The
    // description stays empty because HelpText is written by hand.
    const QCommandLineOption prices(kPrices, QString(), QStringLiteral("SOUBOR"));
    const QCommandLineOption art(kArt, QString(), QStringLiteral("SLOŽKA"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(prices);
    parser.addOption(art);

    // QCommandLineParser wants the program's name first.
    const QStringList ours = qtTaken ? arguments : WithoutQtOptions(arguments);
    QStringList line = ours;
    line.prepend(QStringLiteral("bv_price_calculator"));
    if (!parser.parse(line)) {
        // The parser reports a missing value only in its own error text, so this case is
        // recognised from the arguments to give it a Czech message.
        if (const QString missing = MissingValue(ours); !missing.isEmpty()) {
            result.Error = QStringLiteral("volba --%1 potřebuje hodnotu").arg(missing);
            return result;
        }
        const QStringList unknown = parser.unknownOptionNames();
        const QString name = unknown.isEmpty() ? QString() : unknown.front();
        // No unknown name means a known option was misused, as in "--help=1". Otherwise the first
        // unknown name is shown; the parser returns it without dashes, so one letter gets "-" and
        // a longer name "--". Both go into a single arg call, so a "%1" typed by the user is not
        // replaced.
        result.Error =
            unknown.isEmpty()
                ? QStringLiteral("chybně zapsaná volba (%1)").arg(parser.errorText())
                : QStringLiteral("neznámá volba „%1%2“")
                      .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
        return result;
    }
    // These are set before the checks below, so Help or Version can be true together with an
    // Error.
    result.Help = parser.isSet(help);
    result.Version = parser.isSet(version);
    if (parser.isSet(prices)) {
        // When the option is repeated, the parser returns the last value. "--prices=" parses well
        // but gives an empty one, which is refused here.
        result.PricesFile = parser.value(prices);
        if (result.PricesFile.isEmpty()) {
            result.Error = QStringLiteral("volba --prices potřebuje jméno souboru");
        }
    }
    if (parser.isSet(art) && result.Error.isEmpty()) {
        result.ArtFolder = parser.value(art);
        if (result.ArtFolder.isEmpty()) {
            result.Error = QStringLiteral("volba --art potřebuje složku");
        }
    }
    const QStringList operands = parser.positionalArguments();
    if (result.Error.isEmpty()) {
        // The second operand is the one named in the message, as the first could have been the
        // design.
        if (operands.size() > 1) {
            result.Error = QStringLiteral("nečekaný argument „%1“: stavba může být jen jedna")
                               .arg(operands[1]);
        } else if (operands.size() == 1) {
            result.DesignFile = operands.front();
            // An empty argument ("" in a shell) still counts as an operand, so it would otherwise
            // look like no design at all.
            if (result.DesignFile.isEmpty()) {
                result.Error = QStringLiteral("jméno stavby je prázdné");
            }
        }
    }
    return result;
}

QString HelpText() {
    // Nothing here is generated from the parser's options, so an option added or changed in
    // ParseCommandLine must be edited here as well.
    return QStringLiteral(
        "bv_price_calculator: Brisvale Price Calculator, ceník staveb pro Ultimu Online\n"
        "\n"
        "Použití:\n"
        "  bv_price_calculator [--prices SOUBOR] [--art SLOŽKA] [STAVBA]\n"
        "\n"
        "Volby:\n"
        "  --prices SOUBOR  po spuštění načte ceník staveb ze souboru (prices.xml);\n"
        "                   ceník podle nastavení se pak nestahuje ani nenačítá\n"
        "  --art SLOŽKA     po spuštění nahraje grafické soubory Ultimy Online ze složky\n"
        "                   (artidx.mul, art.mul, bvartidx.mul, bvart.mul) místo\n"
        "                   složky podle nastavení\n"
        "  -h, --help       vypíše tuto nápovědu a skončí\n"
        "  --version        vypíše verzi programu a skončí\n"
        "  --               další argument už není volba\n"
        "\n"
        "STAVBA (soubor .txt nebo .uoa z UO Architect) se naimportuje po spuštění,\n"
        "až je nahraná grafika a ceník, takže je hned vykreslená a lze ji ocenit.\n"
        "Hodnotu volby lze psát jako --volba HODNOTA i --volba=HODNOTA.\n"
        "\n"
        "Bez voleb se po spuštění nahraje to, co je zvoleno v nabídce Nastavení\n"
        "(soubor bv_price_calculator.ini). Volby nastavení nemění.\n"
        "Přijímá i obvyklé volby Qt (například -platform).\n");
}

QString VersionText() {
    // BV_VERSION has to be a string literal, because it is joined to the line end at compile time.
    return QStringLiteral(BV_VERSION "\n");
}

} // namespace bv::app
