#pragma once

#include "model/calculate_price.h"

#include <optional>
#include <ostream>
#include <string>

namespace bv::cli {

enum class ReportFormat { Text, Json, Csv };

// "text", "json" or "csv"; nothing for anything else.
std::optional<ReportFormat> ParseReportFormat(const std::string& name);

// The report in JSON or CSV.
std::string RenderReport(const PriceReport& report, ReportFormat format,
                         const std::string& designFile, const std::string& pricesFile);

// bvprice check: every problem of the price list at path, one
// "file:line:column: text" line each, then a summary line. Returns 0 when
// nothing was found, 1 when something was. Throws FileError when the file
// cannot be read.
int CheckPriceListFile(const std::string& path, std::ostream& out);

} // namespace bv::cli
