#pragma once

#include "art/func_art.h"
#include "tools/log.h"

#include <string>

namespace bv {

// The "Zobrazit grafiku" check box as the art loader sees it: a load that
// finds all four files unticks it, and a load that succeeds enables and ticks
// it. Changing it from code runs no reaction of the window.
struct DrawSwitch {
    virtual ~DrawSwitch();
    virtual void Untick() = 0;
    virtual void EnableAndTick() = 0;
};

// A draw switch that only remembers its state: the command line's and the
// tests'. It starts disabled and unticked, as the window's check box does.
struct PlainDrawSwitch : DrawSwitch {
    bool enabled = false;
    bool checked = false;

    void Untick() override { checked = false; }
    void EnableAndTick() override {
        enabled = true;
        checked = true;
    }
};

// The folder part of path, up to and including its last path separator
// ("/" here; "\", "/" and ":" on Windows); empty when it has none.
std::string ArtFolderOf(const std::string& path);

// The folder in which the loader looks for the art files: path itself, with
// a separator added, when it names an existing folder and does not end in a
// separator (a folder typed by hand); otherwise ArtFolderOf(path), so that
// the name of a file, or a folder ending in a separator, stands as written.
std::string ArtLookupFolder(const std::string& path);

// Loads the four art files into the stores. path names any file of the art
// folder, or the folder itself; the files are looked up in
// ArtLookupFolder(path) (the current folder when that is empty).
//
// Adds "Nahrávám grafické soubory do paměti ..." and lets the window process
// its pending messages once. When one of artidx.mul, art.mul, bvartidx.mul
// and bvart.mul is not an existing file, adds the two lines of the
// missing-files message and changes nothing else. Otherwise clears
// graphicsLoaded, unticks the switch and reads the four files; a file that
// cannot be read, or memory running out, adds "Chyba při nahrávání souborů
// !!!" and leaves graphicsLoaded false; success adds "Hotovo.", sets
// graphicsLoaded and enables and ticks the switch.
void LoadArtFiles(const std::string& path, ArtStores& stores, bool& graphicsLoaded,
                  DrawSwitch& drawSwitch, Log& log);

} // namespace bv
