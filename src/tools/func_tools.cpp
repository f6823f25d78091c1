#include "tools/func_tools.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

namespace bv {

// Appends to list without clearing it and returns the same list. Empty pieces are kept: "a;;b"
// split by ";" adds "a", "" and "b", and an empty text adds one empty piece.
std::vector<std::string>& SplitByDelimiter(std::string_view text, std::string_view delimiter,
                                           std::vector<std::string>& list) {
    // An empty delimiter would be found at from again and again, and the loop below would never
    // end.
    if (delimiter.empty()) {
        list.emplace_back(text);
        return list;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(delimiter, from);
        if (at == std::string_view::npos) {
            list.emplace_back(text.substr(from));
            return list;
        }
        list.emplace_back(text.substr(from, at - from));
        from = at + delimiter.size();
    }
}

std::string FormatThousands(std::int64_t value) {
    // The magnitude as unsigned, so that the lowest 64-bit value has digits too.
    const bool negative = value < 0;
    std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    std::array<char, 32> digits{};
    std::size_t n = 0;
    // Digits are stored lowest first. The loop runs at least once, so 0 gets its digit, and 64
    // bits never need more than 20 of the 32 places.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    std::string out;
    out.reserve(n + n / 3 + 1);
    if (negative) {
        out.push_back('-');
    }
    // i is the number of digits still to come, so a space goes in wherever a multiple of three is
    // left: -1234567 gives "-1 234 567".
    for (std::size_t i = n; i-- > 0;) {
        out.push_back(digits[i]);
        if (i != 0 && i % 3 == 0) {
            out.push_back(' ');
        }
    }
    return out;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Leading spaces are skipped, but a trailing space makes the text invalid. After an optional sign,
// "$", "x" or "0x" marks a hexadecimal number.
std::optional<std::int32_t> ParseInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Catches a text with no digits at all: empty, only spaces, a lone sign or a bare prefix.
    if (i == text.size()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    if (hex) {
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(d);
            // Checked after each digit, so value stays below 2^36 and cannot overflow however long
            // the text is. Leading zeros do no harm.
            if (value > 0xFFFFFFFFull) {
                return std::nullopt;
            }
        }
        // Two's complement of 32 bits; a sign negates the result.
        std::uint32_t bits = static_cast<std::uint32_t>(value);
        // "$FFFFFFFF" is -1, and "-$FFFFFFFF" is therefore 1.
        if (negative) {
            bits = ~bits + 1u;
        }
        return static_cast<std::int32_t>(bits);
    }
    // The negative side reaches one further, so "-2147483648" is accepted while "2147483648" is
    // not.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > limit) {
            return std::nullopt;
        }
    }
    // Negated in 64 bits, because 2147483648 does not fit in 32 before its sign is applied.
    const std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(signedValue);
}

namespace {

// The usual amount: digits, or digits, "," and digits, of no more than 15
// digits in all. Its digits as a whole number and the power of ten of its
// fraction are both exact doubles, so that one division gives the nearest
// double, the value that from_chars reads. Nothing for any other text.
std::optional<double> PlainAmount(std::string_view text) {
    constexpr std::size_t kMaxDigits = 15;
    static constexpr double kPowersOfTen[kMaxDigits + 1] = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t digits = 0;
    std::size_t count = 0;
    std::size_t comma = std::string_view::npos;
    for (std::size_t j = 0; j < text.size(); ++j) {
        const char c = text[j];
        // A sixteenth digit fails this test and ends in the last branch, which leaves the text to
        // the slower path of ParseAmount. Leading zeros count as digits too.
        if (IsDigit(c) && count < kMaxDigits) {
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            ++count;
        } else if (c == ',' && comma == std::string_view::npos && j > 0) {
            comma = j;
        } else {
            return std::nullopt;
        }
    }
    const std::size_t fraction = comma == std::string_view::npos ? 0 : text.size() - comma - 1;
    // Texts such as "5," are not refused for good here; ParseAmount goes on to read them in its
    // general form.
    if (count == 0 || (comma != std::string_view::npos && fraction == 0)) {
        return std::nullopt;
    }
    // "12,50" gives 1250 / 100 = 12.5. The fraction is part of the counted digits, so the index
    // never passes 15.
    return static_cast<double>(digits) / kPowersOfTen[fraction];
}

} // namespace

std::optional<double> ParseAmount(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    std::size_t end = text.size();
    while (end > i && text[end - 1] == ' ') {
        --end;
    }
    // The sign is taken off here and applied to the result, as from_chars does not accept a
    // leading "+". A space after the sign is not skipped, so "- 5" is refused.
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (const std::optional<double> plain = PlainAmount(text.substr(i, end - i))) {
        return negative ? -*plain : *plain;
    }
    // Rewritten in the form std::from_chars reads: sign, digits, ".", digits,
    // "e", exponent.
    std::string number;
    number.reserve(end - i + 1);
    std::size_t mantissaDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i) {
        number.push_back(text[i]);
        ++mantissaDigits;
    }
    if (i < end && text[i] == ',') {
        number.push_back('.');
        ++i;
        for (; i < end && IsDigit(text[i]); ++i) {
            number.push_back(text[i]);
            ++mantissaDigits;
        }
    }
    // At least one digit must stand before or after the comma: ",5" is an amount, "," and "e5" are
    // not.
    if (mantissaDigits == 0) {
        return std::nullopt;
    }
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        number.push_back('e');
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            number.push_back(text[i]);
            ++i;
        }
        std::size_t exponentDigits = 0;
        for (; i < end && IsDigit(text[i]); ++i) {
            number.push_back(text[i]);
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return std::nullopt;
        }
    }
    // Anything left over, such as a unit or a second comma, makes the whole text invalid.
    if (i != end) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    const auto result = std::from_chars(first, last, value);
    if (result.ptr != last) {
        return std::nullopt;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars reports both overflow and underflow so; a value too
        // small for a double is read as 0, one too large is refused.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // from_chars leaves value untouched when out of range, so strtod_l tells the two cases
        // apart: "1e400" gives infinity, "1e-400" gives 0. The C locale is needed because number
        // has "." as its mark; it is created once and kept.
        const double probe = strtod_l(number.c_str(), nullptr, cLocale);
        if (std::isinf(probe) || std::fabs(probe) > 1.0) {
            return std::nullopt;
        }
        value = probe;
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string FormatGeneral(double value, std::string_view decimalSeparator) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    // Negative zero compares equal too, so it is written without a minus.
    if (value == 0.0) {
        return "0";
    }
    // 15 significant digits in scientific form: d.dddddddddddddde[+-]x
    std::array<char, 64> buffer{};
    // One digit before the point and 14 after it. Rounding to 15 digits hides binary noise: 0.1 +
    // 0.2 comes out as 0.3.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific, 14);
    const std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));

    std::size_t pos = 0;
    const bool negative = sci[0] == '-';
    if (negative) {
        pos = 1;
    }
    std::string digits;
    const std::size_t ePos = sci.find('e');
    for (std::size_t k = pos; k < ePos; ++k) {
        if (sci[k] != '.') {
            digits.push_back(sci[k]);
        }
    }
    int exponent = 0;
    // from_chars reads a "-" but not a "+", so a plus sign is stepped over.
    std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exponent);
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }

    std::string out;
    if (negative) {
        out.push_back('-');
    }
    // Plain notation serves from 0.0001 to below 1e15. For 0.00125 the digits are "125" and the
    // exponent -3, so two zeros follow the separator.
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            out += '0';
            out += decimalSeparator;
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto intDigits = static_cast<std::size_t>(exponent) + 1;
            // Puts back zeros trimmed above: 1500 has the digits "15" and needs four places. 12.5
            // has "125" and two places, so it is split after "12".
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out.append(digits, 0, intDigits);
                out += decimalSeparator;
                out.append(digits, intDigits);
            }
        }
        return out;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out += decimalSeparator;
        out.append(digits, 1);
    }
    // The exponent has no plus sign and no padding: 1.5e20 is written "1.5E20" with "." as
    // separator, and 0.00001 is "1E-5".
    out.push_back('E');
    out += std::to_string(exponent);
    return out;
}

namespace {

// LC_ALL overrides the category, and LANG is the last resort; an empty variable counts as unset.
// The pointer belongs to the environment, so callers must not free it or keep it across changes
// there.
const char* FirstSetVariable(const char* category) {
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return nullptr;
}

} // namespace

std::string EnvironmentDecimalSeparator() {
    const char* name = FirstSetVariable("LC_NUMERIC");
    if (name == nullptr) {
        return ".";
    }
    locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    if (loc != static_cast<locale_t>(nullptr)) {
        // Copied into a string before freelocale, since the text belongs to the locale object.
        std::string separator = nl_langinfo_l(RADIXCHAR, loc);
        freelocale(loc);
        return separator.empty() ? "." : separator;
    }
    // The system lacks the locale (cs_CZ is often not generated): ICU's own
    // data of the same locale tells its separator.
    std::string icuName = name;
    // ICU gets the name without encoding and modifier. The cut also turns "C.UTF-8" into "C",
    // which the next check answers with ".".
    const std::size_t cut = icuName.find_first_of(".@");
    if (cut != std::string::npos) {
        icuName.erase(cut);
    }
    if (icuName.empty() || icuName == "C" || icuName == "POSIX") {
        return ".";
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icu::Locale(icuName.c_str()), status);
    if (U_FAILURE(status)) {
        return ".";
    }
    std::string separator;
    symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(separator);
    return separator.empty() ? "." : separator;
}

// An empty result means that no language's sorting order is asked for: no variable is set, or the
// locale is C or POSIX, with or without an encoding.
std::string EnvironmentCollationLocale() {
    const char* value = FirstSetVariable("LC_COLLATE");
    if (value == nullptr) {
        return "";
    }
    std::string name = value;
    // cs_CZ.UTF-8@euro -> cs_CZ
    const std::size_t cut = name.find_first_of(".@");
    if (cut != std::string::npos) {
        name.erase(cut);
    }
    if (name == "C" || name == "POSIX") {
        return "";
    }
    return name;
}

bool IsAscii(std::string_view text) {
    // Whole blocks folded together without a branch per byte (which the
    // compiler turns into vector code), for files of many megabytes.
    constexpr std::size_t kBlock = 64;
    std::size_t i = 0;
    // A byte of 0x80 or more leaves the top bit set in the OR of its block. Testing once per block
    // still lets a long text end early.
    for (; i + kBlock <= text.size(); i += kBlock) {
        unsigned char high = 0;
        for (std::size_t k = 0; k < kBlock; ++k) {
            high |= static_cast<unsigned char>(text[i + k]);
        }
        if (high >= 0x80) {
            return false;
        }
    }
    // The last bytes, fewer than 64, are folded the same way. An empty text counts as ASCII.
    unsigned char high = 0;
    for (; i < text.size(); ++i) {
        high |= static_cast<unsigned char>(text[i]);
    }
    return high < 0x80;
}

} // namespace bv
