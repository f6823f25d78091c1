/*
 * Carries the settings between a ProgramSettings value and the settings file. Read and WriteTo use
 * the same section and key names, so a key renamed in one has to be renamed in the other or its
 * stored value is no longer found. StoreProgramSettings runs WriteTo first and UpdateFile second,
 * because WriteTo alone leaves the disk untouched.
 */
#include "core/program_settings.h"

#include "tools/errors.h"

namespace bv {

namespace {

constexpr const char* kSection = "settings";

} // namespace

ProgramSettings ProgramSettings::Read(const SettingsFile& file) {
    ProgramSettings settings;
    settings.GraphicPath = file.ReadString(kSection, "graphic_path", "");
    settings.PricesPath = file.ReadString(kSection, "prices_path", "");
    settings.LoadFiles = file.ReadBool(kSection, "load_files", false);
    settings.DownloadPrices = file.ReadBool(kSection, "download_prices", false);
    settings.OpenPrices = file.ReadBool(kSection, "open_prices", false);
    settings.RewritePrices = file.ReadBool(kSection, "rewrite_prices", false);
    return settings;
}

void ProgramSettings::WriteTo(SettingsFile& file) const {
    file.WriteString(kSection, "graphic_path", GraphicPath);
    file.WriteString(kSection, "prices_path", PricesPath);
    file.WriteBool(kSection, "load_files", LoadFiles);
    file.WriteBool(kSection, "download_prices", DownloadPrices);
    file.WriteBool(kSection, "open_prices", OpenPrices);
    file.WriteBool(kSection, "rewrite_prices", RewritePrices);
}

bool StoreProgramSettings(const ProgramSettings& settings, SettingsFile& file, Log& log) {
    settings.WriteTo(file);
    try {
        // Only a FileError is turned into log lines and false; any other exception passes on to
        // the caller.
        file.UpdateFile();
    } catch (const FileError& error) {
        log.Add("Nastavení se nepodařilo uložit !!!");
        log.Add(error.what());
        return false;
    }
    log.Add("Nastavení bylo uloženo");
    return true;
}

} // namespace bv
