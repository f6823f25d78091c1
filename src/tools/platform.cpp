#include "tools/platform.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bv {

std::string ProgramFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "";
    }
    return exe.parent_path().string() + "/";
}

namespace {

// A path without its trailing separators, "/" kept.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The value of an environment variable that names an absolute path; empty
// when it is unset, empty or relative.
std::string AbsolutePathFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value == '/' ? WithoutTrailingSlash(value) : std::string();
}

// The user's home folder: HOME, else the account's entry; empty when neither
// names one.
std::string HomeFolder() {
    std::string home = AbsolutePathFromEnvironment("HOME");
    if (home.empty()) {
        const passwd* account = ::getpwuid(::geteuid());
        if (account != nullptr && account->pw_dir != nullptr && *account->pw_dir == '/') {
            home = WithoutTrailingSlash(account->pw_dir);
        }
    }
    return home;
}

// Makes the folder and those of its parents that are missing, each 0700
// whatever the umask; folders that exist are left as they are. A failure
// shows later, when a file cannot be made there.
void MakePrivateFolders(const std::string& folder) {
    for (std::size_t cut = folder.find('/', 1);; cut = folder.find('/', cut + 1)) {
        const std::string part = folder.substr(0, cut);
        if (::mkdir(part.c_str(), 0700) == 0) {
            ::chmod(part.c_str(), 0700);
        }
        if (cut == std::string::npos) {
            break;
        }
    }
}

} // namespace

std::string TemporaryFolder() {
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return WithoutTrailingSlash(value);
        }
    }
    std::string cache = AbsolutePathFromEnvironment("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = HomeFolder();
        if (home.empty()) {
            std::error_code error;
            const auto folder = std::filesystem::temp_directory_path(error);
            return error ? "/tmp" : WithoutTrailingSlash(folder.string());
        }
        cache = (home == "/" ? "" : home) + "/.cache";
    }
    std::string folder = (cache == "/" ? "" : cache) + "/bv_price_calculator";
    MakePrivateFolders(folder);
    return folder;
}

std::string FolderPart(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

bool UnderFolder(const std::string& path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

} // namespace

bool InstalledProgramFolder(const std::string& programFolder) {
    std::error_code error;
    const std::filesystem::path real =
        std::filesystem::canonical(programFolder.empty() ? "." : programFolder, error);
    if (error) {
        return true;
    }
    const std::string folder = real.string();
    if (folder == "/usr" || folder == "/opt" || UnderFolder(folder, "/usr") ||
        UnderFolder(folder, "/opt")) {
        return true;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid();
}

std::string UserConfigFolder() {
    std::string config = AbsolutePathFromEnvironment("XDG_CONFIG_HOME");
    if (!config.empty()) {
        return config;
    }
    // Without a home in the environment (a service, su without -), the
    // account's entry names it.
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/.config";
}

SettingsLocation SettingsFileLocation(const std::string& programFolder,
                                      const std::string& fileName) {
    const std::string beside = programFolder + fileName;
    if (!InstalledProgramFolder(programFolder)) {
        return {beside, beside};
    }
    const std::string config = UserConfigFolder();
    if (config.empty()) {
        // Nowhere of the user's own: read beside the program, write nowhere.
        return {beside, ""};
    }
    const std::string own = config + "/bv_price_calculator/" + fileName;
    return {FileExists(own) || !FileExists(beside) ? own : beside, own};
}

std::vector<std::string> DeploymentFilePlaces(const std::string& programFolder,
                                              const std::string& fileName) {
    std::vector<std::string> places;
    // A service that systemd hands the file to (LoadCredential=) finds its
    // copy in a folder that only the service's user can read.
    const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
    if (credentials != nullptr && credentials[0] == '/') {
        places.push_back(std::string(credentials) + "/" + fileName);
    }
    places.push_back(programFolder + fileName);
    places.push_back(std::string(BV_SYSCONFDIR) + "/" + fileName);
    return places;
}

} // namespace bv
