/*
 * Finds the folder that holds the art files and loads all four into memory as one set. A load
 * first turns the path into a folder, then checks that each file exists, and only then gives up
 * the old data and reads the new. The table of names and member pointers drives the check, the
 * clearing and the reading alike, so all three cover the same files.
 */
#include "art/art_files.h"

#include "tools/errors.h"
#include "tools/text_file.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace bv {

DrawSwitch::~DrawSwitch() = default;

namespace {

// The four files in the order in which they are checked and read, each with
// the store it fills.
struct ArtFile {
    const char* name;
    std::vector<std::uint8_t> ArtStores::*store;
};

constexpr ArtFile kArtFiles[] = {
    {"artidx.mul", &ArtStores::ArtIndex},
    {"art.mul", &ArtStores::ArtData},
    {"bvartidx.mul", &ArtStores::CustomArtIndex},
    {"bvart.mul", &ArtStores::CustomArtData},
};

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

// The error_code overload does not throw for a failed query: a file whose status cannot be read
// counts as missing.
bool IsRegularFile(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(name), error);
}

} // namespace

// i stays one past the character tested, so the unsigned counter stops at 0 without wrapping;
// "maps/art.mul" matches at i = 5 and gives "maps/".
std::string ArtFolderOf(const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            return path.substr(0, i);
        }
    }
    return std::string();
}

std::string ArtLookupFolder(const std::string& path) {
    if (!path.empty() && !IsSeparator(path.back())) {
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::path(path), error)) {
            return path + '/';
        }
    }
    return ArtFolderOf(path);
}

void LoadArtFiles(const std::string& path, ArtStores& stores, bool& graphicsLoaded,
                  DrawSwitch& drawSwitch, Log& log) {
    log.Add("Nahrávám grafické soubory do paměti ...");
    log.ProcessPendingMessages();

    const std::string folder = ArtLookupFolder(path);
    for (const ArtFile& file : kArtFiles) {
        if (!IsRegularFile(folder + file.name)) {
            log.Add("Nebyly nalezeny všechny potřebné soubory:");
            log.Add("art.mul, artidx.mul, bvart.mul, bvartidx.mul");
            return;
        }
    }

    graphicsLoaded = false;
    drawSwitch.Untick();

    // clear() alone would keep the capacity; releasing all four stores before the first read
    // avoids holding the old and new sets together.
    for (const ArtFile& file : kArtFiles) {
        std::vector<std::uint8_t>& store = stores.*file.store;
        store.clear();
        store.shrink_to_fit();
    }
    try {
        for (const ArtFile& file : kArtFiles) {
            const std::string bytes = ReadFileBytes(folder + file.name);
            const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
            (stores.*file.store).assign(first, first + bytes.size());
        }
    } catch (const FileError&) {
        // Stores filled before the failure keep their bytes, so graphicsLoaded, not a non-empty
        // store, tells whether the set is complete.
        log.Add("Chyba při nahrávání souborů !!!");
        return;
    } catch (const std::bad_alloc&) {
        log.Add("Chyba při nahrávání souborů !!!");
        return;
    } catch (const std::length_error&) {
        log.Add("Chyba při nahrávání souborů !!!");
        return;
    }

    log.Add("Hotovo.");
    graphicsLoaded = true;
    drawSwitch.EnableAndTick();
}

} // namespace bv
