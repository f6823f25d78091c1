// The art readers over art files made from arbitrary bytes: the two index
// stores get entries from the input after their unused first 0x4000 entries,
// the data stores take input bytes whole; then every reader runs for ids
// taken from the input, converted tiles draw the same ids beside DrawArt, and
// DrawBuilding draws a building taken from it.
#include "art/draw_building.h"
#include "art/func_art.h"
#include "support/file_encoders.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

void FillIndex(FuzzedDataProvider& input, std::vector<std::uint8_t>& index) {
    index.assign(0x4000 * 12, 0);
    const auto bytes =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 12 * 40));
    index.insert(index.end(), bytes.begin(), bytes.end());
}

std::int32_t Id(FuzzedDataProvider& input) {
    // mostly ids near the start of either pair, where the entries are
    const auto pick = input.ConsumeIntegral<std::uint8_t>();
    const auto low = input.ConsumeIntegralInRange<std::int32_t>(0, 45);
    switch (pick % 4) {
    case 0:
        return low;
    case 1:
        return 0x8000 + low;
    case 2:
        return input.ConsumeIntegral<std::int32_t>();
    default:
        return input.ConsumeIntegral<std::uint16_t>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Kept between runs, so that their memory is reused rather than mapped
    // afresh each time.
    static bv::ArtStores stores;
    static bv::Bitmap32 bitmap;
    static bv::Bitmap32 preview;
    static bv::Bitmap32 converted;
    FillIndex(input, stores.ArtIndex);
    FillIndex(input, stores.CustomArtIndex);
    stores.ArtData =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 1024));
    stores.CustomArtData =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 1024));

    bitmap.SetSize(input.ConsumeIntegralInRange(0, 64), input.ConsumeIntegralInRange(0, 64));
    // The same draws through converted tiles, with a memory bound that may
    // leave some of them out, must give the same pixels.
    converted = bitmap;
    bv::ConvertedTiles tiles(stores, input.ConsumeIntegralInRange<std::size_t>(0, 2000));
    for (int k = 0; k < 8 && input.remaining_bytes() > 0; ++k) {
        const std::int32_t id = Id(input);
        if (bv::ArtExists(stores, id)) {
            bv::ArtWidth(stores, id);
            bv::ArtHeight(stores, id);
            const std::int32_t x = input.ConsumeIntegralInRange(-70, 70);
            const std::int32_t y = input.ConsumeIntegralInRange(-70, 70);
            bv::DrawArt(stores, id, x, y, bitmap);
            tiles.Draw(id, x, y, converted);
            if (converted.pixels != bitmap.pixels) {
                __builtin_trap();
            }
            bv::DrawArtPreview(stores, id, preview, 0xFFF0F0F0u);
        } else if (bv::ArtWidth(stores, id) != 0 || bv::ArtHeight(stores, id) != 0) {
            __builtin_trap(); // an id without art has no size
        }
    }

    // a building of up to 64 components: ids near the entries, small coordinates
    std::vector<bv::MultiComponent> components;
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    for (std::size_t k = 0; k < count; ++k) {
        bv::MultiComponent& c = components.emplace_back();
        c.ItemId = static_cast<std::uint16_t>(Id(input));
        c.X = input.ConsumeIntegralInRange<std::int16_t>(-40, 40);
        c.Y = input.ConsumeIntegralInRange<std::int16_t>(-40, 40);
        c.Z = input.ConsumeIntegral<std::int8_t>();
    }
    const bv::BuildingBuffer building = bv::encode::Building(components);
    bv::MemoryLog log;
    bv::DrawBuilding(building, 0, stores, bitmap, log);

    // With a pick map, and maybe cut away above a floor: a cell names a
    // component exactly where a tile painted its pixel, and the whole
    // building gives the same picture as without the map.
    const std::int32_t floors = input.ConsumeIntegralInRange(0, 3);
    bv::Bitmap32 picked;
    bv::PickMap pick;
    bv::DrawBuilding(building, 0, stores, picked, log, {&pick, floors});
    if (pick.components.size() != picked.pixels.size() || pick.width != picked.width ||
        pick.height != picked.height || (floors == 0 && picked.pixels != bitmap.pixels)) {
        __builtin_trap();
    }
    for (std::size_t k = 0; k < pick.components.size(); ++k) {
        const std::int32_t component = pick.components[k];
        if ((component == bv::PickMap::kNone) != (picked.pixels[k] == 0) ||
            component >= static_cast<std::int32_t>(count)) {
            __builtin_trap();
        }
    }
    return 0;
}
