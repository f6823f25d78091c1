#pragma once

#include "building/func_multi.h"
#include "tools/log.h"

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// Which importer reads a design.
enum class DesignKind { Txt, Uoa };

// Whether the bytes are a text export of a design tool, in any of the text
// file's encodings: its first line is an integer and the word "version"
// ("6 version"), and its line 3, the count line, begins with an integer,
// whatever follows it ("241 components", "241 num components", "3 dily").
// Lines 1 and 2 may hold anything. Only the first 4 KiB are looked at.
bool BeginsWithTxtHeader(std::string_view bytes);

// The one rule for which importer reads a design, wherever it comes from (a
// file given by name, a drop, the command line, an upload); only the menu's
// two import commands keep their own importer.
// - The kind forced by the user (--as, as=), when there is one, wins.
// - A name ending in ".uoa" (any letter case) is read as TXT when its bytes
//   are a text export (BeginsWithTxtHeader), by the UOA importer otherwise,
//   so that a broken UOA file gets that importer's own messages.
// - Any other name, a pipe's and "/dev/stdin" included, is read as TXT, so
//   that anything that is no text export gets the TXT importer's messages.
// - Bytes without a name (an empty name) are UOA when they begin with the
//   bytes 01 00 (version 1), TXT otherwise.
// `beginning` is the design's first bytes: all of them, or at least the
// first 4 KiB.
DesignKind DecideDesignKind(std::string_view name, std::string_view beginning,
                            std::optional<DesignKind> forced = std::nullopt);

// A design file read once, for the decision and the import alike.
struct DesignFile {
    DesignKind kind = DesignKind::Txt;
    // The whole file.
    std::string bytes;
};

// Reads a design file whole, as the importers read it (a pipe until its
// writer closes it, but no more than 1 GiB from a pipe or a device, past
// which it throws FileError naming the file), and decides its kind by DecideDesignKind from its
// name and its bytes. A file that cannot be opened or read throws FileError, with the same message
// as the importers give.
DesignFile ReadDesignFile(const std::string& path, std::optional<DesignKind> forced = std::nullopt);

// Imports a design's bytes with the importer of its kind (ImportTxtBuildingBytes
// or ImportUoaBuildingBytes). Returns what the importer found.
DesignInfo ImportDesignBytes(DesignKind kind, std::string_view bytes, BuildingBuffer& buffer,
                             Log& log, bool& loadFailed);

// Whether a name ends in the given extension (with its dot), in any letter
// case.
bool HasExtension(const std::string& path, std::string_view extension);

// The word that names a kind where the user forces one ("txt", "uoa"), and
// back; nothing for another word.
std::optional<DesignKind> DesignKindFromWord(std::string_view word);
std::string_view DesignKindWord(DesignKind kind);

} // namespace bv
