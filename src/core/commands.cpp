#include "core/commands.h"

#include "art/art_files.h"
#include "building/design_kind.h"
#include "building/func_multi.h"
#include "model/price_list.h"
#include "tools/platform.h"

#include <exception>

namespace bv {

namespace {

// Loads the list into the tables and shows it in the tree; false, with the
// reason in the log, when the load failed or a table is empty.
bool LoadAndFillTree(Session& s, CommandHost& host, const std::string& path) {
    s.PriceListProblems = LoadPriceList(path, s.prices, s.materials, s.log, s.LoadFailed);
    if (s.LoadFailed) {
        return false;
    }
    if (IsEmptyPriceList(s.prices, s.materials)) {
        s.log.Add(kEmptyPriceListLine);
        s.PriceListProblems = {kEmptyPriceListLine};
        return false;
    }
    host.FillPriceTree();
    s.PricesLoaded = true;
    return true;
}

// Asks for a file to read. A cancelled dialog adds "Přerušeno !!!", an
// empty name "Soubor neexistuje !!!"; both give nothing.
std::optional<std::string> ChooseFileToRead(Session& s, CommandHost& host,
                                            const FileRequest& request) {
    std::optional<std::string> chosen = host.ChooseFile(request);
    if (!chosen) {
        s.log.Add("Přerušeno !!!");
    } else if (chosen->empty()) {
        s.log.Add("Soubor neexistuje !!!");
        chosen.reset();
    }
    return chosen;
}

// The import of an import command, before anything is shown: clears
// BuildingLoaded, LoadFailed and the session's Design, imports, and keeps
// what the import found as the Design. True when the import succeeded.
template <class Import> bool ImportOnly(Session& s, const Import& import) {
    s.BuildingLoaded = false;
    s.LoadFailed = false;
    s.Design.reset();
    DesignInfo found = import();
    if (s.LoadFailed) {
        return false;
    }
    s.Design = std::move(found);
    return true;
}

// An import command from the step after its file dialog: ImportOnly, then
// draws the building when the switch is ticked and the art is loaded, adds
// "Hotovo.", sets BuildingLoaded and updates the price button. A failed
// import stops after the importer's message. Either way the host hears that
// the import ended.
template <class Import> bool ImportThenShow(Session& s, CommandHost& host, const Import& import) {
    if (!ImportOnly(s, import)) {
        host.ImportEnded();
        return false;
    }
    if (host.DrawWanted() && s.GraphicsLoaded) {
        s.log.Add("Kreslení stavby ...");
        host.ShowBuilding();
    }
    s.log.Add("Hotovo.");
    s.BuildingLoaded = true;
    host.UpdatePriceButton();
    host.ImportEnded();
    return true;
}

// Shows the busy state for the lifetime of the object.
class Busy {
public:
    explicit Busy(CommandHost& host) : host_(host) { host_.ShowBusy(true); }
    ~Busy() { host_.ShowBusy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    CommandHost& host_;
};

} // namespace

const DesignFormat kTxtDesign{"UO Architect TXT|*.txt", &ImportTxtBuilding};
const DesignFormat kUoaDesign{"UO Architect UOA|*.uoa", &ImportUoaBuilding};

std::string FolderWithoutSeparator(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

void OpenPriceList(Session& s, CommandHost& host, const ProgramSettings& settings) {
    s.log.Add("Výběr ceníku staveb ...");
    s.log.ProcessPendingMessages();
    if (const auto chosen = ChooseFileToRead(
            s, host, {"Definice cen|prices.xml", FolderWithoutSeparator(settings.PricesPath)})) {
        OpenPriceListFile(s, host, *chosen);
    }
}

bool OpenPriceListFile(Session& s, CommandHost& host, const std::string& path) {
    s.PricesLoaded = false;
    host.ClearPriceTree();
    host.DisableTreeButtons();
    s.LoadFailed = false;
    if (!LoadAndFillTree(s, host, path)) {
        return false;
    }
    host.UpdatePriceButton();
    return true;
}

bool LoadSavedPriceList(Session& s, CommandHost& host, const std::string& path) {
    s.log.Add("Načítání ceníku ze souboru ...");
    s.log.ProcessPendingMessages();
    return LoadAndFillTree(s, host, path);
}

void ImportBuilding(Session& s, CommandHost& host, const DesignFormat& format) {
    // The dialog opens where the last command left it.
    s.log.Add("Import stavby ...");
    if (const auto chosen = ChooseFileToRead(s, host, {format.filter, std::nullopt})) {
        ImportBuildingFile(s, host, format.importer, *chosen);
    }
}

bool ImportBuildingFile(Session& s, CommandHost& host, Importer importer, const std::string& path) {
    return ImportThenShow(s, host, [&] { return importer(path, s.building, s.log, s.LoadFailed); });
}

bool ImportDesign(Session& s, CommandHost& host, DesignKind kind, std::string_view bytes) {
    return ImportThenShow(
        s, host, [&] { return ImportDesignBytes(kind, bytes, s.building, s.log, s.LoadFailed); });
}

bool ImportDesignFileOnly(Session& s, const std::string& path, std::optional<DesignKind> forced) {
    const DesignFile design = ReadDesignFile(path, forced);
    return ImportOnly(s, [&] {
        return ImportDesignBytes(design.kind, design.bytes, s.building, s.log, s.LoadFailed);
    });
}

bool OpenDesignFile(Session& s, CommandHost& host, const std::string& path,
                    std::optional<DesignKind> forced) {
    const DesignFile design = ReadDesignFile(path, forced);
    return ImportDesign(s, host, design.kind, design.bytes);
}

void OpenDroppedFiles(Session& s, CommandHost& host, const std::vector<std::string>& paths) {
    std::optional<std::string> priceList;
    std::optional<std::string> design;
    for (const std::string& path : paths) {
        std::optional<std::string>& first = HasExtension(path, ".xml") ? priceList : design;
        if (!first) {
            first = path;
        }
    }
    if (priceList) {
        OpenPriceListFile(s, host, *priceList);
    }
    if (design) {
        OpenDesignFile(s, host, *design);
    }
}

std::optional<PriceReport> PriceBuilding(Session& s, std::string_view decimalSeparator,
                                         const std::string& collationLocale) {
    std::optional<PriceReport> report =
        CalculatePrice(s.prices, s.materials, s.building, s.PricesLoaded, s.BuildingLoaded, s.log,
                       decimalSeparator, collationLocale);
    if (report) {
        s.LastReport = report;
    }
    return report;
}

void LoadArt(Session& s, CommandHost& host, const ProgramSettings& settings) {
    s.log.Add("Výběr grafických souborů ...");
    s.log.ProcessPendingMessages();
    const std::optional<std::string> chosen = host.ChooseFile(
        {"Ultima Online soubory|art.mul;artidx.mul;bvart.mul;bvartidx.mul", settings.GraphicPath});
    if (!chosen || chosen->empty()) {
        s.log.Add("Přerušeno !!!");
        return;
    }
    LoadArtFiles(*chosen, s.art, s.GraphicsLoaded, host.ArtSwitch(), s.log);
}

void LoadArtFolder(Session& s, CommandHost& host, const std::string& folder) {
    // The loader takes the folder of the file it is given.
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    LoadArtFiles(path, s.art, s.GraphicsLoaded, host.ArtSwitch(), s.log);
}

namespace {

// Why a downloaded body may not replace the list: the loader's lines for one
// that does not load, "Ceník nesmí být prázdný !!!" for an empty one. It is
// loaded into tables of its own, so that the session's stay as they are.
std::vector<std::string> DownloadedListProblems(std::string_view body) {
    PriceTable prices;
    MaterialTable materials;
    MemoryLog unused; // the lines come back as the result
    bool failed = false;
    std::vector<std::string> problems = LoadPriceListData(body, prices, materials, unused, failed);
    if (problems.empty() && IsEmptyPriceList(prices, materials)) {
        problems = {kEmptyPriceListLine};
    }
    return problems;
}

} // namespace

bool DownloadPriceList(Session& s, CommandHost& host, const ProgramSettings& settings,
                       const DownloadSource& source) {
    // The body goes to a temporary file beside the target, which it replaces
    // only after a complete answer that loads as a list that is not empty.
    const std::string target = DownloadTarget(settings.PricesPath, settings.RewritePrices);
    const std::optional<DeploymentConfig> server = FindDeploymentConfig(source.deploymentPlaces);
    bool stored = false;
    {
        const Busy busy(host);
        stored = source.client.Download(server, target, s.log, DownloadedListProblems);
    }
    if (!stored) {
        s.PriceListProblems = source.client.LastFailure();
        return false;
    }
    return OpenPriceListFile(s, host, target);
}

namespace {

// The start-up's loads: the art files, then the price list.
void StartupLoads(Session& s, CommandHost& host, const ProgramSettings& settings,
                  const StartupOptions& options, const DownloadSource& source) {
    if (!options.ArtFolder.empty()) {
        LoadArtFolder(s, host, options.ArtFolder);
    } else if (settings.LoadFiles) {
        // Also when the folder is empty.
        LoadArtFiles(settings.GraphicPath, s.art, s.GraphicsLoaded, host.ArtSwitch(), s.log);
    }

    if (!options.PricesFile.empty()) {
        LoadSavedPriceList(s, host, options.PricesFile);
    } else if (settings.DownloadPrices && !settings.OpenPrices) {
        DownloadPriceList(s, host, settings, source);
    } else if (!settings.DownloadPrices && settings.OpenPrices && !settings.PricesPath.empty() &&
               FileExists(settings.PricesPath)) {
        LoadSavedPriceList(s, host, settings.PricesPath);
    }
}

} // namespace

void StartUp(Session& s, CommandHost& host, const ProgramSettings& settings,
             const StartupOptions& options, const DownloadSource& source) {
    // An error that leaves a load (a download target that cannot be
    // prepared) still lets the design be imported; the first error is the
    // one reported.
    std::exception_ptr failure;
    try {
        StartupLoads(s, host, settings, options, source);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!options.DesignFile.empty()) {
        try {
            OpenDesignFile(s, host, options.DesignFile);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace bv
