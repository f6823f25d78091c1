/*
 * Turns the argument list into a TCommandLine, leaving the splitting to QCommandLineParser and
 * wording the errors in Czech itself. In strict mode the list is parsed as it stands, and unknown
 * options or surplus operands are errors. Otherwise WithoutQtOptions thins the list first, and
 * whatever is still unknown is ignored. The first error found stays in Error and stops the checks
 * after it, so a caller has to look at Error before relying on the other fields.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

namespace bv::app {

namespace {

const QString kPrices = QStringLiteral("prices");
const QString kArt = QStringLiteral("art");

// Before the application object has taken Qt's own options (all of them
// begin with a single "-", such as -platform or -style), they are left out;
// a value of theirs may remain, as a stray argument, which then counts for
// nothing.
QStringList WithoutQtOptions(const QStringList& arguments) {
    QStringList ours;
    bool operands = false;
    bool value = false; // the argument is the value of --prices or --art
    // For -style fusion --prices -a.xml, "-style" is dropped and "fusion" stays as a stray
    // operand. "-a.xml" stays as well, because value is true when its turn comes.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--")) {
            operands = true;
        }
        const bool qtOption = !operands && !value && argument.startsWith(QLatin1Char('-')) &&
                              !argument.startsWith(QLatin1String("--")) &&
                              argument != QLatin1String("-h");
        if (!qtOption) {
            ours.push_back(argument);
        }
        // Set for the next argument, so it has to come after the test above. In "--prices --art x"
        // the word "--art" is itself a value, and !value keeps it from claiming "x". The form
        // "--prices=x" does not match, since it already carries its value.
        value =
            !operands && !value &&
            (argument == QLatin1String("--") + kPrices || argument == QLatin1String("--") + kArt);
    }
    return ours;
}

// A value option given last, without its value.
QString MissingValue(const QStringList& arguments) {
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        if (arguments[k] == QLatin1String("--")) {
            break;
        }
        for (const QString& name : {kPrices, kArt}) {
            // Only the last argument can lack a value, because the parser takes whatever follows a
            // value option as its value, even a word beginning with "-".
            if (arguments[k] == QLatin1String("--") + name && k + 1 == arguments.size()) {
                return name;
            }
        }
    }
    return {};
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments, bool strict) {
    TCommandLine result;
    QCommandLineParser parser;
    // A single dash introduces one-letter options, so "-hx" is read as -h and -x.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption prices(kPrices, QString(), QStringLiteral("SOUBOR"));
    const QCommandLineOption art(kArt, QString(), QStringLiteral("SLOŽKA"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(prices);
    parser.addOption(art);

    // QCommandLineParser wants the program's name first.
    const QStringList ours = strict ? arguments : WithoutQtOptions(arguments);
    QStringList line = ours;
    line.prepend(QStringLiteral("bv_price_calculator"));
    if (!parser.parse(line)) {
        // Asked first, because a missing value is not an unknown option and would otherwise get
        // the general message with the parser's own text.
        if (const QString missing = MissingValue(ours); !missing.isEmpty()) {
            result.Error = QStringLiteral("volba --%1 potřebuje hodnotu").arg(missing);
            return result;
        }
        const QStringList unknown = parser.unknownOptionNames();
        // Without strict, unknown options fall through to the code below, which still reads the
        // options that the parser did recognise. A malformed known option, such as --help=1,
        // leaves the unknown list empty and is an error in both modes.
        if (strict || unknown.isEmpty()) {
            // The parser reports names without their dashes, so the length decides how many to
            // show: "x" becomes "-x" and "foo" becomes "--foo".
            const QString name = unknown.isEmpty() ? QString() : unknown.front();
            result.Error =
                unknown.isEmpty()
                    ? QStringLiteral("chybně zapsaná volba (%1)").arg(parser.errorText())
                    : QStringLiteral("neznámá volba „%1%2“")
                          .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
            return result;
        }
    }
    result.Help = parser.isSet(help);
    result.Version = parser.isSet(version);
    // isSet tells an absent option from an empty one: "--prices=" is set but has an empty value,
    // which is an error. If the option is repeated, value() returns the last one given.
    if (parser.isSet(prices)) {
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
    if (strict && result.Error.isEmpty()) {
        // The message names the second operand, the first one that is too many.
        if (operands.size() > 1) {
            result.Error = QStringLiteral("nečekaný argument „%1“: stavba může být jen jedna")
                               .arg(operands[1]);
        } else if (operands.size() == 1) {
            result.DesignFile = operands.front();
            if (result.DesignFile.isEmpty()) {
                result.Error = QStringLiteral("jméno stavby je prázdné");
            }
        }
    }
    return result;
}

QString HelpText() {
    // Written by hand, not generated from the parser's options, so a change to the options in
    // ParseCommandLine has to be repeated here.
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
    // BV_VERSION has to be a string literal, since it is joined to the line end at compile time.
    return QStringLiteral(BV_VERSION "\n");
}

} // namespace bv::app
