#include "model/price_list.h"

#include "model/xml_nodes.h"
#include "tools/code_page.h"
#include "tools/func_tools.h"
#include "tools/text_file.h"

#include "tools/ascii_case.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <utility>

namespace bv {

namespace {

const char* const kGeneralError = "Chyba při načítání definic z XML!";
const char* const kFirstSplitError =
    "Chyba při prvním zpracování ID (nepodařilo se rozdělit ID) !!!";
const char* const kSecondSplitError =
    "Chyba při druhém zpracování ID (nepodařilo se rozdělit ID) !!!";
const char* const kNoIdError = "Chyba při zpracování ID (nepodařilo se zjistit ID) !!!";
const char* const kNoDataError = "Nepodařilo se načíst údaje pro:";

// Ends a load: the lines that tell why, and for the check what is wrong
// where the lines do not say it.
struct LoadFailure {
    std::vector<std::string> lines;
    std::string detail;
};

[[noreturn]] void Fail(std::string line, std::string detail = {}) {
    throw LoadFailure{{std::move(line)}, std::move(detail)};
}

std::string Quoted(std::string_view text) {
    return "„" + MessageText(text) + "“";
}

// What the loader makes of a node's name; each distinct name is classified
// once.
enum NameClass : std::uint8_t {
    kItem = 1,  // exactly "item"
    kPiece = 2, // exactly "piece"
    kId = 4,    // the fields, letter case ignored
    kName = 8,
    kPrice = 16,
    kUnclassified = 0x80,
};

// The classes of the name of an element or attribute.
std::uint8_t ClassOfName(std::string_view name) {
    if (name == "item") {
        return kItem;
    }
    if (name == "piece") {
        return kPiece;
    }
    return EqualsIgnoringAsciiCase(name, "id")      ? kId
           : EqualsIgnoringAsciiCase(name, "name")  ? kName
           : EqualsIgnoringAsciiCase(name, "price") ? kPrice
                                                    : 0;
}

class NameClasses {
public:
    explicit NameClasses(const XmlDocument& doc) : doc_(doc) {}

    // The classes of a node's name; nodes without a name (text, whitespace,
    // comments ...) are never any of them.
    std::uint8_t Of(XmlNodeId node) {
        const XmlNodeKind kind = doc_.Kind(node);
        if (kind != XmlNodeKind::Element && kind != XmlNodeKind::Attribute) {
            return 0;
        }
        const std::uint32_t nameId = doc_.NameId(node);
        if (nameId >= classes_.size()) {
            // A document read child by child learns names as it goes.
            classes_.resize(doc_.NameCount(), kUnclassified);
        }
        std::uint8_t& c = classes_[nameId];
        if (c == kUnclassified) {
            c = ClassOfName(doc_.NameOf(nameId));
        }
        return c;
    }

private:
    const XmlDocument& doc_;
    std::vector<std::uint8_t> classes_;
};

// Appends the ids of one piece of an id list to runs: a single id or a
// range (only its first two parts count; an upper bound below the lower one
// gives nothing).
void AddIdPiece(std::span<const std::string_view> parts, std::vector<IdRun>& runs) {
    if (parts.empty()) {
        Fail(kNoIdError);
    }
    const std::optional<std::int32_t> lower = ParseInteger(parts[0]);
    if (!lower) {
        Fail(kGeneralError, "ID " + Quoted(parts[0]) + " není číslo");
    }
    if (parts.size() == 1) {
        runs.push_back({*lower, *lower});
        return;
    }
    const std::optional<std::int32_t> upper = ParseInteger(parts[1]);
    if (!upper) {
        Fail(kGeneralError, "ID " + Quoted(parts[1]) + " není číslo");
    }
    if (*upper >= *lower) {
        runs.push_back({*lower, *upper});
    }
}

// Cuts a piece without double quotes at "-" into its parts, of which only
// the first two count; an empty piece has none. Returns the number of parts
// put into parts.
std::size_t SplitRange(std::string_view piece, std::string_view (&parts)[2]) {
    if (piece.empty()) {
        return 0;
    }
    const std::size_t dash = piece.find('-');
    if (dash == std::string_view::npos) {
        parts[0] = piece;
        return 1;
    }
    parts[0] = piece.substr(0, dash);
    const std::string_view rest = piece.substr(dash + 1);
    parts[1] = rest.substr(0, rest.find('-'));
    return 2;
}

// Reads the id list of an item into runs of ids, in the order of its pieces.
void ReadIdList(std::string_view text, std::vector<IdRun>& runs) {
    runs.clear();
    if (text.find('"') == std::string_view::npos) {
        // The usual list: no quotes, so the pieces are plain cuts.
        std::size_t from = 0;
        std::string_view parts[2];
        for (;;) {
            const std::size_t at = text.find(',', from);
            const std::string_view piece =
                at == std::string_view::npos ? text.substr(from) : text.substr(from, at - from);
            if (text.empty()) {
                break;
            }
            AddIdPiece(std::span<const std::string_view>(parts, SplitRange(piece, parts)), runs);
            if (at == std::string_view::npos) {
                break;
            }
            from = at + 1;
        }
        return;
    }
    std::vector<std::string> pieces;
    try {
        pieces = SplitQuoted(text, ',');
    } catch (const std::exception&) {
        Fail(kFirstSplitError);
    }
    for (const std::string& piece : pieces) {
        std::vector<std::string> split;
        try {
            split = SplitQuoted(piece, '-');
        } catch (const std::exception&) {
            Fail(kSecondSplitError);
        }
        const std::vector<std::string_view> parts(split.begin(), split.end());
        AddIdPiece(parts, runs);
    }
}

// What the loader reads of one item: its first id, name and price fields
// with their values, and of each piece the values of the first two nodes of
// its list. The nodes tell the check where each stands.
struct ItemField {
    bool found = false;
    XmlNodeId node = kNoXmlNode;
    std::string_view value;
};

struct PieceNodes {
    XmlNodeId node = kNoXmlNode;
    std::uint8_t count = 0; // the nodes of its list, up to two
    std::string_view first;
    std::string_view second;
};

struct ItemSummary {
    XmlNodeId item = kNoXmlNode;
    ItemField id;
    ItemField name;
    ItemField price;
    std::vector<PieceNodes> pieces;
};

// Reads an item of a parsed document into summary.
void SummarizeItem(const XmlDocument& doc, NameClasses& names, XmlNodeId item,
                   ItemSummary& summary) {
    summary.item = item;
    summary.id = {};
    summary.name = {};
    summary.price = {};
    summary.pieces.clear();
    for (XmlNodeId n = doc.FirstNode(item); n != kNoXmlNode; n = doc.NextNode(n)) {
        const std::uint8_t c = names.Of(n);
        ItemField* const field = c == kId      ? &summary.id
                                 : c == kName  ? &summary.name
                                 : c == kPrice ? &summary.price
                                               : nullptr;
        if (field != nullptr && !field->found) {
            *field = {true, n, doc.Value(n)};
        }
        if (c == kPiece) {
            PieceNodes piece;
            piece.node = n;
            const XmlNodeId first = doc.FirstNode(n);
            const XmlNodeId second = first == kNoXmlNode ? kNoXmlNode : doc.NextNode(first);
            if (first != kNoXmlNode) {
                piece.count = 1;
                piece.first = doc.Value(first);
            }
            if (second != kNoXmlNode) {
                piece.count = 2;
                piece.second = doc.Value(second);
            }
            summary.pieces.push_back(piece);
        }
    }
}

// The rules by which an item enters the tables, however it was read.
class Loader {
public:
    Loader(PriceTable& prices, MaterialTable& materials, PriceListObserver* observer = nullptr)
        : prices_(prices), materials_(materials), observer_(observer) {}

    // Reads the items of a parsed document, for the check.
    void Run(const XmlDocument& doc) {
        const XmlNodeId root = doc.DocumentElement();
        if (root == kNoXmlNode) {
            return;
        }
        NameClasses names(doc);
        ItemSummary summary;
        for (XmlNodeId n = doc.FirstNode(root); n != kNoXmlNode; n = doc.NextNode(n)) {
            if ((names.Of(n) & kItem) == 0 || !doc.Closed(n)) {
                continue;
            }
            if (observer_ != nullptr) {
                observer_->Item(n);
            }
            at_ = n;
            try {
                SummarizeItem(doc, names, n, summary);
                LoadItem(summary);
            } catch (const LoadFailure& failure) {
                if (observer_ != nullptr) {
                    observer_->ItemFailed(n, at_, failure.lines, failure.detail);
                }
            }
        }
    }

    // Reads and loads an item of a parsed document; false when it fails,
    // with why in failure.
    bool TryItem(const XmlDocument& doc, NameClasses& names, XmlNodeId item, ItemSummary& summary,
                 std::optional<LoadFailure>& failure) {
        try {
            SummarizeItem(doc, names, item, summary);
            LoadItem(summary);
            return true;
        } catch (LoadFailure& f) {
            failure = std::move(f);
        } catch (...) {
            failure = LoadFailure{{kGeneralError}, {}};
        }
        return false;
    }

private:
    void LoadItem(const ItemSummary& item) {
        if (!item.id.found) {
            return;
        }
        if (!item.name.found || !item.price.found) {
            Fail(kGeneralError, !item.name.found ? "položka nemá název" : "položka nemá cenu");
        }
        at_ = item.price.node;
        const std::optional<std::int32_t> price = ParseInteger(item.price.value);
        if (!price) {
            Fail(kGeneralError, "cena " + Quoted(item.price.value) + " není celé číslo");
        }
        TPrice record{item.name.value, *price};

        at_ = item.id.node;
        const std::string_view idText = item.id.value;
        std::vector<IdRun>& runs = runs_;
        ReadIdList(idText, runs);
        if (runs.empty()) {
            // The id text is echoed on a line of its own, which a line
            // break in it must not split or forge.
            throw LoadFailure{{kNoDataError, OneLineText(idText)}, {}};
        }
        if (observer_ != nullptr) {
            observer_->IdsRead(item.item, item.id.node, runs);
        }

        // The record enters with the first id that is new; the pieces are
        // read then, once, and every id of the item shares their lines.
        std::optional<PriceTable::RecordHandle> recordHandle;
        std::optional<MaterialTable::ListHandle> listHandle;
        for (const IdRun& run : runs) {
            if (observer_ != nullptr) {
                prices_.ForEachHeldRun(
                    run.first, run.last, [&](IdRun held, PriceTable::RecordHandle holder) {
                        observer_->IdsHeld(item.item, item.id.node, held, holder);
                    });
            }
            prices_.MissingRuns(run.first, run.last, missing_);
            for (const IdRun& missing : missing_) {
                if (!recordHandle) {
                    recordHandle = prices_.AddRecord(record);
                    if (observer_ != nullptr) {
                        observer_->RecordAdded(item.item, *recordHandle);
                    }
                }
                if (!listHandle) {
                    listHandle = materials_.NewList();
                    if (!ReadPieces(item)) {
                        // A load keeps the first new id, with the lines before
                        // the bad piece; the check leaves the item out.
                        if (observer_ == nullptr) {
                            prices_.Enter(missing.first, missing.first, *recordHandle);
                            materials_.AddRun(missing.first, missing.first, *listHandle);
                        }
                        Fail(kGeneralError, std::move(pieceError_));
                    }
                }
                prices_.Enter(missing.first, missing.last, *recordHandle);
                materials_.AddRun(missing.first, missing.last, *listHandle);
            }
        }
    }

    // Adds the material lines of the item's pieces in order to the material
    // table's newest list; false at the first piece without two nodes or with
    // a bad amount (the lines before it are in the list).
    bool ReadPieces(const ItemSummary& item) {
        std::size_t lines = 0;
        for (const PieceNodes& piece : item.pieces) {
            at_ = piece.node;
            if (piece.count < 2) {
                pieceError_ = "materiál potřebuje množství a název";
                return false;
            }
            const std::optional<double> amount = ParseAmount(piece.first);
            if (!amount) {
                pieceError_ = "množství " + Quoted(piece.first) + " není číslo s desetinnou čárkou";
                return false;
            }
            if (observer_ != nullptr) {
                observer_->MaterialRead(piece.node, {piece.second, *amount});
            }
            materials_.AppendLine({piece.second, *amount});
            ++lines;
        }
        if (observer_ != nullptr) {
            observer_->PiecesRead(item.item, lines);
        }
        return true;
    }

    PriceTable& prices_;
    MaterialTable& materials_;
    PriceListObserver* observer_;
    std::vector<IdRun> runs_;    // the ids of the current item
    std::vector<IdRun> missing_; // those of a run that are new
    XmlNodeId at_ = kNoXmlNode;  // the node being read, for the check
    std::string pieceError_;     // what is wrong with the piece that failed
};

std::vector<std::string> Report(Log& log, bool& loadFailed, std::vector<std::string> lines) {
    loadFailed = true;
    for (const std::string& line : lines) {
        log.Add(line);
    }
    return lines;
}

} // namespace

void ReadPriceListItems(const XmlDocument& doc, PriceTable& prices, MaterialTable& materials,
                        PriceListObserver& observer) {
    Loader(prices, materials, &observer).Run(doc);
}

std::string MessageText(std::string_view text) {
    constexpr std::size_t kMaxCharacters = 60;
    std::string out = OneLineText(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80 && characters++ == kMaxCharacters) {
            out.resize(i);
            out += "…";
            break;
        }
    }
    return out;
}

std::vector<std::string> SplitQuoted(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::string piece;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        piece.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                piece.push_back(text[i]);
                ++i;
            }
        } else {
            std::size_t end = text.find(delimiter, i);
            if (end == std::string_view::npos) {
                end = n;
            }
            piece.assign(text.substr(i, end - i));
            i = end;
        }
        pieces.push_back(std::move(piece));
        if (i < n && text[i] == delimiter) {
            ++i;
            if (i == n) {
                pieces.emplace_back();
            }
        }
    }
    return pieces;
}

namespace {

// Loads the tables from the document that parse reads, which it parses with
// the sink it is given for each child of the document element. The items are
// loaded one by one as the parser finishes them, so that the document is
// never held as nodes whole. A document that turns out broken after some
// items loads nothing, as if it had been read first; a failing item stops
// the loading, with what had entered the tables before it, once the rest is
// known to be well-formed.
template <class Parse>
std::vector<std::string> LoadParsed(const Parse& parse, PriceTable& prices,
                                    MaterialTable& materials, Log& log, bool& loadFailed) {
    try {
        prices.Clear();
        materials.Clear();
        Loader loader(prices, materials);
        std::optional<LoadFailure> itemFailure;
        XmlDocument doc;
        NameClasses names(doc);
        ItemSummary summary;
        const bool wellFormed = parse(doc, [&](XmlNodeId n) {
            if ((names.Of(n) & kItem) == 0) {
                return true;
            }
            return loader.TryItem(doc, names, n, summary, itemFailure);
        });
        if (!wellFormed) {
            prices.Clear();
            materials.Clear();
            Fail(kGeneralError);
        }
        if (itemFailure) {
            throw LoadFailure(std::move(*itemFailure));
        }
    } catch (LoadFailure& failure) {
        return Report(log, loadFailed, std::move(failure.lines));
    } catch (...) {
        // Out of memory and anything else unforeseen.
        return Report(log, loadFailed, {kGeneralError});
    }
    log.Add("Načteno itemů: " + std::to_string(prices.Count()));
    log.Add("Načteno materiálů: " + std::to_string(materials.Count()));
    return {};
}

} // namespace

std::vector<std::string> LoadPriceListData(std::string_view bytes, PriceTable& prices,
                                           MaterialTable& materials, Log& log, bool& loadFailed) {
    return LoadParsed(
        [bytes](XmlDocument& doc, const XmlDocument::ChildSink& onChild) {
            return doc.ParseChildren(bytes, onChild);
        },
        prices, materials, log, loadFailed);
}

std::vector<std::string> LoadPriceListBlocks(const XmlDocument::BlockSource& source,
                                             std::size_t blockSize, PriceTable& prices,
                                             MaterialTable& materials, Log& log, bool& loadFailed) {
    return LoadParsed(
        [&](XmlDocument& doc, const XmlDocument::ChildSink& onChild) {
            return doc.ParseChildren(source, blockSize, onChild);
        },
        prices, materials, log, loadFailed);
}

std::vector<std::string> LoadPriceList(const std::string& path, PriceTable& prices,
                                       MaterialTable& materials, Log& log, bool& loadFailed) {
    std::optional<FileBlockReader> file;
    try {
        prices.Clear();
        materials.Clear();
        file.emplace(path);
    } catch (...) {
        return Report(log, loadFailed, {kGeneralError});
    }
    // A list of less than 16 MB is read in one block: the parser holds
    // it once, and parses it fastest so. A larger one, or one of no known
    // size (not an ordinary file), goes in blocks of a size that stays in
    // the processor's cache and is never held whole.
    constexpr std::uint64_t kMostInOneBlock = std::uint64_t{16} << 20;
    constexpr std::size_t kBlockSize = std::size_t{256} << 10;
    // A file that grows while it is read still gets blocks of a useful size.
    const std::size_t blockSize =
        file->Size() > 0 && file->Size() < kMostInOneBlock
            ? std::max(static_cast<std::size_t>(file->Size()) + 1, kBlockSize)
            : kBlockSize;
    return LoadPriceListBlocks(
        [&file](char* into, std::size_t capacity) { return file->Read(into, capacity); }, blockSize,
        prices, materials, log, loadFailed);
}

bool IsEmptyPriceList(const PriceTable& prices, const MaterialTable& materials) {
    return prices.Empty() || materials.Empty();
}

} // namespace bv
