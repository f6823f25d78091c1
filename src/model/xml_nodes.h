#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bv {

// The kinds of node in a parsed XML document.
enum class XmlNodeKind : std::uint8_t {
    Document,              // the document itself; its list holds the top-level nodes
    Element,               // name: the tag name; value: its first text, trimmed
    Attribute,             // name and value as written (value after XML normalisation)
    Text,                  // character data without leading and trailing blanks
    Whitespace,            // a run of blanks (space, tab, CR, LF)
    CData,                 // the content of a CDATA section
    Comment,               // the text of a comment
    ProcessingInstruction, // name: the target; value: the data
};

using XmlNodeId = std::uint32_t;
inline constexpr XmlNodeId kNoXmlNode = 0xFFFFFFFFu;

// A place in the document as the parser counts it: line and column from 1,
// the column in characters. 0 for a place that is not known.
struct XmlPosition {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const XmlPosition&, const XmlPosition&) = default;
};

// A whole XML document parsed into a flat list of nodes (no recursion when
// building, walking or destroying it, however deep the nesting).
//
// Every element has one node list: first its attributes in document order,
// then its content in document order. Inside a start tag, a run of blanks
// before an attribute or before the closing ">" or "/>" that is anything but
// exactly one space is a whitespace node at that place among the attributes;
// so also in the tags of elements that come from an entity's replacement text.
// In the content, each run of character data (entity and character references
// resolved) up to the next tag, comment, processing instruction or CDATA
// section gives its leading blanks, its text and its trailing blanks as up to
// three nodes; a run of blanks alone is one whitespace node.
//
// External entities are never read. Single-byte encodings that the parser
// does not know itself are taken from the windows-1250 table of the program
// or from the system's iconv; multi-byte ones are refused.
class XmlDocument {
public:
    XmlDocument();

    // Parses a document held whole in memory, replacing what the object held.
    // Returns false when the document is rejected; Error() then tells why.
    bool Parse(std::string_view bytes);

    // Called with nodes of the document element's list; false asks for no
    // more. It must not throw.
    using ChildSink = std::function<bool(XmlNodeId)>;

    // Parses like Parse, but holds only one child element of the document
    // element at a time: each time such a child has ended, the nodes of the
    // document element's list since the child before it (the child last)
    // go to onChild one after another, and are then forgotten with all the
    // nodes inside them. Nodes of the list after the last child element are
    // never handed. Once onChild returns false it is called no more, and the
    // rest of the document is still parsed for its well-formedness. Memory
    // then stays with the largest child, not the document.
    bool ParseChildren(std::string_view bytes, const ChildSink& onChild);

    // Hands a document's bytes one block after another: writes at most
    // `capacity` bytes at `into` and returns how many it wrote, 0 once the
    // document has ended, or -1 when its bytes cannot be read.
    using BlockSource = std::function<std::ptrdiff_t(char* into, std::size_t capacity)>;

    // Parse and ParseChildren over a document read from source in blocks of
    // at most blockSize bytes, so that the document is never held whole. The
    // nodes, the names, the error and its position are those that the whole
    // bytes give. A source that fails rejects the document.
    bool Parse(const BlockSource& source, std::size_t blockSize);
    bool ParseChildren(const BlockSource& source, std::size_t blockSize, const ChildSink& onChild);

    void Clear();

    const std::string& Error() const { return error_; }
    // Why the parser rejected the document, in its own (English) words, and
    // where it stopped.
    const std::string& ErrorReason() const { return errorReason_; }
    XmlPosition ErrorPosition() const { return errorPosition_; }

    // Whether the next Parse notes where each element starts (off by
    // default: the loader has no use for it).
    void SetRecordPositions(bool record) { recordPositions_ = record; }

    // The place of the "<" of an element's start tag; an attribute has the
    // place of its element. Unknown (0) for the other kinds and when
    // positions were not recorded.
    XmlPosition Position(XmlNodeId node) const {
        return node < positions_.size() ? positions_[node] : XmlPosition{};
    }

    // After a rejected document, whether an element was closed before the
    // parser stopped (its whole content is there); always true after a
    // successful parse.
    bool Closed(XmlNodeId element) const;

    // The document node (always present, also after a failed parse).
    XmlNodeId Root() const { return 0; }

    // The first element at document level, or kNoXmlNode.
    XmlNodeId DocumentElement() const;

    XmlNodeKind Kind(XmlNodeId node) const {
        return static_cast<XmlNodeKind>((nodes_[node].nameAndKind >> kKindShift) & 7u);
    }

    // The name of an element, attribute or processing instruction; empty for
    // the other kinds.
    std::string_view Name(XmlNodeId node) const { return names_[NameId(node)]; }

    // Text and whitespace nodes: their characters; attributes: the value;
    // elements: the first text node of their list (empty if none); CDATA,
    // comments: their content; processing instructions: their data.
    std::string_view Value(XmlNodeId node) const {
        const Node& n = nodes_[node];
        return std::string_view(text_).substr(n.valueOffset, n.valueLength);
    }

    // The names as numbers: equal names have equal numbers (0 is the empty
    // name), so that a reader can classify each distinct name once.
    std::uint32_t NameId(XmlNodeId node) const { return nodes_[node].nameAndKind & kNameMask; }
    std::size_t NameCount() const { return names_.size(); }
    std::string_view NameOf(std::uint32_t nameId) const { return names_[nameId]; }

    // The first node of a node's list, and the node after a node in its
    // parent's list; kNoXmlNode at the end.
    XmlNodeId FirstNode(XmlNodeId node) const { return nodes_[node].first; }
    XmlNodeId NextNode(XmlNodeId node) const { return nodes_[node].next; }

    // The number of nodes, the document node included.
    std::size_t NodeCount() const { return nodes_.size(); }

private:
    friend class XmlDocumentBuilder;

    // Bits 0 to 27 of nameAndKind: the name; 28 to 30: the kind; 31: set on
    // an element once its value is known.
    static constexpr std::uint32_t kNameMask = (1u << 28) - 1;
    static constexpr unsigned kKindShift = 28;
    static constexpr std::uint32_t kHasValue = 1u << 31;

    struct Node {
        std::uint64_t valueOffset = 0;
        std::uint32_t valueLength = 0;
        std::uint32_t nameAndKind = 0;
        XmlNodeId next = kNoXmlNode;
        XmlNodeId first = kNoXmlNode;
    };

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };

    // The document: bytes held whole, or a source of blocks when source is
    // set.
    struct Input {
        std::string_view bytes;
        const BlockSource* source = nullptr;
        std::size_t blockSize = 0;
    };

    bool ParseGuarded(const Input& input, const ChildSink* onChild);
    bool ParseInput(const Input& input, const ChildSink* onChild);
    std::uint32_t InternName(std::string_view name);

    std::vector<Node> nodes_;
    std::string text_;               // every value, one after another
    std::vector<std::string> names_; // names_[0] is the empty name
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> nameIndex_;
    std::string error_;
    std::string errorReason_;
    XmlPosition errorPosition_;
    bool recordPositions_ = false;
    std::vector<XmlPosition> positions_; // by node, when recorded
    std::vector<XmlNodeId> unclosed_;    // ascending: open when the parser stopped
};

} // namespace bv
