#pragma once

#include "tools/safe_file.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace bv::test {

// One failing step of a file replacement, for the writers' fault tests.
struct FileFaultCase {
    const char* name;
    FileFaults faults;
};

// Each step that can fail on the way: a write (a full disk, an I/O error),
// the fsync and the rename.
inline const std::vector<FileFaultCase>& FileFaultCases() {
    static const std::vector<FileFaultCase> cases = {
        {"first write, disk full", {.failWrite = 1, .error = ENOSPC}},
        {"write, I/O error", {.failWrite = 1, .error = EIO}},
        {"fsync", {.failFsync = 1, .error = EIO}},
        {"rename", {.failRename = 1, .error = ENOSPC}},
    };
    return cases;
}

// The names in a folder, to see that no temporary stayed behind.
inline std::set<std::string> FileNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace bv::test
