#include "art/image_file.h"

#include "tools/ascii_case.h"
#include "tools/code_page.h"
#include "tools/errors.h"
#include "tools/little_endian.h"
#include "tools/safe_file.h"

#include <png.h>

#include <array>
#include <bit>
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

namespace bv {

namespace {

bool EndsWithPng(const std::string& path) {
    return EndsWithIgnoringAsciiCase(path, ".png");
}

std::string_view Bytes(const void* data, std::size_t size) {
    return {static_cast<const char*>(data), size};
}

void WriteRaw(const std::string& path, const Bitmap32& bitmap) {
    FileReplacement out(path);
    std::array<std::uint8_t, 8> header{};
    PutUInt32Le(header.data(), static_cast<std::uint32_t>(bitmap.width));
    PutUInt32Le(header.data() + 4, static_cast<std::uint32_t>(bitmap.height));
    out.Write(Bytes(header.data(), header.size()));
    if constexpr (std::endian::native == std::endian::little) {
        out.Write(Bytes(bitmap.pixels.data(), bitmap.pixels.size() * sizeof(std::uint32_t)));
    } else {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap.width) * 4);
        for (std::int32_t y = 0; y < bitmap.height; ++y) {
            const std::uint32_t* pixels = bitmap.Row(y);
            for (std::int32_t x = 0; x < bitmap.width; ++x) {
                PutUInt32Le(row.data() + 4 * static_cast<std::size_t>(x),
                            pixels[static_cast<std::size_t>(x)]);
            }
            out.Write(Bytes(row.data(), row.size()));
        }
    }
    out.Commit();
}

// A stdio stream whose bytes go to a sink (a file replacement, or a string),
// so that libpng writes the picture as it compresses it. A failed write is
// kept and thrown once the stream is closed.
template <class Sink> class SinkStream {
public:
    explicit SinkStream(Sink& out) : out_(out) {
        cookie_io_functions_t functions{};
        functions.write = &SinkStream::WriteBytes;
        stream_ = ::fopencookie(this, "w", functions);
        if (stream_ == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~SinkStream() {
        if (stream_ != nullptr) {
            std::fclose(stream_);
        }
    }
    SinkStream(const SinkStream&) = delete;
    SinkStream& operator=(const SinkStream&) = delete;

    std::FILE* get() const { return stream_; }

    // Flushes and closes the stream; throws the error of a failed write.
    void Close() {
        std::FILE* stream = stream_;
        stream_ = nullptr;
        std::fclose(stream);
        RethrowWriteError();
    }

    void RethrowWriteError() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

private:
    static ssize_t WriteBytes(void* cookie, const char* data, std::size_t size) {
        auto* self = static_cast<SinkStream*>(cookie);
        if (self->error_) {
            return 0;
        }
        try {
            self->out_.Write(std::string_view(data, size));
            return static_cast<ssize_t>(size);
        } catch (...) {
            self->error_ = std::current_exception();
            return 0;
        }
    }

    Sink& out_;
    std::FILE* stream_ = nullptr;
    std::exception_ptr error_;
};

// Bytes kept in memory, for SinkStream.
struct StringSink {
    std::string bytes;
    void Write(std::string_view data) { bytes.append(data); }
};

// Writes the bitmap as a PNG with alpha into the sink; name is the file named
// in a message.
template <class Sink> void WritePngTo(Sink& out, const Bitmap32& bitmap, const std::string& name) {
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

    SinkStream<Sink> stream(out);
    if (png_image_write_to_stdio(&image, stream.get(), 0, pixels, 0, nullptr) == 0) {
        const std::string detail = image.message;
        png_image_free(&image);
        stream.RethrowWriteError();
        throw FileError("Obrázek nelze uložit do souboru „" + OneLineText(name) +
                        "“ jako PNG: " + OneLineText(detail));
    }
    png_image_free(&image);
    stream.Close();
}

void WritePng(const std::string& path, const Bitmap32& bitmap) {
    FileReplacement out(path);
    WritePngTo(out, bitmap, path);
    out.Commit();
}

void CheckConsistent(const std::string& name, const Bitmap32& bitmap) {
    if (!bitmap.Consistent()) {
        throw FileError("Obrázek pro soubor „" + OneLineText(name) +
                        "“ nelze zapsat: jeho rozměry " + std::to_string(bitmap.width) + " x " +
                        std::to_string(bitmap.height) + " neodpovídají počtu pixelů " +
                        std::to_string(bitmap.pixels.size()));
    }
}

} // namespace

void WriteImageFile(const std::string& path, const Bitmap32& bitmap) {
    CheckConsistent(path, bitmap);
    if (EndsWithPng(path)) {
        WritePng(path, bitmap);
    } else {
        WriteRaw(path, bitmap);
    }
}

std::string EncodePng(const Bitmap32& bitmap) {
    static const std::string kName = "image.png";
    CheckConsistent(kName, bitmap);
    StringSink sink;
    WritePngTo(sink, bitmap, kName);
    return std::move(sink.bytes);
}

} // namespace bv
