#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Cuts text at every occurrence of delimiter and appends the pieces, empty
// ones included, to list, which is not cleared first. An empty delimiter, or
// a text without it, gives the whole text as one piece. Returns list.
std::vector<std::string>& SplitByDelimiter(std::string_view text, std::string_view delimiter,
                                           std::vector<std::string>& list);

// The decimal digits of value with one blank between groups of three, counted
// from the right; a negative value gets "-" before the grouped digits.
std::string FormatThousands(std::int64_t value);

// Converts a 16-bit art colour (5 bits each of red, green and blue; bit 15
// ignored) to 32-bit ARGB, fully opaque. Inline, so that a loop over a row
// of pixels can convert several at a time.
inline std::uint32_t Color16To32(std::uint16_t colour) {
    const std::uint32_t red = ((colour >> 10) & 31u) * 8u;
    const std::uint32_t green = ((colour >> 5) & 31u) * 8u;
    const std::uint32_t blue = (colour & 31u) * 8u;
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// The integer syntax of ids, prices, counts and fields: optional leading
// blanks (U+0020), an optional "+" or "-", then decimal digits, or
// hexadecimal digits of either case after "$", "x", "X", "0x" or "0X".
// Nothing may follow the digits. A decimal value must fit in a signed 32-bit
// integer; a hexadecimal one may go up to FFFFFFFF and is taken as 32-bit
// two's complement. Returns nothing for anything else.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// The decimal syntax of the price list's amounts: optional leading blanks, an
// optional sign, digits, optionally "," and digits, optionally an exponent
// ("E" or "e", optional sign, digits), optional trailing blanks. The
// separator is always ",". Returns nothing for anything else or for a value
// beyond the range of a double.
std::optional<double> ParseAmount(std::string_view text);

// The general decimal form of shown amounts: at most 15 significant digits,
// no trailing zeros, no separator for whole values, no grouping; fixed
// notation for 0 and for 0.0001 <= |x| < 10^15, otherwise one digit, the
// separator, the other digits, "E", "-" only for a negative exponent and the
// exponent without leading zeros.
std::string FormatGeneral(double value, std::string_view decimalSeparator);

// The decimal separator of the environment's numeric locale (LC_ALL,
// LC_NUMERIC, LANG), "." when it cannot be told.
std::string EnvironmentDecimalSeparator();

// The ICU locale name of the environment's collation (LC_ALL, LC_COLLATE,
// LANG), "" (the root collation) for C, POSIX or nothing set.
std::string EnvironmentCollationLocale();

// Whether every byte of text is below 0x80.
bool IsAscii(std::string_view text);

} // namespace bv
