#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bv {

// The largest side of a bitmap that the program draws into: larger pictures
// are refused rather than allocated. A bitmap of 16384 x 16384 pixels takes
// 1 GB, so this also caps the memory of one picture.
inline constexpr std::int32_t kMaxBitmapSide = 16384;

// A 32-bit bitmap: width x height pixels, row-major, each pixel ARGB with
// alpha in bits 24-31, red in 16-23, green in 8-15 and blue in 0-7 (alpha 255
// opaque, 0 fully transparent). Row y starts at pixel index y * width, so a
// QImage of format ARGB32 can wrap the pixels as they stand.
struct Bitmap32 {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;

    // Makes the bitmap w x h pixels; a negative side counts as 0. A bitmap that
    // already has this size keeps its pixels; one whose size changes has every
    // pixel 0 (transparent black) afterwards. Throws std::bad_alloc when the
    // memory runs out, and then the bitmap is as it was.
    void SetSize(std::int32_t w, std::int32_t h) {
        w = std::max(w, 0);
        h = std::max(h, 0);
        if (w == width && h == height && pixels.size() == PixelCount(w, h)) {
            return;
        }
        pixels.assign(PixelCount(w, h), 0u);
        width = w;
        height = h;
    }

    // Sets every pixel to colour.
    void Fill(std::uint32_t colour) { std::fill(pixels.begin(), pixels.end(), colour); }

    // The first pixel of row y; y must lie in 0 .. height - 1.
    std::uint32_t* Row(std::int32_t y) {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    const std::uint32_t* Row(std::int32_t y) const {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }

    // The pixel at column x of row y; both must lie inside the bitmap.
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
        return Row(y)[static_cast<std::size_t>(x)];
    }
    void SetPixel(std::int32_t x, std::int32_t y, std::uint32_t colour) {
        Row(y)[static_cast<std::size_t>(x)] = colour;
    }

    bool Empty() const { return width <= 0 || height <= 0; }

    // Whether the fields agree: both sides not negative and exactly width x
    // height pixels. Drawing into a bitmap that fails this does nothing.
    bool Consistent() const {
        return width >= 0 && height >= 0 && pixels.size() == PixelCount(width, height);
    }

    static std::size_t PixelCount(std::int32_t w, std::int32_t h) {
        return static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
    }
};

} // namespace bv
