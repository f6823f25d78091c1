#include "model/xml_start_tag.h"

#include "tools/code_page.h"
#include "tools/little_endian.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

namespace bv {

namespace {

// --- The blanks of a start tag ---------------------------------------------

// The code units of a start tag: bytes, or UTF-16 units of either order.
struct ByteUnits {
    static constexpr std::size_t kWidth = 1;
    static unsigned At(const unsigned char* p) { return p[0]; }
};
struct Utf16LittleUnits {
    static constexpr std::size_t kWidth = 2;
    static unsigned At(const unsigned char* p) { return ReadUInt16Le(p); }
};
struct Utf16BigUnits {
    static constexpr std::size_t kWidth = 2;
    static unsigned At(const unsigned char* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }
};

template <class Units>
long ScanStartTagUnits(const unsigned char* tag, std::size_t length, std::vector<TagBlanks>& runs) {
    constexpr std::size_t w = Units::kWidth;
    const unsigned char* const end = tag + length;
    const unsigned char* pos = tag + w; // past "<"
    const auto unit = [](const unsigned char* p) { return Units::At(p); };
    while (pos < end && !IsXmlBlank(unit(pos)) && unit(pos) != '>' && unit(pos) != '/') {
        pos += w;
    }
    long attributes = 0;
    for (;;) {
        const unsigned char* const runStart = pos;
        while (pos < end && IsXmlBlank(unit(pos))) {
            pos += w;
        }
        if (pos >= end) {
            return -1;
        }
        const bool empty = pos == runStart;
        const bool single = pos == runStart + w && unit(runStart) == ' ';
        if (!empty && !single) {
            // Line ends as the parser sees them: CR LF and a lone CR are LF.
            std::string blanks;
            for (const unsigned char* p = runStart; p < pos; p += w) {
                const unsigned c = unit(p);
                if (c == '\r') {
                    blanks.push_back('\n');
                    if (p + w < pos && unit(p + w) == '\n') {
                        p += w;
                    }
                } else {
                    blanks.push_back(static_cast<char>(c));
                }
            }
            runs.push_back({static_cast<std::size_t>(attributes), std::move(blanks)});
        }
        const unsigned c = unit(pos);
        if (c == '>' || c == '/') {
            return attributes;
        }
        if (empty) {
            return -1;
        }
        // name S? "=" S? quoted value
        while (pos < end && unit(pos) != '=' && !IsXmlBlank(unit(pos))) {
            pos += w;
        }
        while (pos < end && IsXmlBlank(unit(pos))) {
            pos += w;
        }
        if (pos >= end || unit(pos) != '=') {
            return -1;
        }
        pos += w;
        while (pos < end && IsXmlBlank(unit(pos))) {
            pos += w;
        }
        if (pos >= end || (unit(pos) != '"' && unit(pos) != '\'')) {
            return -1;
        }
        const unsigned quote = unit(pos);
        pos += w;
        while (pos < end && unit(pos) != quote) {
            pos += w;
        }
        if (pos >= end) {
            return -1;
        }
        pos += w;
        ++attributes;
    }
}

// Reads the raw start tag at [begin, begin + length) of the document and
// collects its runs of blanks other than a single space. The tag is read in
// code units of one byte, or of two bytes for UTF-16 (either byte order),
// told by the position of its "<". Returns the number of attributes written
// in the tag, or -1 when the bytes are not a start tag (for instance an
// element that came from an entity's replacement text).
long ScanStartTag(std::string_view doc, std::size_t begin, std::size_t length,
                  std::vector<TagBlanks>& runs) {
    runs.clear();
    if (begin >= doc.size() || length > doc.size() - begin || length < 2) {
        return -1;
    }
    const auto* tag = reinterpret_cast<const unsigned char*>(doc.data()) + begin;
    if (tag[0] == '<' && tag[1] != 0) {
        return ScanStartTagUnits<ByteUnits>(tag, length, runs);
    }
    if (length % 2 != 0) {
        return -1;
    }
    if (tag[0] == '<') {
        return ScanStartTagUnits<Utf16LittleUnits>(tag, length, runs);
    }
    if (tag[0] == 0 && tag[1] == '<') {
        return ScanStartTagUnits<Utf16BigUnits>(tag, length, runs);
    }
    return -1;
}

// --- Start tags from an entity's replacement text -------------------------

// The name of the entity reference "&name;" at `begin` of the document, in
// UTF-8, read in the document's code units like a start tag; nothing when
// the bytes there are no whole reference.
template <class Units>
std::optional<std::string> ReferenceNameUnits(const unsigned char* at, const unsigned char* end) {
    constexpr std::size_t w = Units::kWidth;
    constexpr std::size_t kMaxName = 1024;
    std::string name;
    for (const unsigned char* p = at + w; static_cast<std::size_t>(end - p) >= w; p += w) {
        const unsigned unit = Units::At(p);
        if (unit == ';') {
            return name;
        }
        if (w == 1) {
            name.push_back(static_cast<char>(unit));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return std::nullopt; // names beyond the first plane are not looked up
        } else {
            AppendUtf8(name, unit);
        }
        if (name.size() > kMaxName) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ReferenceName(std::string_view doc, std::size_t begin) {
    if (begin >= doc.size() || doc.size() - begin < 2) {
        return std::nullopt;
    }
    const auto* const start = reinterpret_cast<const unsigned char*>(doc.data());
    const unsigned char* const at = start + begin;
    const unsigned char* const end = start + doc.size();
    if (at[0] == '&' && at[1] != 0) {
        return ReferenceNameUnits<ByteUnits>(at, end);
    }
    if (at[0] == '&') {
        return ReferenceNameUnits<Utf16LittleUnits>(at, end);
    }
    if (at[0] == 0 && at[1] == '&') {
        return ReferenceNameUnits<Utf16BigUnits>(at, end);
    }
    return std::nullopt;
}

} // namespace

// The start tags of the text that an entity reference of the document
// expands to, nested references included, one after another in the order in
// which the parser reports their elements. The parser tells only where the
// outermost reference stands; the elements of its text have no raw tag in
// the document, so their blanks are read from the entities' replacement
// texts, as the declarations gave them (UTF-8, character references already
// replaced).
class EntityTags {
public:
    explicit EntityTags(std::size_t documentSize) { AddDocumentBytes(documentSize); }

    // The parser stops an expansion far beyond the document read so far; the
    // walk never reads more than the parser's own limit allows. A document
    // read in blocks grows the allowance block by block.
    void AddDocumentBytes(std::size_t bytes) {
        constexpr std::size_t kFactor = 100;
        const std::size_t more = bytes > SIZE_MAX / kFactor ? SIZE_MAX : bytes * kFactor;
        budget_ = more > SIZE_MAX - budget_ ? SIZE_MAX : budget_ + more;
    }

    // An internal general entity; the first declaration of a name binds.
    void Declare(std::string_view name, std::string_view text) {
        if (entities_.find(name) == entities_.end()) {
            entities_.emplace(std::string(name), std::string(text));
        }
    }

    bool Empty() const { return entities_.empty(); }

    // The reference being walked: its byte index in the document, -1 for none.
    std::int64_t Reference() const { return reference_; }

    // Starts the walk over the text of entity `name`, referenced at `index`.
    void Enter(std::int64_t index, std::string_view name) {
        reference_ = index;
        frames_.clear();
        const auto found = entities_.find(name);
        if (found != entities_.end()) {
            frames_.push_back({&found->second, 0});
        }
    }

    // Ends the walk of the current reference: its other elements get no blanks.
    void Stop() { frames_.clear(); }

    // The next start tag of the expanded text, "<" to ">"; nothing at the end.
    std::optional<std::string_view> Next() {
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            const std::string& text = *frame.text;
            const std::size_t at = text.find_first_of("<&", frame.pos);
            if (at == std::string::npos) {
                frames_.pop_back();
                continue;
            }
            if (!Spend(at - frame.pos)) {
                return std::nullopt;
            }
            frame.pos = at;
            if (text[at] == '&') {
                EnterReference(frame);
                continue;
            }
            const std::string_view rest = std::string_view(text).substr(at);
            std::size_t end = std::string::npos;
            if (rest.starts_with("<!--")) {
                end = After(text, "-->", at + 4);
            } else if (rest.starts_with("<![CDATA[")) {
                end = After(text, "]]>", at + 9);
            } else if (rest.starts_with("<?")) {
                end = After(text, "?>", at + 2);
            } else if (rest.starts_with("</") || rest.starts_with("<!")) {
                end = After(text, ">", at + 2);
            } else {
                end = StartTagEnd(text, at);
                if (end != std::string::npos && Spend(end - at)) {
                    frame.pos = end;
                    return rest.substr(0, end - at);
                }
                Stop();
                return std::nullopt;
            }
            if (end == std::string::npos || !Spend(end - at)) {
                Stop();
                return std::nullopt;
            }
            frame.pos = end;
        }
        return std::nullopt;
    }

private:
    struct Frame {
        const std::string* text;
        std::size_t pos;
    };

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };

    static constexpr std::size_t kMaxDepth = 64;

    // The end of the first `mark` from `from`, npos when there is none.
    static std::size_t After(const std::string& text, std::string_view mark, std::size_t from) {
        const std::size_t found = text.find(mark, from);
        return found == std::string::npos ? found : found + mark.size();
    }

    // The end of the start tag at `at`: past its ">", quoted values skipped.
    static std::size_t StartTagEnd(const std::string& text, std::size_t at) {
        char quote = 0;
        for (std::size_t p = at + 1; p < text.size(); ++p) {
            const char c = text[p];
            if (quote != 0) {
                if (c == quote) {
                    quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return p + 1;
            }
        }
        return std::string::npos;
    }

    // At "&" of a frame: a character reference or one of the predefined
    // entities is text; a declared entity's text is walked next.
    void EnterReference(Frame& frame) {
        const std::string& text = *frame.text;
        const std::size_t semicolon = text.find(';', frame.pos);
        if (semicolon == std::string::npos || !Spend(semicolon + 1 - frame.pos)) {
            Stop();
            return;
        }
        const std::string_view name =
            std::string_view(text).substr(frame.pos + 1, semicolon - frame.pos - 1);
        frame.pos = semicolon + 1;
        if (name.empty() || name.front() == '#') {
            return;
        }
        const auto found = entities_.find(name);
        if (found == entities_.end()) {
            return;
        }
        if (frames_.size() >= kMaxDepth) {
            Stop();
            return;
        }
        for (const Frame& open : frames_) {
            if (open.text == &found->second) {
                Stop(); // a reference to itself: the parser refuses it
                return;
            }
        }
        frames_.push_back({&found->second, 0});
    }

    bool Spend(std::size_t bytes) {
        if (bytes > budget_) {
            budget_ = 0;
            Stop();
            return false;
        }
        budget_ -= bytes;
        return true;
    }

    std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> entities_;
    std::vector<Frame> frames_;
    std::int64_t reference_ = -1;
    std::size_t budget_ = std::size_t{8} << 20;
};

StartTagScanner::StartTagScanner(std::size_t documentSize)
    : entityTags_(std::make_unique<EntityTags>(documentSize)) {}

StartTagScanner::~StartTagScanner() = default;

void StartTagScanner::AddDocumentBytes(std::size_t bytes) {
    entityTags_->AddDocumentBytes(bytes);
}

void StartTagScanner::DeclareEntity(std::string_view name, std::string_view text) {
    entityTags_->Declare(name, text);
}

bool StartTagScanner::EntitiesDeclared() const {
    return !entityTags_->Empty();
}

bool StartTagScanner::Read(std::int64_t index, std::string_view input, std::size_t at,
                           std::size_t count, std::string_view element, std::size_t specified) {
    if (PlainByteStartTag(input, at, count)) {
        return false;
    }
    long written = ScanStartTag(input, at, count, blanks_);
    if (written < 0 && !entityTags_->Empty()) {
        written = ScanEntityTag(index, input, at, element);
    }
    return written >= 0 && static_cast<std::size_t>(written) == specified;
}

// The blanks of the next start tag of the entity reference at index of the
// document, which must be the tag of element `element`; the number of its
// attributes, or -1.
long StartTagScanner::ScanEntityTag(std::int64_t index, std::string_view input, std::size_t at,
                                    std::string_view element) {
    blanks_.clear();
    if (index != entityTags_->Reference()) {
        const auto reference = ReferenceName(input, at);
        entityTags_->Enter(index, reference ? std::string_view(*reference) : std::string_view());
    }
    const auto tag = entityTags_->Next();
    if (!tag) {
        return -1;
    }
    const bool same = tag->size() > element.size() + 1 &&
                      tag->substr(1, element.size()) == element &&
                      (IsXmlBlank(static_cast<unsigned char>((*tag)[element.size() + 1])) ||
                       (*tag)[element.size() + 1] == '>' || (*tag)[element.size() + 1] == '/');
    if (!same) {
        entityTags_->Stop();
        return -1;
    }
    return ScanStartTagUnits<ByteUnits>(reinterpret_cast<const unsigned char*>(tag->data()),
                                        tag->size(), blanks_);
}

} // namespace bv
