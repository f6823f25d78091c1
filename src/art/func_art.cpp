#include "art/func_art.h"

#include "tools/func_tools.h"
#include "tools/little_endian.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace bv {

namespace {

constexpr std::size_t kIndexEntrySize = 12;
constexpr std::size_t kFirstItemEntry = 0x4000;
constexpr std::int32_t kFirstWorldId = 0x8000;
constexpr std::int32_t kLastId = 0xFFFF;
constexpr std::size_t kTileHeaderSize = 8;
constexpr std::uint16_t kTransparent = 0x7FFF;

// Where an id's tile lies: its data store, the byte of its header and the
// size the header gives.
struct TileLocation {
    const std::vector<std::uint8_t>* data = nullptr;
    std::size_t lookup = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

std::optional<TileLocation> LocateTile(const ArtStores& stores, std::int32_t id) {
    if (id < 0 || id > kLastId) {
        return std::nullopt;
    }
    const bool world = id >= kFirstWorldId;
    const std::vector<std::uint8_t>& index = world ? stores.CustomArtIndex : stores.ArtIndex;
    const std::vector<std::uint8_t>& data = world ? stores.CustomArtData : stores.ArtData;
    const std::size_t entry =
        kFirstItemEntry + static_cast<std::size_t>(world ? id - kFirstWorldId : id);
    const std::size_t at = entry * kIndexEntrySize;
    if (at >= index.size() || index.size() - at < kIndexEntrySize) {
        return std::nullopt;
    }
    const std::int32_t lookup = ReadInt32Le(index.data() + at);
    const std::int32_t length = ReadInt32Le(index.data() + at + 4);
    if (lookup == -1 || length <= 0 || lookup < 0) {
        return std::nullopt;
    }
    const auto start = static_cast<std::size_t>(lookup);
    if (start >= data.size() || data.size() - start < kTileHeaderSize) {
        return std::nullopt;
    }
    TileLocation tile;
    tile.data = &data;
    tile.lookup = start;
    tile.width = ReadUInt16Le(data.data() + start + 4);
    tile.height = ReadUInt16Le(data.data() + start + 6);
    // A tile whose row table does not fit in the store is damaged: it has no
    // art, so that a few bytes can never ask for a picture of thousands of
    // rows.
    if ((data.size() - start - kTileHeaderSize) / 2 < tile.height) {
        return std::nullopt;
    }
    return tile;
}

// Color16To32 of every 16-bit colour (bit 15 plays no part, so 32768 of
// them), made once: a table look-up per pixel instead of a call.
const std::uint32_t* ColourTable() {
    static const std::array<std::uint32_t, 0x8000> table = [] {
        std::array<std::uint32_t, 0x8000> colours{};
        for (std::size_t c = 0; c < colours.size(); ++c) {
            colours[c] = Color16To32(static_cast<std::uint16_t>(c));
        }
        return colours;
    }();
    return table.data();
}

// Decodes count pixels from src into dst, leaving the transparent ones out,
// one pixel at a time.
void CopyPixels(const std::uint8_t* src, std::uint32_t* dst, std::size_t count,
                const std::uint32_t* colours) {
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t pixel = ReadUInt16Le(src + 2 * k);
        if (pixel != kTransparent) {
            dst[k] = colours[pixel & 0x7FFFu];
        }
    }
}

#if defined(__SSE2__)
// The same colours as Color16To32, eight pixels at a time: within each 16-bit
// lane blue and green become the low half of the 32-bit colour
// ((c << 3) & 0x00F8 | (c << 6) & 0xF800) and red and alpha the high half
// ((c >> 7) & 0x00F8 | 0xFF00).
struct Sse2Colours {
    static __m128i LowHalves(__m128i c) {
        return _mm_or_si128(
            _mm_and_si128(_mm_slli_epi16(c, 3), _mm_set1_epi16(0x00F8)),
            _mm_and_si128(_mm_slli_epi16(c, 6), _mm_set1_epi16(static_cast<short>(0xF800))));
    }
    static __m128i HighHalves(__m128i c) {
        return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(c, 7), _mm_set1_epi16(0x00F8)),
                            _mm_set1_epi16(static_cast<short>(0xFF00)));
    }
    static __m128i Transparent(__m128i c) {
        return _mm_cmpeq_epi16(c, _mm_set1_epi16(static_cast<short>(kTransparent)));
    }
    // Writes drawn where keep is clear; the bitmap is read only where a
    // pixel is transparent.
    static void Blend(__m128i* out, __m128i drawn, __m128i keep) {
        _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(out)),
                                           _mm_andnot_si128(keep, drawn)));
    }

    // Pixels [0, 8) of src.
    static void Eight(const std::uint8_t* src, std::uint32_t* dst) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i low = LowHalves(pixels);
        const __m128i high = HighHalves(pixels);
        const __m128i first = _mm_unpacklo_epi16(low, high);
        const __m128i second = _mm_unpackhi_epi16(low, high);
        auto* out = reinterpret_cast<__m128i*>(dst);
        const __m128i keep = Transparent(pixels);
        if (_mm_movemask_epi8(keep) == 0) {
            _mm_storeu_si128(out, first);
            _mm_storeu_si128(out + 1, second);
        } else {
            Blend(out, first, _mm_unpacklo_epi16(keep, keep));
            Blend(out + 1, second, _mm_unpackhi_epi16(keep, keep));
        }
    }

    // Pixels [0, 4) of src.
    static void Four(const std::uint8_t* src, std::uint32_t* dst) {
        const __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
        const __m128i drawn = _mm_unpacklo_epi16(LowHalves(pixels), HighHalves(pixels));
        auto* out = reinterpret_cast<__m128i*>(dst);
        const __m128i keep = Transparent(pixels);
        if ((_mm_movemask_epi8(keep) & 0xFF) == 0) {
            _mm_storeu_si128(out, drawn);
        } else {
            Blend(out, drawn, _mm_unpacklo_epi16(keep, keep));
        }
    }
};

// Runs of four pixels or more go in blocks; the last block of a run whose
// length is no multiple of the block ends at the run's end and so covers
// some pixels a second time, with the same colours.
void CopyPixelsSse2(const std::uint8_t* src, std::uint32_t* dst, std::size_t count,
                    const std::uint32_t* colours) {
    if (count < 4) {
        CopyPixels(src, dst, count, colours);
        return;
    }
    if (count < 8) {
        Sse2Colours::Four(src, dst);
        Sse2Colours::Four(src + 2 * (count - 4), dst + (count - 4));
        return;
    }
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        Sse2Colours::Eight(src + 2 * k, dst + k);
    }
    if (k < count) {
        Sse2Colours::Eight(src + 2 * (count - 8), dst + (count - 8));
    }
}
#endif

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define BV_PIXELS_AVX2 1
// Sixteen pixels at a time in the 256-bit registers of AVX2, for processors
// that have them; the same lane arithmetic as above.
__attribute__((target("avx2"))) inline void Avx2Sixteen(const std::uint8_t* src,
                                                        std::uint32_t* dst) {
    const __m256i byteMask = _mm256_set1_epi16(0x00F8);
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i low =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(pixels, 3), byteMask),
                        _mm256_and_si256(_mm256_slli_epi16(pixels, 6),
                                         _mm256_set1_epi16(static_cast<short>(0xF800))));
    const __m256i high = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(pixels, 7), byteMask),
                                         _mm256_set1_epi16(static_cast<short>(0xFF00)));
    // The unpacking works within each 128-bit half: pixels 0-3 and 8-11,
    // then 4-7 and 12-15, put back in order by the permutes.
    const __m256i a = _mm256_unpacklo_epi16(low, high);
    const __m256i b = _mm256_unpackhi_epi16(low, high);
    const __m256i first = _mm256_permute2x128_si256(a, b, 0x20);
    const __m256i second = _mm256_permute2x128_si256(a, b, 0x31);
    auto* out = reinterpret_cast<__m256i*>(dst);
    const __m256i keep =
        _mm256_cmpeq_epi16(pixels, _mm256_set1_epi16(static_cast<short>(kTransparent)));
    if (_mm256_testz_si256(keep, keep) != 0) {
        _mm256_storeu_si256(out, first);
        _mm256_storeu_si256(out + 1, second);
        return;
    }
    const __m256i keepA = _mm256_unpacklo_epi16(keep, keep);
    const __m256i keepB = _mm256_unpackhi_epi16(keep, keep);
    _mm256_storeu_si256(out, _mm256_blendv_epi8(first, _mm256_loadu_si256(out),
                                                _mm256_permute2x128_si256(keepA, keepB, 0x20)));
    _mm256_storeu_si256(out + 1, _mm256_blendv_epi8(second, _mm256_loadu_si256(out + 1),
                                                    _mm256_permute2x128_si256(keepA, keepB, 0x31)));
}

// Runs of fewer than sixteen pixels go the SSE2 way.
__attribute__((target("avx2"))) void CopyPixelsAvx2(const std::uint8_t* src, std::uint32_t* dst,
                                                    std::size_t count,
                                                    const std::uint32_t* colours) {
    if (count < 16) {
        CopyPixelsSse2(src, dst, count, colours);
        return;
    }
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        Avx2Sixteen(src + 2 * k, dst + k);
    }
    if (k < count) {
        Avx2Sixteen(src + 2 * (count - 16), dst + (count - 16));
    }
}
#endif

using CopyFunction = void (*)(const std::uint8_t* src, std::uint32_t* dst, std::size_t count,
                              const std::uint32_t* colours);

PixelConverter WidestPixelConverter() {
#if defined(BV_PIXELS_AVX2)
    if (__builtin_cpu_supports("avx2")) {
        return PixelConverter::Avx2;
    }
#endif
#if defined(__SSE2__)
    return PixelConverter::Sse2;
#else
    return PixelConverter::Plain;
#endif
}

std::atomic<PixelConverter>& SelectedConverter() {
    static std::atomic<PixelConverter> selected{WidestPixelConverter()};
    return selected;
}

// The decoder of the selected converter.
CopyFunction CopyRunFunction() {
    switch (SelectedConverter().load(std::memory_order_relaxed)) {
#if defined(BV_PIXELS_AVX2)
    case PixelConverter::Avx2:
        return &CopyPixelsAvx2;
#endif
#if defined(__SSE2__)
    case PixelConverter::Sse2:
        return &CopyPixelsSse2;
#endif
    default:
        return &CopyPixels;
    }
}

// Draws one row's run list, which starts at byte pos of the store, into row
// of the bitmap with the tile's left edge at bitmap column x.
void DrawRow(const std::uint8_t* bytes, std::size_t size, std::size_t pos, std::int64_t x,
             std::uint32_t* row, std::int64_t width, const std::uint32_t* colours,
             CopyFunction copyRun) {
    std::int64_t column = x;
    while (pos <= size && size - pos >= 4) {
        const std::uint16_t skip = ReadUInt16Le(bytes + pos);
        const std::uint16_t length = ReadUInt16Le(bytes + pos + 2);
        pos += 4;
        if (length == 0) {
            break;
        }
        column += skip;
        if (column >= width) {
            // Runs only move right: nothing more of this row is in the bitmap.
            break;
        }
        const std::size_t present = std::min<std::size_t>(length, (size - pos) / 2);
        const std::int64_t first = std::max<std::int64_t>(0, -column);
        const std::int64_t last =
            std::min<std::int64_t>(static_cast<std::int64_t>(present), width - column);
        if (first < last) {
            copyRun(bytes + pos + 2 * static_cast<std::size_t>(first), row + (column + first),
                    static_cast<std::size_t>(last - first), colours);
        }
        if (present < length) {
            break; // the run is cut by the store's end
        }
        pos += 2 * static_cast<std::size_t>(length);
        column += length;
    }
}

void DrawTile(const TileLocation& tile, std::int32_t x, std::int32_t y, Bitmap32& bitmap) {
    if (!bitmap.Consistent() || bitmap.Empty()) {
        return;
    }
    const std::uint8_t* bytes = tile.data->data();
    const std::size_t size = tile.data->size();
    const std::size_t table = tile.lookup + kTileHeaderSize;
    const std::size_t base = table + 2 * static_cast<std::size_t>(tile.height);
    const std::uint32_t* colours = ColourTable();
    const CopyFunction copyRun = CopyRunFunction();

    // Only the rows that land inside the bitmap are decoded.
    const std::int64_t firstRow = std::max<std::int64_t>(0, -static_cast<std::int64_t>(y));
    const std::int64_t lastRow = std::min<std::int64_t>(
        tile.height, static_cast<std::int64_t>(bitmap.height) - static_cast<std::int64_t>(y));
    // The tile's columns inside the bitmap, which the rows a few ahead are
    // asked into the cache for: a tile's rows lie a whole bitmap row apart,
    // farther than the processor looks ahead by itself.
    const std::int64_t left = std::max<std::int64_t>(0, x);
    const std::int64_t right =
        std::min<std::int64_t>(bitmap.width, static_cast<std::int64_t>(x) + tile.width);
    constexpr std::int64_t kRowsAhead = 4;
    constexpr std::int64_t kLinePixels = 16;
    for (std::int64_t r = firstRow; r < lastRow; ++r) {
        if (r + kRowsAhead < lastRow) {
            const std::uint32_t* ahead = bitmap.Row(static_cast<std::int32_t>(y + r + kRowsAhead));
            for (std::int64_t c = left; c < right; c += kLinePixels) {
                __builtin_prefetch(ahead + c, 1);
            }
            if (left < right) {
                __builtin_prefetch(ahead + right - 1, 1);
            }
        }
        const std::size_t entry = table + 2 * static_cast<std::size_t>(r);
        if (entry >= size || size - entry < 2) {
            break; // the row offset table is cut short: no later row can be found
        }
        const std::size_t start = base + 2 * static_cast<std::size_t>(ReadUInt16Le(bytes + entry));
        std::uint32_t* row = bitmap.Row(static_cast<std::int32_t>(y + r));
        DrawRow(bytes, size, start, x, row, bitmap.width, colours, copyRun);
    }
}

} // namespace

std::vector<PixelConverter> AvailablePixelConverters() {
    std::vector<PixelConverter> converters{PixelConverter::Plain};
#if defined(__SSE2__)
    converters.push_back(PixelConverter::Sse2);
#endif
#if defined(BV_PIXELS_AVX2)
    if (__builtin_cpu_supports("avx2")) {
        converters.push_back(PixelConverter::Avx2);
    }
#endif
    return converters;
}

PixelConverter SelectedPixelConverter() {
    return SelectedConverter().load(std::memory_order_relaxed);
}

bool SelectPixelConverter(PixelConverter converter) {
    const std::vector<PixelConverter> available = AvailablePixelConverters();
    if (std::find(available.begin(), available.end(), converter) == available.end()) {
        return false;
    }
    SelectedConverter().store(converter, std::memory_order_relaxed);
    return true;
}

bool ArtExists(const ArtStores& stores, std::int32_t id) {
    return LocateTile(stores, id).has_value();
}

std::uint16_t ArtWidth(const ArtStores& stores, std::int32_t id) {
    const auto tile = LocateTile(stores, id);
    return tile ? tile->width : 0;
}

std::uint16_t ArtHeight(const ArtStores& stores, std::int32_t id) {
    const auto tile = LocateTile(stores, id);
    return tile ? tile->height : 0;
}

void DrawArt(const ArtStores& stores, std::int32_t id, std::int32_t x, std::int32_t y,
             Bitmap32& bitmap) {
    if (const auto tile = LocateTile(stores, id)) {
        DrawTile(*tile, x, y, bitmap);
    }
}

void DrawArtPreview(const ArtStores& stores, std::int32_t id, Bitmap32& bitmap,
                    std::uint32_t background) {
    const auto tile = LocateTile(stores, id);
    if (!tile || tile->width > kMaxBitmapSide || tile->height > kMaxBitmapSide) {
        bitmap.SetSize(0, 0);
        return;
    }
    bitmap.SetSize(tile->width, tile->height);
    bitmap.Fill(background | 0xFF000000u);
    DrawTile(*tile, 0, 0, bitmap);
}

void MakeColorTransparent(Bitmap32& bitmap, std::uint32_t colour) {
    const std::uint32_t key = colour & 0x00FFFFFFu;
    for (std::uint32_t& pixel : bitmap.pixels) {
        if ((pixel & 0x00FFFFFFu) == key) {
            pixel &= 0x00FFFFFFu;
        }
    }
}

} // namespace bv
