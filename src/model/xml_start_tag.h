#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The blanks of XML start tags as they are written. The parser reports a
// start tag's attributes but not the blanks between them; the node model
// keeps every run of blanks other than a single space as a whitespace node,
// so the raw tag is read again here: in the document's bytes (in code units
// of one byte, or of two for UTF-16 of either byte order, told by where its
// "<" stands), or, for an element that an entity reference expands to, in
// the replacement texts of the document's entities, walked in the order the
// parser reports their elements.

// A blank of XML: space, tab, CR or LF.
inline bool IsXmlBlank(unsigned c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the bytes at [begin, begin + length) of the document are a start
// tag in code units of one byte with no blank but single spaces (no byte below
// a space, values included, and no space after a space): a tag that has no
// runs of blanks to collect, as most tags are written.
inline bool PlainByteStartTag(std::string_view doc, std::size_t begin, std::size_t length) {
    if (begin >= doc.size() || length > doc.size() - begin || length < 2) {
        return false;
    }
    const auto* const tag = reinterpret_cast<const unsigned char*>(doc.data()) + begin;
    if (tag[0] != '<' || tag[1] == 0) {
        return false;
    }
    bool plain = tag[length - 1] >= ' ';
    for (std::size_t i = 1; i + 1 < length; ++i) {
        plain &= tag[i] > ' ' || (tag[i] == ' ' && tag[i + 1] != ' ');
    }
    return plain;
}

// One run of blanks of a start tag that forms a node: it stands before the
// attribute of the given number (the attribute count: before the closing).
struct TagBlanks {
    std::size_t beforeAttribute;
    std::string blanks;
};

class EntityTags;

// Reads the runs of blanks of the start tags of one document, one tag after
// another as the parser reports them.
class StartTagScanner {
public:
    // documentSize: the bytes of the document held whole (0 when it is read
    // in blocks); the walk through entities is bounded by what was read.
    explicit StartTagScanner(std::size_t documentSize);
    ~StartTagScanner();
    StartTagScanner(const StartTagScanner&) = delete;
    StartTagScanner& operator=(const StartTagScanner&) = delete;

    // A block of the document is about to be parsed: the walk through
    // entities may read that much more.
    void AddDocumentBytes(std::size_t bytes);

    // An internal general entity of the document; the first declaration of a
    // name binds.
    void DeclareEntity(std::string_view name, std::string_view text);
    bool EntitiesDeclared() const;

    // The start tag of element `element` that the parser stands at: its count
    // bytes at `at` of input, which are at byte `index` of the document, with
    // `specified` attributes written in it as the parser counts them. Returns
    // whether Blanks() holds its runs of blanks: false for a tag without any
    // (as most are written), and for one that cannot be read or that does not
    // agree with the parser. Every start tag must come here, in order, for
    // the walk through the entities' texts to keep its place.
    bool Read(std::int64_t index, std::string_view input, std::size_t at, std::size_t count,
              std::string_view element, std::size_t specified);

    // The runs of blanks of the tag last read, in their order.
    const std::vector<TagBlanks>& Blanks() const { return blanks_; }

private:
    long ScanEntityTag(std::int64_t index, std::string_view input, std::size_t at,
                       std::string_view element);

    std::unique_ptr<EntityTags> entityTags_;
    std::vector<TagBlanks> blanks_;
};

} // namespace bv
