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

bool Draw(const BuildingBuffer& buffer, std::int32_t index, const ArtStores& stores,
          Bitmap32& bitmap, Log& log) {
    const std::vector<MultiComponent> components = ReadComponents(buffer, index);

    std::int32_t minLeft = 1000;
    std::int32_t minTop = 1000;
    std::int32_t maxRight = -1000;
    std::int32_t maxBottom = -1000;

    // The list holds the components in reverse buffer order, so that the
    // stable sort puts the later of two equal components in front.
    std::vector<DrawItem> list(components.size());
    auto slot = list.rbegin();
    for (const MultiComponent& component : components) {
        DrawItem& item = *slot++;
        item.ItemId = component.ItemId;
        item.X = component.X;
        item.Y = component.Y;
        item.Z = component.Z;
        item.Flags = component.Flags;
        item.TileHeight = ArtHeight(stores, item.ItemId);
        item.TileWidth = ArtWidth(stores, item.ItemId);
        item.HasArt = ArtExists(stores, item.ItemId);
        if (!item.HasArt) {
            continue;
        }
        item.Left = (std::int32_t{item.X} - std::int32_t{item.Y}) * kCellStep -
                    std::int32_t{item.TileWidth} / 2;
        item.Top = (std::int32_t{item.X} + std::int32_t{item.Y}) * kCellStep -
                   std::int32_t{item.Z} * kZStep - std::int32_t{item.TileHeight};
        const std::int32_t right = item.Left + item.TileWidth;
        const std::int32_t bottom = item.Top + item.TileHeight;
        minLeft = std::min(minLeft, item.Left);
        minTop = std::min(minTop, item.Top);
        maxRight = std::max(maxRight, right);
        maxBottom = std::max(maxBottom, bottom);
    }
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

    log.Add("Vykresleno itemů: " + std::to_string(components.size()));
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
