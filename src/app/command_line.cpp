#include "app/command_line.h"

namespace bv::app {

namespace {

// The value of an option given as "--name VALUE" or "--name=VALUE"; returns
// false when the argument is not this option.
bool TakeValue(const QStringList& arguments, qsizetype& k, const QString& name, QString& value,
               QString& error) {
    const QString& argument = arguments[k];
    if (argument == name) {
        if (k + 1 >= arguments.size()) {
            error = QStringLiteral("volba %1 potřebuje hodnotu").arg(name);
            return true;
        }
        value = arguments[++k];
        return true;
    }
    if (argument.startsWith(name + QLatin1Char('='))) {
        value = argument.mid(name.size() + 1);
        return true;
    }
    return false;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments, bool strict) {
    TCommandLine result;
    for (qsizetype k = 0; k < arguments.size() && result.Error.isEmpty(); ++k) {
        const QString& argument = arguments[k];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            result.Help = true;
        } else if (argument == QLatin1String("--version")) {
            result.Version = true;
        } else if (QString value;
                   TakeValue(arguments, k, QStringLiteral("--prices"), value, result.Error)) {
            result.PricesFile = value;
            if (result.Error.isEmpty() && value.isEmpty()) {
                result.Error = QStringLiteral("volba --prices potřebuje jméno souboru");
            }
        } else if (TakeValue(arguments, k, QStringLiteral("--art"), value, result.Error)) {
            result.ArtFolder = value;
            if (result.Error.isEmpty() && value.isEmpty()) {
                result.Error = QStringLiteral("volba --art potřebuje složku");
            }
        } else if (strict) {
            result.Error = argument.startsWith(QLatin1Char('-'))
                               ? QStringLiteral("neznámá volba „%1“").arg(argument)
                               : QStringLiteral("nečekaný argument „%1“").arg(argument);
        }
    }
    return result;
}

QString HelpText() {
    return QStringLiteral(
        "bv_price_calculator: Brisvale Price Calculator, ceník staveb pro Ultimu Online\n"
        "\n"
        "Použití:\n"
        "  bv_price_calculator [--prices SOUBOR] [--art SLOŽKA]\n"
        "\n"
        "Volby:\n"
        "  --prices SOUBOR  po spuštění načte ceník staveb ze souboru (prices.xml);\n"
        "                   ceník podle nastavení se pak nestahuje ani nenačítá\n"
        "  --art SLOŽKA     po spuštění nahraje grafické soubory Ultimy Online ze složky\n"
        "                   (artidx.mul, art.mul, bvartidx.mul, bvart.mul) místo\n"
        "                   složky podle nastavení\n"
        "  --help           vypíše tuto nápovědu a skončí\n"
        "  --version        vypíše verzi programu a skončí\n"
        "\n"
        "Bez voleb se po spuštění nahraje to, co je zvoleno v nabídce Nastavení\n"
        "(soubor bv_price_calculator.ini vedle programu). Volby nastavení nemění.\n"
        "Přijímá i obvyklé volby Qt (například -platform).\n");
}

QString VersionText() {
    return QStringLiteral(BV_VERSION "\n");
}

} // namespace bv::app
