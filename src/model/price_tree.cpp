#include "model/price_tree.h"

#include "model/collation.h"
#include "tools/func_tools.h"

#include <utility>

namespace bv {

std::vector<PriceTreeLine> BuildPriceTreeLines(const PriceTable& prices,
                                               const MaterialTable& materials,
                                               std::string_view decimalSeparator,
                                               const std::string& collationLocale) {
    std::vector<PriceTreeLine> lines;
    prices.ForEachId(0, 65535, [&](std::int32_t id, const TPrice& record) {
        PriceTreeLine line;
        line.itemId = id;
        line.text = record.Name + " (id " + std::to_string(id) + ")";
        const auto materialLines = materials.Materials(id);
        line.children.reserve(1 + materialLines.size());
        line.children.push_back(std::to_string(record.Price) + " stříbrných");
        for (const MaterialLine& material : materialLines) {
            line.children.push_back(material.Name + " (" +
                                    FormatGeneral(material.Amount, decimalSeparator) + "x)");
        }
        lines.push_back(std::move(line));
    });

    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const PriceTreeLine& line : lines) {
        texts.push_back(line.text);
    }
    const std::vector<std::size_t> order =
        CollatedOrder(texts, collationLocale, SortKeys::Strength::CaseSensitive, false);
    std::vector<PriceTreeLine> sorted;
    sorted.reserve(lines.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(lines[i]));
    }
    return sorted;
}

} // namespace bv
