#include "art/func_art.h"

#include "tools/func_tools.h"
#include "tools/little_endian.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Decodes count pixels from src into dst, leaving the transparent ones out.
void CopyRun(const std::uint8_t* src, std::uint32_t* dst, std::size_t count,
             const std::uint32_t* colours) {
    std::size_t k = 0;
#if defined(__SSE2__)
    // Eight pixels at a time, the same colours as Color16To32: within each
    // 16-bit lane blue and green become the low half of the 32-bit colour
    // ((c << 3) & 0x00F8 | (c << 6) & 0xF800) and red and alpha the high half
    // ((c >> 7) & 0x00F8 | 0xFF00). Transparent pixels keep what the bitmap
    // held.
    const __m128i transparent = _mm_set1_epi16(static_cast<short>(kTransparent));
    const __m128i byteMask = _mm_set1_epi16(0x00F8);
    const __m128i greenMask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
    const auto lowHalves = [&](__m128i c) {
        return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(c, 3), byteMask),
                            _mm_and_si128(_mm_slli_epi16(c, 6), greenMask));
    };
    const auto highHalves = [&](__m128i c) {
        return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(c, 7), byteMask), alpha);
    };
    const auto blend = [](__m128i* out, __m128i drawn, __m128i keep) {
        _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(out)),
                                           _mm_andnot_si128(keep, drawn)));
    };
    for (; k + 8 <= count; k += 8) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k));
        const __m128i low = lowHalves(pixels);
        const __m128i high = highHalves(pixels);
        const __m128i first = _mm_unpacklo_epi16(low, high);
        const __m128i second = _mm_unpackhi_epi16(low, high);
        auto* out = reinterpret_cast<__m128i*>(dst + k);
        const __m128i keep = _mm_cmpeq_epi16(pixels, transparent);
        if (_mm_movemask_epi8(keep) == 0) {
            _mm_storeu_si128(out, first);
            _mm_storeu_si128(out + 1, second);
        } else {
            blend(out, first, _mm_unpacklo_epi16(keep, keep));
            blend(out + 1, second, _mm_unpackhi_epi16(keep, keep));
        }
    }
    if (k + 4 <= count) {
        const __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * k));
        const __m128i drawn = _mm_unpacklo_epi16(lowHalves(pixels), highHalves(pixels));
        const __m128i keep = _mm_cmpeq_epi16(pixels, transparent);
        blend(reinterpret_cast<__m128i*>(dst + k), drawn, _mm_unpacklo_epi16(keep, keep));
        k += 4;
    }
#endif
    for (; k < count; ++k) {
        const std::uint16_t pixel = ReadUInt16Le(src + 2 * k);
        if (pixel != kTransparent) {
            dst[k] = colours[pixel & 0x7FFFu];
        }
    }
}

// Draws one row's run list, which starts at byte pos of the store, into row
// of the bitmap with the tile's left edge at bitmap column x.
void DrawRow(const std::uint8_t* bytes, std::size_t size, std::size_t pos, std::int64_t x,
             std::uint32_t* row, std::int64_t width, const std::uint32_t* colours) {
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
            CopyRun(bytes + pos + 2 * static_cast<std::size_t>(first), row + (column + first),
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

    // Only the rows that land inside the bitmap are decoded.
    const std::int64_t firstRow = std::max<std::int64_t>(0, -static_cast<std::int64_t>(y));
    const std::int64_t lastRow = std::min<std::int64_t>(
        tile.height, static_cast<std::int64_t>(bitmap.height) - static_cast<std::int64_t>(y));
    for (std::int64_t r = firstRow; r < lastRow; ++r) {
        const std::size_t entry = table + 2 * static_cast<std::size_t>(r);
        if (entry >= size || size - entry < 2) {
            break; // the row offset table is cut short: no later row can be found
        }
        const std::size_t start = base + 2 * static_cast<std::size_t>(ReadUInt16Le(bytes + entry));
        std::uint32_t* row = bitmap.Row(static_cast<std::int32_t>(y + r));
        DrawRow(bytes, size, start, x, row, bitmap.width, colours);
    }
}

} // namespace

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
