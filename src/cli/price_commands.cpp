#include "cli/price_commands.h"

#include "model/price_check.h"
#include "model/report_formats.h"

namespace bv::cli {

std::string RenderReport(const PriceReport& report, ReportFormat format,
                         const std::string& designFile, const std::string& pricesFile,
                         const std::optional<DesignInfo>& design) {
    return format == ReportFormat::Json ? PriceReportJson(report, designFile, pricesFile, design)
                                        : PriceReportCsv(report);
}

int CheckPriceListFile(const std::string& path, std::ostream& out) {
    const PriceListCheckSummary summary = bv::CheckPriceListFile(
        path, [&](const PriceListProblem& problem) { out << ProblemLine(path, problem) << '\n'; });
    out << "Položek: " << summary.items << ", ID: " << summary.ids
        << ", materiálů: " << summary.materials << ", problémů: " << summary.problems << '\n';
    return summary.problems == 0 ? 0 : 1;
}

} // namespace bv::cli
