#pragma once

#include "tools/log.h"
#include "tools/settings_file.h"

#include <string>

namespace bv {

// The program's six settings, all in section "settings" of the settings file.
// Booleans are stored as "1" and "0"; a missing key, or a value that is not
// an integer, reads as empty text or false.
struct ProgramSettings {
    // graphic_path: the folder of the four art files, ending in a separator.
    std::string GraphicPath;
    // prices_path: the full name of the saved price list.
    std::string PricesPath;
    // load_files: load the art files from GraphicPath at start.
    bool LoadFiles = false;
    // download_prices: download the price list at start.
    bool DownloadPrices = false;
    // open_prices: load the price list from PricesPath at start.
    bool OpenPrices = false;
    // rewrite_prices: a download replaces the saved list (when PricesPath is
    // not empty) instead of going to the temporary folder.
    bool RewritePrices = false;

    // The values the settings hold.
    static ProgramSettings Read(const SettingsFile& file);

    // Writes the six keys into the memory copy, in the order above: a key
    // that exists is replaced where it stands, a new one appended.
    void WriteTo(SettingsFile& file) const;
};

// Writes the values into the memory copy and then the whole file to disk.
// Success adds "Nastavení bylo uloženo" to the log and returns true; a file
// that cannot be written adds "Nastavení se nepodařilo uložit !!!" and the
// error's message, and returns false. The memory copy keeps the new values
// either way.
bool StoreProgramSettings(const ProgramSettings& settings, SettingsFile& file, Log& log);

} // namespace bv
