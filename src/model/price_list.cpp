#include "model/price_list.h"

#include "model/xml_nodes.h"
#include "tools/code_page.h"
#include "tools/func_tools.h"
#include "tools/text_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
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

// The first n bytes of a name as one number, the first byte lowest; the
// compiler reads them in one or two loads.
template <std::size_t n> constexpr std::uint64_t Packed(const char* name) {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        packed |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    }
    return packed;
}

// Sets the bit that tells a small letter from its capital in each of the
// first n bytes: a byte then equals a small letter exactly when it is that
// letter in either case, so this folds the case of the field names (letters
// only) as EqualsIgnoringAsciiCase does.
template <std::size_t n> constexpr std::uint64_t Folded(std::uint64_t packed) {
    return packed | (0x2020202020202020u >> (8 * (8 - n)));
}

// The classes of the name of an element or attribute. Letter case is folded
// for ASCII only, so a name is a field only at the length of its own.
inline std::uint8_t ClassOfName(std::string_view name) {
    switch (name.size()) {
    case 2:
        return Folded<2>(Packed<2>(name.data())) == Packed<2>("id") ? kId : 0;
    case 4: {
        const std::uint64_t packed = Packed<4>(name.data());
        return packed == Packed<4>("item")              ? kItem
               : Folded<4>(packed) == Packed<4>("name") ? kName
                                                        : 0;
    }
    case 5: {
        const std::uint64_t packed = Packed<5>(name.data());
        return packed == Packed<5>("piece")              ? kPiece
               : Folded<5>(packed) == Packed<5>("price") ? kPrice
                                                         : 0;
    }
    default:
        return 0;
    }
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
            c = Classify(doc_.NameOf(nameId));
        }
        return c;
    }

private:
    // Kept out of line: each distinct name comes here once.
    [[gnu::noinline]] static std::uint8_t Classify(std::string_view name) {
        return ClassOfName(name);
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

// What the loader reads of one item: its first id, name and price fields
// with their values, and of each piece the values of the first two nodes of
// its list. The nodes tell the check where each stands (kNoXmlNode where
// the item was read without nodes).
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
        for (const auto& [flag, field] :
             {std::pair{kId, &summary.id}, std::pair{kName, &summary.name},
              std::pair{kPrice, &summary.price}}) {
            if ((c & flag) != 0 && !field->found) {
                *field = {true, n, doc.Value(n)};
            }
        }
        if ((c & kPiece) != 0) {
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

    // Loads the item that read gives; false when it fails, with why in
    // failure.
    template <class Read> bool TryItem(const Read& read, std::optional<LoadFailure>& failure) {
        try {
            LoadItem(read());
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
            throw LoadFailure{{kNoDataError, std::string(idText)}, {}};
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

// A field or a piece's node as the event reader keeps it: found, and its
// value in the batch's text once known.
struct Slot {
    bool found = false;
    bool valued = false;
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct PieceSlots {
    std::uint8_t count = 0;
    Slot first;
    Slot second;
};

// Items read from the parser's events, in order, owning their values.
struct ItemBatch {
    struct Item {
        Slot id;
        Slot name;
        Slot price;
        std::size_t piecesEnd = 0; // its pieces end here, after the item before's
    };

    std::string text; // the values, one after another
    std::vector<PieceSlots> pieces;
    std::vector<Item> items;

    std::string_view ValueOf(const Slot& slot) const {
        return std::string_view(text).substr(slot.offset, slot.length);
    }

    void Clear() {
        text.clear();
        pieces.clear();
        items.clear();
    }
};

// Loads the items of a batch in order, up to the first that fails (none
// after an item that failed before).
void LoadBatch(Loader& loader, const ItemBatch& batch, ItemSummary& summary,
               std::optional<LoadFailure>& failure) {
    std::size_t piece = 0;
    for (const ItemBatch::Item& item : batch.items) {
        if (failure) {
            return;
        }
        loader.TryItem(
            [&]() -> const ItemSummary& {
                const auto field = [&](const Slot& slot) {
                    return ItemField{slot.found, kNoXmlNode, batch.ValueOf(slot)};
                };
                summary.id = field(item.id);
                summary.name = field(item.name);
                summary.price = field(item.price);
                summary.pieces.clear();
                for (; piece < item.piecesEnd; ++piece) {
                    const PieceSlots& p = batch.pieces[piece];
                    summary.pieces.push_back(
                        {kNoXmlNode, p.count, batch.ValueOf(p.first), batch.ValueOf(p.second)});
                }
                return summary;
            },
            failure);
    }
}

// Takes the items that the event reader has read to the loader: on the
// calling thread at first, and once enough have been read, in batches to a
// thread of its own, so that the tables' work overlaps the parse. That
// thread loads them in the order read and, as the calling thread would,
// none after the first that fails; it lives no longer than the object.
class ItemHandOff {
public:
    ItemHandOff(Loader& loader, std::optional<LoadFailure>& failure, const LoadSharing& sharing)
        : loader_(loader), failure_(failure), threadFrom_(sharing.threadFrom),
          batchItems_(std::max<std::size_t>(sharing.batchItems, 1)) {}

    ItemHandOff(const ItemHandOff&) = delete;
    ItemHandOff& operator=(const ItemHandOff&) = delete;

    ~ItemHandOff() { Close(true); }

    // The batch that the reader puts the next item into.
    ItemBatch& Batch() { return batches_[current_]; }

    // Whether an item has failed, so that the items after it need not be
    // read (the thread's failure may be learnt late).
    bool Stopped() const {
        return threaded_ ? stop_.load(std::memory_order_relaxed) : failure_.has_value();
    }

    // The reader has put an item at the end of Batch().
    void ItemRead() {
        if (!threaded_ && !triedThread_ && itemsRead_ >= threadFrom_ && !failure_) {
            StartThread();
        }
        if (threaded_) {
            if (Batch().items.size() >= batchItems_) {
                Hand();
            }
            return;
        }
        ++itemsRead_;
        LoadBatch(loader_, Batch(), summary_, failure_);
        Batch().Clear();
    }

    // The document has been read, whole or not (wellFormed false): loads
    // the items still held unless it is broken, and ends the thread. Returns
    // whether the document is to count as well-formed: not when an item
    // could not even be told to have failed.
    bool Finish(bool wellFormed) {
        if (threaded_ && wellFormed && !Batch().items.empty()) {
            Hand();
        }
        Close(!wellFormed);
        return wellFormed && !lost_;
    }

private:
    // The parser fills one batch, the thread loads one, the others wait.
    // A sleeping thread is woken once several are ready, so that it wakes
    // seldom, and whenever the parser must wait for it.
    static constexpr std::size_t kBatches = 8;
    static constexpr std::size_t kWakeAt = 2;

    // A queue of batches by their number.
    struct Queue {
        std::array<std::size_t, kBatches> at{};
        std::size_t head = 0;
        std::size_t count = 0;

        void Push(std::size_t batch) { at[(head + count++) % kBatches] = batch; }
        std::size_t Pop() {
            const std::size_t batch = at[head];
            head = (head + 1) % kBatches;
            --count;
            return batch;
        }
    };

    void StartThread() {
        triedThread_ = true;
        for (std::size_t batch = 0; batch < kBatches; ++batch) {
            if (batch != current_) {
                free_.Push(batch);
            }
        }
        try {
            worker_ = std::thread([this] { Work(); });
            threaded_ = true;
        } catch (const std::system_error&) {
            // No thread: the calling thread goes on loading alone.
        }
    }

    // Queues the current batch for the thread and takes a free one. Each
    // side wakes the other only when it sleeps: a wake is a call into the
    // system.
    void Hand() {
        bool wakeWorker = false;
        {
            std::unique_lock lock(mutex_);
            ready_.Push(current_);
            wakeWorker = workerSleeps_ && ready_.count >= kWakeAt;
            if (free_.count == 0) {
                if (workerSleeps_) {
                    workerWake_.notify_one();
                }
                wakeWorker = false;
                parserSleeps_ = true;
                parserWake_.wait(lock, [this] { return free_.count > 0; });
                parserSleeps_ = false;
            }
            current_ = free_.Pop();
        }
        if (wakeWorker) {
            workerWake_.notify_one();
        }
    }

    void Work() noexcept {
        ItemSummary summary;
        for (;;) {
            std::size_t batch = 0;
            {
                std::unique_lock lock(mutex_);
                if (ready_.count == 0 && !closed_) {
                    workerSleeps_ = true;
                    workerWake_.wait(lock, [this] { return ready_.count > 0 || closed_; });
                    workerSleeps_ = false;
                }
                if (ready_.count == 0) {
                    return;
                }
                batch = ready_.Pop();
            }
            if (!stop_.load(std::memory_order_relaxed)) {
                try {
                    LoadBatch(loader_, batches_[batch], summary, failure_);
                } catch (...) {
                    lost_ = true;
                }
                if (failure_ || lost_) {
                    stop_.store(true, std::memory_order_relaxed);
                }
            }
            batches_[batch].Clear();
            bool wakeParser = false;
            {
                const std::lock_guard lock(mutex_);
                free_.Push(batch);
                wakeParser = parserSleeps_;
            }
            if (wakeParser) {
                parserWake_.notify_one();
            }
        }
    }

    // Ends the thread once it has loaded what is queued, or at once
    // (abandon), and waits for it.
    void Close(bool abandon) noexcept {
        if (!worker_.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            if (abandon) {
                stop_.store(true, std::memory_order_relaxed);
            }
        }
        workerWake_.notify_one();
        worker_.join();
    }

    Loader& loader_;
    std::optional<LoadFailure>& failure_;
    const std::size_t threadFrom_;
    const std::size_t batchItems_;
    std::array<ItemBatch, kBatches> batches_;
    std::size_t current_ = 0; // the batch being filled
    ItemSummary summary_;     // of the calling thread
    std::size_t itemsRead_ = 0;
    bool triedThread_ = false;
    bool threaded_ = false;
    bool lost_ = false; // a failure that could not be kept
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable workerWake_;
    std::condition_variable parserWake_;
    bool workerSleeps_ = false;
    bool parserSleeps_ = false;
    Queue ready_; // filled, to be loaded
    Queue free_;  // loaded, to be filled
    bool closed_ = false;
    std::atomic<bool> stop_{false};
};

// Reads the items straight from the parser's events, for a load that builds
// no nodes: it asks only for the nodes that the loader reads, keeps their
// values, and hands each item on once it has ended. After an item fails, it
// reads no more.
class ItemEvents final : public XmlNodeReader {
public:
    explicit ItemEvents(ItemHandOff& handOff) : handOff_(handOff), batch_(&handOff.Batch()) {}

    unsigned Element(std::string_view name) override {
        Role role = Role::kOther;
        unsigned wants = 0;
        const Role parent = roles_.empty() ? Role::kDocument : roles_.back();
        switch (parent) {
        case Role::kDocument:
            role = Role::kRoot;
            break;
        case Role::kRoot:
            if (ClassOfName(name) == kItem && !handOff_.Stopped()) {
                role = Role::kItem;
                wants = kAttributes;
                BeginItem();
            }
            break;
        case Role::kItem:
            if (const std::uint8_t c = ClassOfName(name); c == kPiece) {
                role = Role::kPiece;
                wants = kAttributes | kTagBlanks | kContent;
                batch_->pieces.emplace_back();
            } else if (Slot* field = FieldOf(c); field != nullptr && !field->found) {
                field->found = true;
                role = Role::kField;
                current_ = field;
                wants = kContent;
            }
            break;
        case Role::kPiece:
            if (Slot* slot = NextPieceSlot(); slot != nullptr) {
                role = Role::kPieceElement;
                current_ = slot;
                wants = kContent;
            }
            break;
        default:
            break;
        }
        roles_.push_back(role);
        return wants;
    }

    void Node(XmlNodeKind kind, std::string_view name, std::string_view value) override {
        switch (roles_.back()) {
        case Role::kItem:
            if (const std::uint8_t c = ClassOfName(name); c == kPiece) {
                batch_->pieces.emplace_back(); // an attribute: a piece without nodes
            } else if (Slot* field = FieldOf(c); field != nullptr && !field->found) {
                field->found = true;
                Keep(*field, value);
            }
            break;
        case Role::kField:
        case Role::kPieceElement:
            // An element's value: the first text of its list.
            if (kind == XmlNodeKind::Text && !current_->valued) {
                Keep(*current_, value);
            }
            break;
        case Role::kPiece:
            if (Slot* slot = NextPieceSlot(); slot != nullptr) {
                Keep(*slot, value);
            }
            break;
        default:
            break;
        }
    }

    // Only items and pieces ask for their attributes. Of a piece's, only
    // the first two are read; the parser's values are never near the size
    // of a node that would reject the document (its lengths are int), so
    // the others need not be measured.
    void Attributes(const char* const* attributes) override {
        const Role role = roles_.back();
        for (; *attributes != nullptr; attributes += 2) {
            if (role == Role::kItem) {
                const std::uint8_t c = ClassOfName(XmlNameOf(attributes[0]));
                if (c == kPiece) {
                    batch_->pieces.emplace_back(); // a piece without nodes
                } else if (Slot* field = FieldOf(c); field != nullptr && !field->found) {
                    field->found = true;
                    Keep(*field, attributes[1]);
                }
            } else if (Slot* slot = role == Role::kPiece ? NextPieceSlot() : nullptr) {
                Keep(*slot, attributes[1]);
            } else {
                break;
            }
        }
    }

    void End() override {
        const Role role = roles_.back();
        roles_.pop_back();
        if (role == Role::kItem) {
            EndItem();
        }
    }

private:
    enum class Role : std::uint8_t {
        kDocument,     // outside the document element
        kRoot,         // the document element
        kItem,         // an item
        kField,        // an item's first id, name or price element
        kPiece,        // a piece of an item
        kPieceElement, // an element among the first two nodes of a piece
        kOther,        // anything else, and all inside it
    };

    // The field of a name's classes; nullptr for none.
    Slot* FieldOf(std::uint8_t c) {
        switch (c) {
        case kId:
            return &item_.id;
        case kName:
            return &item_.name;
        case kPrice:
            return &item_.price;
        default:
            return nullptr;
        }
    }

    // The slot of the next node of the current piece; nullptr after two.
    Slot* NextPieceSlot() {
        PieceSlots& piece = batch_->pieces.back();
        if (piece.count == 2) {
            return nullptr;
        }
        Slot& slot = ++piece.count == 1 ? piece.first : piece.second;
        slot.found = true;
        return &slot;
    }

    void Keep(Slot& slot, std::string_view value) {
        slot.valued = true;
        slot.offset = batch_->text.size();
        slot.length = value.size();
        batch_->text.append(value);
    }

    void BeginItem() { item_ = {}; }

    void EndItem() {
        item_.piecesEnd = batch_->pieces.size();
        batch_->items.push_back(item_);
        handOff_.ItemRead();
        batch_ = &handOff_.Batch();
    }

    ItemHandOff& handOff_;
    ItemBatch* batch_;        // the batch that the items go into
    std::vector<Role> roles_; // of the open elements, innermost last
    ItemBatch::Item item_;    // the item being read
    Slot* current_ = nullptr; // the open field or piece element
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

// Loads the tables by read, which reads the document with the loader it is
// given, keeps the failure of an item, and returns whether the document is
// well-formed.
template <class Read>
void LoadRead(const Read& read, PriceTable& prices, MaterialTable& materials, Log& log,
              bool& loadFailed) {
    try {
        prices.Clear();
        materials.Clear();
        // The items are loaded one by one as the parser finishes them, so
        // that the document is never held whole. A document that turns out
        // broken after some items loads nothing, as if it had been read
        // first; a failing item stops the loading, with what had entered
        // the tables before it, once the rest is known to be well-formed.
        Loader loader(prices, materials);
        std::optional<LoadFailure> itemFailure;
        if (!read(loader, itemFailure)) {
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

// Reads the items from the nodes of the document that parse reads (with the
// sink that it is to hand each child of the document element to).
template <class Parse>
bool ReadByNodes(const Parse& parse, Loader& loader, std::optional<LoadFailure>& failure) {
    XmlDocument doc;
    NameClasses names(doc);
    ItemSummary summary;
    return parse(doc, [&](XmlNodeId n) {
        return (names.Of(n) & kItem) == 0 || loader.TryItem(
                                                 [&]() -> const ItemSummary& {
                                                     SummarizeItem(doc, names, n, summary);
                                                     return summary;
                                                 },
                                                 failure);
    });
}

} // namespace

void LoadPriceListData(std::string_view bytes, PriceTable& prices, MaterialTable& materials,
                       Log& log, bool& loadFailed, const LoadSharing& sharing) {
    LoadRead(
        [&](Loader& loader, std::optional<LoadFailure>& failure) {
            ItemHandOff handOff(loader, failure, sharing);
            ItemEvents events(handOff);
            return handOff.Finish(ReadXmlNodes(bytes, events));
        },
        prices, materials, log, loadFailed);
}

void LoadPriceListBlocks(const XmlDocument::BlockSource& source, std::size_t blockSize,
                         PriceTable& prices, MaterialTable& materials, Log& log, bool& loadFailed,
                         const LoadSharing& sharing) {
    LoadRead(
        [&](Loader& loader, std::optional<LoadFailure>& failure) {
            ItemHandOff handOff(loader, failure, sharing);
            ItemEvents events(handOff);
            return handOff.Finish(ReadXmlNodes(source, blockSize, events));
        },
        prices, materials, log, loadFailed);
}

void LoadPriceListDataFromNodes(std::string_view bytes, PriceTable& prices,
                                MaterialTable& materials, Log& log, bool& loadFailed) {
    LoadRead(
        [bytes](Loader& loader, std::optional<LoadFailure>& failure) {
            return ReadByNodes(
                [bytes](XmlDocument& doc, const XmlDocument::ChildSink& onChild) {
                    return doc.ParseChildren(bytes, onChild);
                },
                loader, failure);
        },
        prices, materials, log, loadFailed);
}

void LoadPriceListBlocksFromNodes(const XmlDocument::BlockSource& source, std::size_t blockSize,
                                  PriceTable& prices, MaterialTable& materials, Log& log,
                                  bool& loadFailed) {
    LoadRead(
        [&](Loader& loader, std::optional<LoadFailure>& failure) {
            return ReadByNodes(
                [&](XmlDocument& doc, const XmlDocument::ChildSink& onChild) {
                    return doc.ParseChildren(source, blockSize, onChild);
                },
                loader, failure);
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
    // A file that grows while it is read still gets blocks of a useful size.
    const std::size_t blockSize =
        file->Size() > 0 && file->Size() < kMostInOneBlock
            ? std::max(static_cast<std::size_t>(file->Size()) + 1, kBlockSize)
            : kBlockSize;
    // A list of a quarter of a megabyte or more has thousands of items, so
    // its thread is started with the first of them: the calling thread
    // enters none.
    constexpr std::uint64_t kThreadAtOnce = std::uint64_t{256} << 10;
    LoadSharing sharing;
    if (file->Size() >= kThreadAtOnce) {
        sharing.threadFrom = 0;
    }
    LoadPriceListBlocks(
        [&file](char* into, std::size_t capacity) { return file->Read(into, capacity); }, blockSize,
        prices, materials, log, loadFailed, sharing);
}

} // namespace bv
