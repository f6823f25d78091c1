#include "building/func_multi.h"

#include "tools/code_page.h"
#include "tools/func_tools.h"
#include "tools/little_endian.h"
#include "tools/text_file.h"

#include <algorithm>
#include <limits>
#include <new>

namespace bv {

namespace {

// The largest building the index entry can describe: Length is 12 times the
// number of components and must fit in 32 bits.
constexpr std::size_t kMaxComponents =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / kMultiComponentSize;

} // namespace

std::optional<MultiIndexEntry> ReadIndexEntry(const BuildingBuffer& buffer, std::int32_t index) {
    if (index < 0) {
        return std::nullopt;
    }
    const std::size_t at = static_cast<std::size_t>(index) * kMultiIndexEntrySize;
    if (at + kMultiIndexEntrySize > buffer.BuildingIndex.size()) {
        return std::nullopt;
    }
    MultiIndexEntry entry;
    const std::uint8_t* const bytes = buffer.BuildingIndex.data() + at;
    entry.Start = ReadInt32Le(bytes);
    entry.Length = ReadInt32Le(bytes + 4);
    entry.Extra = ReadInt32Le(bytes + 8);
    return entry;
}

std::int64_t ComponentCount(const BuildingBuffer& buffer, std::int32_t index) {
    const auto entry = ReadIndexEntry(buffer, index);
    if (!entry || entry->Length <= 0) {
        return 0;
    }
    return entry->Length / static_cast<std::int32_t>(kMultiComponentSize);
}

std::span<const std::uint8_t> ComponentRecords(const BuildingBuffer& buffer, std::int32_t index) {
    const auto entry = ReadIndexEntry(buffer, index);
    if (!entry || entry->Start < 0 || entry->Length <= 0) {
        return {};
    }
    const auto start = static_cast<std::size_t>(entry->Start);
    const std::size_t size = buffer.BuildingData.size();
    if (start >= size) {
        return {};
    }
    const std::size_t wanted = static_cast<std::size_t>(entry->Length) / kMultiComponentSize;
    const std::size_t present = (size - start) / kMultiComponentSize;
    return {buffer.BuildingData.data() + start, std::min(wanted, present) * kMultiComponentSize};
}

std::size_t ReadComponents(const BuildingBuffer& buffer, std::int32_t index, std::size_t from,
                           std::span<MultiComponent> out) {
    const std::span<const std::uint8_t> records = ComponentRecords(buffer, index);
    const std::size_t total = records.size() / kMultiComponentSize;
    if (from >= total) {
        return 0;
    }
    const std::size_t count = std::min(out.size(), total - from);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* const at = records.data() + (from + k) * kMultiComponentSize;
        MultiComponent& c = out[k];
        c.ItemId = ReadUInt16Le(at);
        c.X = ReadInt16Le(at + 2);
        c.Y = ReadInt16Le(at + 4);
        c.Z = ReadInt16Le(at + 6);
        c.Flags = ReadUInt32Le(at + 8);
    }
    return count;
}

std::vector<MultiComponent> ReadComponents(const BuildingBuffer& buffer, std::int32_t index) {
    std::vector<MultiComponent> components(static_cast<std::size_t>(std::max<std::int64_t>(
        0, std::min<std::int64_t>(
               ComponentCount(buffer, index),
               static_cast<std::int64_t>(buffer.BuildingData.size() / kMultiComponentSize)))));
    components.resize(ReadComponents(buffer, index, 0, components));
    return components;
}

namespace {

const char* const kImportFailed = "Chyba při zpracování souboru !!!";

// A failure in the contents of a building file: the importer reports it in
// the log.
struct ContentError {};

// Runs the guarded part of an import. A failure in the file's contents, or
// memory running out, empties the buffer, adds the importer's message to the
// log and sets loadFailed.
// The body returns whether it succeeded; so does Guarded.
template <typename Body>
bool Guarded(BuildingBuffer& buffer, Log& log, bool& loadFailed, Body&& body) {
    try {
        return body();
    } catch (const ContentError&) {
    } catch (const std::bad_alloc&) {
    }
    buffer.Clear();
    log.Add(kImportFailed);
    loadFailed = true;
    return false;
}

// What an import returns: what it found when it succeeded, nothing after a
// failure.
DesignInfo Found(bool succeeded, DesignInfo info, const BuildingBuffer& buffer) {
    if (!succeeded) {
        return {};
    }
    info.Components = ComponentCount(buffer, 0);
    return info;
}

// The bounds of the components read so far, with the importers' fixed
// starting values: the largest x and y start at 0, the smallest x, y and z at
// 10000, and there is no largest z.
struct Bounds {
    std::int32_t maxX = 0;
    std::int32_t maxY = 0;
    std::int32_t minX = 10000;
    std::int32_t minY = 10000;
    std::int32_t minZ = 10000;

    void Add(const MultiComponent& c) {
        if (c.X > maxX) {
            maxX = c.X;
        }
        if (c.X < minX) {
            minX = c.X;
        }
        if (c.Y > maxY) {
            maxY = c.Y;
        }
        if (c.Y < minY) {
            minY = c.Y;
        }
        if (c.Z < minZ) {
            minZ = c.Z;
        }
    }
};

std::int16_t Shifted(std::int16_t value, std::int32_t shift) {
    // modulo 2^16, two's complement
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(value - shift) & 0xFFFFu));
}

// Centres the components on x = 0, y = 0, puts the lowest on z = 0 and writes
// them with their index entry.
void WriteBuilding(std::vector<MultiComponent>& components, const Bounds& b,
                   BuildingBuffer& buffer) {
    const std::int32_t shiftX = b.maxX - (b.maxX - b.minX) / 2;
    const std::int32_t shiftY = b.maxY - (b.maxY - b.minY) / 2;
    const std::size_t start = buffer.BuildingData.size();
    buffer.BuildingData.resize(start + components.size() * kMultiComponentSize);
    std::uint8_t* out = buffer.BuildingData.data() + start;
    for (const MultiComponent& c : components) {
        PutUInt16Le(out, c.ItemId);
        PutUInt16Le(out + 2, static_cast<std::uint16_t>(Shifted(c.X, shiftX)));
        PutUInt16Le(out + 4, static_cast<std::uint16_t>(Shifted(c.Y, shiftY)));
        PutUInt16Le(out + 6, static_cast<std::uint16_t>(Shifted(c.Z, b.minZ)));
        PutUInt32Le(out + 8, c.Flags);
        out += kMultiComponentSize;
    }
    buffer.BuildingIndex.clear();
    AppendUInt32Le(buffer.BuildingIndex, static_cast<std::uint32_t>(start));
    AppendUInt32Le(buffer.BuildingIndex,
                   static_cast<std::uint32_t>(buffer.BuildingData.size() - start));
    AppendUInt32Le(buffer.BuildingIndex, 0xFFFFFFFFu);
}

bool IsWordSeparator(char32_t c) {
    return c >= 1 && c <= 0x20;
}

// The first word of the count line: separators U+0001 to U+0020 are skipped
// before it and end it; a word that begins with a double quote runs to the
// closing quote, two quotes inside standing for one.
std::optional<std::string> FirstWord(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsWordSeparator(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    if (i == line.size()) {
        return std::nullopt;
    }
    std::string word;
    if (line[i] == '"') {
        ++i;
        while (i < line.size()) {
            if (line[i] == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    word.push_back('"');
                    i += 2;
                    continue;
                }
                break;
            }
            word.push_back(line[i++]);
        }
        return word;
    }
    while (i < line.size() && !IsWordSeparator(static_cast<unsigned char>(line[i]))) {
        word.push_back(line[i++]);
    }
    return word;
}

std::int32_t Convert(std::string_view text) {
    const auto value = ParseInteger(text);
    if (!value) {
        throw ContentError{};
    }
    return *value;
}

// Splits a component line at single blanks into its first five fields
// (more fields are ignored) without building a list of every piece.
MultiComponent ParseComponentLine(std::string_view line) {
    std::int32_t fields[5] = {};
    std::size_t from = 0;
    for (int k = 0; k < 5; ++k) {
        if (from > line.size()) {
            throw ContentError{}; // fewer than five pieces
        }
        std::size_t at = line.find(' ', from);
        if (at == std::string_view::npos) {
            at = line.size();
        }
        fields[k] = Convert(line.substr(from, at - from));
        from = at + 1;
    }
    MultiComponent c;
    c.ItemId = static_cast<std::uint16_t>(static_cast<std::uint32_t>(fields[0]) & 0xFFFFu);
    c.X = static_cast<std::int16_t>(static_cast<std::uint32_t>(fields[1]) & 0xFFFFu);
    c.Y = static_cast<std::int16_t>(static_cast<std::uint32_t>(fields[2]) & 0xFFFFu);
    c.Z = static_cast<std::int16_t>(static_cast<std::uint32_t>(fields[3]) & 0xFFFFu);
    c.Flags = static_cast<std::uint32_t>(fields[4]);
    return c;
}

} // namespace

DesignInfo ImportTxtBuilding(const std::string& fileName, BuildingBuffer& buffer, Log& log,
                             bool& loadFailed) {
    buffer.Clear();
    // Opening and reading lie outside the guarded part: such an error leaves
    // the importer.
    const std::string bytes = ReadFileBytes(fileName);
    return ImportTxtBuildingBytes(bytes, buffer, log, loadFailed);
}

namespace {

// The lines of a text one after another, cut as SplitLines cuts them: at CR
// LF, a lone CR and a lone LF, with no empty line after a break at the end.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    std::optional<std::string_view> Next() {
        if (pos_ >= text_.size()) {
            return std::nullopt;
        }
        const std::size_t start = pos_;
        std::size_t end = start;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') {
            ++end;
        }
        pos_ = end;
        if (pos_ < text_.size()) {
            pos_ += (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')
                        ? 2u
                        : 1u;
        }
        return text_.substr(start, end - start);
    }

    // The bytes after the line that Next gave last.
    std::size_t Left() const { return text_.size() - pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Puts one component record, as read, at out.
void PutComponent(std::uint8_t* out, const MultiComponent& c) {
    PutUInt16Le(out, c.ItemId);
    PutUInt16Le(out + 2, static_cast<std::uint16_t>(c.X));
    PutUInt16Le(out + 4, static_cast<std::uint16_t>(c.Y));
    PutUInt16Le(out + 6, static_cast<std::uint16_t>(c.Z));
    PutUInt32Le(out + 8, c.Flags);
}

// Centres the count records at the start of BuildingData, written as read,
// as WriteBuilding does, and writes their index entry.
void CentreBuilding(std::size_t count, const Bounds& b, BuildingBuffer& buffer) {
    const std::int32_t shiftX = b.maxX - (b.maxX - b.minX) / 2;
    const std::int32_t shiftY = b.maxY - (b.maxY - b.minY) / 2;
    std::uint8_t* out = buffer.BuildingData.data();
    for (std::size_t k = 0; k < count; ++k, out += kMultiComponentSize) {
        PutUInt16Le(out + 2, static_cast<std::uint16_t>(Shifted(ReadInt16Le(out + 2), shiftX)));
        PutUInt16Le(out + 4, static_cast<std::uint16_t>(Shifted(ReadInt16Le(out + 4), shiftY)));
        PutUInt16Le(out + 6, static_cast<std::uint16_t>(Shifted(ReadInt16Le(out + 6), b.minZ)));
    }
    buffer.BuildingIndex.clear();
    AppendUInt32Le(buffer.BuildingIndex, 0);
    AppendUInt32Le(buffer.BuildingIndex, static_cast<std::uint32_t>(buffer.BuildingData.size()));
    AppendUInt32Le(buffer.BuildingIndex, 0xFFFFFFFFu);
}

// A component line holds five fields of at least one character and four
// blanks between them.
constexpr std::size_t kShortestComponentLine = 9;

} // namespace

DesignInfo ImportTxtBuildingBytes(std::string_view bytes, BuildingBuffer& buffer, Log& log,
                                  bool& loadFailed) {
    buffer.Clear();
    // The usual export is plain ASCII and is read where it lies; anything
    // else is decoded first.
    std::string decoded;
    Bounds bounds;
    const bool succeeded = Guarded(buffer, log, loadFailed, [&] {
        // Plain ASCII has no byte-order mark, and windows-1250 gives it back
        // byte for byte.
        if (!IsAscii(bytes)) {
            decoded = DecodeText(bytes);
        }
        LineReader lines(decoded.empty() ? bytes : std::string_view(decoded));
        for (int k = 0; k < 3; ++k) {
            if (!lines.Next()) {
                throw ContentError{};
            }
        }
        const auto countLine = lines.Next();
        if (!countLine) {
            throw ContentError{};
        }
        const auto word = FirstWord(*countLine);
        if (!word) {
            throw ContentError{};
        }
        const std::int32_t count = Convert(*word);
        std::size_t n = 0;
        if (count > 0) {
            n = static_cast<std::size_t>(count);
            // The count is only believed as far as the bytes left can hold
            // its lines, so that no more memory is taken than the file asks.
            if (n > kMaxComponents || n - 1 > lines.Left() / (kShortestComponentLine + 1)) {
                throw ContentError{};
            }
        }
        buffer.BuildingData.resize(n * kMultiComponentSize);
        std::uint8_t* out = buffer.BuildingData.data();
        for (std::size_t i = 0; i < n; ++i, out += kMultiComponentSize) {
            const auto line = lines.Next();
            if (!line) {
                throw ContentError{};
            }
            const MultiComponent c = ParseComponentLine(*line);
            bounds.Add(c);
            PutComponent(out, c);
        }
        CentreBuilding(n, bounds, buffer);
        return true;
    });
    return Found(succeeded, {}, buffer);
}

namespace {

// Reads a UOA file field by field; a read past the end is a content error.
class UoaReader {
public:
    explicit UoaReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t Byte() {
        Need(1);
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }
    std::int16_t Int16() {
        Need(2);
        const std::int16_t value = ReadInt16Le(bytes_.data() + pos_);
        pos_ += 2;
        return value;
    }
    std::int32_t Int32() {
        Need(4);
        const std::int32_t value = ReadInt32Le(bytes_.data() + pos_);
        pos_ += 4;
        return value;
    }
    // A skip past the end is no failure in itself; the next read is.
    void Skip(std::size_t count) {
        pos_ = count > bytes_.size() - pos_ ? bytes_.size() : pos_ + count;
    }
    std::size_t Left() const { return bytes_.size() - pos_; }

    // A string: its length in groups of 7 bits, least significant first,
    // then that many bytes of windows-1250 text.
    std::string String() {
        std::uint32_t length = 0;
        int shift = 0;
        for (;;) {
            const std::uint8_t b = Byte();
            if (shift < 32) {
                length |= static_cast<std::uint32_t>(b & 0x7F) << shift;
            }
            if ((b & 0x80) == 0) {
                break;
            }
            shift += 7;
            if (shift > 28) {
                throw ContentError{}; // a fifth byte that asks for a sixth
            }
        }
        if (length > 0x7FFFFFFFu) {
            throw ContentError{}; // negative
        }
        Need(length);
        const std::string_view text = bytes_.substr(pos_, length);
        pos_ += length;
        return DecodeAnsi(text);
    }

private:
    void Need(std::size_t count) const {
        if (count > bytes_.size() - pos_) {
            throw ContentError{};
        }
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

} // namespace

DesignInfo ImportUoaBuilding(const std::string& fileName, BuildingBuffer& buffer, Log& log,
                             bool& loadFailed) {
    buffer.Clear();
    const std::string bytes = ReadFileBytes(fileName);
    return ImportUoaBuildingBytes(bytes, buffer, log, loadFailed);
}

DesignInfo ImportUoaBuildingBytes(std::string_view bytes, BuildingBuffer& buffer, Log& log,
                                  bool& loadFailed) {
    buffer.Clear();
    Bounds bounds;
    UoaReader reader(bytes);
    std::vector<MultiComponent> components;
    DesignInfo info;
    const bool succeeded = Guarded(buffer, log, loadFailed, [&] {
        if (reader.Int16() != 1) {
            log.Add("Špatná verze souboru !!!");
            loadFailed = true;
            return false;
        }
        std::string texts[3];
        for (std::string& text : texts) {
            if (reader.Byte() == 1) {
                text = reader.String();
            }
        }
        static const char* const kLabels[3] = {"Jméno: ", "Kategorie: ", "Podsekce: "};
        std::optional<std::string>* const found[3] = {&info.Name, &info.Category, &info.Subsection};
        for (int k = 0; k < 3; ++k) {
            if (!texts[k].empty()) {
                // The design's texts come from outside: shown on one line.
                log.Add(kLabels[k] + OneLineText(texts[k]));
                *found[k] = texts[k];
            }
        }
        reader.Skip(16);
        const std::int32_t count = reader.Int32();
        if (count > 0) {
            const auto n = static_cast<std::size_t>(count);
            // Every component but the last takes 12 bytes and the last at
            // least 8, so the count is checked against the bytes left before
            // any memory is reserved for it.
            if (reader.Left() < (n - 1) * 12 + 8 || n > kMaxComponents) {
                throw ContentError{};
            }
            components.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                MultiComponent c;
                c.ItemId = static_cast<std::uint16_t>(reader.Int16());
                c.X = reader.Int16();
                c.Y = reader.Int16();
                c.Z = reader.Int16();
                c.Flags = 0;
                reader.Skip(4);
                bounds.Add(c);
                components.push_back(c);
            }
        }
        WriteBuilding(components, bounds, buffer);
        return true;
    });
    return Found(succeeded, std::move(info), buffer);
}

} // namespace bv
