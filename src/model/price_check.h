#pragma once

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

} // namespace bv
