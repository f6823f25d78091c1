#pragma once

#include <string>
#include <vector>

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

// Whether a program in this folder is an installed one: its folder lies
// under /usr or /opt, or belongs to someone else than the user running it
// (root included). An installed program writes nothing beside itself.
bool InstalledProgramFolder(const std::string& programFolder);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path (a relative one is ignored), else ~/.config; empty when there is no
// home folder at all. No trailing separator.
std::string UserConfigFolder();

// Where the settings are read from and written to. A program of the user's
// own keeps them beside itself. An installed program keeps them in
// UserConfigFolder()/bv_price_calculator/; a file already standing beside it
// is read as long as the configuration folder has none, but never written.
// Without any home folder there is nowhere to write: writeTo is empty.
struct SettingsLocation {
    std::string readFrom;
    std::string writeTo;
};
SettingsLocation SettingsFileLocation(const std::string& programFolder,
                                      const std::string& fileName);

// The places where the deployment file is looked for, in order: the
// credentials folder that systemd gives a service ($CREDENTIALS_DIRECTORY,
// when it is set to an absolute path), beside the program, then the
// system's configuration folder of the installed program (/etc for a
// program installed under /usr).
std::vector<std::string> DeploymentFilePlaces(const std::string& programFolder,
                                              const std::string& fileName);

} // namespace bv
