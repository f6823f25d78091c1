#pragma once

#include "art/bitmap32.h"
#include "building/func_multi.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace bv {

// Which component of the building is drawn on top at each pixel of its
// picture: width x height cells, row-major as the bitmap's pixels, each the
// component's place in the building buffer (0 for its first record), or
// kNone where no tile painted the pixel. 4 bytes a pixel.
struct PickMap {
    static constexpr std::int32_t kNone = -1;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> components;

    // The component at column x of row y, kNone outside the map.
    std::int32_t At(std::int32_t x, std::int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height ||
            components.size() != Bitmap32::PixelCount(width, height)) {
            return kNone;
        }
        return components[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)];
    }
};

// The item ids of the components of index entry `index`, in buffer order:
// what the numbers of a pick map stand for.
std::vector<std::uint16_t> ComponentIds(const BuildingBuffer& buffer, std::int32_t index);

// The item id of the tile drawn on top at column x of row y of the picture:
// the id of the map's component there; nothing where no tile painted the
// pixel, outside the map, or where the map names a component past ids.
std::optional<std::uint16_t> IdAt(const PickMap& pick, const std::vector<std::uint16_t>& ids,
                                  std::int32_t x, std::int32_t y);

// The tint of the tiles whose id the price list lacks: magenta, partly
// covering, as every face paints it.
inline constexpr std::uint32_t kMissingTint = 0xA0FF00FFu;

// A layer the size of the pick map: colour at every pixel whose top component
// has an id for which tinted(id) holds (asked once per id), 0 (transparent)
// elsewhere and where the map names no component or one past ids. Painted
// over the picture (BlendLayer, or a window's painter) it marks those tiles
// and leaves the picture itself as it is.
Bitmap32 TintLayer(const PickMap& pick, const std::vector<std::uint16_t>& ids,
                   const std::function<bool(std::uint16_t)>& tinted, std::uint32_t colour);

// Paints the layer over the picture, pixel by pixel, by the layer's alpha
// (255 covers, 0 leaves the pixel); the picture's own alpha stays. Does
// nothing unless both have the same size.
void BlendLayer(Bitmap32& picture, const Bitmap32& layer);

} // namespace bv
