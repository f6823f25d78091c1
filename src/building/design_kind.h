#pragma once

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

// The same with nothing forced, as before.
inline DesignKind DesignKindByContent(const std::string& path) {
    return DesignKindOfFile(path);
}

// Whether a name ends in the given extension (with its dot), in any letter
// case.
bool HasExtension(const std::string& path, std::string_view extension);

} // namespace bv
