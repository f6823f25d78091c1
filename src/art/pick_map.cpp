/*
 * Turns a pick map, which holds a component number per pixel, into item ids and a tint. Those
 * numbers index the list ComponentIds builds, so map and list must belong to the same building.
 * TintLayer paints the chosen items on a separate layer, which BlendLayer then mixes into a
 * picture of equal size.
 */
#include "art/pick_map.h"

#include <cstddef>

namespace bv {

std::vector<std::uint16_t> ComponentIds(const BuildingBuffer& buffer, std::int32_t index) {
    const std::vector<MultiComponent> components = ReadComponents(buffer, index);
    // Order and duplicates are kept, because a component's position here is its number in the pick
    // map.
    std::vector<std::uint16_t> ids;
    ids.reserve(components.size());
    for (const MultiComponent& c : components) {
        ids.push_back(c.ItemId);
    }
    return ids;
}

std::optional<std::uint16_t> IdAt(const PickMap& pick, const std::vector<std::uint16_t>& ids,
                                  std::int32_t x, std::int32_t y) {
    const std::int32_t component = pick.At(x, y);
    if (component < 0 || static_cast<std::size_t>(component) >= ids.size()) {
        return std::nullopt;
    }
    return ids[static_cast<std::size_t>(component)];
}

Bitmap32 TintLayer(const PickMap& pick, const std::vector<std::uint16_t>& ids,
                   const std::function<bool(std::uint16_t)>& tinted, std::uint32_t colour) {
    Bitmap32 layer;
    // The loop below uses one index for cells and layer pixels, so their counts must agree.
    if (pick.components.size() != Bitmap32::PixelCount(pick.width, pick.height)) {
        return layer;
    }
    layer.SetSize(pick.width, pick.height);
    // 0 not asked yet, 1 not tinted, 2 tinted.
    std::vector<std::uint8_t> answer(65536, 0);
    for (std::size_t k = 0; k < pick.components.size(); ++k) {
        const std::int32_t component = pick.components[k];
        if (component < 0 || static_cast<std::size_t>(component) >= ids.size()) {
            continue;
        }
        const std::uint16_t id = ids[static_cast<std::size_t>(component)];
        std::uint8_t& known = answer[id];
        // The callback runs at most once per id, however many pixels show it.
        if (known == 0) {
            known = tinted(id) ? 2 : 1;
        }
        if (known == 2) {
            layer.pixels[k] = colour;
        }
    }
    return layer;
}

void BlendLayer(Bitmap32& picture, const Bitmap32& layer) {
    if (picture.width != layer.width || picture.height != layer.height || !picture.Consistent() ||
        !layer.Consistent()) {
        return;
    }
    for (std::size_t k = 0; k < picture.pixels.size(); ++k) {
        const std::uint32_t over = layer.pixels[k];
        const std::uint32_t alpha = over >> 24;
        if (alpha == 0) {
            continue;
        }
        const std::uint32_t under = picture.pixels[k];
        // The picture keeps its own alpha; the layer's alpha is only the mixing weight.
        std::uint32_t mixed = under & 0xFF000000u;
        for (const int shift : {0, 8, 16}) {
            const std::uint32_t a = (over >> shift) & 0xFFu;
            const std::uint32_t b = (under >> shift) & 0xFFu;
            // Adding 127 rounds to nearest: 255 over 100 at alpha 128 gives 45467 / 255 = 178.
            mixed |= ((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
        }
        picture.pixels[k] = mixed;
    }
}

} // namespace bv
