#pragma once

#include <string>

namespace bv {

// The folder of the running executable, ending in a path separator; the
// settings file and the deployment file live there.
std::string ProgramFolder();

// The folder for temporary files: the variable TEMP, else TMPDIR, else the
// system's temporary folder. No trailing separator.
std::string TemporaryFolder();

// The folder part of a path up to and including its last separator; empty
// when it has none.
std::string FolderPart(const std::string& path);

// Whether a regular file exists at path.
bool FileExists(const std::string& path);

} // namespace bv
