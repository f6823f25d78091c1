#pragma once

#include "building/func_multi.h"
#include "model/calculate_price.h"

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The price report as one JSON object (UTF-8, numbers independent of the
// locale, amounts in full double precision):
//   {"format": 1, "design": ..., "prices": ...,
//    "items": [{"id", "name", "count", "unit_price", "subtotal",
//               "materials": [{"name", "amount"}]}],
//    "missing": [{"id", "count"}],
//    "materials": [{"name", "amount"}],
//    "total": ...,
//    "floors": [{"number", "z_from", "z_to", "components", "subtotal",
//                "missing": [id]}],
//    "design_info": {"name", "category", "subsection", "components"}}
// designFile and pricesFile are the names of the building and the price list
// as the user gave them; design is what its import found (null when not
// given; each text null when the design gives none). An amount that is not
// finite is written as null.
std::string PriceReportJson(const PriceReport& report, const std::string& designFile,
                            const std::string& pricesFile,
                            const std::optional<DesignInfo>& design = std::nullopt);

// The forms of a report: the log's text, JSON and CSV.
enum class ReportFormat { Text, Json, Csv };

// The word that names a form ("text", "json", "csv"); nothing for another.
std::optional<ReportFormat> ReportFormatFromWord(std::string_view word);

// The price report as CSV (RFC 4180: CRLF line ends, a header row, fields
// quoted when they hold a comma, a semicolon, a double quote or a line break,
// quotes doubled), without a byte-order mark. Columns: druh, id, název, počet,
// cena za kus, mezisoučet, množství. Rows, each tagged with its kind in the
// first column: "položka" for each priced id, followed by one "materiál
// položky" row for each of its material lines; "chybějící" for each id the
// price list lacks; "materiál" for each material total; "patro" for each floor (building/floors.h),
// with its number in the id column, its heights ("Z 0–19", followed by ", chybí" and the ids the
// list lacks there, if any) in the název column, its components in the počet column and its
// subtotal in the mezisoučet column; and last "celkem" with the total price in the mezisoučet
// column. A name that begins with "=",
// "+", "-", "@", a tab or a carriage return is written after a "'", so that
// a spreadsheet does not take it for a formula; numbers are written as they
// are.
std::string PriceReportCsv(const PriceReport& report);

// The shortest text that reads back as the same double, with "." as the
// decimal point, whatever the locale ("inf", "-inf", "nan" for the others).
std::string RoundTripNumber(double value);

} // namespace bv
