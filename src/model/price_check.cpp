/*
 * Runs the price list loader with an observer that turns its callbacks into Czech problem texts
 * with a line and column. The entry points differ in how the bytes reach the XML parser; Check
 * then has the items read into tables that serve the check alone and adds the problems of the
 * document as a whole. Checker gathers the problems of the item in hand and hands them on, sorted
 * by position, when the next item begins or Check calls Flush. A problem added after the last
 * Flush would be counted in the summary but not reported.
 */
#include "model/price_check.h"

#include "model/price_list.h"
#include "model/xml_nodes.h"
#include "tools/ascii_case.h"
#include "tools/code_page.h"
#include "tools/errors.h"
#include "tools/func_tools.h"
#include "tools/text_file.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bv {

namespace {

// OutOfRange spells this limit out in its message, so the two must change together.
constexpr std::int32_t kHighestShownId = 65535;

std::string IdText(IdRun run) {
    std::string text = std::to_string(run.first);
    if (run.last != run.first) {
        // in two steps: "-" + std::to_string(...) makes GCC 12 -O3 warn
        // falsely (-Wrestrict)
        text += '-';
        text += std::to_string(run.last);
    }
    return text;
}

// The name under which material names count as the same but for letter case
// and the blanks around them.
std::string FoldedName(std::string_view name) {
    // An ASCII name is trimmed and lowered byte by byte without a detour through UTF-16: " Okno "
    // becomes "okno".
    if (IsAscii(name)) {
        std::size_t from = 0;
        std::size_t to = name.size();
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (from < to && blank(name[from])) {
            ++from;
        }
        while (to > from && blank(name[to - 1])) {
            --to;
        }
        std::string folded(name.substr(from, to - from));
        for (char& c : folded) {
            c = AsciiLower(c);
        }
        return folded;
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    std::int32_t from = 0;
    std::int32_t to = text.length();
    // Stepping by code points instead of UTF-16 units keeps a surrogate pair whole at either end
    // of the name.
    while (from < to && u_isUWhiteSpace(text.char32At(from))) {
        from = text.moveIndex32(from, 1);
    }
    while (to > from && u_isUWhiteSpace(text.char32At(text.moveIndex32(to, -1)))) {
        to = text.moveIndex32(to, -1);
    }
    icu::UnicodeString trimmed(text, from, to - from);
    // Case folding is made for comparing, not for showing: it brings "ß" and "ss" to the same
    // text, which lowercasing would not. The messages therefore quote the names as the list spells
    // them.
    trimmed.foldCase();
    std::string folded;
    trimmed.toUTF8String(folded);
    return folded;
}

// Listens to the loader and words what it hears as problems. It keeps references to the document,
// the price table, the report function and the summary, so all four must outlive it. record_ tells
// which price record belongs to the item in hand, and recordLines_ leads from a record back to the
// line of its item.
class Checker : public PriceListObserver {
public:
    Checker(const XmlDocument& doc, const PriceTable& prices,
            const std::function<void(const PriceListProblem&)>& report,
            PriceListCheckSummary& summary)
        : doc_(doc), prices_(prices), report_(report), summary_(summary) {}

    // The problems of one item are told in the order of the file once the
    // item is done (the loader reads its pieces before the rest of its ids).
    void Problem(XmlPosition at, std::string text) {
        // The count goes up when a problem is added, before it is reported, so the summary is
        // complete only together with a final Flush.
        ++summary_.problems;
        pending_.push_back(PriceListProblem{at.line, at.column, std::move(text)});
    }

    void Flush() {
        // A stable sort keeps problems at one position, such as two bad runs in the same id list,
        // in the order they were found.
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const PriceListProblem& a, const PriceListProblem& b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
        for (const PriceListProblem& problem : pending_) {
            report_(problem);
        }
        pending_.clear();
    }
    void Problem(XmlNodeId node, std::string text) {
        Problem(doc_.Position(node), std::move(text));
    }

    void Item(XmlNodeId /*item*/) override {
        // The start of an item is what ends the one before it, and no callback marks the end of
        // the last item; Check flushes that one itself.
        Flush();
        ++summary_.items;
        // Without the reset, an item that adds no record would be judged by the price of the item
        // before it.
        record_ = kNoRecord;
    }

    void ItemFailed(XmlNodeId /*item*/, XmlNodeId at, const std::vector<std::string>& lines,
                    const std::string& detail) override {
        // Counted apart from the problems, because most problems leave the list loadable while one
        // failed item does not; LoadFails reads this count.
        ++failures_;
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The loader's second line is the text of the id list. Appended
            // piece by piece: " " + a temporary makes GCC 12 -O3 warn falsely
            // (-Wrestrict).
            if (i == 0) {
                text += lines[i];
            } else {
                text += ' ';
                text += MessageText(lines[i]);
            }
        }
        if (!detail.empty()) {
            text += " (" + detail + ")";
        }
        Problem(at, std::move(text));
    }

    void IdsRead(XmlNodeId /*item*/, XmlNodeId idNode, const std::vector<IdRun>& runs) override {
        for (const IdRun& run : runs) {
            // A run may leave the range at both ends, and only the parts outside are named: -5 to
            // 70000 gives one problem for -5 to -1 and one for 65536 to 70000. A run wholly below
            // zero, such as -9 to -3, is named whole.
            if (run.first < 0) {
                OutOfRange(idNode, {run.first, std::min(run.last, -1)});
            }
            if (run.last > kHighestShownId) {
                OutOfRange(idNode, {std::max(run.first, kHighestShownId + 1), run.last});
            }
        }
    }

    void IdsHeld(XmlNodeId /*item*/, XmlNodeId idNode, IdRun run,
                 PriceTable::RecordHandle holder) override {
        const bool one = run.first == run.last;
        // The holder being the current item's own record means that the id list names the id
        // twice; any other holder is an earlier item, named by its line.
        if (holder == record_) {
            Problem(idNode, "ID " + IdText(run) +
                                (one ? " se v seznamu ID položky opakuje, podruhé se vynechá"
                                     : " se v seznamu ID položky opakují, podruhé se vynechají"));
            return;
        }
        const std::uint32_t line = holder < recordLines_.size() ? recordLines_[holder] : 0;
        Problem(idNode, "ID " + IdText(run) + " už má položka na řádku " + std::to_string(line) +
                            (one ? ", zde se vynechá" : ", zde se vynechají"));
    }

    void RecordAdded(XmlNodeId item, PriceTable::RecordHandle record) override {
        record_ = record;
        if (recordLines_.size() <= record) {
            recordLines_.resize(static_cast<std::size_t>(record) + 1, 0);
        }
        recordLines_[record] = doc_.Position(item).line;
    }

    void MaterialRead(XmlNodeId piece, const MaterialLine& line) override {
        if (line.Amount == 0.0) {
            Problem(piece, "materiál „" + MessageText(line.Name) + "“ má množství 0");
        } else if (line.Amount < 0.0) {
            // written as the list writes amounts, with a decimal comma
            Problem(piece, "materiál „" + MessageText(line.Name) + "“ má záporné množství " +
                               FormatGeneral(line.Amount, ","));
        }
        if (!spellings_.insert(std::string(line.Name)).second) {
            return;
        }
        const XmlPosition at = doc_.Position(piece);
        // try_emplace leaves an existing entry alone, so every later spelling is told against the
        // first one and its line, not against the one just before it.
        const auto [first, isFirst] =
            folded_.try_emplace(FoldedName(line.Name), line.Name, at.line);
        if (isFirst) {
            return;
        }
        Problem(at, "materiál „" + MessageText(line.Name) + "“ se od „" +
                        MessageText(first->second.first) + "“ (řádek " +
                        std::to_string(first->second.second) +
                        ") liší jen velikostí písmen nebo mezerami okolo, jejich součty se "
                        "počítají zvlášť");
    }

    // Whether an item failed the load.
    bool LoadFails() const { return failures_ > 0; }

    void PiecesRead(XmlNodeId item, std::size_t lines) override {
        if (lines == 0) {
            // This test comes first and needs no record, so an item without material is reported
            // even when it added none to the price table.
            Problem(item, "položka nemá žádný materiál");
        } else if (record_ != kNoRecord && prices_.Record(record_).Price < 0) {
            // A negative price is allowed (a credit line of the list), but
            // not for a part that takes materials: it lowers the total of
            // every house that uses it.
            Problem(item, "položka s materiálem má zápornou cenu " +
                              std::to_string(prices_.Record(record_).Price));
        }
    }

private:
    // Stands for "no record yet" and must not be passed to prices_.Record; PiecesRead tests for it
    // first.
    static constexpr PriceTable::RecordHandle kNoRecord = 0xFFFFFFFFu;

    void OutOfRange(XmlNodeId idNode, IdRun run) {
        const bool one = run.first == run.last;
        Problem(idNode, "ID " + IdText(run) + (one ? " je" : " jsou") +
                            " mimo rozsah 0 až 65535, žádný díl stavby " +
                            (one ? "ho nemůže použít" : "je nemůže použít"));
    }

    const XmlDocument& doc_;
    const PriceTable& prices_;
    const std::function<void(const PriceListProblem&)>& report_;
    PriceListCheckSummary& summary_;
    std::vector<PriceListProblem> pending_;
    std::uint64_t failures_ = 0;
    PriceTable::RecordHandle record_ = kNoRecord; // the current item's
    std::vector<std::uint32_t> recordLines_;      // by record: the line of its item
    // Every material name seen, and the first spelling of each folded name
    // with its line.
    std::unordered_set<std::string> spellings_;
    std::unordered_map<std::string, std::pair<std::string, std::uint32_t>> folded_;
};

} // namespace

namespace {

// Checks the document that parse reads into the document it is given.
template <class Parse>
PriceListCheckSummary Check(const Parse& parse,
                            const std::function<void(const PriceListProblem&)>& report) {
    PriceListCheckSummary summary;
    XmlDocument doc;
    // Switched on before the parse, since the positions of all problems are later asked from this
    // document.
    doc.SetRecordPositions(true);
    // The result is kept instead of returning at once, so that the items read before an XML error
    // are still checked. The parse stands outside the try block, which lets an exception from the
    // block source reach the caller.
    const bool parsed = parse(doc);
    PriceTable prices;
    MaterialTable materials;
    Checker checker(doc, prices, report, summary);
    try {
        ReadPriceListItems(doc, prices, materials, checker);
    } catch (const std::bad_alloc&) {
        // No node is at hand for such a failure, so it is placed at 1:1. The summary returned here
        // keeps ids and materials at 0, as they are filled in only after a complete read.
        checker.Problem(XmlPosition{1, 1}, "Kontrolu nelze dokončit: nedostatek paměti");
        checker.Flush();
        return summary;
    } catch (const std::exception& e) {
        checker.Problem(XmlPosition{1, 1}, std::string("Kontrolu nelze dokončit: ") + e.what());
        checker.Flush();
        return summary;
    }
    // The last item's problems go out before those of the whole document; in one batch, the sort
    // would put an empty-list problem at the root ahead of them.
    checker.Flush();
    summary.ids = prices.Count();
    summary.materials = materials.Count();
    if (!parsed) {
        checker.Problem(doc.ErrorPosition(), "XML není správně utvořené: " + doc.ErrorReason());
    } else if (!checker.LoadFails() && IsEmptyPriceList(prices, materials)) {
        // What the open command would refuse after a successful load.
        const XmlNodeId root = doc.DocumentElement();
        checker.Problem(root == kNoXmlNode ? XmlPosition{1, 1} : doc.Position(root),
                        kEmptyPriceListLine);
    }
    checker.Flush();
    return summary;
}

} // namespace

PriceListCheckSummary
CheckPriceListData(std::string_view bytes,
                   const std::function<void(const PriceListProblem&)>& report) {
    return Check([bytes](XmlDocument& doc) { return doc.Parse(bytes); }, report);
}

PriceListCheckSummary
CheckPriceListBlocks(const XmlDocument::BlockSource& source, std::size_t blockSize,
                     const std::function<void(const PriceListProblem&)>& report) {
    return Check([&](XmlDocument& doc) { return doc.Parse(source, blockSize); }, report);
}

PriceListCheckSummary
CheckPriceListFile(const std::string& path,
                   const std::function<void(const PriceListProblem&)>& report) {
    FileBlockReader file(path);
    // 262144 bytes.
    constexpr std::size_t kBlockSize = std::size_t{256} << 10;
    return CheckPriceListBlocks(
        [&](char* into, std::size_t capacity) {
            const std::ptrdiff_t got = file.Read(into, capacity);
            if (got < 0) {
                // errno must be read right after the failed Read, before another call can change
                // it. The exception passes through Check, so the caller gets a FileError and not a
                // reported problem.
                throw FileError(FileErrorMessage(path, errno));
            }
            return got;
        },
        kBlockSize, report);
}

// Gives, for example, "list.xml:12:5: " followed by the text. The text is added as it is; the
// checker has already passed the material names in it through MessageText.
std::string ProblemLine(std::string_view file, const PriceListProblem& problem) {
    // One line, whatever the file's name holds.
    std::string line = OneLineText(file);
    line += ':';
    line += std::to_string(problem.line);
    line += ':';
    line += std::to_string(problem.column);
    line += ": ";
    line += problem.text;
    return line;
}

} // namespace bv
