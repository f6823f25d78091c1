// The settings file reader over arbitrary bytes, and a write back.
#include "tools/settings_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto settings =
        bv::SettingsFile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const char* key : {"graphic_path", "prices_path", "load_files", "download_prices",
                            "open_prices", "rewrite_prices"}) {
        settings.ReadString("settings", key, "");
        settings.ReadBool("settings", key, false);
    }
    settings.WriteBool("settings", "load_files", true);
    const std::string text = settings.ToText();
    // what was written reads back with the same value
    if (!bv::SettingsFile::FromText(text).ReadBool("settings", "load_files", false)) {
        __builtin_trap();
    }
    return 0;
}
