/*
 * Checks the helpers for text, numbers, the code page, error words, files and locale against
 * expected results written out as literals. Most tests walk a table of cases and stream the
 * failing input into the message, so one bad row does not hide the others. The file tests work in
 * a TempDir of their own and read through FileBlockReader or ReadFileBytes, whose failures arrive
 * as FileError. The environment test changes variables of the whole process and leaves LC_ALL at
 * C.UTF-8, which tests that run after it in the same process then see.
 */
#include "tools/ascii_case.h"
#include "tools/code_page.h"
#include "tools/errors.h"
#include "tools/func_tools.h"
#include "tools/text_file.h"

#include "support/temp_dir.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::string>;

TEST(SplitByDelimiter, KeepsEveryPieceAndAppends) {
    struct Case {
        const char* text;
        const char* delimiter;
        Pieces pieces;
    };
    // The pieces number one more than the delimiters found, so "a--b--" with two of them gives
    // three, the last one empty. By the same rule an empty text gives one empty piece. An empty
    // delimiter splits nothing and hands back the whole text.
    const Case cases[] = {
        {"1 2 3", " ", {"1", "2", "3"}},  {"abc", " ", {"abc"}},  {" a", " ", {"", "a"}},
        {"a  b", " ", {"a", "", "b"}},    {"a ", " ", {"a", ""}}, {"", " ", {""}},
        {"a--b--", "--", {"a", "b", ""}}, {"a b", "", {"a b"}},
    };
    for (const Case& c : cases) {
        // A fresh list for each row, since the function appends and would otherwise carry over the
        // pieces of the row before.
        Pieces list;
        EXPECT_EQ(bv::SplitByDelimiter(c.text, c.delimiter, list), c.pieces) << c.text;
    }
    // The list starts with an element in it, so a function that cleared its output first would
    // lose "kept".
    Pieces list{"kept"};
    bv::SplitByDelimiter("x,y", ",", list);
    EXPECT_EQ(list, (Pieces{"kept", "x", "y"}));
}

TEST(FormatThousands, GroupsByThreeFromTheRight) {
    // The sign is not counted as a digit: -999 has no blank while -1234 has one. 4294967296 needs
    // more than 32 bits. The lowest 64-bit value has no positive counterpart in the type, so code
    // that simply negates it would overflow.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {12, "12"},
        {999, "999"},
        {1000, "1 000"},
        {100000, "100 000"},
        {1000000, "1 000 000"},
        {1234567, "1 234 567"},
        {-1234, "-1 234"},
        {-999, "-999"},
        {4294967296, "4 294 967 296"},
        {std::numeric_limits<std::int64_t>::min(), "-9 223 372 036 854 775 808"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(bv::FormatThousands(value), text);
    }
}

TEST(Color16To32, ShiftsEachChannelByThree) {
    // Five bits a channel, red highest, become eight by a shift of three, with the alpha byte set
    // to FF. In 0x4210 each channel is 16, and 16 << 3 is 0x80. A full channel of 31 gives 0xF8,
    // not 0xFF. The top bit of the input has no effect, so 0xFFFF reads as 0x7FFF.
    const std::pair<std::uint16_t, std::uint32_t> cases[] = {
        {0x0000, 0xFF000000}, {0x7C00, 0xFFF80000}, {0x03E0, 0xFF00F800}, {0x001F, 0xFF0000F8},
        {0x4210, 0xFF808080}, {0x7FFF, 0xFFF8F8F8}, {0xFFFF, 0xFFF8F8F8},
    };
    for (const auto& [colour, argb] : cases) {
        EXPECT_EQ(bv::Color16To32(colour), argb) << colour;
    }
}

TEST(ParseInteger, AcceptsTheIntegerSyntax) {
    // Hexadecimal follows "$", "0x" or "x" in either case and may fill all 32 bits, so $FFFFFFFF
    // is -1 and $80000000 the lowest value. Leading zeros do not count towards the width:
    // $000000001 has nine digits and is still 1. A sign stands before the prefix, as in "-$1".
    const std::pair<const char*, std::int32_t> good[] = {
        {"5", 5},
        {" 5", 5},
        {"   +7", 7},
        {"-5", -5},
        {"$1F", 31},
        {"0x1f", 31},
        {"0X1F", 31},
        {"x1F", 31},
        {"X1f", 31},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"$FFFFFFFF", -1},
        {"0xFFFFFFFF", -1},
        {"-$1", -1},
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
        {"007", 7},
        {"$000000001", 1},
    };
    for (const auto& [text, value] : good) {
        const auto parsed = bv::ParseInteger(text);
        // Has to stop the test on an empty result, because the next line dereferences it.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, value) << text;
    }
    // Blanks may lead but not follow, and a tab is not a blank. Decimal numbers must fit the
    // signed range, so 2147483648, one above the highest, is refused although $80000000 is
    // accepted. $100000000 needs 33 bits. A prefix without a digit after it is no number.
    for (const char* bad :
         {"", " ", "5 ", "+", "-", "$", "0x", "x", "1.5", "1e3", "2147483648", "-2147483649",
          "4294967295", "$100000000", "\t5", "--5", "0x-1", "12a", "$G"}) {
        EXPECT_FALSE(bv::ParseInteger(bad)) << "'" << bad << "'";
    }
}

TEST(ParseAmount, AcceptsTheCommaSyntaxOnly) {
    // Blanks are allowed on both sides here, unlike in ParseInteger. Digits may be missing on one
    // side of the comma but not on both, so "2," and ",5" pass and "," does not. A number too
    // small for a double becomes 0, while one too large, such as 1e400, is refused.
    const std::pair<const char*, double> good[] = {
        {"0,5", 0.5},  {"2", 2.0},        {" 2,5 ", 2.5}, {"-1,25", -1.25}, {"+3", 3.0},
        {"1E3", 1000}, {"1,5e-2", 0.015}, {"2,", 2.0},    {",5", 0.5},      {"1e-400", 0.0},
    };
    for (const auto& [text, value] : good) {
        const auto parsed = bv::ParseAmount(text);
        ASSERT_TRUE(parsed) << text;
        // This comparison tolerates a difference of a few last places; agreement to the bit is the
        // business of the next test.
        EXPECT_DOUBLE_EQ(*parsed, value) << text;
    }
    for (const char* bad : {"", " ", "0.5", "1 000", "1,000,5", "e5", "1e", "1e+", "abc", ",",
                            "1e400", "-", "1,5x", "\t1"}) {
        EXPECT_FALSE(bv::ParseAmount(bad)) << "'" << bad << "'";
    }
}

TEST(ParseAmount, PlainDecimalsReadAsTheGeneralSyntaxReadsThem) {
    // An exponent of zero gives the same number by the general way of
    // reading; the two must agree to the last bit, around the longest plain
    // form (15 digits) and at values that rounding gets wrong by a naive sum.
    std::vector<std::string> texts = {"0",
                                      "0,1",
                                      "0,3",
                                      "2,675",
                                      "1,005",
                                      "0,000000000000001",
                                      "123456789012345",
                                      "12345678901234,5",
                                      "1234567890123456",
                                      "9,99999999999999",
                                      "0,100000000000000",
                                      "00000000000001,5",
                                      "4503599627370497",
                                      "0,30000000000000004"};
    // A fixed seed for a xorshift generator, so each run builds the same 2000 texts and a failure
    // can be repeated. The seed must not be zero, as the shifts and XORs would then give zero for
    // ever.
    std::uint64_t mix = 88172645463325252u;
    for (int k = 0; k < 2000; ++k) {
        mix ^= mix << 13;
        mix ^= mix >> 7;
        mix ^= mix << 17;
        // The remainder stays below 10^15, which keeps the number to 15 digits at most, the
        // longest plain form.
        std::string digits = std::to_string(mix % 1000000000000000u);
        // Takes the top 14 bits of the state for the place of the comma, from 0 to the number of
        // digits. For "12345" a place of 2 gives "12,345"; 0 and 5 would put the comma at an end,
        // and the text then stays a whole number.
        const std::size_t comma = (mix >> 50) % (digits.size() + 1);
        if (comma > 0 && comma < digits.size()) {
            std::string withComma = digits.substr(0, comma);
            withComma += ',';
            withComma.append(digits, comma);
            digits = std::move(withComma);
        }
        texts.push_back(digits);
    }
    for (const std::string& text : texts) {
        for (const std::string sign : {"", "-", "+"}) {
            const auto plain = bv::ParseAmount(sign + text);
            // The added "e0" leaves the value alone but makes the text one with an exponent, which
            // is what sends it down the general way of reading.
            const auto general = bv::ParseAmount(sign + text + "e0");
            ASSERT_TRUE(plain && general) << sign + text;
            // Compares the bit patterns because 0.0 == -0.0 holds for doubles: a lost sign in "-0"
            // would pass an ordinary comparison.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*plain), std::bit_cast<std::uint64_t>(*general))
                << sign + text;
        }
    }
}

TEST(FormatGeneral, WritesFifteenSignificantDigits) {
    // Rounding to 15 digits hides the binary error of 0.1 + 0.2, which is nearer to
    // 0.30000000000000004. The exponent form starts at 1E15 and again below 0.0001, and has
    // neither a plus sign nor padding zeros. The 18-digit value shows rounding at the fifteenth
    // digit: ...345678 is cut after the 5 and the 6 that follows raises it, giving ...346.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {2.5, "2,5"},
        {7.5, "7,5"},
        {124.0, "124"},
        {-3.0, "-3"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3.0, "0,333333333333333"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {0.000015, "1,5E-5"},
        {1e15, "1E15"},
        {999999999999999.0, "999999999999999"},
        {123456789012345678.0, "1,23456789012346E17"},
        {-2.5e-7, "-2,5E-7"},
        {1e100, "1E100"},
        {std::numeric_limits<double>::infinity(), "INF"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(bv::FormatGeneral(value, ","), text) << value;
    }
    // The separator comes from the caller, not from the locale.
    EXPECT_EQ(bv::FormatGeneral(2.5, "."), "2.5");
}

TEST(CodePage, RoundTripsCzechAndMarksTheRest) {
    const std::string czech = "Příliš žluťoučký kůň úpěl ďábelské ódy";
    const std::string ansi = bv::EncodeAnsi(czech);
    // One byte for each of the 38 characters, although the accented ones take two bytes each in
    // UTF-8.
    EXPECT_EQ(ansi.size(), 38u);
    EXPECT_EQ(bv::DecodeAnsi(ansi), czech);
    EXPECT_EQ(bv::EncodeAnsi("€ ř"), "\x80 \xF8");
    // One mark stands for a whole character, not for each of its bytes: these two characters are
    // six bytes of UTF-8.
    EXPECT_EQ(bv::EncodeAnsi("日本"), "??");
    // The literal is in two parts because "b" is a hexadecimal digit and would otherwise be read
    // as part of the \xFF escape. A byte that is not valid UTF-8 costs one mark, and the text
    // after it goes on.
    EXPECT_EQ(bv::EncodeAnsi("a\xFF"
                             "b"),
              "a?b");
    // A byte without a character in the code page is not lost but becomes the control character of
    // the same number, here U+0081, written in UTF-8.
    EXPECT_EQ(bv::DecodeAnsi("\x81"), "\xC2\x81");
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // "[" and "{", like "@" and "`", differ by 0x20 just as "A" and "a" do, so folding by that bit
    // without checking for a letter would call them equal. Bytes from 0x80 up must match exactly,
    // whatever the encoding.
    const Case cases[] = {
        {"PrIcE", "price", true},
        {"ID", "id", true},
        {"", "", true},
        {"id", "idx", false},
        {"id ", "id", false},
        {"[", "{", false}, // 0x5B, 0x7B
        {"@", "`", false},
        {"\xC9", "\xE9", false},         // bytes of another code page
        {"\xC3\x89", "\xC3\xA9", false}, // É and é: not ASCII
        {"\xC4\xB1"
         "d",
         "id", false}, // dotless i
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bv::EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
        // The same pair the other way round, so that the answer cannot depend on which argument is
        // the shorter or the folded one.
        EXPECT_EQ(bv::EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.a << " " << c.b;
    }
    EXPECT_TRUE(bv::EndsWithIgnoringAsciiCase("house.UoA", ".uoa"));
    // The text is shorter than the ending; the comparison must not reach back before its start.
    EXPECT_FALSE(bv::EndsWithIgnoringAsciiCase("uoa", ".uoa"));
    EXPECT_FALSE(bv::EndsWithIgnoringAsciiCase("house.uoa.txt", ".uoa"));
}

TEST(CodePage, EveryHighByteHasItsWindows1250Character) {
    // The bytes 0x80 to 0xFF, sixteen a row. The five bytes the code page
    // leaves undefined (81, 83, 88, 90, 98) stand for the C1 control of the
    // same number; A0 is the no-break space and AD the soft hyphen.
    const char* const rows[8] = {
        "€\u0081‚\u0083„…†‡\u0088‰Š‹ŚŤŽŹ", // 80
        "\u0090‘’“”•–—\u0098™š›śťžź",      // 90
        "\u00A0ˇ˘Ł¤Ą¦§¨©Ş«¬\u00AD®Ż",      // A0
        "°±˛ł´µ¶·¸ąş»Ľ˝ľż",                // B0
        "ŔÁÂĂÄĹĆÇČÉĘËĚÍÎĎ",                // C0
        "ĐŃŇÓÔŐÖ×ŘŮÚŰÜÝŢß",                // D0
        "ŕáâăäĺćçčéęëěíîď",                // E0
        "đńňóôőö÷řůúűüýţ˙",                // F0
    };
    for (int row = 0; row < 8; ++row) {
        std::string bytes;
        for (int k = 0; k < 16; ++k) {
            // The byte of column k: row 2 begins at 0x80 + 32 = 0xA0. The cast is needed because
            // these values do not fit a signed char.
            bytes.push_back(static_cast<char>(0x80 + 16 * row + k));
        }
        EXPECT_EQ(bv::DecodeAnsi(bytes), rows[row]) << "row " << std::hex << 0x80 + 16 * row;
        // Testing both directions over the same row shows that no two high bytes share a character
        // and none of them turns into "?".
        EXPECT_EQ(bv::EncodeAnsi(rows[row]), bytes) << "row " << std::hex << 0x80 + 16 * row;
    }
}

// Outside text stays one line of plain characters; what could break the line
// or drive a terminal becomes U+FFFD, which the saved log writes as "?".
TEST(CodePage, OneLineTextReplacesControlCharacters) {
    using namespace std::string_literals;
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    // Each unwanted character gets a mark of its own, so CR LF gives two, and a two-byte control
    // such as C2 85 gives one. A broken sequence costs only its own byte: in C2 "a" the letter
    // survives. The string with the nul needs the s suffix, since a plain literal would end there
    // when converted. Text already holding U+FFFD comes out unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Dům u řeky", "Dům u řeky"},
        {"HTTP/1.1 500 Chyba\r\nX-Evil: 1", "HTTP/1.1 500 Chyba" + r + r + "X-Evil: 1"},
        {"a\nb\rc", "a" + r + "b" + r + "c"},
        {"\x1B[2J\x1B]0;titul\x07", r + "[2J" + r + "]0;titul" + r},
        {"nul\0uvnitř"s, "nul" + r + "uvnitř"},
        {"tab\tdel\x7F", "tab" + r + "del" + r},
        {"C1 \xC2\x85 \xC2\x9B \xC2\xA0", "C1 " + r + " " + r + " \xC2\xA0"},
        {"řádky\xE2\x80\xA8\xE2\x80\xA9", "řádky" + r + r},
        // the marks that turn the text's direction or hide in it, at the ends
        // of their ranges, and the neighbours that stay
        {"Okno(\u202E181 id)", "Okno(" + r + "181 id)"},
        {"\u061C\u200B\u200F\u202A\u2060\u2066\u2069\uFEFF", r + r + r + r + r + r + r + r},
        {"\u061B\u061D\u200A\u2010\u2029\u202F\u205F\u206A\uFEFE\uFF00",
         "\u061B\u061D\u200A\u2010" + r + "\u202F\u205F\u206A\uFEFE\uFF00"},
        {"vadné \xFF\xC3", "vadné " + r + r},
        // the ends of the control ranges, and their neighbours that stay
        {"\x1F \xC2\x9F", r + " " + r},
        {"~\xC2\xA0\xDF\xBF\xE2\x80\xA7", "~\xC2\xA0\xDF\xBF\xE2\x80\xA7"},
        {"a\xC2", "a" + r},
        {"\xC2"
         "a\xC3\xC3\xA1",
         r + "a" + r + "á"},
        {r, r},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(bv::OneLineText(text), shown) << text;
    }
    // U+FFFD has no place in the code page, so each mark becomes "?" in the encoded text: one for
    // the escape character and two for CR LF.
    EXPECT_EQ(bv::EncodeAnsi(bv::OneLineText("a\x1B[31mb\r\n")), "a?[31mb??");
}

// The mark at the start chooses the encoding and is not part of the result; without one the bytes
// are read as Windows-1250, where 9E is "ž". The UTF-16 samples hold U+017E with the low byte
// first after FF FE and the high byte first after FE FF. They are built with an explicit length
// because a zero byte would end a plain literal.
TEST(TextFile, DecodesByByteOrderMark) {
    EXPECT_EQ(bv::DecodeText("\xEF\xBB\xBFž"), "ž");
    EXPECT_EQ(bv::DecodeText(std::string("\xFF\xFE\x7E\x01", 4)), "ž");
    EXPECT_EQ(bv::DecodeText(std::string("\xFE\xFF\x01\x7E", 4)), "ž");
    EXPECT_EQ(bv::DecodeText("\x9E"), "ž");
    // a lone surrogate and an odd last byte become U+FFFD
    EXPECT_EQ(bv::DecodeText(std::string("\xFF\xFE\x00\xD8\x41", 5)), "\uFFFD\uFFFD");
    // A UTF-8 sequence cut off by the end of the text is replaced too, not dropped.
    EXPECT_EQ(bv::DecodeText("\xEF\xBB\xBF\xC3"), "\uFFFD");
}

TEST(FileMessages, AWriteSaysWhatIsMissingOrInTheWay) {
    struct Case {
        int errnum;
        const char* read;
        const char* write;
    };
    // A missing name means different things by direction: reading lacks the file, but writing
    // would create it, so there only the folder can be missing. The last two rows read the same
    // both ways.
    const Case cases[] = {
        {ENOENT, "soubor neexistuje", "složka neexistuje"},
        {ENOTDIR, "soubor neexistuje", "část cesty není složka, ale soubor"},
        {EACCES, "přístup odepřen", "přístup odepřen"},
        {ENOSPC, "na disku není místo", "na disku není místo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnum);
        EXPECT_EQ(bv::FileErrorMessage("/a/b", c.errnum),
                  std::string("Soubor „/a/b“ nelze otevřít: ") + c.read);
        EXPECT_EQ(bv::FileWriteErrorMessage("/a/b", c.errnum),
                  std::string("Soubor „/a/b“ nelze uložit: ") + c.write);
    }
    // no name at all is no missing folder
    EXPECT_EQ(bv::FileWriteErrorMessage("", ENOENT), "Soubor nelze uložit: není zadán jeho název");
    // a name is shown on one line, whatever it holds
    EXPECT_EQ(bv::FileErrorMessage("a\nb\u202E.xml", ENOENT),
              "Soubor „a\uFFFDb\uFFFD.xml“ nelze otevřít: soubor neexistuje");
    EXPECT_EQ(bv::FileWriteErrorMessage("a\r\nb", EACCES),
              "Soubor „a\uFFFD\uFFFDb“ nelze uložit: přístup odepřen");
}

// Every error number that a file or socket call can give has words of its
// own; the number is shown only for one the program does not know.
TEST(FileMessages, EachErrorNumberHasItsOwnWords) {
    struct Case {
        int errnum;
        const char* reason;
    };
    // The last two rows are numbers without words of their own, zero among them; they fall back to
    // the general text with the number in brackets.
    const Case named[] = {
        {EDQUOT, "překročena disková kvóta"},
        {ELOOP, "příliš mnoho symbolických odkazů za sebou"},
        {ENXIO, "zařízení není dostupné (nebo z roury nikdo nečte)"},
        {EAGAIN, "prostředek je dočasně nedostupný"},
        {EIO, "chyba čtení nebo zápisu na zařízení"},
        {ECONNREFUSED, "spojení bylo odmítnuto"},
        {9999, "chyba vstupu/výstupu (9999)"},
        {0, "chyba vstupu/výstupu (0)"},
    };
    for (const Case& c : named) {
        EXPECT_EQ(bv::ErrorReason(c.errnum), c.reason) << c.errnum;
    }
    // Numbers that share their words: the same fault seen by two calls.
    const std::set<std::set<int>> shared = {
        {ENOENT, ENOTDIR},
        {EACCES, EPERM},
        {EFBIG, EOVERFLOW},
        {EINPROGRESS, EALREADY},
        {EAFNOSUPPORT, EPFNOSUPPORT},
        {EPROTOTYPE, ENOPROTOOPT, EPROTONOSUPPORT, ESOCKTNOSUPPORT}};
    // A number added here needs either words of its own or a place in a group of the sets above,
    // or the check at the end fails.
    const int all[] = {
        EPERM,        ENOENT,       EINTR,        EIO,          ENXIO,           EBADF,
        EAGAIN,       ENOMEM,       EACCES,       EFAULT,       EBUSY,           EEXIST,
        EXDEV,        ENODEV,       ENOTDIR,      EISDIR,       EINVAL,          ENFILE,
        EMFILE,       ENOTTY,       ETXTBSY,      EFBIG,        ENOSPC,          ESPIPE,
        EROFS,        EMLINK,       EPIPE,        EDEADLK,      ENAMETOOLONG,    ENOLCK,
        ENOSYS,       ENOTEMPTY,    ELOOP,        EOVERFLOW,    EILSEQ,          ENOTSOCK,
        EDESTADDRREQ, EMSGSIZE,     EPROTOTYPE,   ENOPROTOOPT,  EPROTONOSUPPORT, ESOCKTNOSUPPORT,
        EOPNOTSUPP,   EPFNOSUPPORT, EAFNOSUPPORT, EADDRINUSE,   EADDRNOTAVAIL,   ENETDOWN,
        ENETUNREACH,  ENETRESET,    ECONNABORTED, ECONNRESET,   ENOBUFS,         EISCONN,
        ENOTCONN,     ESHUTDOWN,    ETIMEDOUT,    ECONNREFUSED, EHOSTDOWN,       EHOSTUNREACH,
        EALREADY,     EINPROGRESS,  ESTALE,       EUCLEAN,      EREMOTEIO,       EDQUOT,
        ENOMEDIUM,    ECANCELED,    EPROTO,
    };
    // Turns the table round, from words to the numbers that use them, so that shared words show up
    // as a set with more than one member.
    std::map<std::string, std::set<int>> byReason;
    for (const int errnum : all) {
        const std::string reason = bv::ErrorReason(errnum);
        // The general words contain the number and so would look distinct in the map; they have to
        // be ruled out here.
        EXPECT_FALSE(reason.starts_with("chyba vstupu/výstupu (")) << errnum;
        byReason[reason].insert(errnum);
    }
    for (const auto& [reason, numbers] : byReason) {
        // A set with several numbers must equal a listed group exactly. If only two of the four
        // protocol errors shared their words, the test would fail.
        EXPECT_TRUE(numbers.size() == 1 || shared.contains(numbers)) << reason;
    }
}

TEST(TextFile, BlockReaderReadsTheFileAsItIsWhileItChanges) {
    bv::test::TempDir folder;
    const std::string path = folder.Write("list.xml", "0123456789");
    std::string got;
    char block[4];
    // Reads one block of at most four bytes and adds it to got, but only for a positive count, so
    // neither the end nor a failure reaches the cast to an unsigned size. The count is returned
    // for the caller to check.
    const auto read = [&](bv::FileBlockReader& file) {
        const std::ptrdiff_t n = file.Read(block, sizeof block);
        if (n > 0) {
            got.append(block, static_cast<std::size_t>(n));
        }
        return n;
    };
    {
        // shrinks after the first block: what is left of it, then the end
        bv::FileBlockReader file(path);
        EXPECT_EQ(read(file), 4);
        std::filesystem::resize_file(path, 6);
        // Six bytes are left in the file and four have been read, so two remain. A size remembered
        // from the opening, or bytes read ahead, would give more.
        EXPECT_EQ(read(file), 2);
        EXPECT_EQ(read(file), 0);
        EXPECT_EQ(got, "012345");
    }
    // The lambda keeps appending to the same string, so it is emptied for the second reader. The
    // file itself keeps its six bytes.
    got.clear();
    {
        // grows: the new bytes follow, then the end
        bv::FileBlockReader file(path);
        EXPECT_EQ(read(file), 4);
        // The stream is a temporary that closes at the end of this statement, so "abc" is in the
        // file before the next read.
        std::ofstream(path, std::ios::binary | std::ios::app) << "abc";
        // The work is done in the condition; the loop ends at a count of zero or below.
        while (read(file) > 0) {
        }
        EXPECT_EQ(got, "012345abc");
    }
    // A folder or a missing file is not opened.
    EXPECT_THROW(bv::FileBlockReader(folder.path().string()), bv::FileError);
    EXPECT_THROW(bv::FileBlockReader((folder.path() / "missing").string()), bv::FileError);
}

// A stream that never ends is read up to its bound only; an ordinary file
// is read whole past the same bound.
TEST(TextFile, AStreamIsReadUpToItsBound) {
    bv::test::TempDir folder;
    const std::string big = folder.Write("big.txt", std::string(3u << 20, 'x'));
    // Three times the bound and still read whole, because the bound does not apply to an ordinary
    // file.
    EXPECT_EQ(bv::ReadFileBytes(big, std::size_t{1} << 20).size(), std::size_t{3} << 20);
    try {
        bv::ReadFileBytes("/dev/zero", std::size_t{1} << 20);
        // Reached only if the call returns, which would mean that the endless device was cut short
        // without an error.
        ADD_FAILURE() << "/dev/zero was read to its end";
    } catch (const bv::FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Soubor „/dev/zero“ nelze otevřít: čte se z něj víc než 1 MiB");
    }
}

TEST(TextFile, SplitsLinesAtEveryBreak) {
    using Lines = std::vector<std::string_view>;
    // CR LF together is one break, while CR or LF alone is one each; LF CR is therefore two, with
    // an empty line between. A break ends a line and does not start another, so "a\n" is one line.
    // "\n" gives one empty line and an empty text none. The results are views, so the text must
    // outlive them, as these literals do.
    EXPECT_EQ(bv::SplitLines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(bv::SplitLines("a\n"), (Lines{"a"}));
    EXPECT_EQ(bv::SplitLines("a\n\nb\r\n\r\n"), (Lines{"a", "", "b", ""}));
    EXPECT_EQ(bv::SplitLines("\n"), (Lines{""}));
    EXPECT_EQ(bv::SplitLines(""), Lines{});
    EXPECT_EQ(bv::SplitLines("a\n\rb"), (Lines{"a", "", "b"}));
}

} // namespace

namespace {

TEST(Environment, DecimalSeparatorAndCollationFollowTheLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* category; // LC_NUMERIC and LC_COLLATE; nullptr: not set
        const char* separator;
        const char* collation;
    };
    // cs_CZ need not be generated on the machine: its separator comes from ICU then
    const Case cases[] = {
        {"cs_CZ.UTF-8", nullptr, ",", "cs_CZ"},
        {"C.UTF-8", nullptr, ".", ""},
        {"en_US.UTF-8", nullptr, ".", "en_US"},
        {"POSIX", nullptr, ".", ""},
        // LC_ALL wins over the category's own variable, which counts without it
        {"C.UTF-8", "cs_CZ.UTF-8", ".", ""},
        {"cs_CZ.UTF-8", "C.UTF-8", ",", "cs_CZ"},
        {"", "cs_CZ.UTF-8", ",", "cs_CZ"},
    };
    for (const Case& c : cases) {
        // An empty LC_ALL, as in the last row, counts as not set and lets the category's own
        // variable decide.
        setenv("LC_ALL", c.lcAll, 1);
        for (const char* variable : {"LC_NUMERIC", "LC_COLLATE"}) {
            // The variable is removed, not just left alone, when the row has none, or the value of
            // the row before would still be there.
            if (c.category != nullptr) {
                setenv(variable, c.category, 1);
            } else {
                unsetenv(variable);
            }
        }
        const std::string shown = std::string(c.lcAll) + " / " + (c.category ? c.category : "-");
        EXPECT_EQ(bv::EnvironmentDecimalSeparator(), c.separator) << shown;
        // The encoding after the dot is dropped from the name, and the C and POSIX locales give an
        // empty name.
        EXPECT_EQ(bv::EnvironmentCollationLocale(), c.collation) << shown;
    }
    // Ends in a known state instead of the last row's Czech settings, which would change the
    // decimal separator for later tests.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LC_NUMERIC");
    unsetenv("LC_COLLATE");
}

} // namespace
