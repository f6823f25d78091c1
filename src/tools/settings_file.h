#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bv {

// The name of the program's settings file.
inline constexpr const char* kSettingsFileName = "bv_price_calculator.ini";

// The largest settings file that is read: a few keys take a few hundred
// bytes, so a bigger file is no settings file.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{4} << 20;

// The program's INI settings held in memory. Reading and writing values work
// on the memory copy; only UpdateFile writes the disk file.
//
// The file is UTF-8 text (a leading byte-order mark is skipped on reading and
// written on writing). Lines end at CR, LF or CR LF and are trimmed of
// blanks and control characters; empty lines, lines beginning with ";" and
// lines before the first section are ignored and not written back. "[name]"
// starts a section; "key=value" inside a section is split at its first "=";
// other lines stay in their section as they are. Sections and keys are
// matched without regard to letter case; values are taken literally. Text is
// kept byte for byte, so a file that is not valid UTF-8 is written back as it
// was.
class SettingsFile {
public:
    // Opens the settings of the file at path: read now if it exists. A file
    // that is not there (nor a folder on its way) gives an empty set (nothing
    // is created on disk); one that is there and cannot be read throws
    // FileError naming the file and the reason: a folder, a FIFO or a device
    // (never waited for nor read), and a file over kSettingsFileLimit among
    // them.
    explicit SettingsFile(const std::string& path);
    // The settings of the file readFrom, written to the file path: an
    // installed program reads a file beside itself but writes its own copy.
    // An empty path cannot be written; an empty readFrom gives an empty set.
    SettingsFile(std::string path, const std::string& readFrom);

    // Settings parsed from text, with no file behind them until one is named.
    static SettingsFile FromText(std::string_view text, std::string path = {});

    const std::string& Path() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // An integer value (decimal, or hexadecimal after "0x"): non-zero is
    // true, zero false; a missing key or another text gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // A key that exists is replaced where it stands; a new key is appended at
    // the end of its section, a new section at the end of the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The whole file as it would be written: the byte-order mark, then each
    // section's header line, its lines and one empty line, all ending in
    // CR LF.
    std::string ToText() const;

    // Writes the whole file through ReplaceFile: a failed write leaves the old
    // file byte for byte and no temporary beside it, and an existing file
    // keeps its mode. Throws FileError with a Czech message when the file
    // cannot be written (a read-only file among them, and a path that names a
    // FIFO or a device, itself or through a link).
    void UpdateFile() const;

private:
    struct Line {
        bool isKey = false;
        std::string key;   // for a key line
        std::string value; // for a key line; the whole text otherwise
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    SettingsFile() = default;
    void Parse(std::string_view text);
    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    Section& AddSection(std::string_view name);
    const Line* FindKey(std::string_view section, std::string_view key) const;

    std::string path_;
    std::vector<Section> sections_;
    // Position in sections_ of each section, by its case-folded name.
    std::unordered_map<std::string, std::size_t> sectionIndex_;
};

} // namespace bv
