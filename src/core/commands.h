#pragma once

#include "art/art_files.h"
#include "building/design_kind.h"
#include "core/program_settings.h"
#include "core/session.h"
#include "net/download.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// How a file dialog is set up before it is shown: its filter, written
// "Description|pattern;pattern", and the folder it opens in. The file name
// is always cleared. No folder: the dialog keeps the one it had.
struct FileRequest {
    std::string filter;
    std::optional<std::string> initialDir;
};

// The steps of a command that belong to the face running it: its file
// dialog, its price-list tree, its buttons and its building view. The
// desktop window implements them with its controls; the command line keeps
// only the state they stand for.
class CommandHost {
public:
    virtual ~CommandHost() = default;

    // Shows the file dialog set up as asked. Nothing when the user cancels;
    // otherwise the chosen file's full name, which may be empty.
    virtual std::optional<std::string> ChooseFile(const FileRequest& request) = 0;

    // Empties the price-list tree.
    virtual void ClearPriceTree() = 0;
    // Disables the expand and collapse buttons of the tree.
    virtual void DisableTreeButtons() = 0;
    // Shows the session's tables in the tree and enables the expand and
    // collapse buttons. The flags are the core's: the command that calls this
    // sets PricesLoaded after it.
    virtual void FillPriceTree() = 0;
    // Enables "Spočítat cenu" exactly when PricesLoaded and BuildingLoaded
    // are both set.
    virtual void UpdatePriceButton() = 0;

    // The "Zobrazit grafiku" switch as the art loader sees it.
    virtual bv::DrawSwitch& ArtSwitch() = 0;
    // Whether the switch is ticked: an import is drawn only then.
    virtual bool DrawWanted() = 0;
    // Draws entry 0 of the building buffer into the building view and places
    // the logo over it.
    virtual void ShowBuilding() = 0;

    // Shows that the program does not respond while the download runs
    // (busy: true), and that it does again (false).
    virtual void ShowBusy(bool busy) { (void)busy; }

    // An import command has ended, after its last step: the building buffer
    // holds the new design (BuildingLoaded set) or what a failed import left
    // (BuildingLoaded clear). A face that shows more of the design than the
    // picture (its floors) starts that afresh here.
    virtual void ImportEnded() {}
};

// A design importer: reads the file into the buffer, writes its messages and
// sets loadFailed on an error.
using Importer = DesignInfo (*)(const std::string& path, BuildingBuffer& building, Log& log,
                                bool& loadFailed);

// A kind of design file as its import command asks for it: the filter of its
// file dialog and its importer, which reads the chosen file whatever it
// holds.
struct DesignFormat {
    const char* filter;
    Importer importer;
};

// UO Architect's text export and its UOA file.
extern const DesignFormat kTxtDesign;
extern const DesignFormat kUoaDesign;

// The folder part of a path without its trailing separator (the root folder
// keeps it); empty when the path has no folder part.
std::string FolderWithoutSeparator(const std::string& path);

// Opening a price list: asks for the file (opening in the folder of the
// saved list), then OpenPriceListFile. A cancelled dialog adds "Přerušeno
// !!!", an empty name "Soubor neexistuje !!!".
void OpenPriceList(Session& session, CommandHost& host, const ProgramSettings& settings);

// Loads a chosen price list as the open command does: clears PricesLoaded,
// the tree and its buttons and LoadFailed, loads the file, and fills the
// tree and sets PricesLoaded unless the load failed or a table is empty
// ("Ceník nesmí být prázdný !!!"); then updates the price button. True when
// the tree was filled.
bool OpenPriceListFile(Session& session, CommandHost& host, const std::string& path);

// Loads the saved price list at start: the progress line, the load, and the
// tree with PricesLoaded unless the load failed or a table is empty. Nothing
// is cleared first and the price button is left alone. True when the tree
// was filled.
bool LoadSavedPriceList(Session& session, CommandHost& host, const std::string& path);

// Importing a design: asks for a file of the format, then ImportBuildingFile.
// A cancelled dialog adds "Přerušeno !!!", an empty name "Soubor neexistuje
// !!!".
void ImportBuilding(Session& session, CommandHost& host, const DesignFormat& format);

// Imports a chosen design file with the importer: clears BuildingLoaded and
// LoadFailed, imports, draws the building when the switch is ticked and the
// art is loaded, adds "Hotovo.", sets BuildingLoaded and updates the price
// button. A failed import stops after the importer's message. Either way the
// host's ImportEnded comes last. True when the design was imported.
bool ImportBuildingFile(Session& session, CommandHost& host, Importer importer,
                        const std::string& path);

// Imports a design already in memory as ImportBuildingFile does, with the
// importer of its kind (ImportDesignBytes). True when the design was
// imported.
bool ImportDesign(Session& session, CommandHost& host, DesignKind kind, std::string_view bytes);

// Imports a design given by name rather than chosen in a file dialog (the
// program's design argument, a dropped file, the command line): the file is
// read once (ReadDesignFile), which decides its kind by the one rule, a
// forced kind first, then ImportDesign. A file that cannot be read throws
// FileError, as the importers do, before any flag changes. True when the
// design was imported.
bool OpenDesignFile(Session& session, CommandHost& host, const std::string& path,
                    std::optional<DesignKind> forced = std::nullopt);

// Imports a design given by name as OpenDesignFile does, up to the import
// itself: clears BuildingLoaded and LoadFailed, imports and keeps what the
// import found as the session's Design. Nothing is drawn, no closing line
// is added and no flag is set. True when the design was imported.
bool ImportDesignFileOnly(Session& session, const std::string& path,
                          std::optional<DesignKind> forced = std::nullopt);

// Files dropped on the window: the first file named ".xml" (any letter
// case) is a price list, opened as OpenPriceListFile does; the first file
// named otherwise is a design, imported after the list as OpenDesignFile
// does, its kind decided by the one rule (DecideDesignKind). Further lists
// and designs are passed over without a line. A design that cannot be read
// throws its FileError once the list is open.
void OpenDroppedFiles(Session& session, CommandHost& host, const std::vector<std::string>& paths);

// "Spočítat cenu": CalculatePrice over the session's tables and building,
// its amounts written with the decimal separator and its material totals
// sorted in the collation of the locale given. A report that was written is
// kept as the session's LastReport and returned; after a guard message
// nothing is returned and LastReport stays as it was.
std::optional<PriceReport> PriceBuilding(Session& session, std::string_view decimalSeparator,
                                         const std::string& collationLocale);

// Loading the art files: asks for one of them (opening in the art folder of
// the settings), then LoadArtFiles on its folder. A cancelled dialog or an
// empty name adds "Přerušeno !!!".
void LoadArt(Session& session, CommandHost& host, const ProgramSettings& settings);

// Loads the art files of a folder given by name (an option of a face, not a
// file chosen in the dialog): a separator is added when the folder does not
// end in one, then LoadArtFiles.
void LoadArtFolder(Session& session, CommandHost& host, const std::string& folder);

// Where the download fetches from: the HTTPS client of the run and the
// places of the deployment file naming the server, in the order looked at.
struct DownloadSource {
    PriceListDownloader& client;
    std::vector<std::string> deploymentPlaces;
};

// Downloading the price list: the target is decided from the settings, the
// server read from the deployment file, both afresh. Only a body that loads
// (into tables of its own) as a list that is not empty is stored, and then
// loaded as OpenPriceListFile does. A failed transfer, or a body that does
// not load or is empty ("Chyba !!!" and the loader's lines), changes nothing
// but the log. A target that cannot be prepared leaves as a FileError. True
// when the downloaded list was loaded and shown.
bool DownloadPriceList(Session& session, CommandHost& host, const ProgramSettings& settings,
                       const DownloadSource& source);

// What the command line asks the start-up to load instead of what the
// settings choose: the art folder (LoadArtFolder) replaces the art
// files of load_files, the price list replaces the download and the saved
// list. Empty: the settings decide. The design, when there is one, is
// imported as OpenDesignFile does once everything else has been loaded.
struct StartupOptions {
    std::string ArtFolder;
    std::string PricesFile;
    std::string DesignFile;
};

// The start-up's loads: the art files when asked for, then the download or
// the saved list as the settings decide. Both choices at once cancel each
// other; the download runs whether or not the face offers it; a saved list
// that is not there is passed over without a word. Last, the design of the
// options is imported.
void StartUp(Session& session, CommandHost& host, const ProgramSettings& settings,
             const StartupOptions& options, const DownloadSource& source);

} // namespace bv
