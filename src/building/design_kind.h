#pragma once

#include <string>
#include <string_view>

namespace bv {

// Which importer reads a design file.
enum class DesignKind { Txt, Uoa, None };

// Whether the bytes begin with the four header lines of UO Architect's text
// export ("6 version", "1 template id", "-1 item version", "N components",
// each number any integer), in any of the text file's encodings.
bool BeginsWithTxtHeader(std::string_view bytes);

// By the content first: a file that begins with the text export's header is
// a text export whatever its name, any other named ".uoa" a UOA file, and
// the rest no design. A file that cannot be read throws FileError.
DesignKind DesignKindByContent(const std::string& path);

// Whether a name ends in the given extension (with its dot), in any letter
// case.
bool HasExtension(const std::string& path, std::string_view extension);

} // namespace bv
