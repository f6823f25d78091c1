#pragma once

#include "model/xml_nodes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bv {

// One problem of a price list: where it is (line and column from 1, as the
// XML parser counts them) and a Czech text.
struct PriceListProblem {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string text;
};

// What the check read: item elements, ids and material entries (counted as
// the loader's summary lines count them), and the problems it reported.
struct PriceListCheckSummary {
    std::uint64_t items = 0;
    std::uint64_t ids = 0;
    std::uint64_t materials = 0;
    std::uint64_t problems = 0;
};

// Reads a price list held in memory by the loader's rules and reports every
// problem, in the order of the file, to report:
// - a document the XML parser rejects, with the parser's reason (the items
//   it closed before are still checked);
// - each item that makes the load fail, with the loader's message;
// - ids that an earlier item (or the item's own list) already names, which
//   the loader skips;
// - ids outside 0 to 65535, which no building can use;
// - items without material, items with material and a negative price (a
//   negative price is allowed, but only a part without material, a credit,
//   can mean it), materials of amount 0 or below, and material names that
//   differ only in letter case or in the blanks around them;
// - a list that the open command would refuse as empty.
PriceListCheckSummary
CheckPriceListData(std::string_view bytes,
                   const std::function<void(const PriceListProblem&)>& report);

// The same for a price list read from source in blocks of at most blockSize
// bytes, so that the list is held only where the parser needs it; a source
// that fails is a document the parser rejects, and what the source throws
// leaves the check.
PriceListCheckSummary
CheckPriceListBlocks(const XmlDocument::BlockSource& source, std::size_t blockSize,
                     const std::function<void(const PriceListProblem&)>& report);

// The same for the price list file at path, read in blocks straight into
// the parser so that it is not held twice. A file that cannot be read
// throws FileError.
PriceListCheckSummary
CheckPriceListFile(const std::string& path,
                   const std::function<void(const PriceListProblem&)>& report);

// A problem as the check shows it: "file:line:column: text".
std::string ProblemLine(std::string_view file, const PriceListProblem& problem);

} // namespace bv
