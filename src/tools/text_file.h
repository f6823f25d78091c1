#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Reads a whole file into memory. Throws FileError when the file cannot be
// opened or read.
std::string ReadFileBytes(const std::string& path);

// The same, but a file that is not an ordinary one (a pipe, a device, which
// may never end) is read only up to streamLimit bytes: more throws FileError
// naming the file. An ordinary file is read whole, whatever its size.
std::string ReadFileBytes(const std::string& path, std::size_t streamLimit);

// A file read from its start to its end, one block after another, so that
// it need not be held whole.
class FileBlockReader {
public:
    // Opens the file as ReadFileBytes does; throws FileError when it cannot.
    explicit FileBlockReader(const std::string& path);
    ~FileBlockReader();
    FileBlockReader(const FileBlockReader&) = delete;
    FileBlockReader& operator=(const FileBlockReader&) = delete;

    // Reads at most capacity bytes into into: how many it read, 0 at the end
    // of the file, -1 when reading fails.
    std::ptrdiff_t Read(char* into, std::size_t capacity);

    // The size of an ordinary file when it was opened; 0 for anything else.
    std::uint64_t Size() const { return size_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Reads a whole ordinary file of at most limit bytes into memory. Throws
// FileError naming the file when it cannot be opened or read, when it is
// anything but an ordinary file (a folder, a FIFO, a device: opened without
// waiting for a writer and never read), and when it holds more than limit
// bytes (said in whole MiB).
std::string ReadSmallRegularFile(const std::string& path, std::size_t limit);

// A text file decoded to UTF-8 and cut into lines. The views point into the
// text, which stays where it is when the object moves.
struct TextLines {
    std::unique_ptr<const std::string> text;
    std::vector<std::string_view> lines;
};

// Decodes a text file's bytes: a byte-order mark EF BB BF means UTF-8, FF FE
// UTF-16 little-endian, FE FF UTF-16 big-endian (the mark is dropped);
// anything else is windows-1250. Malformed UTF-8 or UTF-16 becomes U+FFFD.
std::string DecodeText(std::string_view bytes);

// Cuts text into lines at CR LF, a lone CR and a lone LF. A line break at the
// very end adds no empty last line; empty lines elsewhere are lines.
std::vector<std::string_view> SplitLines(std::string_view text);

// Reads a text file whole, decodes it and cuts it into lines. Throws
// FileError when the file cannot be opened or read.
TextLines ReadTextFile(const std::string& path);

} // namespace bv
