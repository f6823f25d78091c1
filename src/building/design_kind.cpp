#include "building/design_kind.h"

#include "tools/ascii_case.h"
#include "tools/text_file.h"

namespace bv {

namespace {

// The lines that decide take a few dozen bytes; this much is enough for any
// sane text export.
constexpr std::size_t kHeaderBytes = 4096;

// The most a design read from a pipe or a device may hold: far more than any
// house, and a bound for a stream that never ends (/dev/zero). An ordinary
// file is read whole, as the importers read it.
constexpr std::size_t kMostStreamBytes = std::size_t{1} << 30;

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 0x20;
}

void SkipBlanks(std::string_view& line) {
    while (!line.empty() && IsBlank(line.front())) {
        line.remove_prefix(1);
    }
}

// Skips the blanks and control characters at the start of the line, then an
// integer (an optional sign and decimal digits): whether there was one. The
// line is left after its digits.
bool TakeInteger(std::string_view& line) {
    SkipBlanks(line);
    std::size_t pos = 0;
    if (pos < line.size() && (line[pos] == '-' || line[pos] == '+')) {
        ++pos;
    }
    const std::size_t digits = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
        ++pos;
    }
    line.remove_prefix(pos);
    return pos > digits;
}

// "6 version": an integer, blanks, the word and nothing else.
bool IsVersionLine(std::string_view line) {
    constexpr std::string_view kWord = "version";
    if (!TakeInteger(line) || line.empty() || !IsBlank(line.front())) {
        return false;
    }
    SkipBlanks(line);
    if (!StartsWithIgnoringAsciiCase(line, kWord)) {
        return false;
    }
    line.remove_prefix(kWord.size());
    SkipBlanks(line);
    return line.empty();
}

} // namespace

bool BeginsWithTxtHeader(std::string_view bytes) {
    const std::string text = DecodeText(bytes.substr(0, kHeaderBytes));
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() < 4) {
        return false;
    }
    std::string_view countLine = lines[3];
    return IsVersionLine(lines[0]) && TakeInteger(countLine);
}

bool HasExtension(const std::string& path, std::string_view extension) {
    return EndsWithIgnoringAsciiCase(path, extension);
}

DesignKind DecideDesignKind(std::string_view name, std::string_view beginning,
                            std::optional<DesignKind> forced) {
    if (forced) {
        return *forced;
    }
    if (name.empty()) {
        return beginning.starts_with(std::string_view("\x01\x00", 2)) ? DesignKind::Uoa
                                                                      : DesignKind::Txt;
    }
    if (EndsWithIgnoringAsciiCase(name, ".uoa") && !BeginsWithTxtHeader(beginning)) {
        return DesignKind::Uoa;
    }
    return DesignKind::Txt;
}

DesignFile ReadDesignFile(const std::string& path, std::optional<DesignKind> forced) {
    DesignFile design;
    design.bytes = ReadFileBytes(path, kMostStreamBytes);
    design.kind = DecideDesignKind(path, design.bytes, forced);
    return design;
}

DesignInfo ImportDesignBytes(DesignKind kind, std::string_view bytes, BuildingBuffer& buffer,
                             Log& log, bool& loadFailed) {
    if (kind == DesignKind::Uoa) {
        return ImportUoaBuildingBytes(bytes, buffer, log, loadFailed);
    }
    return ImportTxtBuildingBytes(bytes, buffer, log, loadFailed);
}

std::optional<DesignKind> DesignKindFromWord(std::string_view word) {
    if (word == "txt") {
        return DesignKind::Txt;
    }
    if (word == "uoa") {
        return DesignKind::Uoa;
    }
    return std::nullopt;
}

std::string_view DesignKindWord(DesignKind kind) {
    return kind == DesignKind::Uoa ? "uoa" : "txt";
}

} // namespace bv
