#pragma once

#include "building/func_multi.h"
#include "tools/log.h"

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// Which importer reads a design file.
enum class DesignKind { Txt, Uoa, None };

// Whether the bytes begin with the four header lines of UO Architect's text
// export ("6 version", "1 template id", "-1 item version", "N components",
// each number any integer), in any of the text file's encodings.
bool BeginsWithTxtHeader(std::string_view bytes);

// The one rule for which importer reads a design, wherever it comes from (a
// file given by name, a drop, the command line, an upload). The kind forced
// by the user, when there is one, wins. Otherwise the content decides first:
// bytes that begin with the text export's header are a text export whatever
// the name; then any other named ".uoa" (any letter case) is a UOA file, and
// the rest no design. `beginning` is the design's first bytes: all of them,
// or at least the first 4 KiB.
DesignKind DecideDesignKind(std::string_view name, std::string_view beginning,
                            std::optional<DesignKind> forced = std::nullopt);

// DecideDesignKind for a file, from its name and its first bytes; a forced
// kind is returned without looking at the file. Only a regular file is read:
// a pipe or a device is no design, and is neither read nor waited for. A file
// that cannot be opened or read throws FileError.
DesignKind DesignKindOfFile(const std::string& path,
                            std::optional<DesignKind> forced = std::nullopt);

// A design file read once, for the decision and the import alike.
struct DesignFile {
    DesignKind kind = DesignKind::None;
    // The whole file when it is a design; nothing otherwise.
    std::string bytes;
};

// Decides a file's kind as DesignKindOfFile does and, for a design, reads
// the rest of it from where the decision stopped, so that the importer need
// not open it again. A file that is no design is read no further than its
// first bytes. A forced kind reads the file whatever it is, as the importer
// of that kind would (a pipe until its writer closes it). A file that cannot
// be opened or read throws FileError, with the same message as the
// importers give.
DesignFile ReadDesignFile(const std::string& path, std::optional<DesignKind> forced = std::nullopt);

// Imports a design's bytes with the importer of its kind (ImportTxtBuildingBytes
// or ImportUoaBuildingBytes). For no design: adds "Soubor nelze otevřít !!!"
// and sets loadFailed; the buffer keeps what it held. Returns what the
// importer found.
DesignInfo ImportDesignBytes(DesignKind kind, std::string_view bytes, BuildingBuffer& buffer,
                             Log& log, bool& loadFailed);

// Whether a name ends in the given extension (with its dot), in any letter
// case.
bool HasExtension(const std::string& path, std::string_view extension);

// The word that names a kind where the user forces one ("txt", "uoa"), and
// back; nothing for another word or for no design.
std::optional<DesignKind> DesignKindFromWord(std::string_view word);
std::optional<std::string_view> DesignKindWord(DesignKind kind);

} // namespace bv
