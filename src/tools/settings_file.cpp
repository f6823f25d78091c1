#include "tools/settings_file.h"

#include "tools/ascii_case.h"
#include "tools/errors.h"
#include "tools/func_tools.h"
#include "tools/text_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace bv {

namespace {

bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsTrimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsTrimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Names compared without regard to letter case (Unicode case folding).
bool SameName(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b)) {
        return EqualsIgnoringAsciiCase(a, b);
    }
    const icu::UnicodeString ua = icu::UnicodeString::fromUTF8(
        icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())));
    const icu::UnicodeString ub = icu::UnicodeString::fromUTF8(
        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())));
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

} // namespace

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {
    try {
        Parse(ReadFileBytes(path_));
    } catch (const FileError&) {
        sections_.clear();
    }
}

SettingsFile SettingsFile::FromText(std::string_view text, std::string path) {
    SettingsFile settings;
    settings.path_ = std::move(path);
    settings.Parse(text);
    return settings;
}

void SettingsFile::Parse(std::string_view text) {
    sections_.clear();
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    Section* current = nullptr;
    for (const std::string_view raw : SplitLines(text)) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            current = nullptr;
            for (Section& s : sections_) {
                if (SameName(s.name, name)) {
                    current = &s;
                    break;
                }
            }
            if (current == nullptr) {
                sections_.push_back(Section{std::string(name), {}});
                current = &sections_.back();
            }
            continue;
        }
        if (current == nullptr) {
            continue;
        }
        Line entry;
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

const SettingsFile::Line* SettingsFile::FindKey(std::string_view section,
                                                std::string_view key) const {
    for (const Section& s : sections_) {
        if (!SameName(s.name, section)) {
            continue;
        }
        for (const Line& line : s.lines) {
            if (line.isKey && SameName(line.key, key)) {
                return &line;
            }
        }
        return nullptr;
    }
    return nullptr;
}

std::string SettingsFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const {
    const Line* line = FindKey(section, key);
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

void SettingsFile::WriteString(std::string_view section, std::string_view key,
                               std::string_view value) {
    Section* target = nullptr;
    for (Section& s : sections_) {
        if (SameName(s.name, section)) {
            target = &s;
            break;
        }
    }
    if (target == nullptr) {
        sections_.push_back(Section{std::string(section), {}});
        target = &sections_.back();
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
    const std::string text = ToText();
    // A file that stands there but may not be written is refused, as a
    // read-only file must be, although the folder would let it be replaced.
    struct stat info {};
    const bool exists = ::stat(path_.c_str(), &info) == 0;
    if (exists && ::access(path_.c_str(), W_OK) != 0) {
        throw FileError(FileWriteErrorMessage(path_, errno));
    }
    // A file marked read-only for everyone stays so, for the superuser too.
    if (exists && (info.st_mode & 0222) == 0) {
        throw FileError(FileWriteErrorMessage(path_, EACCES));
    }
    // The user's configuration folder may not be there yet.
    const std::size_t cut = path_.find_last_of('/');
    if (!exists && cut != std::string::npos && cut > 0) {
        std::error_code ignored;
        std::filesystem::create_directories(path_.substr(0, cut), ignored);
    }
    const std::string temporary = path_ + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                          exists ? (info.st_mode & 07777) : 0644);
    if (fd < 0) {
        throw FileError(FileWriteErrorMessage(path_, errno));
    }
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw FileError(FileWriteErrorMessage(path_, error));
    }
}

} // namespace bv
