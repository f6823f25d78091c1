#include "tools/settings_file.h"

#include "tools/ascii_case.h"
#include "tools/errors.h"
#include "tools/func_tools.h"
#include "tools/safe_file.h"
#include "tools/text_file.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace bv {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
// blanks, so a value ending in a letter such as "á" (C3 A1) would lose it.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

// The result is a view into the caller's text, not a copy. Text made of blanks alone ends as an
// empty view.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsTrimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsTrimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A name in its case-folded form (Unicode full case folding): two names are
// the same without regard to letter case exactly when their folded forms are
// equal.
std::string FoldedName(std::string_view name) {
    // Case folding changes nothing in ASCII but A to Z, so this shortcut gives the same form as
    // ICU would, without the conversion to UTF-16.
    if (IsAscii(name)) {
        std::string folded(name);
        for (char& c : folded) {
            c = AsciiLower(c);
        }
        return folded;
    }
    // ICU puts U+FFFD in place of malformed UTF-8. That touches the folded form alone, which
    // serves for matching; the stored names keep their bytes.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    std::string folded;
    // Full folding may change the length: "ß" becomes "ss", so "Straße" and "STRASSE" are one
    // name.
    text.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(folded);
    return folded;
}

// Names compared without regard to letter case.
bool SameName(std::string_view a, std::string_view b) {
    // Both names must be ASCII for the shortcut. A mixed pair can still match, as the Kelvin sign
    // U+212A folds to a plain "k".
    if (IsAscii(a) && IsAscii(b)) {
        return EqualsIgnoringAsciiCase(a, b);
    }
    return FoldedName(a) == FoldedName(b);
}

} // namespace

SettingsFile::SettingsFile(const std::string& path) : SettingsFile(path, path) {}

SettingsFile::SettingsFile(std::string path, const std::string& readFrom) : path_(std::move(path)) {
    if (readFrom.empty()) {
        return;
    }
    // Only a file that is not there is missing: one that is there and cannot
    // be read would otherwise pass for empty settings without a word.
    struct stat info {};
    if (::stat(readFrom.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            return;
        }
        throw FileError(FileErrorMessage(readFrom, error));
    }
    // A folder, a FIFO (that would keep the start waiting), a device and a
    // file too large for settings are errors naming the file.
    Parse(ReadSmallRegularFile(readFrom, kSettingsFileLimit));
}

// Touches no disk. With the path left empty, ToText works but UpdateFile throws.
SettingsFile SettingsFile::FromText(std::string_view text, std::string path) {
    SettingsFile settings;
    settings.path_ = std::move(path);
    settings.Parse(text);
    return settings;
}

// The pointer leads into sections_ and may dangle after the next AddSection, which can move the
// vector's contents.
SettingsFile::Section* SettingsFile::FindSection(std::string_view name) {
    const auto found = sectionIndex_.find(FoldedName(name));
    return found != sectionIndex_.end() ? &sections_[found->second] : nullptr;
}

const SettingsFile::Section* SettingsFile::FindSection(std::string_view name) const {
    const auto found = sectionIndex_.find(FoldedName(name));
    return found != sectionIndex_.end() ? &sections_[found->second] : nullptr;
}

// The name must not be present yet in any letter case: emplace would keep the old position and
// lookups would never reach the new section. Callers therefore try FindSection first.
SettingsFile::Section& SettingsFile::AddSection(std::string_view name) {
    // Taken before push_back, the size is the position the new section will get: 2 when two exist.
    sectionIndex_.emplace(FoldedName(name), sections_.size());
    sections_.push_back(Section{std::string(name), {}});
    return sections_.back();
}

void SettingsFile::Parse(std::string_view text) {
    sections_.clear();
    sectionIndex_.clear();
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    // Stays null until the first header, which is how earlier lines get skipped. It remains valid
    // while lines are added, because sections_ grows only in AddSection, whose result replaces it.
    Section* current = nullptr;
    for (const std::string_view raw : SplitLines(text)) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        // "[ Main ]" names the section "Main". "[Main" is no header; without a "=" it is kept as
        // plain text of the current section.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            // A repeated header, even in another letter case, continues the earlier section.
            // ToText then writes the lines of both under the first spelling.
            current = FindSection(name);
            if (current == nullptr) {
                current = &AddSection(name);
            }
            continue;
        }
        if (current == nullptr) {
            continue;
        }
        Line entry;
        // "a = b=c" gives the key "a" and the value "b=c"; "a=" gives a key with an empty value.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            entry.value = std::string(line);
        } else {
            entry.isKey = true;
            entry.key = std::string(Trim(line.substr(0, eq)));
            entry.value = std::string(Trim(line.substr(eq + 1)));
        }
        current->lines.push_back(std::move(entry));
    }
}

// Of duplicate keys the first one wins, as in WriteString, so a value written is the value read
// back. Null stands for a missing section as well as a missing key.
const SettingsFile::Line* SettingsFile::FindKey(std::string_view section,
                                                std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return nullptr;
    }
    for (const Line& line : found->lines) {
        if (line.isKey && SameName(line.key, key)) {
            return &line;
        }
    }
    return nullptr;
}

std::string SettingsFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const {
    const Line* line = FindKey(section, key);
    // The default is for a missing key only: "a=" yields an empty string.
    return line != nullptr ? line->value : std::string(defaultValue);
}

bool SettingsFile::ReadBool(std::string_view section, std::string_view key,
                            bool defaultValue) const {
    const Line* line = FindKey(section, key);
    if (line == nullptr) {
        return defaultValue;
    }
    const auto value = ParseInteger(line->value);
    if (!value) {
        return defaultValue;
    }
    return *value != 0;
}

// The first matching key keeps its spelling and place. The value is stored untrimmed, but Parse
// trims, so outer blanks do not survive a save and a reload.
void SettingsFile::WriteString(std::string_view section, std::string_view key,
                               std::string_view value) {
    Section* target = FindSection(section);
    if (target == nullptr) {
        target = &AddSection(section);
    }
    for (Line& line : target->lines) {
        if (line.isKey && SameName(line.key, key)) {
            line.value = std::string(value);
            return;
        }
    }
    target->lines.push_back(Line{true, std::string(key), std::string(value)});
}

void SettingsFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// Output is normalised: "a = 1" comes back as "a=1". The empty line after each section does not
// pile up over repeated saves, since Parse drops empty lines.
std::string SettingsFile::ToText() const {
    std::string text = "\xEF\xBB\xBF";
    for (const Section& s : sections_) {
        text += "[" + s.name + "]\r\n";
        for (const Line& line : s.lines) {
            if (line.isKey) {
                text += line.key + "=" + line.value + "\r\n";
            } else {
                text += line.value + "\r\n";
            }
        }
        text += "\r\n";
    }
    return text;
}

void SettingsFile::UpdateFile() const {
    if (path_.empty()) {
        throw FileError("Nastavení nelze uložit: není známa domovská složka uživatele");
    }
    // The user's configuration folder may not be there yet.
    struct stat info {};
    const std::size_t cut = path_.find_last_of('/');
    if (::lstat(path_.c_str(), &info) != 0 && cut != std::string::npos && cut > 0) {
        std::error_code ignored;
        std::filesystem::create_directories(path_.substr(0, cut), ignored);
    }
    // A FIFO or a device (a link to /dev/zero) would take the bytes and keep
    // none of them: the settings are not stored there.
    if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        throw FileError(FileWriteErrorMessage(path_, kNotRegularFile));
    }
    // A read-only file is refused, for the superuser too, although the folder
    // would let it be replaced; an existing file keeps its mode.
    ReplaceFile(path_, ToText());
}

} // namespace bv
