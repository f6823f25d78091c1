#include "art/draw_building.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace bv {

namespace {

constexpr std::int32_t kCellStep = 22;
constexpr std::int32_t kZStep = 4;

// One component on its way to the picture.
struct DrawItem {
    std::uint16_t ItemId = 0;
    std::int16_t X = 0;
    std::int16_t Y = 0;
    std::int16_t Z = 0;
    std::uint32_t Flags = 0;
    std::uint16_t TileHeight = 0;
    std::uint16_t TileWidth = 0;
    bool HasArt = false;
    std::int32_t Left = 0;
    std::int32_t Top = 0;

    std::int32_t Key() const { return std::int32_t{X} + std::int32_t{Y}; }
};

// Back to front: further back (smaller X + Y) first, then lower, then
// shorter tiles.
bool DrawnBefore(const DrawItem& a, const DrawItem& b) {
    if (a.Key() != b.Key()) {
        return a.Key() < b.Key();
    }
    if (a.Z != b.Z) {
        return a.Z < b.Z;
    }
    return a.TileHeight < b.TileHeight;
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

bool Draw(const BuildingBuffer& buffer, std::int32_t index, const ArtStores& stores,
          Bitmap32& bitmap, Log& log) {
    TileSizes sizes(stores);
    std::int32_t minLeft = 1000;
    std::int32_t minTop = 1000;
    std::int32_t maxRight = -1000;
    std::int32_t maxBottom = -1000;

    // First the box of the tiles alone, so that a picture too large is
    // refused before any list is made or sorted.
    std::size_t count = 0;
    ForEachComponent(buffer, index, [&](const MultiComponent& component) {
        ++count;
        const TileSizes::Size size = sizes.Of(component.ItemId);
        if (!size.hasArt) {
            return;
        }
        const std::int32_t left = TileLeft(component, size);
        const std::int32_t top = TileTop(component, size);
        minLeft = std::min(minLeft, left);
        minTop = std::min(minTop, top);
        maxRight = std::max(maxRight, left + size.width);
        maxBottom = std::max(maxBottom, top + size.height);
    });
    // The size is known before the order: a refused picture costs no sort.
    const std::int32_t width = std::max(maxRight - minLeft, 0);
    const std::int32_t height = std::max(maxBottom - minTop, 0);
    if (width > kMaxBitmapSide || height > kMaxBitmapSide) {
        bitmap = Bitmap32{}; // nothing of an earlier picture remains
        log.Add("Stavba je příliš velká na vykreslení (" + std::to_string(width) + " x " +
                std::to_string(height) + " pixelů, nejvýše " + std::to_string(kMaxBitmapSide) +
                " x " + std::to_string(kMaxBitmapSide) + ") !!!");
        return false;
    }

    // The list holds the components in reverse buffer order, so that the
    // stable sort puts the later of two equal components in front.
    std::vector<DrawItem> list(count);
    auto slot = list.rbegin();
    ForEachComponent(buffer, index, [&](const MultiComponent& component) {
        if (slot == list.rend()) {
            return;
        }
        DrawItem& item = *slot++;
        const TileSizes::Size size = sizes.Of(component.ItemId);
        item.ItemId = component.ItemId;
        item.X = component.X;
        item.Y = component.Y;
        item.Z = component.Z;
        item.Flags = component.Flags;
        item.TileHeight = size.height;
        item.TileWidth = size.width;
        item.HasArt = size.hasArt;
        if (item.HasArt) {
            item.Left = TileLeft(component, size);
            item.Top = TileTop(component, size);
        }
    });
    std::stable_sort(list.begin(), list.end(), DrawnBefore);

    const bool sameSize = bitmap.width == width && bitmap.height == height && bitmap.Consistent();
    bitmap.SetSize(width, height);
    if (sameSize) {
        bitmap.Fill(0);
    }

    for (const DrawItem& item : list) {
        if (item.HasArt) {
            DrawArt(stores, item.ItemId, item.Left - minLeft, item.Top - minTop, bitmap);
        }
    }

    log.Add("Vykresleno itemů: " + std::to_string(count));
    return true;
}

} // namespace

bool DrawBuilding(const BuildingBuffer& buffer, std::int32_t index, const ArtStores& stores,
                  Bitmap32& bitmap, Log& log) {
    try {
        return Draw(buffer, index, stores, bitmap, log);
    } catch (const std::bad_alloc&) {
        bitmap = Bitmap32{};
        log.Add("Na vykreslení stavby není dost paměti !!!");
        return false;
    }
}

} // namespace bv
