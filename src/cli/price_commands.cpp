/*
 * Holds the price commands' work that needs no session: reading a format name, choosing a report
 * writer and checking a price list. The check pulls the file block by block through one callback
 * and writes problems through another as they are reported, then turns the summary's count into
 * the exit code.
 */
#include "cli/price_commands.h"

#include "model/price_check.h"
#include "model/report_formats.h"
#include "tools/code_page.h"
#include "tools/errors.h"
#include "tools/text_file.h"

#include <cerrno>
#include <cstddef>

namespace bv::cli {

// The match is exact and case-sensitive: "json" is known, "JSON" gives nothing.
std::optional<ReportFormat> ParseReportFormat(const std::string& name) {
    if (name == "text") {
        return ReportFormat::Text;
    }
    if (name == "json") {
        return ReportFormat::Json;
    }
    if (name == "csv") {
        return ReportFormat::Csv;
    }
    return std::nullopt;
}

std::string RenderReport(const PriceReport& report, ReportFormat format,
                         const std::string& designFile, const std::string& pricesFile) {
    // Only Json is told apart; any other value takes the CSV branch, and the two file names are
    // then unused.
    return format == ReportFormat::Json ? PriceReportJson(report, designFile, pricesFile)
                                        : PriceReportCsv(report);
}

int CheckPriceListFile(const std::string& path, std::ostream& out) {
    // Read in blocks straight into the parser: the file is not held twice.
    FileBlockReader file(path);
    // Each problem is one line, whatever the file's name holds.
    const std::string shownPath = OneLineText(path);
    constexpr std::size_t kBlockSize = std::size_t{256} << 10;
    const PriceListCheckSummary summary = CheckPriceListBlocks(
        [&](char* into, std::size_t capacity) {
            const std::ptrdiff_t got = file.Read(into, capacity);
            if (got < 0) {
                // errno must be taken right after the failed read, before another call can
                // overwrite it. The message gets the path as given, not its one-line form.
                throw FileError(FileErrorMessage(path, errno));
            }
            return got;
        },
        kBlockSize,
        [&](const PriceListProblem& problem) {
            out << shownPath << ':' << problem.line << ':' << problem.column << ": " << problem.text
                << '\n';
        });
    // The summary line is written even when no problem was found.
    out << "Položek: " << summary.items << ", ID: " << summary.ids
        << ", materiálů: " << summary.materials << ", problémů: " << summary.problems << '\n';
    return summary.problems == 0 ? 0 : 1;
}

} // namespace bv::cli
