#include "art/func_art.h"

#include "tools/func_tools.h"
#include "tools/little_endian.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Where converted spans are copied to: the bitmap's pixels, its size, and the
// tile's top-left pixel.
struct SpanTarget {
    std::uint32_t* pixels = nullptr;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// Copies the spans' pixels into the bitmap, each clipped to it, with
// copy(from, to, count) for a count of at least 1.
template <class Copy>
inline void CopySpans(const ConvertedTiles::Span* span, const ConvertedTiles::Span* end,
                      const std::uint32_t* converted, const SpanTarget& to, Copy copy) {
    for (; span != end; ++span) {
        const std::int64_t row = to.y + span->row;
        if (row < 0 || row >= to.height) {
            continue;
        }
        std::int64_t first = to.x + span->column;
        const std::int64_t last = std::min<std::int64_t>(first + span->length, to.width);
        const std::uint32_t* from = converted + span->pixel;
        if (first < 0) {
            from -= first;
            first = 0;
        }
        if (first < last) {
            copy(from, to.pixels + row * to.width + first, static_cast<std::size_t>(last - first));
        }
    }
}

void CopySpansPlain(const ConvertedTiles::Span* span, const ConvertedTiles::Span* end,
                    const std::uint32_t* converted, const SpanTarget& to) {
    CopySpans(span, end, converted, to,
              [](const std::uint32_t* from, std::uint32_t* dst, std::size_t count) {
                  std::memcpy(dst, from, count * sizeof(std::uint32_t));
              });
}

#if defined(__SSE2__)
// One to three pixels: the first and the last pair of a run of two or three
// overlap.
inline void CopyFewPixels(const std::uint32_t* from, std::uint32_t* dst, std::size_t count) {
    if (count == 1) {
        dst[0] = from[0];
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + count - 2),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + count - 2)));
}

// Four pixels at a time, the last four ending at the span's end.
inline void CopyPixelsBy4(const std::uint32_t* from, std::uint32_t* dst, std::size_t count) {
    if (count < 4) {
        CopyFewPixels(from, dst, count);
        return;
    }
    for (std::size_t k = 0; k + 4 < count; k += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + count - 4),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 4)));
}

void CopySpansSse2(const ConvertedTiles::Span* span, const ConvertedTiles::Span* end,
                   const std::uint32_t* converted, const SpanTarget& to) {
    CopySpans(span, end, converted, to, &CopyPixelsBy4);
}
#endif

#if defined(BV_PIXELS_AVX2)
// Eight pixels at a time, the last eight ending at the span's end.
__attribute__((target("avx2"))) inline void CopyPixelsBy8(const std::uint32_t* from,
                                                          std::uint32_t* dst, std::size_t count) {
    if (count < 8) {
        CopyPixelsBy4(from, dst, count);
        return;
    }
    for (std::size_t k = 0; k + 8 < count; k += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + count - 8),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + count - 8)));
}

// Flattened, so that the copy is inlined into the loop with AVX2 on.
__attribute__((target("avx2"), flatten)) void CopySpansAvx2(const ConvertedTiles::Span* span,
                                                            const ConvertedTiles::Span* end,
                                                            const std::uint32_t* converted,
                                                            const SpanTarget& to) {
    CopySpans(
        span, end, converted, to,
        [](const std::uint32_t* from, std::uint32_t* dst, std::size_t count)
            __attribute__((target("avx2"))) { CopyPixelsBy8(from, dst, count); });
}
#endif

using CopyFunction = void (*)(const std::uint8_t* src, std::uint32_t* dst, std::size_t count,
                              const std::uint32_t* colours);
using SpanFunction = void (*)(const ConvertedTiles::Span* span, const ConvertedTiles::Span* end,
                              const std::uint32_t* converted, const SpanTarget& to);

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

// The run decoder and the span copy of the selected converter.
struct ConverterFunctions {
    CopyFunction copyRun = nullptr;
    SpanFunction copySpans = nullptr;
};

ConverterFunctions SelectedFunctions() {
    switch (SelectedConverter().load(std::memory_order_relaxed)) {
#if defined(BV_PIXELS_AVX2)
    case PixelConverter::Avx2:
        return {&CopyPixelsAvx2, &CopySpansAvx2};
#endif
#if defined(__SSE2__)
    case PixelConverter::Sse2:
        return {&CopyPixelsSse2, &CopySpansSse2};
#endif
    default:
        return {&CopyPixels, &CopySpansPlain};
    }
}

// Walks one row's run list, which starts at byte pos of the store, with the
// row's left edge at column: visit(pixels, column, count) for each run that
// starts left of width, with count the run's pixels that the store holds.
// Ends at a run of length 0, at a run from width on (runs only move right),
// where the store ends, or when visit returns false.
template <class Visit>
void ForEachRun(const std::uint8_t* bytes, std::size_t size, std::size_t pos, std::int64_t column,
                std::int64_t width, Visit&& visit) {
    while (pos <= size && size - pos >= 4) {
        const std::uint16_t skip = ReadUInt16Le(bytes + pos);
        const std::uint16_t length = ReadUInt16Le(bytes + pos + 2);
        pos += 4;
        if (length == 0) {
            break;
        }
        column += skip;
        if (column >= width) {
            break;
        }
        const std::size_t present = std::min<std::size_t>(length, (size - pos) / 2);
        if (!visit(bytes + pos, column, present) || present < length) {
            break; // a run cut by the store's end ends the row
        }
        pos += 2 * static_cast<std::size_t>(length);
        column += length;
    }
}

// Draws one row's run list, which starts at byte pos of the store, into row
// of the bitmap with the tile's left edge at bitmap column x.
void DrawRow(const std::uint8_t* bytes, std::size_t size, std::size_t pos, std::int64_t x,
             std::uint32_t* row, std::int64_t width, const std::uint32_t* colours,
             CopyFunction copyRun) {
    ForEachRun(bytes, size, pos, x, width,
               [&](const std::uint8_t* pixels, std::int64_t column, std::size_t present) {
                   const std::int64_t first = std::max<std::int64_t>(0, -column);
                   const std::int64_t last =
                       std::min<std::int64_t>(static_cast<std::int64_t>(present), width - column);
                   if (first < last) {
                       copyRun(pixels + 2 * static_cast<std::size_t>(first), row + (column + first),
                               static_cast<std::size_t>(last - first), colours);
                   }
                   return true;
               });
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
    const CopyFunction copyRun = SelectedFunctions().copyRun;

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

ConvertedTiles::ConvertedTiles(const ArtStores& stores, std::size_t pixelBound)
    : stores_(stores), pixelBound_(std::min<std::size_t>(pixelBound, UINT32_MAX)), pages_(0x100) {}

ConvertedTiles::Entry& ConvertedTiles::EntryOf(std::int32_t id) {
    std::vector<std::uint32_t>& page = pages_[static_cast<std::size_t>(id) >> 8];
    if (page.empty()) {
        page.assign(0x100, 0);
    }
    std::uint32_t& place = page[static_cast<std::size_t>(id) & 0xFF];
    if (place == 0) {
        entries_.emplace_back();
        place = static_cast<std::uint32_t>(entries_.size());
    }
    return entries_[place - 1];
}

// Walks the tile's rows as DrawTile does, with the tile's left edge at column
// 0 of a bitmap columnLimit wide, and keeps each run's opaque stretches.
void ConvertedTiles::Convert(std::int32_t id, std::int64_t columnLimit, Entry& entry) {
    entry.state = State::Converted;
    entry.columnLimit = columnLimit;
    entry.firstSpan = spans_.size();
    const auto tile = LocateTile(stores_, id);
    if (!tile) {
        return; // no spans: nothing is drawn
    }
    const std::uint8_t* bytes = tile->data->data();
    const std::size_t size = tile->data->size();
    const std::size_t table = tile->lookup + kTileHeaderSize;
    const std::size_t base = table + 2 * static_cast<std::size_t>(tile->height);
    const std::uint32_t* colours = ColourTable();
    const CopyFunction copyRun = SelectedFunctions().copyRun;
    const std::size_t pixelsBefore = pixels_.size();
    // A span takes as much memory as four pixels.
    constexpr std::size_t kSpanPixels = sizeof(Span) / sizeof(std::uint32_t);
    bool full = false;
    // The pixels looked at, transparent ones included: a damaged tile far
    // off the bitmap's left edge would otherwise cost rows times its
    // store's length here, where its draw costs no more than the bitmap.
    std::size_t scanned = 0;
    // The opaque stretches of the run's first count pixels become spans.
    const auto keep = [&](std::uint32_t r, const std::uint8_t* run, std::int64_t column,
                          std::size_t count) {
        scanned += count;
        if (scanned > pixelBound_) {
            full = true;
            return false;
        }
        const auto transparent = [&](std::size_t k) {
            return ReadUInt16Le(run + 2 * k) == kTransparent;
        };
        for (std::size_t k = 0; k < count;) {
            while (k < count && transparent(k)) {
                ++k;
            }
            const std::size_t first = k;
            while (k < count && !transparent(k)) {
                ++k;
            }
            if (first == k) {
                continue;
            }
            const std::size_t at = pixels_.size();
            if (at + (k - first) + kSpanPixels * (spans_.size() + 1) > pixelBound_) {
                full = true;
                return false;
            }
            const auto spanColumn =
                static_cast<std::uint32_t>(column + static_cast<std::int64_t>(first));
            const auto spanLength = static_cast<std::uint32_t>(k - first);
            if (spans_.size() > entry.firstSpan && spans_.back().row == r &&
                spans_.back().column + spans_.back().length == spanColumn) {
                // A run that goes on where the one before ended: one span
                // (its pixels follow those of the span in the store too).
                spans_.back().length += spanLength;
            } else {
                spans_.push_back({r, spanColumn, spanLength, static_cast<std::uint32_t>(at)});
            }
            pixels_.resize(at + spanLength);
            copyRun(run + 2 * first, pixels_.data() + at, spanLength, colours);
        }
        return true;
    };
    for (std::uint32_t r = 0; r < tile->height && !full; ++r) {
        const std::size_t pos =
            base + 2 * static_cast<std::size_t>(ReadUInt16Le(bytes + table + 2 * std::size_t{r}));
        ForEachRun(bytes, size, pos, 0, columnLimit,
                   [&](const std::uint8_t* run, std::int64_t column, std::size_t present) {
                       return keep(r, run, column,
                                   static_cast<std::size_t>(std::min<std::int64_t>(
                                       static_cast<std::int64_t>(present), columnLimit - column)));
                   });
    }
    if (full) {
        // Past the bound: this tile is decoded at each draw.
        spans_.resize(entry.firstSpan);
        pixels_.resize(pixelsBefore);
        entry.state = State::Direct;
        return;
    }
    entry.spanCount = spans_.size() - entry.firstSpan;
}

void ConvertedTiles::Draw(std::int32_t id, std::int32_t x, std::int32_t y, Bitmap32& bitmap) {
    if (id < 0 || id > kLastId || !bitmap.Consistent() || bitmap.Empty()) {
        return;
    }
    Entry& entry = EntryOf(id);
    // The tile's columns that can land in the bitmap lie below this one.
    const std::int64_t shown = std::int64_t{bitmap.width} - x;
    if (entry.state == State::Unknown) {
        Convert(id, std::max<std::int64_t>(shown, bitmap.width), entry);
    }
    if (entry.state == State::Direct || shown > entry.columnLimit) {
        DrawArt(stores_, id, x, y, bitmap);
        return;
    }
    const SpanTarget to{bitmap.pixels.data(), bitmap.width, bitmap.height, x, y};
    const Span* first = spans_.data() + entry.firstSpan;
    const Span* last = first + entry.spanCount;
    if (first != last && (y + std::int64_t{first->row} < 0 ||
                          y + std::int64_t{last[-1].row} >= std::int64_t{bitmap.height})) {
        // The spans go row by row: only those of the rows inside the bitmap
        // are looked at.
        first = std::partition_point(
            first, last, [&](const Span& span) { return std::int64_t{y} + span.row < 0; });
        last = std::partition_point(first, last, [&](const Span& span) {
            return std::int64_t{y} + span.row < std::int64_t{bitmap.height};
        });
    }
    SelectedFunctions().copySpans(first, last, pixels_.data(), to);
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
