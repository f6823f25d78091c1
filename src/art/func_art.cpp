#include "art/func_art.h"

#include "tools/func_tools.h"
#include "tools/little_endian.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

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

// Converts count pixels from src, none of them transparent, into dst by the
// Color16To32 rule: one loop without branches, which the compiler can do
// several pixels at a time.
void ConvertPixels(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        dst[k] = Color16To32(ReadUInt16Le(src + 2 * k));
    }
}

// visit(first, end) for each stretch [first, end) of the count pixels at run
// that holds no transparent pixel, from left to right; stops when visit
// returns false, and returns false then.
template <class Visit>
bool ForEachOpaqueStretch(const std::uint8_t* run, std::size_t count, Visit&& visit) {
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
        if (first < k && !visit(first, k)) {
            return false;
        }
    }
    return true;
}

// Where converted spans are copied to: the bitmap's pixels, its size, and the
// tile's top-left pixel; and the cells of a pick map of the same size that
// get the tile's number where it paints, or null.
struct SpanTarget {
    std::uint32_t* pixels = nullptr;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int32_t* pick = nullptr;
    std::int32_t number = 0;
};

// Puts number into count cells as copies of blocks of a fixed size, which
// the compiler makes plain wide moves; the last block ends at the last cell,
// overlapping the one before it, so no cell is written one by one unless
// there are fewer than four (a loop of single stores drew the map more
// slowly in bench_art).
void FillCells(std::int32_t* cells, std::size_t count, std::int32_t number) {
    std::array<std::int32_t, 8> block{};
    block.fill(number);
    if (count >= 8) {
        for (std::size_t k = 0; k + 8 < count; k += 8) {
            std::memcpy(cells + k, block.data(), 8 * sizeof(std::int32_t));
        }
        std::memcpy(cells + count - 8, block.data(), 8 * sizeof(std::int32_t));
    } else if (count >= 4) {
        std::memcpy(cells, block.data(), 4 * sizeof(std::int32_t));
        std::memcpy(cells + count - 4, block.data(), 4 * sizeof(std::int32_t));
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            cells[k] = number;
        }
    }
}

// Copies the spans' pixels into the bitmap, each clipped to it.
// One loop for the picture alone and one that fills the pick map too, so
// that the picture alone is copied by the loop it had before there was a
// map, without the map's test for every span.
template <bool kPicking>
void CopySpansOf(const ConvertedTiles::Span* span, const ConvertedTiles::Span* end,
                 const std::uint32_t* converted, const SpanTarget& to) {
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
            std::memcpy(to.pixels + row * to.width + first, from,
                        static_cast<std::size_t>(last - first) * sizeof(std::uint32_t));
            if constexpr (kPicking) {
                FillCells(to.pick + row * to.width + first, static_cast<std::size_t>(last - first),
                          to.number);
            }
        }
    }
}

void CopySpans(const ConvertedTiles::Span* span, const ConvertedTiles::Span* end,
               const std::uint32_t* converted, const SpanTarget& to) {
    if (to.pick != nullptr) {
        CopySpansOf<true>(span, end, converted, to);
    } else {
        CopySpansOf<false>(span, end, converted, to);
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
// of the bitmap with the tile's left edge at bitmap column x; puts number into
// the cells of pickRow (the same row of a pick map, or null) it paints.
void DrawRow(const std::uint8_t* bytes, std::size_t size, std::size_t pos, std::int64_t x,
             std::uint32_t* row, std::int64_t width, std::int32_t* pickRow, std::int32_t number) {
    ForEachRun(bytes, size, pos, x, width,
               [&](const std::uint8_t* pixels, std::int64_t column, std::size_t present) {
                   const std::int64_t first = std::max<std::int64_t>(0, -column);
                   const std::int64_t last =
                       std::min<std::int64_t>(static_cast<std::int64_t>(present), width - column);
                   if (first >= last) {
                       return true;
                   }
                   const std::uint8_t* shown = pixels + 2 * static_cast<std::size_t>(first);
                   std::uint32_t* to = row + (column + first);
                   return ForEachOpaqueStretch(
                       shown, static_cast<std::size_t>(last - first),
                       [&](std::size_t from, std::size_t end) {
                           ConvertPixels(shown + 2 * from, to + from, end - from);
                           if (pickRow != nullptr) {
                               std::int32_t* cells = pickRow + (column + first);
                               std::fill(cells + from, cells + end, number);
                           }
                           return true;
                       });
               });
}

// Draws the tile with its top-left pixel at x, y; with a pick map of the
// bitmap's size, puts number into the cells it paints.
void DrawTile(const TileLocation& tile, std::int32_t x, std::int32_t y, Bitmap32& bitmap,
              PickMap* pick = nullptr, std::int32_t number = 0) {
    if (!bitmap.Consistent() || bitmap.Empty()) {
        return;
    }
    const bool picking = pick != nullptr && pick->width == bitmap.width &&
                         pick->height == bitmap.height &&
                         pick->components.size() == bitmap.pixels.size();
    const std::uint8_t* bytes = tile.data->data();
    const std::size_t size = tile.data->size();
    const std::size_t table = tile.lookup + kTileHeaderSize;
    const std::size_t base = table + 2 * static_cast<std::size_t>(tile.height);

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
        std::int32_t* pickRow =
            picking ? pick->components.data() + (row - bitmap.pixels.data()) : nullptr;
        DrawRow(bytes, size, start, x, row, bitmap.width, pickRow, number);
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
        return ForEachOpaqueStretch(run, count, [&](std::size_t first, std::size_t end) {
            const std::size_t at = pixels_.size();
            if (at + (end - first) + kSpanPixels * (spans_.size() + 1) > pixelBound_) {
                full = true;
                return false;
            }
            const auto spanColumn =
                static_cast<std::uint32_t>(column + static_cast<std::int64_t>(first));
            const auto spanLength = static_cast<std::uint32_t>(end - first);
            if (spans_.size() > entry.firstSpan && spans_.back().row == r &&
                spans_.back().column + spans_.back().length == spanColumn) {
                // A run that goes on where the one before ended: one span
                // (its pixels follow those of the span in the store too).
                spans_.back().length += spanLength;
            } else {
                spans_.push_back({r, spanColumn, spanLength, static_cast<std::uint32_t>(at)});
            }
            pixels_.resize(at + spanLength);
            ConvertPixels(run + 2 * first, pixels_.data() + at, spanLength);
            return true;
        });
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

void ConvertedTiles::Draw(std::int32_t id, std::int32_t x, std::int32_t y, Bitmap32& bitmap,
                          PickMap* pick, std::int32_t number) {
    if (id < 0 || id > kLastId || !bitmap.Consistent() || bitmap.Empty()) {
        return;
    }
    if (pick != nullptr && (pick->width != bitmap.width || pick->height != bitmap.height ||
                            pick->components.size() != bitmap.pixels.size())) {
        pick = nullptr;
    }
    Entry& entry = EntryOf(id);
    // The tile's columns that can land in the bitmap lie below this one.
    const std::int64_t shown = std::int64_t{bitmap.width} - x;
    if (entry.state == State::Unknown) {
        Convert(id, std::max<std::int64_t>(shown, bitmap.width), entry);
    }
    if (entry.state == State::Direct || shown > entry.columnLimit) {
        if (const auto tile = LocateTile(stores_, id)) {
            DrawTile(*tile, x, y, bitmap, pick, number);
        }
        return;
    }
    const SpanTarget to{bitmap.pixels.data(),
                        bitmap.width,
                        bitmap.height,
                        x,
                        y,
                        pick != nullptr ? pick->components.data() : nullptr,
                        number};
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
    CopySpans(first, last, pixels_.data(), to);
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
