#pragma once

#include <string>

namespace bv {

// The folder of the running executable, ending in a path separator; the
// settings file and the deployment file live there.
std::string ProgramFolder();

// The folder for temporary files such as a downloaded price list: the
// variable TEMP, else TMPDIR, else a folder of the user's own,
// $XDG_CACHE_HOME/bv_price_calculator (else ~/.cache/bv_price_calculator),
// made 0700 when it is missing; the shared system folder only for a user
// without a home folder. No trailing separator.
std::string TemporaryFolder();

// The folder part of a path up to and including its last separator; empty
// when it has none.
std::string FolderPart(const std::string& path);

// Whether a regular file exists at path.
bool FileExists(const std::string& path);

// Where the settings file is: beside the program when it stands there or
// when the program's folder can take it; otherwise (an installed program,
// whose folder is not the user's to write) in the user's configuration
// folder, $XDG_CONFIG_HOME or else ~/.config, under the program's name.
std::string SettingsFilePath(const std::string& programFolder, const std::string& fileName);

// Where the deployment file is: beside the program when it stands there,
// otherwise in the system's configuration folder of the installed program.
std::string DeploymentFilePath(const std::string& programFolder, const std::string& fileName);

} // namespace bv
