/*
 * Writes a bitmap to disk either as PNG or as a raw dump of its pixels, chosen by the ending of
 * the path. The bitmap is checked first, then one of two writers opens the output through a guard
 * object that owns the stream. A writer sends its bytes and must end with Close, which reports
 * errors that show up only on flushing; leaving earlier, by Fail or an exception, closes the
 * stream and removes a regular file. Failures reach the caller as FileError with a message in
 * Czech.
 */
#include "cli/image_file.h"

#include "tools/errors.h"
#include "tools/little_endian.h"

#include <png.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace bv::cli {

namespace {

// Compares the last four characters, folding only ASCII capitals, so "a.PNG" matches and
// "a.png.bak" does not. A path of just ".png" matches too.
bool EndsWithPng(const std::string& path) {
    static constexpr char kSuffix[] = ".png";
    // sizeof counts the terminating zero: 5 - 1 = 4.
    constexpr std::size_t length = sizeof(kSuffix) - 1;
    if (path.size() < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        char c = path[path.size() - length + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kSuffix[i]) {
            return false;
        }
    }
    return true;
}

std::string WriteErrorMessage(const std::string& path, int errnum) {
    std::string reason;
    switch (errnum) {
    case ENOSPC:
        reason = "na disku není místo";
        break;
    case EDQUOT:
        reason = "překročena kvóta disku";
        break;
    case EFBIG:
        reason = "soubor je příliš velký";
        break;
    default:
        reason = "chyba vstupu/výstupu (" + std::to_string(errnum) + ")";
        break;
    }
    return "Do souboru „" + path + "“ nelze zapsat: " + reason;
}

// An output file that is closed on every path; one that was not finished
// is removed, so that no half-written picture stays behind.
class OutputFile {
public:
    explicit OutputFile(const std::string& path) : path_(path) {
        // Mode "wb" empties an existing file at once, so unusable input has to be turned away
        // before this point.
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            throw FileError(FileErrorMessage(path, errno));
        }
    }
    ~OutputFile() {
        // Still open here means that neither Close nor Fail has run, so the content is incomplete.
        if (file_ != nullptr) {
            std::fclose(file_);
            RemoveUnfinished();
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* get() const { return file_; }

    void Write(const void* data, std::size_t size) {
        // An empty pixel vector may hand over a null pointer, hence no fwrite for size 0.
        if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
            Fail(WriteErrorMessage(path_, errno));
        }
    }

    // Flushes and closes the file; throws when that fails.
    void Close() {
        std::FILE* file = file_;
        // Cleared before anything can throw, so the destructor does not close the stream a second
        // time.
        file_ = nullptr;
        errno = 0;
        const bool flushed = std::fflush(file) == 0;
        // Kept now because fclose may overwrite errno.
        const int flushError = errno;
        const bool closed = std::fclose(file) == 0;
        if (!flushed || !closed) {
            RemoveUnfinished();
            throw FileError(WriteErrorMessage(path_, flushed ? errno : flushError));
        }
    }

    // Closes and removes the unfinished file and throws message.
    [[noreturn]] void Fail(const std::string& message) {
        std::fclose(file_);
        file_ = nullptr;
        RemoveUnfinished();
        throw FileError(message);
    }

private:
    // Only an ordinary file is removed: never a device such as /dev/full,
    // nor a link or what it points at.
    void RemoveUnfinished() const {
        // The error_code overloads report failure without throwing, which matters because the
        // destructor calls this.
        std::error_code error;
        if (std::filesystem::symlink_status(path_, error).type() ==
            std::filesystem::file_type::regular) {
            std::filesystem::remove(path_, error);
        }
    }

    std::string path_;
    std::FILE* file_ = nullptr;
};

void WriteRaw(const std::string& path, const Bitmap32& bitmap) {
    OutputFile out(path);
    // Width, then height, 4 bytes each, lowest byte first: 44 x 30 gives 2C 00 00 00 1E 00 00 00.
    // Pixels follow row by row without padding.
    std::array<std::uint8_t, 8> header{};
    PutUInt32Le(header.data(), static_cast<std::uint32_t>(bitmap.width));
    PutUInt32Le(header.data() + 4, static_cast<std::uint32_t>(bitmap.height));
    out.Write(header.data(), header.size());
    // Here the pixels already lie in memory in the file's byte order and go out in one write;
    // otherwise each row is converted first.
    if constexpr (std::endian::native == std::endian::little) {
        out.Write(bitmap.pixels.data(), bitmap.pixels.size() * sizeof(std::uint32_t));
    } else {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap.width) * 4);
        for (std::int32_t y = 0; y < bitmap.height; ++y) {
            const std::uint32_t* pixels = bitmap.Row(y);
            for (std::int32_t x = 0; x < bitmap.width; ++x) {
                PutUInt32Le(row.data() + 4 * static_cast<std::size_t>(x),
                            pixels[static_cast<std::size_t>(x)]);
            }
            out.Write(row.data(), row.size());
        }
    }
    out.Close();
}

void WritePng(const std::string& path, const Bitmap32& bitmap) {
    // PNG does not allow a zero width or height, so an empty bitmap is saved as one transparent
    // pixel.
    static const std::uint32_t kTransparentPixel = 0;
    const bool empty = bitmap.pixels.empty();

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = empty ? 1u : static_cast<png_uint_32>(bitmap.width);
    image.height = empty ? 1u : static_cast<png_uint_32>(bitmap.height);
    // A pixel held as a 32-bit ARGB number lies in memory as B, G, R, A on a
    // little-endian machine and as A, R, G, B on a big-endian one.
    image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    const void* pixels = empty ? &kTransparentPixel : bitmap.pixels.data();

    OutputFile out(path);
    errno = 0;
    // The zeros mean no conversion to 8 bits and tightly packed rows; null means no colour map.
    if (png_image_write_to_stdio(&image, out.get(), 0, pixels, 0, nullptr) == 0) {
        // Saved before the cleanup below can change errno.
        const int writeError = errno;
        const std::string detail = image.message;
        png_image_free(&image);
        // A stream error is reported with its system reason, anything else with libpng's own
        // message.
        if (std::ferror(out.get()) && writeError != 0) {
            out.Fail(WriteErrorMessage(path, writeError));
        }
        out.Fail("Obrázek nelze uložit do souboru „" + path + "“ jako PNG: " + detail);
    }
    png_image_free(&image);
    out.Close();
}

} // namespace

void WriteImageFile(const std::string& path, const Bitmap32& bitmap) {
    // Checked before a file is opened, so a refused bitmap leaves an existing file untouched. The
    // writers take their sizes from both the dimensions and the pixel vector, which must therefore
    // agree.
    if (!bitmap.Consistent()) {
        throw FileError("Obrázek pro soubor „" + path + "“ nelze zapsat: jeho rozměry " +
                        std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height) +
                        " neodpovídají počtu pixelů " + std::to_string(bitmap.pixels.size()));
    }
    if (EndsWithPng(path)) {
        WritePng(path, bitmap);
    } else {
        WriteRaw(path, bitmap);
    }
}

} // namespace bv::cli
