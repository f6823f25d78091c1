#include "building/design_kind.h"

#include "tools/ascii_case.h"
#include "tools/errors.h"
#include "tools/text_file.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace bv {

namespace {

// The header takes a few dozen bytes; this much is enough for any sane one.
constexpr std::size_t kHeaderBytes = 4096;

// "<integer> <words>", the line trimmed of blanks and control characters at
// its end.
bool IsHeaderLine(std::string_view line, std::string_view words) {
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) {
        line.remove_suffix(1);
    }
    std::size_t pos = 0;
    if (pos < line.size() && (line[pos] == '-' || line[pos] == '+')) {
        ++pos;
    }
    const std::size_t digits = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
        ++pos;
    }
    return pos > digits && pos < line.size() && line[pos] == ' ' && line.substr(pos + 1) == words;
}

// The first bytes of a regular file; nothing for a pipe, a device or the
// like, which are opened without waiting and never read.
std::optional<std::string> ReadBeginning(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw FileError(FileErrorMessage(path, errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw FileError(FileErrorMessage(path, error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(kHeaderBytes, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw FileError(FileErrorMessage(path, error));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

} // namespace

bool BeginsWithTxtHeader(std::string_view bytes) {
    static constexpr std::array<std::string_view, 4> kWords = {"version", "template id",
                                                               "item version", "components"};
    const std::string text = DecodeText(bytes.substr(0, kHeaderBytes));
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() < kWords.size()) {
        return false;
    }
    for (std::size_t k = 0; k < kWords.size(); ++k) {
        if (!IsHeaderLine(lines[k], kWords[k])) {
            return false;
        }
    }
    return true;
}

bool HasExtension(const std::string& path, std::string_view extension) {
    return EndsWithIgnoringAsciiCase(path, extension);
}

DesignKind DecideDesignKind(std::string_view name, std::string_view beginning,
                            std::optional<DesignKind> forced) {
    if (forced) {
        return *forced;
    }
    if (BeginsWithTxtHeader(beginning)) {
        return DesignKind::Txt;
    }
    return EndsWithIgnoringAsciiCase(name, ".uoa") ? DesignKind::Uoa : DesignKind::None;
}

DesignKind DesignKindOfFile(const std::string& path, std::optional<DesignKind> forced) {
    if (forced) {
        return *forced;
    }
    const std::optional<std::string> beginning = ReadBeginning(path);
    if (!beginning) {
        return DesignKind::None;
    }
    return DecideDesignKind(path, *beginning);
}

} // namespace bv
