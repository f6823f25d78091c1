#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

// The ANSI code page of the program: windows-1250, the code page of a Czech
// system. Text files without a byte-order mark and the strings of a UOA file
// are decoded from it; the saved log is encoded in it.

// Decodes windows-1250 bytes to UTF-8. Every byte has a character: the five
// bytes that the code page leaves undefined map to the C1 control of the same
// number, as Windows maps them.
std::string DecodeAnsi(std::string_view bytes);

// Encodes UTF-8 text in windows-1250. A character that the code page lacks,
// and every malformed UTF-8 sequence, is written as "?".
std::string EncodeAnsi(std::string_view utf8);

// The Unicode character of one windows-1250 byte.
char32_t AnsiToUnicode(unsigned char byte);

// Text from outside the program (a server's status line, a design's name)
// made fit for one line of the log: every control character (U+0000-U+001F,
// U+007F-U+009F), the line and paragraph separators U+2028 and U+2029, and
// the invisible marks that turn the text's direction or hide in it (U+061C,
// U+200B-U+200F, U+202A-U+202E, U+2060-U+2069, U+FEFF) become U+FFFD, as
// does every malformed UTF-8 sequence, so that the text can neither break
// the line, nor read backwards, nor drive a terminal. The saved log writes
// U+FFFD as "?".
std::string OneLineText(std::string_view utf8);
// OneLineText of the text, appended to out.
void AppendOneLineText(std::string& out, std::string_view utf8);

// Appends the UTF-8 form of a code point; surrogates and values above
// U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// Reads one code point from UTF-8 text at pos and moves pos past it. A
// malformed sequence yields U+FFFD and moves pos by one byte.
char32_t NextUtf8(std::string_view text, std::size_t& pos);

} // namespace bv
