/*
 * Reads files into memory or block by block, turns their bytes into UTF-8 lines, and words the
 * Czech messages for files that cannot be opened or saved. Reading a text file runs in a fixed
 * order: the bytes are collected until the end of the file, decoded by their byte-order mark, then
 * split into views of the decoded text. The readers share one retrying read call, and a failed
 * open, fstat or whole-file read is thrown as FileError with the path in its message. A block read
 * instead hands its result, -1 included, straight to the caller. Descriptors are owned by objects,
 * so an exception halfway still closes them.
 */
#include "tools/text_file.h"

#include "tools/code_page.h"
#include "tools/errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bv {

// ENOENT and ENOTDIR share one wording that suits reading; FileWriteErrorMessage catches both
// before it comes here. On Linux EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP, so a
// case for either alias would be a duplicate label and not compile.
std::string ErrorReason(int errnum) {
    switch (errnum) {
    case ENOENT:
    case ENOTDIR:
        return "soubor neexistuje";
    case EACCES:
    case EPERM:
        return "přístup odepřen";
    case EISDIR:
        return "je to složka, ne soubor";
    case ENOMEM:
        return "nedostatek paměti";
    case ENOSPC:
        return "na disku není místo";
    case EDQUOT:
        return "překročena disková kvóta";
    case EROFS:
        return "disk je jen pro čtení";
    case EIO:
        return "chyba čtení nebo zápisu na zařízení";
    case ELOOP:
        return "příliš mnoho symbolických odkazů za sebou";
    case ENAMETOOLONG:
        return "název je příliš dlouhý";
    case ENXIO:
        return "zařízení není dostupné (nebo z roury nikdo nečte)";
    case ENODEV:
        return "zařízení neexistuje";
    case ENOMEDIUM:
        return "v jednotce není médium";
    case EAGAIN:
        return "prostředek je dočasně nedostupný";
    case EINTR:
        return "operace byla přerušena signálem";
    case EBADF:
        return "neplatný popisovač souboru";
    case EBUSY:
        return "soubor nebo zařízení se právě používá";
    case ETXTBSY:
        return "soubor je právě spuštěn jako program";
    case EEXIST:
        return "soubor už existuje";
    case ENOTEMPTY:
        return "složka není prázdná";
    case EXDEV:
        return "přesun mezi různými souborovými systémy není možný";
    case EMLINK:
        return "příliš mnoho odkazů na soubor";
    case EINVAL:
        return "neplatný požadavek";
    case ENFILE:
        return "systém má otevřeno příliš mnoho souborů";
    case EMFILE:
        return "program má otevřeno příliš mnoho souborů";
    case EFBIG:
    case EOVERFLOW:
        return "soubor je příliš velký";
    case ESPIPE:
        return "v souboru nelze měnit pozici";
    case ENOTTY:
        return "operace se pro toto zařízení nehodí";
    case ENOLCK:
        return "soubor nelze zamknout";
    case EDEADLK:
        return "zámek by vedl k uváznutí";
    case ESTALE:
        return "síťový soubor už neplatí";
    case EUCLEAN:
        return "souborový systém je poškozený";
    case EREMOTEIO:
        return "chyba vzdáleného zařízení";
    case EOPNOTSUPP:
        return "operace není podporována";
    case ENOSYS:
        return "operace není v systému k dispozici";
    case EILSEQ:
        return "neplatný znak";
    case ECANCELED:
        return "operace byla zrušena";
    case EFAULT:
        return "neplatná adresa v paměti";
    case EPIPE:
        return "druhá strana uzavřela rouru nebo spojení";
    case ECONNREFUSED:
        return "spojení bylo odmítnuto";
    case ECONNRESET:
        return "druhá strana spojení zrušila";
    case ECONNABORTED:
        return "spojení bylo přerušeno";
    case ETIMEDOUT:
        return "vypršel čas na odpověď";
    case EHOSTUNREACH:
        return "počítač není dosažitelný";
    case EHOSTDOWN:
        return "počítač je vypnutý";
    case ENETUNREACH:
        return "síť není dosažitelná";
    case ENETDOWN:
        return "síť nefunguje";
    case ENETRESET:
        return "síť spojení zrušila";
    case EADDRINUSE:
        return "adresa se už používá";
    case EADDRNOTAVAIL:
        return "adresa není k dispozici";
    case ENOTCONN:
        return "spojení není navázáno";
    case EISCONN:
        return "spojení už je navázáno";
    case ESHUTDOWN:
        return "spojení už bylo ukončeno";
    case EDESTADDRREQ:
        return "chybí cílová adresa";
    case ENOTSOCK:
        return "není to soket";
    case ENOBUFS:
        return "nedostatek místa pro síťová data";
    case EMSGSIZE:
        return "zpráva je příliš dlouhá";
    case EPROTO:
        return "chyba protokolu";
    case EPROTOTYPE:
    case ENOPROTOOPT:
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
        return "protokol není podporován";
    case EAFNOSUPPORT:
    case EPFNOSUPPORT:
        return "druh adresy není podporován";
    case EINPROGRESS:
    case EALREADY:
        return "operace ještě probíhá";
    default:
        // The number stays in the text so that an unlisted error can still be told apart: 200 ends
        // in "(200)".
        return "chyba vstupu/výstupu (" + std::to_string(errnum) + ")";
    }
}

// errnum is taken by value, so a caller may pass errno directly: it is copied before anything here
// can change it.
std::string FileErrorMessage(const std::string& path, int errnum) {
    return FileErrorMessage(path, ErrorReason(errnum));
}

std::string FileErrorMessage(const std::string& path, const std::string& reason) {
    return "Soubor „" + OneLineText(path) + "“ nelze otevřít: " + reason;
}

std::string FileWriteErrorMessage(const std::string& path, int errnum) {
    // A file about to be written need not exist; what is missing then is a
    // folder on its way. A part of the way that is there but is a file
    // ("obrázek.png/x.png") is no missing folder.
    if (path.empty()) {
        return "Soubor nelze uložit: není zadán jeho název";
    }
    // The literals below pick the overload that takes a reason, since a string literal does not
    // convert to int; the call is therefore no endless recursion.
    switch (errnum) {
    case ENOENT:
        return FileWriteErrorMessage(path, "složka neexistuje");
    case ENOTDIR:
        return FileWriteErrorMessage(path, "část cesty není složka, ale soubor");
    default:
        return FileWriteErrorMessage(path, ErrorReason(errnum));
    }
}

// Unlike the overload taking an error number, this one has no special wording for an empty path
// and would show empty quotes.
std::string FileWriteErrorMessage(const std::string& path, const std::string& reason) {
    return "Soubor „" + OneLineText(path) + "“ nelze uložit: " + reason;
}

namespace {

// Owns one descriptor and closes it when the scope ends, also when an exception leaves it. A
// negative value, as a failed open returns, is held but not closed. Copying is forbidden because
// two owners would close the same number twice, and the second close could hit a file opened in
// between.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

namespace {

// One read(2) of at most capacity bytes, again when a signal cut it short:
// how many it read, 0 at the end of the file, -1 (errno set) on failure.
ssize_t ReadSome(int fd, char* into, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(fd, into, capacity);
        // Only EINTR is tried again. A result shorter than capacity is normal and does not mean
        // the end of the file, so callers that want everything must loop until 0.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

// Opens a file to be read and fills info with its fstat; throws FileError
// when it cannot be opened or is a folder.
int OpenToRead(const std::string& path, struct stat& info) {
    // This open waits on a FIFO until a writer appears; ReadSmallRegularFile opens its file itself
    // for that reason.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw FileError(FileErrorMessage(path, errno));
    }
    // A folder opens without error for reading, so it has to be recognised by its mode. The error
    // is stored before close, which may overwrite errno.
    const int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (error != 0) {
        ::close(fd);
        throw FileError(FileErrorMessage(path, error));
    }
    // From here the caller owns the descriptor and must close it.
    return fd;
}

// Reads what is left of an open file; info is its fstat. More than limit
// bytes (a file that grew after its fstat) throws FileError with tooLarge.
std::string ReadAll(const FileDescriptor& fd, const struct stat& info, const std::string& path,
                    std::size_t limit = std::string::npos, const std::string& tooLarge = {}) {
    std::string bytes;
    // The size only serves to reserve memory; the loop reads until read reports the end. A regular
    // file that states size 0 but has contents, as many under /proc do, is thus still read whole.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        bytes.reserve(std::min(static_cast<std::size_t>(info.st_size), limit));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = ReadSome(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            throw FileError(FileErrorMessage(path, errno));
        }
        if (got == 0) {
            break;
        }
        // bytes.size() never exceeds limit, so the subtraction cannot wrap, whereas adding got to
        // the size could overflow when limit is npos. With limit 10 and 8 bytes held, a read of 2
        // is accepted and a read of 3 throws. Exactly limit bytes are allowed.
        if (static_cast<std::size_t>(got) > limit - bytes.size()) {
            throw FileError(tooLarge);
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

} // namespace

std::string ReadFileBytes(const std::string& path) {
    return ReadFileBytes(path, std::string::npos);
}

std::string ReadFileBytes(const std::string& path, std::size_t streamLimit) {
    struct stat info {};
    const FileDescriptor fd(OpenToRead(path, info));
    // streamLimit binds only what is not a regular file, such as a pipe or device, which may never
    // end. A regular file is read whole whatever its size.
    if (S_ISREG(info.st_mode) || streamLimit == std::string::npos) {
        return ReadAll(fd, info, path);
    }
    // The shift turns bytes into whole MiB, rounded down: 4194304 gives 4, while a limit under 1
    // MiB would be shown as 0.
    return ReadAll(fd, info, path, streamLimit,
                   FileErrorMessage(path, "čte se z něj víc než " +
                                              std::to_string(streamLimit >> 20) + " MiB"));
}

// If OpenToRead throws, the destructor does not run, but OpenToRead has then already closed what
// it opened. size_ is set only for a regular file that is not empty, and is the size at opening,
// which later writes can outdate.
FileBlockReader::FileBlockReader(const std::string& path) {
    struct stat info {};
    fd_ = OpenToRead(path, info);
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        size_ = static_cast<std::uint64_t>(info.st_size);
    }
}

FileBlockReader::~FileBlockReader() {
    ::close(fd_);
}

// Not const, though only the descriptor is used: each read moves on in the file.
// NOLINTNEXTLINE(readability-make-member-function-const)
std::ptrdiff_t FileBlockReader::Read(char* into, std::size_t capacity) {
    // Passes on the count, 0 at the end, or -1 with errno set; nothing is thrown. Capacity must be
    // above 0 for a 0 to mean the end.
    return ReadSome(fd_, into, capacity);
}

std::string ReadSmallRegularFile(const std::string& path, std::size_t limit) {
    // Opened without waiting, and looked at before a byte is read: a FIFO
    // would otherwise block until some program writes to it, and a device
    // such as /dev/zero never ends.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw FileError(FileErrorMessage(path, errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw FileError(FileErrorMessage(path, errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw FileError(FileErrorMessage(path, EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        throw FileError(FileErrorMessage(path, kNotRegularFile));
    }
    const std::string tooLarge =
        FileErrorMessage(path, "soubor je větší než " + std::to_string(limit >> 20) + " MiB");
    // Refuses by the stated size before reading anything. The same limit goes to ReadAll as well,
    // because the file may grow after fstat.
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        throw FileError(tooLarge);
    }
    return ReadAll(fd, info, path, limit, tooLarge);
}

namespace {

std::string DecodeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t from = pos;
        const char32_t cp = NextUtf8(bytes, pos);
        // A replacement character after a step of one byte marks a malformed byte. A real U+FFFD
        // in the text takes three bytes (EF BF BD), so it goes to the other branch and is copied
        // unchanged, as every well-formed sequence is.
        if (cp == 0xFFFD && pos == from + 1) {
            AppendUtf8(out, cp);
        } else {
            out.append(bytes.substr(from, pos - from));
        }
    }
    return out;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    // Rounds down, so unit() never reaches past the end; an odd last byte is dealt with after the
    // loop.
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t k) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * k]);
        const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return bigEndian ? static_cast<char32_t>((a << 8) | b)
                         : static_cast<char32_t>((b << 8) | a);
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t u = unit(k);
        // A high surrogate in the last unit has no partner to look at, and the bound on k keeps
        // unit(k + 1) inside the bytes.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char32_t low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra ++k skips the low half, which would otherwise be decoded
                // again as a lone surrogate.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        AppendUtf8(out, u); // a lone surrogate becomes U+FFFD
    }
    if (bytes.size() % 2 != 0) {
        AppendUtf8(out, 0xFFFD);
    }
    return out;
}

} // namespace

// The mark chooses the decoder and is cut off, so it does not appear in the result. Bytes without
// one go to DecodeAnsi, even if they happen to be valid UTF-8.
std::string DecodeText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return DecodeUtf8(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return DecodeUtf16(bytes.substr(2), false);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return DecodeUtf16(bytes.substr(2), true);
    }
    return DecodeAnsi(bytes);
}

// The views point into text, whose characters must outlive them. Line ends are not included, and a
// final one adds no empty line: "a\r\n\nb\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            // CR LF counts as one end and is skipped together; LF CR counts as two, with an empty
            // line between.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2u : 1u;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

TextLines ReadTextFile(const std::string& path) {
    TextLines result;
    // The string lives on the heap so that its characters stay put when the result is moved. A
    // short string keeps its characters inside the string object itself, and moving that would
    // leave the views in lines dangling. The text must be in place before it is split.
    result.text = std::make_unique<const std::string>(DecodeText(ReadFileBytes(path)));
    result.lines = SplitLines(*result.text);
    return result;
}

} // namespace bv
