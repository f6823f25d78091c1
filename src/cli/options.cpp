/*
 * Turns the argument list into an Options value, or throws a UsageError whose message quotes what
 * was wrong. ParseOptions copies the arguments into an argv of its own and steps through it with
 * getopt_long, collecting operands in order and sending option values that need checking through
 * the small converters above it. The converters throw as well, so a caller gets either a complete
 * Options or none. Parsing works on the global state of getopt (optind, optarg, optopt), so two
 * threads must not parse at the same time.
 */
#include "cli/options.h"

#include "tools/code_page.h"

#include <getopt.h>

namespace bv::cli {

namespace {

// The options of every command, for getopt_long. Each command says which
// of them it takes (Command::options).
enum OptionCode : int {
    // The codes of the options without a short form start at 1000, above any character, so they
    // cannot collide with 'h' or with the 1, '?' and ':' that getopt_long returns for operands and
    // errors.
    kOptHelp = 'h',
    kOptVersion = 1000,
    kOptDecimalSeparator,
    kOptHex,
    kOptAs,
    kOptArt,
    kOptFormat,
    kOptListen,
    kOptPrices,
    kOptDownload,
    kOptRefresh,
    kOptMaxDesign,
    kOptPerIpLimit,
    kOptConnectionTimeout,
    kOptFloor,
    kOptMissing,
};

// Looks at the first two characters only: "-5" matches, and so does "-5abc", while "-" and "-h" do
// not. For a lone "-" the second character is the terminating zero, which fails the digit test.
bool IsNegativeNumber(const char* text) {
    return text[0] == '-' && text[1] >= '0' && text[1] <= '9';
}

// The separator is one character, of any script.
std::string OneCharacter(const char* text) {
    std::string value = text;
    std::size_t pos = 0;
    if (!value.empty()) {
        // Moves pos past the first character, which may take several bytes. If pos then stands at
        // the end, there was just one: "," ends at 1 of 1, while "ab" stops at 1 of 2 and is
        // refused.
        NextUtf8(value, pos);
    }
    if (value.empty() || pos != value.size()) {
        throw UsageError{"volba --decimal-separator potřebuje právě jeden znak, ne „" + value +
                         "“"};
    }
    return value;
}

DesignKind DesignKindOption(const char* text) {
    // An unknown word comes back as an empty optional; here it becomes the error that names the
    // accepted words.
    const std::optional<DesignKind> kind = DesignKindFromWord(text);
    if (!kind) {
        throw UsageError{std::string("volba --as bere txt nebo uoa, ne „") + text + "“"};
    }
    return *kind;
}

ReportFormat ReportFormatOption(const char* text) {
    const std::optional<ReportFormat> format = ReportFormatFromWord(text);
    if (!format) {
        throw UsageError{std::string("neznámý formát „") + text + "“ (text, json nebo csv)"};
    }
    return *format;
}

// A whole number of the range, written in decimal digits only.
std::uint64_t NumberOption(const char* name, const char* text, std::uint64_t low,
                           std::uint64_t high) {
    const std::string value = text;
    std::uint64_t number = 0;
    // Nineteen digits give at most 9999999999999999999, which still fits 64 bits, so the sum below
    // cannot wrap around before the range is checked. Leading zeros count towards the 19.
    bool valid = !value.empty() && value.size() <= 19;
    for (const char c : value) {
        // Once a character fails, valid stays false and number stops growing. A sign, a space or a
        // decimal point therefore refuses the whole value: "+5" is an error, while "070" goes 0,
        // 7, 70.
        valid = valid && c >= '0' && c <= '9';
        if (valid) {
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    // Both ends of the range are allowed: with 1 to 10080, the value 10080 passes and 10081
    // throws.
    if (!valid || number < low || number > high) {
        throw UsageError{std::string("volba --") + name + " bere celé číslo od " +
                         std::to_string(low) + " do " + std::to_string(high) + ", ne „" + value +
                         "“"};
    }
    return number;
}

} // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    static const option kLongOptions[] = {
        {"help", no_argument, nullptr, kOptHelp},
        {"version", no_argument, nullptr, kOptVersion},
        {"decimal-separator", required_argument, nullptr, kOptDecimalSeparator},
        {"hex", no_argument, nullptr, kOptHex},
        {"as", required_argument, nullptr, kOptAs},
        {"art", required_argument, nullptr, kOptArt},
        {"format", required_argument, nullptr, kOptFormat},
        {"listen", required_argument, nullptr, kOptListen},
        {"prices", required_argument, nullptr, kOptPrices},
        {"download", no_argument, nullptr, kOptDownload},
        {"refresh", required_argument, nullptr, kOptRefresh},
        {"max-design", required_argument, nullptr, kOptMaxDesign},
        {"per-ip-limit", required_argument, nullptr, kOptPerIpLimit},
        {"connection-timeout", required_argument, nullptr, kOptConnectionTimeout},
        {"floor", required_argument, nullptr, kOptFloor},
        {"missing", required_argument, nullptr, kOptMissing},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long permutes and reads a NULL-ended argv of its own.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    // getopt_long takes element 0 for the program's name and starts reading at element 1, so this
    // entry keeps the first real argument from being skipped.
    storage.emplace_back("bvprice");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    // Pointers are taken only after storage is complete; a string added later could move the
    // others and leave argv dangling. storage must also outlive the loop, because optarg points
    // into it.
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    Options options;
    optind = 0; // start afresh: this may run more than once in a process
    // Keeps getopt_long from printing messages of its own; errors leave here only as UsageError.
    opterr = 0;
    int longIndex = -1;
    for (;;) {
        // A negative number is an operand (an id of the art command), not
        // a cluster of short options.
        if (optind > 0 && optind < argc &&
            IsNegativeNumber(argv[static_cast<std::size_t>(optind)])) {
            // Stepping optind over the number by hand hides it from getopt_long and still keeps it
            // in its place among the operands.
            options.operands.emplace_back(argv[static_cast<std::size_t>(optind)]);
            ++optind;
            continue;
        }
        // getopt_long sets longIndex only for a long option. Without the reset, -h after --art
        // would be recorded in given as "art".
        longIndex = -1;
        // "-": operands come back in order, wherever the options stand
        // and whatever POSIXLY_CORRECT says.
        const int code = getopt_long(argc, argv.data(), "-:h", kLongOptions, &longIndex);
        if (code == -1) {
            break;
        }
        // The code 1 marks an operand, whose text is in optarg.
        if (code == 1) {
            options.operands.emplace_back(optarg);
            continue;
        }
        // A short option is named by optopt; a long one is the argument
        // just passed.
        std::string offending;
        if (optind > 0 && optind <= argc) {
            offending = argv[static_cast<std::size_t>(optind - 1)];
        }
        // Within a cluster such as -xh, optind has not yet moved past the argument, so the letter
        // has to come from optopt. The limit of 128 keeps a single byte of a multibyte character
        // out of the message.
        if (!offending.starts_with("--") && optopt > 0 && optopt < 128) {
            offending = std::string("-") + static_cast<char>(optopt);
        }
        if (code == '?') {
            throw UsageError{"neznámá volba „" + offending + "“"};
        }
        // The colon after the dash in the option string makes a missing value return ':' instead
        // of '?', which allows a message of its own.
        if (code == ':') {
            throw UsageError{"volba " + offending + " potřebuje hodnotu"};
        }
        // The name comes from the table, not from what was typed, so an abbreviation that
        // getopt_long accepts is recorded in full. Only -h leaves longIndex at -1. A repeated
        // option is listed each time, while its field keeps the last value.
        options.given.emplace_back(longIndex >= 0 ? kLongOptions[longIndex].name : "help");
        switch (code) {
        case kOptHelp:
            options.help = true;
            break;
        case kOptVersion:
            options.version = true;
            break;
        case kOptDecimalSeparator:
            options.decimalSeparator = OneCharacter(optarg);
            break;
        case kOptHex:
            options.hex = true;
            break;
        case kOptAs:
            options.as = DesignKindOption(optarg);
            break;
        case kOptArt:
            options.art = optarg;
            break;
        case kOptFormat:
            options.format = ReportFormatOption(optarg);
            break;
        case kOptListen:
            options.listen = optarg;
            break;
        case kOptPrices:
            options.prices = optarg;
            break;
        case kOptDownload:
            options.download = true;
            break;
        case kOptRefresh:
            options.refresh = NumberOption("refresh", optarg, 1, 10080);
            break;
        case kOptMaxDesign:
            options.maxDesign = NumberOption("max-design", optarg, 1, std::uint64_t{1} << 30);
            break;
        case kOptPerIpLimit:
            options.perIpLimit = NumberOption("per-ip-limit", optarg, 0, 65535);
            break;
        case kOptConnectionTimeout:
            options.connectionTimeout = NumberOption("connection-timeout", optarg, 1, 3600);
            break;
        case kOptFloor:
            // The upper limit of 65535 makes the narrowing to 32 bits lossless.
            options.floor = static_cast<std::int32_t>(NumberOption("floor", optarg, 1, 65535));
            break;
        case kOptMissing:
            options.missing = optarg;
            break;
        default:
            throw UsageError{"neznámá volba „" + offending + "“"};
        }
    }
    // What follows "--" is left for this loop: getopt_long returns -1 there with optind at the
    // next argument, so "-- -x.txt" gives the operand "-x.txt".
    for (int k = optind; k < argc; ++k) {
        options.operands.emplace_back(argv[static_cast<std::size_t>(k)]);
    }
    return options;
}

} // namespace bv::cli
