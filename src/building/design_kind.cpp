#include "building/design_kind.h"

#include "tools/ascii_case.h"
#include "tools/errors.h"
#include "tools/text_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// A regular file opened to be read, closed when the object goes.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
    ~OpenFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile& operator=(OpenFile&&) = delete;

    int get() const { return fd_; }
    // Its size when it was opened.
    std::size_t size() const { return size_; }
    void SetSize(std::size_t size) { size_ = size; }

private:
    int fd_;
    std::size_t size_ = 0;
};

// Opens a file without waiting for a writer or a device. A folder, like a
// file that cannot be opened, throws FileError; nothing for a file that is
// not a regular one.
std::optional<OpenFile> OpenRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw FileError(FileErrorMessage(path, errno));
    }
    OpenFile file(fd);
    struct stat info {};
    const int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (error != 0) {
        throw FileError(FileErrorMessage(path, error));
    }
    if (!S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    file.SetSize(static_cast<std::size_t>(info.st_size));
    return file;
}

// Appends up to limit bytes of the file to bytes, all that is left when
// limit is npos.
void ReadInto(const OpenFile& file, const std::string& path, std::string& bytes,
              std::size_t limit = std::string::npos) {
    char chunk[65536];
    std::size_t got = 0;
    while (got < limit) {
        const std::size_t want = std::min(sizeof chunk, limit - got);
        const ssize_t n = ::read(file.get(), chunk, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw FileError(FileErrorMessage(path, errno));
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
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
    const std::optional<OpenFile> file = OpenRegularFile(path);
    if (!file) {
        return DesignKind::None;
    }
    std::string beginning;
    ReadInto(*file, path, beginning, kHeaderBytes);
    return DecideDesignKind(path, beginning);
}

DesignFile ReadDesignFile(const std::string& path, std::optional<DesignKind> forced) {
    if (forced) {
        return {*forced, ReadFileBytes(path)};
    }
    const std::optional<OpenFile> file = OpenRegularFile(path);
    if (!file) {
        return {};
    }
    DesignFile design;
    ReadInto(*file, path, design.bytes, kHeaderBytes);
    design.kind = DecideDesignKind(path, design.bytes);
    if (design.kind == DesignKind::None) {
        design.bytes.clear();
    } else {
        design.bytes.reserve(file->size());
        ReadInto(*file, path, design.bytes);
    }
    return design;
}

DesignInfo ImportDesignBytes(DesignKind kind, std::string_view bytes, BuildingBuffer& buffer,
                             Log& log, bool& loadFailed) {
    switch (kind) {
    case DesignKind::Txt:
        return ImportTxtBuildingBytes(bytes, buffer, log, loadFailed);
    case DesignKind::Uoa:
        return ImportUoaBuildingBytes(bytes, buffer, log, loadFailed);
    case DesignKind::None:
        break;
    }
    log.Add("Soubor nelze otevřít !!!");
    loadFailed = true;
    return {};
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

std::optional<std::string_view> DesignKindWord(DesignKind kind) {
    switch (kind) {
    case DesignKind::Txt:
        return "txt";
    case DesignKind::Uoa:
        return "uoa";
    case DesignKind::None:
        break;
    }
    return std::nullopt;
}

} // namespace bv
