#include "tools/code_page.h"

#include <array>

namespace bv {

namespace {

// windows-1250, bytes 0x80 to 0xFF. The five bytes the code page leaves
// undefined (81, 83, 88, 90, 98) keep their own number.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Gives the byte as 0 to 255, or -1 when the code page lacks the character. U+010D, for example,
// stands at index 0x68 of the table, so its byte is 0xE8.
int EncodeOne(char32_t cp) {
    if (cp < 0x80) {
        return static_cast<int>(cp);
    }
    for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
        if (kHighHalf[i] == cp) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

} // namespace

char32_t AnsiToUnicode(unsigned char byte) {
    return byte < 0x80 ? static_cast<char32_t>(byte)
                       : static_cast<char32_t>(kHighHalf[byte - 0x80u]);
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Replaced before the length is chosen, since a surrogate would otherwise pass through the
    // three-byte branch and give invalid UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+010D becomes C4 8D: the bits above the low six go into the lead byte, the low six into
        // the continuation byte.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The caller must make sure that pos is inside the text, because the first byte is read without a
// check.
char32_t NextUtf8(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // The high bits of the lead byte give the length. minimum is the smallest code point that
    // needs this length, kept for the overlong check below.
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        cp = b0 & 0x1Fu;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        cp = b0 & 0x0Fu;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        cp = b0 & 0x07u;
        minimum = 0x10000;
    } else {
        // A continuation byte without a lead byte, or a byte from 0xF8 up.
        ++pos;
        return 0xFFFD;
    }
    if (pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        // Skipping just the lead byte keeps what follows: 0xC4 and then "A" gives U+FFFD, and the
        // next call returns "A".
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Refuses overlong forms, such as C0 80 for U+0000, besides surrogates and values past the
    // Unicode range.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += length;
    return cp;
}

std::string DecodeAnsi(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // runs of ASCII are copied as they stand
        std::size_t end = i;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) {
            ++end;
        }
        out.append(bytes.substr(i, end - i));
        // The run ends before the end of the text only at a byte of 0x80 or more, which takes the
        // table.
        if (end < bytes.size()) {
            AppendUtf8(out, AnsiToUnicode(static_cast<unsigned char>(bytes[end])));
            ++end;
        }
        i = end;
    }
    return out;
}

std::string EncodeAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[pos]);
        if (b < 0x80) {
            out.push_back(utf8[pos++]);
            continue;
        }
        // NextUtf8 moves pos. Its U+FFFD is not in the table, so a malformed byte ends up as "?"
        // like any character the code page lacks.
        const int code = EncodeOne(NextUtf8(utf8, pos));
        out.push_back(code < 0 ? '?' : static_cast<char>(code));
    }
    return out;
}

namespace {

// The end of the run from pos of characters that are kept as they stand and
// are quick to tell: printable ASCII, and the two-byte sequences above the C1
// controls (all of Czech) but U+061C.
std::size_t PlainRunEnd(std::string_view utf8, std::size_t pos) {
    const std::size_t n = utf8.size();
    while (pos < n) {
        const auto b = static_cast<unsigned char>(utf8[pos]);
        if (b >= 0x20 && b < 0x7F) {
            ++pos;
            continue;
        }
        if (b < 0xC2 || b > 0xDF || pos + 1 == n) {
            break;
        }
        const auto next = static_cast<unsigned char>(utf8[pos + 1]);
        if ((next & 0xC0) != 0x80 || (b == 0xC2 && next < 0xA0) || (b == 0xD8 && next == 0x9C)) {
            break; // D8 9C: U+061C, the Arabic letter mark
        }
        pos += 2;
    }
    return pos;
}

// The characters that OneLineText replaces: the controls, the line and
// paragraph separators, and the invisible marks that turn the direction of
// the text around them or hide in it (U+061C, U+200B-U+200F, U+202A-U+202E,
// U+2060-U+2069, U+FEFF). U+FFFD also stands for a malformed sequence.
bool ShownAsReplacement(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C ||
           (cp >= 0x200B && cp <= 0x200F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF ||
           cp == 0xFFFD;
}

} // namespace

void AppendOneLineText(std::string& out, std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t end = PlainRunEnd(utf8, pos);
        out.append(utf8.substr(pos, end - pos));
        pos = end;
        if (pos == utf8.size()) {
            break;
        }
        const std::size_t from = pos;
        const char32_t cp = NextUtf8(utf8, pos);
        if (ShownAsReplacement(cp)) {
            // U+FFFD also stands for a malformed sequence, one byte at a time.
            AppendUtf8(out, 0xFFFD);
        } else {
            out.append(utf8.substr(from, pos - from));
        }
    }
}

std::string OneLineText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    AppendOneLineText(out, utf8);
    return out;
}

} // namespace bv
