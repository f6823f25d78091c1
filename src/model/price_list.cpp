#include "model/price_list.h"

#include "model/xml_nodes.h"
#include "tools/ascii_case.h"
#include "tools/code_page.h"
#include "tools/func_tools.h"
#include "tools/text_file.h"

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
            c = Classify(doc_.NameOf(nameId));
        }
        return c;
    }

private:
    // Kept out of line: each distinct name comes here once.
    [[gnu::noinline]] static std::uint8_t Classify(std::string_view name) {
        std::uint8_t c = 0;
        if (name == "item") {
            c |= kItem;
        }
        if (name == "piece") {
            c |= kPiece;
        }
        // Case folding never drops a character, so a name of more than
        // five characters of four bytes each cannot fold to a field.
        if (name.size() <= 20) {
            if (EqualsIgnoringAsciiCase(name, "id")) {
                c |= kId;
            }
            if (EqualsIgnoringAsciiCase(name, "name")) {
                c |= kName;
            }
            if (EqualsIgnoringAsciiCase(name, "price")) {
                c |= kPrice;
            }
        }
        return c;
    }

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

class Loader {
public:
    Loader(const XmlDocument& doc, PriceTable& prices, MaterialTable& materials,
           PriceListObserver* observer = nullptr)
        : doc_(doc), names_(doc), prices_(prices), materials_(materials), observer_(observer) {}

    void Run() {
        const XmlNodeId root = doc_.DocumentElement();
        if (root == kNoXmlNode) {
            return;
        }
        for (XmlNodeId n = doc_.FirstNode(root); n != kNoXmlNode; n = doc_.NextNode(n)) {
            if ((names_.Of(n) & kItem) == 0) {
                continue;
            }
            if (observer_ == nullptr) {
                LoadItem(n);
                continue;
            }
            if (!doc_.Closed(n)) {
                continue;
            }
            observer_->Item(n);
            at_ = n;
            try {
                LoadItem(n);
            } catch (const LoadFailure& failure) {
                observer_->ItemFailed(n, at_, failure.lines, failure.detail);
            }
        }
    }

    // One node of the document element's list, for a load that reads the
    // document child by child.
    void LoadChild(XmlNodeId n) {
        if ((names_.Of(n) & kItem) != 0) {
            LoadItem(n);
        }
    }

private:
    void LoadItem(XmlNodeId item) {
        XmlNodeId idNode = kNoXmlNode;
        XmlNodeId nameNode = kNoXmlNode;
        XmlNodeId priceNode = kNoXmlNode;
        for (XmlNodeId n = doc_.FirstNode(item); n != kNoXmlNode; n = doc_.NextNode(n)) {
            const std::uint8_t c = names_.Of(n);
            if ((c & kId) != 0 && idNode == kNoXmlNode) {
                idNode = n;
            }
            if ((c & kName) != 0 && nameNode == kNoXmlNode) {
                nameNode = n;
            }
            if ((c & kPrice) != 0 && priceNode == kNoXmlNode) {
                priceNode = n;
            }
        }
        if (idNode == kNoXmlNode) {
            return;
        }
        if (nameNode == kNoXmlNode || priceNode == kNoXmlNode) {
            Fail(kGeneralError,
                 nameNode == kNoXmlNode ? "položka nemá název" : "položka nemá cenu");
        }
        at_ = priceNode;
        const std::optional<std::int32_t> price = ParseInteger(doc_.Value(priceNode));
        if (!price) {
            Fail(kGeneralError, "cena " + Quoted(doc_.Value(priceNode)) + " není celé číslo");
        }
        TPrice record{doc_.Value(nameNode), *price};

        at_ = idNode;
        const std::string_view idText = doc_.Value(idNode);
        std::vector<IdRun>& runs = runs_;
        ReadIdList(idText, runs);
        if (runs.empty()) {
            throw LoadFailure{{kNoDataError, std::string(idText)}, {}};
        }
        if (observer_ != nullptr) {
            observer_->IdsRead(item, idNode, runs);
        }

        // The record enters with the first id that is new; the pieces are
        // read then, once, and every id of the item shares their lines.
        std::optional<PriceTable::RecordHandle> recordHandle;
        std::optional<MaterialTable::ListHandle> listHandle;
        for (const IdRun& run : runs) {
            if (observer_ != nullptr) {
                prices_.ForEachHeldRun(run.first, run.last,
                                       [&](IdRun held, PriceTable::RecordHandle holder) {
                                           observer_->IdsHeld(item, idNode, held, holder);
                                       });
            }
            prices_.MissingRuns(run.first, run.last, missing_);
            for (const IdRun& missing : missing_) {
                if (!recordHandle) {
                    recordHandle = prices_.AddRecord(record);
                    if (observer_ != nullptr) {
                        observer_->RecordAdded(item, *recordHandle);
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
    bool ReadPieces(XmlNodeId item) {
        std::size_t lines = 0;
        for (XmlNodeId n = doc_.FirstNode(item); n != kNoXmlNode; n = doc_.NextNode(n)) {
            if ((names_.Of(n) & kPiece) == 0) {
                continue;
            }
            at_ = n;
            const XmlNodeId first = doc_.FirstNode(n);
            const XmlNodeId second = first == kNoXmlNode ? kNoXmlNode : doc_.NextNode(first);
            if (second == kNoXmlNode) {
                pieceError_ = "materiál potřebuje množství a název";
                return false;
            }
            const std::string_view name = doc_.Value(second);
            const std::optional<double> amount = ParseAmount(doc_.Value(first));
            if (!amount) {
                pieceError_ =
                    "množství " + Quoted(doc_.Value(first)) + " není číslo s desetinnou čárkou";
                return false;
            }
            if (observer_ != nullptr) {
                observer_->MaterialRead(n, {name, *amount});
            }
            materials_.AppendLine({name, *amount});
            ++lines;
        }
        if (observer_ != nullptr) {
            observer_->PiecesRead(item, lines);
        }
        return true;
    }

    const XmlDocument& doc_;
    NameClasses names_;
    PriceTable& prices_;
    MaterialTable& materials_;
    PriceListObserver* observer_;
    std::vector<IdRun> runs_;    // the ids of the current item
    std::vector<IdRun> missing_; // those of a run that are new
    XmlNodeId at_ = kNoXmlNode;  // the node being read, for the check
    std::string pieceError_;     // what is wrong with the piece that failed
};

void Report(Log& log, bool& loadFailed, const std::vector<std::string>& lines) {
    loadFailed = true;
    for (const std::string& line : lines) {
        log.Add(line);
    }
}

} // namespace

void ReadPriceListItems(const XmlDocument& doc, PriceTable& prices, MaterialTable& materials,
                        PriceListObserver& observer) {
    Loader(doc, prices, materials, &observer).Run();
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

// Loads the tables from the document that parse reads (with the sink that
// it is to hand each child of the document element to).
template <class Parse>
void LoadParsed(const Parse& parse, PriceTable& prices, MaterialTable& materials, Log& log,
                bool& loadFailed) {
    try {
        prices.Clear();
        materials.Clear();
        // The items are loaded one by one as the parser finishes them, so
        // that the document is never held whole. A document that turns out
        // broken after some items loads nothing, as if it had been read
        // first; a failing item stops the loading, with what had entered
        // the tables before it, once the rest is known to be well-formed.
        XmlDocument doc;
        Loader loader(doc, prices, materials);
        std::optional<LoadFailure> itemFailure;
        const bool parsed = parse(doc, [&](XmlNodeId n) {
            try {
                loader.LoadChild(n);
                return true;
            } catch (LoadFailure& failure) {
                itemFailure = std::move(failure);
            } catch (...) {
                itemFailure = LoadFailure{{kGeneralError}, {}};
            }
            return false;
        });
        if (!parsed) {
            prices.Clear();
            materials.Clear();
            Fail(kGeneralError);
        }
        if (itemFailure) {
            throw LoadFailure(std::move(*itemFailure));
        }
    } catch (const LoadFailure& failure) {
        Report(log, loadFailed, failure.lines);
        return;
    } catch (...) {
        // Out of memory and anything else unforeseen.
        Report(log, loadFailed, {kGeneralError});
        return;
    }
    log.Add("Načteno itemů: " + std::to_string(prices.Count()));
    log.Add("Načteno materiálů: " + std::to_string(materials.Count()));
}

} // namespace

void LoadPriceListData(std::string_view bytes, PriceTable& prices, MaterialTable& materials,
                       Log& log, bool& loadFailed) {
    LoadParsed(
        [bytes](XmlDocument& doc, const XmlDocument::ChildSink& onChild) {
            return doc.ParseChildren(bytes, onChild);
        },
        prices, materials, log, loadFailed);
}

void LoadPriceListBlocks(const XmlDocument::BlockSource& source, std::size_t blockSize,
                         PriceTable& prices, MaterialTable& materials, Log& log, bool& loadFailed) {
    LoadParsed(
        [&](XmlDocument& doc, const XmlDocument::ChildSink& onChild) {
            return doc.ParseChildren(source, blockSize, onChild);
        },
        prices, materials, log, loadFailed);
}

void LoadPriceList(const std::string& path, PriceTable& prices, MaterialTable& materials, Log& log,
                   bool& loadFailed) {
    std::optional<FileBlockReader> file;
    try {
        prices.Clear();
        materials.Clear();
        file.emplace(path);
    } catch (...) {
        Report(log, loadFailed, {kGeneralError});
        return;
    }
    // A list of less than 16 MB is read in one block: the parser holds
    // it once, and parses it fastest so. A larger one, or one of no known
    // size (not an ordinary file), goes in blocks of a size that stays in
    // the processor's cache and is never held whole.
    constexpr std::uint64_t kMostInOneBlock = std::uint64_t{16} << 20;
    constexpr std::size_t kBlockSize = std::size_t{256} << 10;
    const std::size_t blockSize = file->Size() > 0 && file->Size() < kMostInOneBlock
                                      ? static_cast<std::size_t>(file->Size()) + 1
                                      : kBlockSize;
    LoadPriceListBlocks(
        [&file](char* into, std::size_t capacity) { return file->Read(into, capacity); }, blockSize,
        prices, materials, log, loadFailed);
}

} // namespace bv
