#include "model/xml_nodes.h"

#include "model/xml_start_tag.h"

#include "tools/ascii_case.h"
#include "tools/code_page.h"
#include "tools/little_endian.h"

#include <expat.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace bv {

namespace {

// A node's text is held with a 32-bit length: a longer one rejects the
// document.
void CheckTextLength(std::size_t length) {
    if (length > 0xFFFFFFFFu) {
        throw std::length_error("text too long");
    }
}

// --- Encodings that the parser does not know itself -----------------------

bool IsWindows1250Name(std::string_view name) {
    return EqualsIgnoringAsciiCase(name, "windows-1250") ||
           EqualsIgnoringAsciiCase(name, "cp1250") || EqualsIgnoringAsciiCase(name, "x-cp1250");
}

// Fills map with the code point of every byte of a single-byte encoding known
// to iconv (-1 for a byte that has none). Refuses multi-byte and stateful
// encodings: a byte that iconv takes as the start of a longer sequence, or
// that yields no or more than one character.
bool SingleByteTableFromIconv(const std::string& name, int (&map)[256]) {
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    // iconv_open's failure value, (iconv_t)-1
    if (cd == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr)
        return false;
    }
    bool ok = true;
    for (int b = 0; b < 256 && ok; ++b) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // initial shift state
        char in[1] = {static_cast<char>(b)};
        unsigned char out[8] = {};
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (result == static_cast<std::size_t>(-1)) {
            if (errno == EILSEQ) {
                map[b] = -1;
            } else {
                ok = false; // EINVAL: the byte begins a multi-byte sequence
            }
            continue;
        }
        // Flush whatever a stateful converter still holds.
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        if (sizeof out - outLeft != 4) {
            ok = false;
            continue;
        }
        const std::uint32_t cp = ReadUInt32Le(out);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            map[b] = -1;
        } else {
            map[b] = static_cast<int>(cp);
        }
    }
    iconv_close(cd);
    return ok;
}

int UnknownEncodingTable(const XML_Char* name, XML_Encoding* info) {
    const std::string encoding(name);
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    if (IsWindows1250Name(encoding)) {
        for (int b = 0; b < 256; ++b) {
            info->map[b] = static_cast<int>(AnsiToUnicode(static_cast<unsigned char>(b)));
        }
        return XML_STATUS_OK;
    }
    int map[256];
    if (!SingleByteTableFromIconv(encoding, map)) {
        return XML_STATUS_ERROR;
    }
    std::copy(std::begin(map), std::end(map), std::begin(info->map));
    return XML_STATUS_OK;
}

int XMLCALL UnknownEncoding(void* /*data*/, const XML_Char* name, XML_Encoding* info) {
    if (name == nullptr) {
        return XML_STATUS_ERROR;
    }
    try {
        return UnknownEncodingTable(name, info);
    } catch (...) {
        return XML_STATUS_ERROR; // nothing may leave the parser's callback
    }
}

} // namespace

// --- Reading the parser's events -------------------------------------------

namespace {

// The parts of a run of character data, as nodes: its leading blanks, its
// text and its trailing blanks; a run of blanks alone is one whitespace node.
// part(kind, offset, length) is called for each, offsets within the run.
template <class Part> void SplitRun(std::string_view run, Part&& part) {
    const std::size_t end = run.size();
    std::size_t lead = 0;
    while (lead < end && IsXmlBlank(static_cast<unsigned char>(run[lead]))) {
        ++lead;
    }
    if (lead == end) {
        part(XmlNodeKind::Whitespace, 0, end);
        return;
    }
    std::size_t trail = end;
    while (trail > lead && IsXmlBlank(static_cast<unsigned char>(run[trail - 1]))) {
        --trail;
    }
    if (lead > 0) {
        part(XmlNodeKind::Whitespace, 0, lead);
    }
    part(XmlNodeKind::Text, lead, trail - lead);
    if (end > trail) {
        part(XmlNodeKind::Whitespace, trail, end - trail);
    }
}

// The nodes of a start tag in their order: its attributes, each after the
// runs of blanks that stand before it, then the runs before the closing.
template <class Blank, class Attribute>
void ForEachTagNode(const XML_Char** atts, std::size_t attributeCount,
                    const std::vector<TagBlanks>* blanks, Blank&& blank, Attribute&& attribute) {
    std::size_t next = 0; // next run of blanks to place
    const std::size_t runs = blanks == nullptr ? 0 : blanks->size();
    for (std::size_t i = 0; i < attributeCount; ++i) {
        while (next < runs && (*blanks)[next].beforeAttribute == i) {
            blank((*blanks)[next++].blanks);
        }
        attribute(atts[2 * i], atts[2 * i + 1]);
    }
    while (next < runs) {
        blank((*blanks)[next++].blanks);
    }
}

std::size_t AttributeCount(const XML_Char** atts) {
    std::size_t count = 0;
    while (atts[2 * count] != nullptr) {
        ++count;
    }
    return count;
}

} // namespace

// What the builder keeps of the parse beside the nodes: the document's bytes
// for the blanks of its start tags, the texts of its entities, and the stop
// at a failure.
class XmlParserState {
public:
    // bytes: the whole document, or nothing when streamed (read in blocks).
    XmlParserState(std::string_view bytes, bool streamed, XML_Parser parser)
        : parser_(parser), bytes_(bytes), startTags_(bytes.size()), streamed_(streamed) {}

    // A block of the document is about to be parsed.
    void BlockRead(std::size_t bytes) { startTags_.AddDocumentBytes(bytes); }

    bool Failed() const { return failed_; }
    const std::string& FailReason() const { return failReason_; }

    static XmlPosition CurrentPosition(XML_Parser parser) {
        return {Clamp(XML_GetCurrentLineNumber(parser)),
                Clamp(XML_GetCurrentColumnNumber(parser) + 1)};
    }

    static std::uint32_t Clamp(XML_Size value) {
        return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    }

    template <class Self>
    static void XMLCALL OnEntityDecl(void* self, const XML_Char* name, int isParameterEntity,
                                     const XML_Char* value, int valueLength,
                                     const XML_Char* /*base*/, const XML_Char* /*systemId*/,
                                     const XML_Char* /*publicId*/,
                                     const XML_Char* /*notationName*/) {
        XmlParserState& s = *static_cast<Self*>(self);
        s.Guard([&] {
            if (isParameterEntity == 0 && value != nullptr && valueLength >= 0) {
                s.startTags_.DeclareEntity(
                    name, std::string_view(value, static_cast<std::size_t>(valueLength)));
            }
        });
    }

protected:
    // Handlers run inside the C parser: nothing may leave them but a stop.
    template <class F> void Guard(F&& f) {
        if (failed_) {
            return;
        }
        try {
            f();
        } catch (const std::bad_alloc&) {
            Fail("out of memory");
        } catch (const std::exception& e) {
            Fail(e.what());
        } catch (...) {
            Fail("unexpected error");
        }
    }

    void Fail(const char* reason) {
        failed_ = true;
        failReason_ = reason;
        XML_StopParser(parser_, XML_FALSE);
    }

    bool EntitiesDeclared() const { return startTags_.EntitiesDeclared(); }

    // Reads the blanks of the start tag of element `name` that the parser
    // stands at, as written: in the document, or in the text of the entity
    // reference that the parser stands at. Returns whether TagBlanksRead() holds
    // them; a tag that cannot be read, or that does not agree with what the
    // parser reports, has none. Every element from an entity's text must
    // come here, in order, for the walk over those texts to keep its place.
    bool ReadTagBlanks(const XML_Char* name) {
        const XML_Index index = XML_GetCurrentByteIndex(parser_);
        const int count = XML_GetCurrentByteCount(parser_);
        std::string_view input;
        std::size_t at = 0;
        // Most tags are plain, and are passed over here, before anything more
        // is asked of the parser or the scanner (bench_price_list).
        if (index < 0 || count <= 0 || !CurrentInput(index, input, at) ||
            PlainByteStartTag(input, at, static_cast<std::size_t>(count))) {
            return false;
        }
        const auto specified =
            static_cast<std::size_t>(std::max(0, XML_GetSpecifiedAttributeCount(parser_))) / 2;
        return startTags_.Read(index, input, at, static_cast<std::size_t>(count), name, specified);
    }

    // The runs of blanks of the start tag last read.
    const std::vector<TagBlanks>& TagBlanksRead() const { return startTags_.Blanks(); }

    XML_Parser parser_;

private:
    // The bytes that hold the parser's current token, and where in them it
    // starts (index in the document): the document held whole, or the
    // parser's own buffer, which always holds the whole current token, when
    // the document is read in blocks.
    bool CurrentInput(XML_Index index, std::string_view& input, std::size_t& at) const {
        if (!streamed_) {
            input = bytes_;
            at = static_cast<std::size_t>(index);
            return true;
        }
        int offset = 0;
        int size = 0;
        const char* const context = XML_GetInputContext(parser_, &offset, &size);
        if (context == nullptr || offset < 0 || size < offset) {
            return false;
        }
        input = std::string_view(context, static_cast<std::size_t>(size));
        at = static_cast<std::size_t>(offset);
        return true;
    }

    std::string_view bytes_;
    StartTagScanner startTags_;
    std::string failReason_;
    bool failed_ = false;
    bool streamed_;
};

// --- Building the nodes from the parser's events ---------------------------

class XmlDocumentBuilder : public XmlParserState {
public:
    XmlDocumentBuilder(XmlDocument& doc, std::string_view bytes, bool streamed, XML_Parser parser,
                       const XmlDocument::ChildSink* onChild)
        : XmlParserState(bytes, streamed, parser), doc_(doc), onChild_(onChild) {
        open_.push_back({doc_.Root(), kNoXmlNode});
    }

    // The elements still open, outermost first (the document node excluded).
    std::vector<XmlNodeId> OpenElements() const {
        std::vector<XmlNodeId> open;
        for (std::size_t i = 1; i < open_.size(); ++i) {
            open.push_back(open_[i].node);
        }
        return open;
    }

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** atts) {
        auto& b = *static_cast<XmlDocumentBuilder*>(self);
        b.Guard([&] {
            b.StartElement(name, atts);
            if (b.onChild_ != nullptr && b.open_.size() == 2) {
                b.MarkChildren();
            }
        });
    }
    static void XMLCALL OnEnd(void* self, const XML_Char* /*name*/) {
        auto& b = *static_cast<XmlDocumentBuilder*>(self);
        b.Guard([&] {
            b.FlushText();
            if (b.open_.size() > 1) {
                b.open_.pop_back();
            }
            if (b.onChild_ != nullptr && b.open_.size() == 2) {
                b.HandChildren();
            }
        });
    }
    static void XMLCALL OnCharacters(void* self, const XML_Char* s, int len) {
        auto& b = *static_cast<XmlDocumentBuilder*>(self);
        b.Guard([&] {
            if (!b.inCData_ && !b.textOpen_) {
                b.textOpen_ = true;
                b.textStart_ = b.doc_.text_.size();
            }
            b.AppendText(std::string_view(s, static_cast<std::size_t>(len)));
        });
    }
    static void XMLCALL OnStartCData(void* self) {
        auto& b = *static_cast<XmlDocumentBuilder*>(self);
        b.Guard([&] {
            b.FlushText();
            b.inCData_ = true;
            b.cdataStart_ = b.doc_.text_.size();
        });
    }
    static void XMLCALL OnEndCData(void* self) {
        auto& b = *static_cast<XmlDocumentBuilder*>(self);
        b.Guard([&] {
            b.inCData_ = false;
            b.Append(XmlNodeKind::CData, 0, b.cdataStart_, b.doc_.text_.size() - b.cdataStart_);
        });
    }
    static void XMLCALL OnComment(void* self, const XML_Char* data) {
        auto& b = *static_cast<XmlDocumentBuilder*>(self);
        b.Guard([&] {
            b.FlushText();
            const std::size_t start = b.doc_.text_.size();
            b.AppendText(data);
            b.Append(XmlNodeKind::Comment, 0, start, b.doc_.text_.size() - start);
        });
    }
    static void XMLCALL OnProcessingInstruction(void* self, const XML_Char* target,
                                                const XML_Char* data) {
        auto& b = *static_cast<XmlDocumentBuilder*>(self);
        b.Guard([&] {
            b.FlushText();
            const std::uint32_t name = b.doc_.InternName(target);
            const std::size_t start = b.doc_.text_.size();
            b.AppendText(data);
            b.Append(XmlNodeKind::ProcessingInstruction, name, start, b.doc_.text_.size() - start);
        });
    }

private:
    // The document element's start tag has been read: what its list holds
    // now (its attributes) stays; what comes after is handed and forgotten.
    void MarkChildren() {
        keptNodes_ = doc_.nodes_.size();
        keptText_ = doc_.text_.size();
        keptLast_ = open_.back().last;
    }

    // A child of the document element has ended: the nodes of the list since
    // the mark go to the sink, and everything after the mark is forgotten.
    void HandChildren() {
        auto& nodes = doc_.nodes_;
        OpenNode& parent = open_.back();
        XmlDocument::Node& parentNode = nodes[parent.node];
        if (wantsChildren_) {
            XmlNodeId n = keptLast_ == kNoXmlNode ? parentNode.first : nodes[keptLast_].next;
            for (; n != kNoXmlNode && wantsChildren_; n = nodes[n].next) {
                wantsChildren_ = (*onChild_)(n);
            }
        }
        nodes.resize(keptNodes_);
        doc_.text_.resize(keptText_);
        if (doc_.positions_.size() > keptNodes_) {
            doc_.positions_.resize(keptNodes_);
        }
        parent.last = keptLast_;
        XmlDocument::Node& kept = nodes[parent.node];
        if (keptLast_ == kNoXmlNode) {
            kept.first = kNoXmlNode;
        } else {
            nodes[keptLast_].next = kNoXmlNode;
        }
        if ((kept.nameAndKind & XmlDocument::kHasValue) != 0 && kept.valueOffset >= keptText_) {
            // Its first text was among the forgotten nodes.
            kept.nameAndKind &= ~XmlDocument::kHasValue;
            kept.valueOffset = 0;
            kept.valueLength = 0;
        }
    }

    // The number of a name from the parser. The parser mostly hands the same
    // name at the same address again, so a small cache by address (checked
    // against the text, since an address may come back with another name)
    // spares most lookups. The tags of sibling elements share one address,
    // so the first two characters of the name count as well.
    std::uint32_t Intern(const XML_Char* name) {
        // Names lie a few bytes apart: every bit of the address counts.
        const std::uint64_t first = static_cast<unsigned char>(name[0]);
        const std::uint64_t second = first == 0 ? 0 : static_cast<unsigned char>(name[1]);
        const std::uint64_t key =
            reinterpret_cast<std::uintptr_t>(name) + (first << 24 | second << 16);
        NameCacheEntry& entry = nameCache_[(key * 0x9E3779B97F4A7C15u) >> 58];
        if (entry.pointer == name) {
            // The name is as long as the known one and has its characters
            // (compared up to the first difference, never past its end).
            const std::string& known = doc_.names_[entry.id];
            std::size_t i = 0;
            while (i < known.size() && name[i] == known[i]) {
                ++i;
            }
            if (i == known.size() && name[i] == '\0') {
                return entry.id;
            }
        }
        entry.pointer = name;
        entry.id = doc_.InternName(name);
        return entry.id;
    }

    // Appends to the document's text. A value larger than half the room the
    // text has (a huge attribute, say) gets what it needs and an eighth more
    // instead of twice the room: the text then holds it once, and the short
    // values after it fit without copying it again.
    void AppendText(std::string_view value) {
        std::string& text = doc_.text_;
        if (value.size() > text.capacity() - text.size()) {
            MakeRoomFor(value.size());
        }
        text.append(value);
    }

    [[gnu::noinline]] void MakeRoomFor(std::size_t bytes) {
        std::string& text = doc_.text_;
        if (bytes > text.capacity() / 2) {
            const std::size_t needed = text.size() + bytes;
            text.reserve(needed + needed / 8);
        }
    }

    XmlNodeId Append(XmlNodeKind kind, std::uint32_t name, std::size_t valueOffset,
                     std::size_t valueLength) {
        auto& nodes = doc_.nodes_;
        if (nodes.size() >= static_cast<std::size_t>(kNoXmlNode)) {
            throw std::length_error("too many nodes");
        }
        CheckTextLength(valueLength);
        const auto id = static_cast<XmlNodeId>(nodes.size());
        XmlDocument::Node node;
        node.nameAndKind = name | (static_cast<std::uint32_t>(kind) << XmlDocument::kKindShift);
        node.valueOffset = valueOffset;
        node.valueLength = static_cast<std::uint32_t>(valueLength);
        nodes.push_back(node);
        OpenNode& parent = open_.back();
        XmlDocument::Node& parentNode = nodes[parent.node];
        if (parent.last == kNoXmlNode) {
            parentNode.first = id;
        } else {
            nodes[parent.last].next = id;
        }
        parent.last = id;
        if (kind == XmlNodeKind::Text && parent.node != doc_.Root() &&
            (parentNode.nameAndKind & XmlDocument::kHasValue) == 0) {
            parentNode.nameAndKind |= XmlDocument::kHasValue;
            parentNode.valueOffset = valueOffset;
            parentNode.valueLength = static_cast<std::uint32_t>(valueLength);
        }
        return id;
    }

    void AppendWhitespace(const std::string& blanks) {
        const std::size_t start = doc_.text_.size();
        AppendText(blanks);
        Append(XmlNodeKind::Whitespace, 0, start, blanks.size());
    }

    // Ends the current run of character data: its leading blanks, its text
    // and its trailing blanks become nodes.
    void FlushText() {
        if (!textOpen_) {
            return;
        }
        textOpen_ = false;
        const std::size_t start = textStart_;
        SplitRun(std::string_view(doc_.text_).substr(start),
                 [&](XmlNodeKind kind, std::size_t offset, std::size_t length) {
                     Append(kind, 0, start + offset, length);
                 });
    }

    // Gives the nodes from the position list's end up to the last node the
    // place where it stands.
    void NotePosition(XmlPosition position) {
        doc_.positions_.resize(doc_.nodes_.size(), position);
    }

    void StartElement(const XML_Char* name, const XML_Char** atts) {
        FlushText();
        XmlPosition tag;
        if (doc_.recordPositions_) {
            NotePosition({}); // the nodes before: text, comments and the like
            tag = CurrentPosition(parser_);
        }
        const XmlNodeId element = Append(XmlNodeKind::Element, Intern(name), 0, 0);
        open_.push_back({element, kNoXmlNode});
        const bool haveBlanks = ReadTagBlanks(name);
        ForEachTagNode(
            atts, AttributeCount(atts), haveBlanks ? &TagBlanksRead() : nullptr,
            [&](const std::string& blanks) { AppendWhitespace(blanks); },
            [&](const XML_Char* attrName, const XML_Char* value) {
                const std::uint32_t id = Intern(attrName);
                const std::size_t start = doc_.text_.size();
                AppendText(value);
                Append(XmlNodeKind::Attribute, id, start, doc_.text_.size() - start);
            });
        if (doc_.recordPositions_) {
            NotePosition(tag); // the element, its attributes and the blanks of its tag
        }
    }

    XmlDocument& doc_;
    // Where the children of the document element go, when they are handed.
    const XmlDocument::ChildSink* onChild_;
    std::size_t keptNodes_ = 0;
    std::size_t keptText_ = 0;
    std::size_t textStart_ = 0;
    std::size_t cdataStart_ = 0;
    // The open elements, innermost last, each with the last node of its list.
    struct OpenNode {
        XmlNodeId node;
        XmlNodeId last;
    };
    std::vector<OpenNode> open_;
    struct NameCacheEntry {
        const XML_Char* pointer = nullptr;
        std::uint32_t id = 0;
    };
    NameCacheEntry nameCache_[64];
    XmlNodeId keptLast_ = kNoXmlNode;
    bool wantsChildren_ = true;
    bool textOpen_ = false;
    bool inCData_ = false;
};

XmlDocument::XmlDocument() {
    Clear();
}

void XmlDocument::Clear() {
    nodes_.clear();
    text_.clear();
    names_.clear();
    nameIndex_.clear();
    error_.clear();
    errorReason_.clear();
    errorPosition_ = {};
    positions_.clear();
    unclosed_.clear();
    names_.emplace_back();
    nameIndex_.emplace(std::string(), 0);
    nodes_.emplace_back(); // the document node
}

std::uint32_t XmlDocument::InternName(std::string_view name) {
    const auto found = nameIndex_.find(name);
    if (found != nameIndex_.end()) {
        return found->second;
    }
    if (names_.size() > kNameMask) {
        throw std::length_error("too many names");
    }
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    nameIndex_.emplace(std::string(name), id);
    return id;
}

bool XmlDocument::Closed(XmlNodeId element) const {
    return !std::binary_search(unclosed_.begin(), unclosed_.end(), element);
}

XmlNodeId XmlDocument::DocumentElement() const {
    if (nodes_.empty()) {
        return kNoXmlNode;
    }
    for (XmlNodeId n = nodes_[0].first; n != kNoXmlNode; n = nodes_[n].next) {
        if (Kind(n) == XmlNodeKind::Element) {
            return n;
        }
    }
    return kNoXmlNode;
}

namespace {

struct ParserDeleter {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

} // namespace

bool XmlDocument::Parse(std::string_view bytes) {
    return ParseGuarded({bytes}, nullptr);
}

bool XmlDocument::ParseChildren(std::string_view bytes, const ChildSink& onChild) {
    return ParseGuarded({bytes}, &onChild);
}

bool XmlDocument::Parse(const BlockSource& source, std::size_t blockSize) {
    return ParseGuarded({{}, &source, blockSize}, nullptr);
}

bool XmlDocument::ParseChildren(const BlockSource& source, std::size_t blockSize,
                                const ChildSink& onChild) {
    return ParseGuarded({{}, &source, blockSize}, &onChild);
}

namespace {

// Whether the parser keeps the bytes around the place it stands at, which a
// document read in blocks needs for the blanks of its start tags.
bool ParserKeepsContext() {
    for (const XML_Feature* f = XML_GetFeatureList(); f != nullptr && f->feature != XML_FEATURE_END;
         ++f) {
        if (f->feature == XML_FEATURE_CONTEXT_BYTES) {
            return f->value > 0;
        }
    }
    return false;
}

// Reads every block of source into bytes, for a parser that cannot keep
// the bytes of a document read in blocks; false when the source fails.
bool GatherBlocks(const XmlDocument::BlockSource& source, std::size_t blockSize,
                  std::string& bytes) {
    std::vector<char> block(std::max<std::size_t>(blockSize, 4096));
    for (;;) {
        const std::ptrdiff_t got = source(block.data(), block.size());
        if (got < 0 || static_cast<std::size_t>(got) > block.size()) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        bytes.append(block.data(), static_cast<std::size_t>(got));
    }
}

// Parses the document held whole: one call, and only a document beyond the
// range of the parser's length argument goes in several parts.
XML_Status ParseBytes(XML_Parser p, std::string_view bytes) {
    constexpr std::size_t kMaxPart = static_cast<std::size_t>(INT_MAX);
    std::size_t done = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t part = std::min(kMaxPart, bytes.size() - done);
        const bool last = done + part == bytes.size();
        status = XML_Parse(p, bytes.data() + done, static_cast<int>(part), last ? 1 : 0);
        done += part;
    } while (status == XML_STATUS_OK && done < bytes.size());
    return status;
}

// The document to parse: bytes held whole, or a source of blocks when
// source is set.
struct ParserInput {
    std::string_view bytes;
    const XmlDocument::BlockSource* source = nullptr;
    std::size_t blockSize = 0;
};

// How a parse ended: the parser's status, and whether the source failed.
struct ParserEnd {
    XML_Status status = XML_STATUS_OK;
    bool unreadable = false;
    std::size_t nulAt = std::string_view::npos; // a NUL refused at the start
    XmlPosition nulPosition;                    // its line and column
};

// Where a NUL stands among the first two bytes of a document (all of a
// shorter one), npos when none does or when they are the "<" of UTF-16
// without a byte-order mark. The parser would take any other pair with a NUL
// for UTF-16 too, so that a blank and a NUL would be an empty document read
// whole but a broken one read a byte at a time; a NUL is no character of a
// document, so either way the document is refused.
std::size_t NulAtStart(std::string_view first) {
    first = first.substr(0, 2);
    if (first == std::string_view("<\0", 2) || first == std::string_view("\0<", 2)) {
        return std::string_view::npos;
    }
    return first.find('\0');
}

// The line and column (from 1, in characters) of the NUL at at, one of the
// first two bytes of a document: after a line break (CR or LF) it starts
// line 2.
XmlPosition NulPosition(std::string_view first, std::size_t at) {
    XmlPosition position{1, 1};
    for (const char c : first.substr(0, at)) {
        if (c == '\n' || c == '\r') {
            ++position.line;
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    return position;
}

// Sets the handlers of builder on the parser, with the rules every parse
// keeps, and parses the input.
template <class Builder>
ParserEnd RunParser(XML_Parser p, const ParserInput& input, Builder& builder) {
    XML_SetUserData(p, &builder);
    XML_SetElementHandler(p, &Builder::OnStart, &Builder::OnEnd);
    XML_SetCharacterDataHandler(p, &Builder::OnCharacters);
    XML_SetCdataSectionHandler(p, &Builder::OnStartCData, &Builder::OnEndCData);
    XML_SetCommentHandler(p, &Builder::OnComment);
    XML_SetEntityDeclHandler(p, &XmlParserState::OnEntityDecl<Builder>);
    XML_SetProcessingInstructionHandler(p, &Builder::OnProcessingInstruction);
    XML_SetUnknownEncodingHandler(p, &UnknownEncoding, nullptr);
    // External entities and the external DTD are never read: no handler for
    // them is set, and parameter entities are not parsed. The parser's own
    // limit on entity expansion stays on.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

    ParserEnd end;
    if (input.source == nullptr) {
        end.nulAt = NulAtStart(input.bytes);
        if (end.nulAt == std::string_view::npos) {
            end.status = ParseBytes(p, input.bytes);
        } else {
            end.nulPosition = NulPosition(input.bytes, end.nulAt);
        }
        return end;
    }
    // Each block is read straight into the parser's buffer, filled up
    // unless the document ends in it. The block in which the document
    // ends is parsed as the last: the parser counts lines and columns
    // over every block but that one, so that a document that fits in a
    // block costs no more than one held whole.
    //
    // The parser reads a token that a block leaves unfinished again from
    // its start with every further block, so a token far longer than a
    // block would cost its length at each of them. Blocks from 64 KB up
    // therefore double, to 8 MB, which keeps that within a few times the
    // token; smaller ones (which only tests ask for) stay as they are.
    constexpr std::size_t kGrowFrom = std::size_t{64} << 10;
    constexpr std::size_t kGrowTo = std::size_t{8} << 20;
    std::size_t blockSize =
        std::clamp<std::size_t>(input.blockSize, 1, static_cast<std::size_t>(INT_MAX / 2));
    // The first block holds the two bytes that the start is checked by.
    for (bool first = true, last = false; !last && !end.unreadable && end.status == XML_STATUS_OK;
         first = false) {
        const std::size_t size = first ? std::max<std::size_t>(blockSize, 2) : blockSize;
        auto* const buffer = static_cast<char*>(XML_GetBuffer(p, static_cast<int>(size)));
        if (buffer == nullptr) {
            if (XML_GetErrorCode(p) == XML_ERROR_NO_MEMORY) {
                throw std::bad_alloc();
            }
            end.status = XML_STATUS_ERROR;
            break;
        }
        std::size_t filled = 0;
        while (filled < size && !last) {
            const std::ptrdiff_t got = (*input.source)(buffer + filled, size - filled);
            if (got < 0 || static_cast<std::size_t>(got) > size - filled) {
                end.unreadable = true;
                break;
            }
            last = got == 0;
            filled += static_cast<std::size_t>(got);
        }
        if (end.unreadable) {
            break;
        }
        if (first) {
            end.nulAt = NulAtStart(std::string_view(buffer, filled));
            if (end.nulAt != std::string_view::npos) {
                end.nulPosition = NulPosition(std::string_view(buffer, filled), end.nulAt);
                break;
            }
        }
        builder.BlockRead(filled);
        end.status = XML_ParseBuffer(p, static_cast<int>(filled), last ? 1 : 0);
        if (blockSize >= kGrowFrom && blockSize < kGrowTo) {
            blockSize *= 2;
        }
    }
    return end;
}

using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

} // namespace

bool XmlDocument::ParseGuarded(const Input& input, const ChildSink* onChild) {
    try {
        if (input.source != nullptr && !ParserKeepsContext()) {
            // Without them the blocks are gathered and parsed whole.
            std::string bytes;
            if (!GatherBlocks(*input.source, input.blockSize, bytes)) {
                Clear();
                error_ = errorReason_ = "the document cannot be read";
                return false;
            }
            return ParseInput({bytes}, onChild);
        }
        return ParseInput(input, onChild);
    } catch (const std::bad_alloc&) {
        error_ = "out of memory";
        return false;
    }
}

bool XmlDocument::ParseInput(const Input& input, const ChildSink* onChild) {
    Clear();
    const ParserHandle parser(XML_ParserCreate(nullptr));
    if (!parser) {
        error_ = "out of memory";
        return false;
    }
    XML_Parser p = parser.get();
    // Room for the usual document at once: the values take no more than the
    // document itself (unless entities grow them), and a node rarely stands
    // for fewer than eight bytes. Both grow further as needed. A document
    // whose children are handed needs room for one child only.
    if (onChild == nullptr) {
        text_.reserve(input.bytes.size());
        nodes_.reserve(input.bytes.size() / 8);
    }
    const bool streamed = input.source != nullptr;
    XmlDocumentBuilder builder(*this, input.bytes, streamed, p, onChild);
    const ParserEnd end = RunParser(p, {input.bytes, input.source, input.blockSize}, builder);

    if (recordPositions_) {
        positions_.resize(nodes_.size());
    }
    if (builder.Failed() || end.status != XML_STATUS_OK || end.unreadable) {
        unclosed_ = builder.OpenElements(); // ascending: inner elements come later
        errorPosition_ = XmlDocumentBuilder::CurrentPosition(p);
    }
    if (end.unreadable) {
        error_ = "the document cannot be read";
        errorReason_ = error_;
        return false;
    }
    if (end.nulAt != std::string_view::npos) {
        errorReason_ = XML_ErrorString(XML_ERROR_INVALID_TOKEN);
        errorPosition_ = end.nulPosition;
        // the parser's own words count columns from 0
        error_ = errorReason_ + " (line " + std::to_string(errorPosition_.line) + ", column " +
                 std::to_string(errorPosition_.column - 1) + ")";
        return false;
    }
    if (builder.Failed()) {
        error_ = builder.FailReason();
        errorReason_ = error_;
        return false;
    }
    if (end.status != XML_STATUS_OK) {
        // A document that ends before its first element (an empty file, or
        // only a declaration, comments and processing instructions) is an
        // empty document, not a broken one. An element left open also ends
        // so, but then the element is there.
        if (XML_GetErrorCode(p) == XML_ERROR_NO_ELEMENTS && DocumentElement() == kNoXmlNode) {
            errorPosition_ = {};
            return true;
        }
        const XML_LChar* reason = XML_ErrorString(XML_GetErrorCode(p));
        errorReason_ = reason != nullptr ? reason : "unknown error";
        error_ = errorReason_;
        error_ += " (line " + std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
                  std::to_string(XML_GetCurrentColumnNumber(p)) + ")";
        return false;
    }
    return true;
}

} // namespace bv
