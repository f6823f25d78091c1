#pragma once

#include "model/calculate_price.h"
#include "model/report_formats.h"

#include <optional>
#include <ostream>
#include <string>

namespace bv::cli {

// The report in JSON or CSV.
std::string RenderReport(const PriceReport& report, ReportFormat format,
                         const std::string& designFile, const std::string& pricesFile,
                         const std::optional<DesignInfo>& design);

// bvprice check: every problem of the price list at path, one
// "file:line:column: text" line each, then a summary line. Returns 0 when
// nothing was found, 1 when something was. Throws FileError when the file
// cannot be read.
int CheckPriceListFile(const std::string& path, std::ostream& out);

} // namespace bv::cli
