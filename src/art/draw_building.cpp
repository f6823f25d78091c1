#include "art/draw_building.h"

#include "building/floors.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace bv {

namespace {

constexpr std::int32_t kCellStep = 22;
constexpr std::int32_t kZStep = 4;

// One tile on its way to the picture: its id, its place in the buffer, its
// top-left corner in the drawing's coordinates, and its place in the
// painter's order.
struct DrawItem {
    std::uint64_t Order = 0;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Component = 0;
    std::uint16_t ItemId = 0;
};

// Back to front: further back (smaller X + Y) first, then lower (smaller Z),
// then shorter tiles, as one number: X + Y in bits 32-48, Z in 16-31 and the
// tile height in 0-15, the signed parts moved up to start from 0.
std::uint64_t PaintersOrder(const MultiComponent& c, std::uint16_t tileHeight) {
    const auto key = static_cast<std::uint64_t>(std::int64_t{c.X} + std::int64_t{c.Y} + 0x10000);
    const auto z = static_cast<std::uint64_t>(std::int64_t{c.Z} + 0x8000);
    return key << 32 | z << 16 | tileHeight;
}

// Sorts the items by Order, keeping the order of equal ones: a radix sort,
// one byte of Order per pass from the lowest up, with the passes left out
// where every item has the same byte.
void SortByOrder(std::vector<DrawItem>& items) {
    constexpr std::size_t kBytes = 7; // Order has 49 bits
    if (items.empty()) {
        return;
    }
    std::vector<std::array<std::size_t, 256>> counts(kBytes);
    for (const DrawItem& item : items) {
        for (std::size_t b = 0; b < kBytes; ++b) {
            ++counts[b][(item.Order >> (8 * b)) & 0xFF];
        }
    }
    std::vector<DrawItem> sorted(items.size());
    for (std::size_t b = 0; b < kBytes; ++b) {
        std::array<std::size_t, 256>& count = counts[b];
        if (count[(items.front().Order >> (8 * b)) & 0xFF] == items.size()) {
            continue;
        }
        std::size_t start = 0;
        for (std::size_t& c : count) {
            start += std::exchange(c, start);
        }
        for (const DrawItem& item : items) {
            sorted[count[(item.Order >> (8 * b)) & 0xFF]++] = item;
        }
        items.swap(sorted);
    }
}

// The tile sizes of the ids met last: a building uses few ids, each of them
// many times, so most components need no look-up in the art stores.
class TileSizes {
public:
    struct Size {
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        bool hasArt = false;
    };

    explicit TileSizes(const ArtStores& stores) : stores_(stores) {}

    Size Of(std::uint16_t id) {
        Entry& entry = entries_[id % kEntries];
        if (!entry.known || entry.id != id) {
            entry.id = id;
            entry.known = true;
            entry.size = {ArtWidth(stores_, id), ArtHeight(stores_, id), ArtExists(stores_, id)};
        }
        return entry.size;
    }

private:
    static constexpr std::size_t kEntries = 1024;
    struct Entry {
        std::uint16_t id = 0;
        bool known = false;
        Size size;
    };
    const ArtStores& stores_;
    std::vector<Entry> entries_ = std::vector<Entry>(kEntries);
};

// Calls visit(component) for the components of the entry in buffer order,
// reading them a slice at a time.
template <class Visit>
void ForEachComponent(const BuildingBuffer& buffer, std::int32_t index, Visit&& visit) {
    std::vector<MultiComponent> slice(4096);
    for (std::size_t done = 0;;) {
        const std::size_t read = ReadComponents(buffer, index, done, slice);
        if (read == 0) {
            return;
        }
        for (std::size_t k = 0; k < read; ++k) {
            visit(slice[k]);
        }
        done += read;
    }
}

// The top-left corner of a component's tile in the drawing's coordinates.
std::int32_t TileLeft(const MultiComponent& c, const TileSizes::Size& size) {
    return (std::int32_t{c.X} - std::int32_t{c.Y}) * kCellStep - std::int32_t{size.width} / 2;
}
std::int32_t TileTop(const MultiComponent& c, const TileSizes::Size& size) {
    return (std::int32_t{c.X} + std::int32_t{c.Y}) * kCellStep - std::int32_t{c.Z} * kZStep -
           std::int32_t{size.height};
}

// The box of the tiles with art, starting from left and top 1000 and right
// and bottom -1000, with the number of components, of those with art, and
// the lowest Z of them all.
struct TileBox {
    std::int32_t minLeft = 1000;
    std::int32_t minTop = 1000;
    std::int32_t maxRight = -1000;
    std::int32_t maxBottom = -1000;
    std::size_t count = 0;
    std::size_t drawn = 0;
    std::int32_t lowestZ = INT32_MAX;

    std::int32_t Width() const { return std::max(maxRight - minLeft, 0); }
    std::int32_t Height() const { return std::max(maxBottom - minTop, 0); }
};

TileBox BoxOfTiles(const BuildingBuffer& buffer, std::int32_t index, TileSizes& sizes) {
    TileBox box;
    ForEachComponent(buffer, index, [&](const MultiComponent& component) {
        ++box.count;
        box.lowestZ = std::min<std::int32_t>(box.lowestZ, component.Z);
        const TileSizes::Size size = sizes.Of(component.ItemId);
        if (!size.hasArt) {
            return;
        }
        ++box.drawn;
        const std::int32_t left = TileLeft(component, size);
        const std::int32_t top = TileTop(component, size);
        box.minLeft = std::min(box.minLeft, left);
        box.minTop = std::min(box.minTop, top);
        box.maxRight = std::max(box.maxRight, left + size.width);
        box.maxBottom = std::max(box.maxBottom, top + size.height);
    });
    return box;
}

// Tells why the building is not drawn: in the log, and to the caller that
// asked for the reason.
void Refuse(Log& log, const DrawOptions& options, const std::string& line) {
    log.Add(line);
    if (options.refusal != nullptr) {
        *options.refusal = line;
    }
}

bool Draw(const BuildingBuffer& buffer, std::int32_t index, const ArtStores& stores,
          Bitmap32& bitmap, Log& log, const DrawOptions& options) {
    TileSizes sizes(stores);
    // First the box of the tiles alone, so that a picture too large is
    // refused before any list is made or sorted.
    const TileBox box = BoxOfTiles(buffer, index, sizes);
    const std::int32_t minLeft = box.minLeft;
    const std::int32_t minTop = box.minTop;
    const std::int32_t lowestZ = box.lowestZ;
    std::size_t count = box.count;
    std::size_t drawn = box.drawn;
    // The size is known before the order: a refused picture costs no sort.
    const std::int32_t width = box.Width();
    const std::int32_t height = box.Height();
    if (width > kMaxBitmapSide || height > kMaxBitmapSide) {
        bitmap = Bitmap32{}; // nothing of an earlier picture remains
        if (options.pick != nullptr) {
            *options.pick = PickMap{};
        }
        Refuse(log, options,
               "Stavba je příliš velká na vykreslení (" + std::to_string(width) + " x " +
                   std::to_string(height) + " pixelů, nejvýše " + std::to_string(kMaxBitmapSide) +
                   " x " + std::to_string(kMaxBitmapSide) + ") !!!");
        return false;
    }

    // Only the components with art are listed: the others are not drawn.
    // The list holds them in reverse buffer order, so that the stable sort
    // puts the later of two equal components in front.
    // A cut-away leaves out the components above its top floor.
    const auto shown = [&](const MultiComponent& component) {
        return options.floors <= 0 || FloorOf(component.Z, lowestZ) <= options.floors;
    };
    if (options.floors > 0) {
        count = 0;
        drawn = 0;
        ForEachComponent(buffer, index, [&](const MultiComponent& component) {
            if (shown(component)) {
                ++count;
                if (sizes.Of(component.ItemId).hasArt) {
                    ++drawn;
                }
            }
        });
    }
    std::vector<DrawItem> list(drawn);
    auto slot = list.rbegin();
    std::int32_t place = 0;
    ForEachComponent(buffer, index, [&](const MultiComponent& component) {
        const std::int32_t number = place++;
        const TileSizes::Size size = sizes.Of(component.ItemId);
        if (!size.hasArt || slot == list.rend() || !shown(component)) {
            return;
        }
        DrawItem& item = *slot++;
        item.Order = PaintersOrder(component, size.height);
        item.Left = TileLeft(component, size) - minLeft;
        item.Top = TileTop(component, size) - minTop;
        item.ItemId = component.ItemId;
        item.Component = number;
    });
    SortByOrder(list);

    const bool sameSize = bitmap.width == width && bitmap.height == height && bitmap.Consistent();
    bitmap.SetSize(width, height);
    if (sameSize) {
        bitmap.Fill(0);
    }
    PickMap* pick = options.pick;
    if (pick != nullptr) {
        // A map of the same size keeps its memory, as the bitmap does.
        pick->width = 0;
        pick->height = 0;
        if (pick->components.size() == bitmap.pixels.size()) {
            std::fill(pick->components.begin(), pick->components.end(), PickMap::kNone);
        } else {
            pick->components.clear();
            pick->components.shrink_to_fit();
            pick->components.resize(bitmap.pixels.size(), PickMap::kNone);
        }
        pick->width = width;
        pick->height = height;
    }

    ConvertedTiles tiles(stores);
    for (const DrawItem& item : list) {
        tiles.Draw(item.ItemId, item.Left, item.Top, bitmap, pick, item.Component);
    }

    log.Add("Vykresleno itemů: " + std::to_string(count));
    return true;
}

} // namespace

PictureSize BuildingPictureSize(const BuildingBuffer& buffer, std::int32_t index,
                                const ArtStores& stores) {
    TileSizes sizes(stores);
    const TileBox box = BoxOfTiles(buffer, index, sizes);
    return {box.Width(), box.Height()};
}

bool DrawBuilding(const BuildingBuffer& buffer, std::int32_t index, const ArtStores& stores,
                  Bitmap32& bitmap, Log& log, const DrawOptions& options) {
    try {
        return Draw(buffer, index, stores, bitmap, log, options);
    } catch (const std::bad_alloc&) {
        bitmap = Bitmap32{};
        if (options.pick != nullptr) {
            *options.pick = PickMap{};
        }
        Refuse(log, options, "Na vykreslení stavby není dost paměti !!!");
        return false;
    }
}

} // namespace bv
