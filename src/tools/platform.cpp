#include "tools/platform.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace bv {

std::string ProgramFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "";
    }
    return exe.parent_path().string() + "/";
}

std::string TemporaryFolder() {
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            std::string folder = value;
            while (folder.size() > 1 && folder.back() == '/') {
                folder.pop_back();
            }
            return folder;
        }
    }
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    return error ? "/tmp" : folder.string();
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

// A folder marked read-only for everyone counts as such for the superuser
// too, who may write it all the same.
bool FolderWritable(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & 0222) != 0 && ::access(folder.c_str(), W_OK) == 0;
}

} // namespace

std::string SettingsFilePath(const std::string& programFolder, const std::string& fileName) {
    std::string beside = programFolder + fileName;
    if (FileExists(beside) || FolderWritable(programFolder.empty() ? "." : programFolder)) {
        return beside;
    }
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        config = std::string(home) + "/.config";
    } else {
        return beside;
    }
    return config + "/bv_price_calculator/" + fileName;
}

std::string DeploymentFilePath(const std::string& programFolder, const std::string& fileName) {
    std::string beside = programFolder + fileName;
    if (FileExists(beside)) {
        return beside;
    }
    const std::string system = std::string(BV_SYSCONFDIR) + "/" + fileName;
    return FileExists(system) ? system : beside;
}

} // namespace bv
