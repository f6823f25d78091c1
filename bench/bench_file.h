// A file of a benchmark's bytes in the temporary folder, written once and
// removed at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

class BenchFile {
public:
    // name: the end of the file's name, after the process id.
    BenchFile(const std::string& bytes, const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("bv_bench_" + std::to_string(::getpid()) + "_" + name)) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~BenchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};
