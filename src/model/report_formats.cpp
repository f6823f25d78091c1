#include "model/report_formats.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace bv {

namespace {

nlohmann::ordered_json Amount(double value) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    return value;
}

nlohmann::ordered_json Materials(const std::vector<PriceReport::Material>& materials) {
    // Made an array explicitly: a default json value is null, so an empty list would otherwise be
    // written as null instead of [].
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PriceReport::Material& material : materials) {
        list.push_back({{"name", material.name}, {"amount", Amount(material.amount)}});
    }
    return list;
}

// One field of a CSV row, quoted when it has to be: for a comma, a double
// quote or a line break, and for a semicolon, the list separator of a Czech
// spreadsheet, which would otherwise split the field there.
void AppendField(std::string& out, std::string_view field) {
    if (field.find_first_of(",;\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

// A name as a text field: one that a spreadsheet would take for a formula
// (beginning with "=", "+", "-", "@", a tab or a carriage return) gets a
// "'" before it, which makes it text.
std::string TextField(std::string_view name) {
    if (!name.empty() &&
        std::string_view("=+-@\t\r").find(name.front()) != std::string_view::npos) {
        std::string field = "'";
        field += name;
        return field;
    }
    return std::string(name);
}

// The heights of a floor, with the ids the list lacks there: "Z 0–19", or
// "Z 20–39, chybí 1999 2200".
std::string FloorBand(const PriceReport::Floor& floor) {
    // Appended piece by piece: GCC's optimiser takes a concatenation here
    // for overlapping copies.
    std::string text = "Z ";
    text += std::to_string(floor.lowZ);
    text += "–";
    text += std::to_string(floor.highZ);
    if (!floor.missing.empty()) {
        text += ", chybí";
        for (const std::int32_t id : floor.missing) {
            text += ' ';
            text += std::to_string(id);
        }
    }
    return text;
}

// The fields may view temporary strings of the caller, which live until the call ends; each is
// copied into out before that. The number of fields is not checked, so every caller passes seven,
// with "" for a column it leaves blank.
void AppendRow(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        AppendField(out, field);
    }
    out += "\r\n";
}

nlohmann::ordered_json Text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json DesignJson(const DesignInfo& design) {
    return {{"name", Text(design.Name)},
            {"category", Text(design.Category)},
            {"subsection", Text(design.Subsection)},
            {"components", design.Components}};
}

} // namespace

std::string RoundTripNumber(double value) {
    // Tested first because to_chars may write a NaN with a sign or a suffix.
    if (std::isnan(value)) {
        return "nan";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) {
        return "nan"; // not reached: 64 characters hold every double
    }
    // to_chars writes no terminating zero, so the end comes from result.ptr.
    return std::string(buffer, result.ptr);
}

std::string PriceReportJson(const PriceReport& report, const std::string& designFile,
                            const std::string& pricesFile,
                            const std::optional<DesignInfo>& design) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const PriceReport::Item& item : report.items) {
        items.push_back({{"id", item.id},
                         {"name", item.name},
                         {"count", item.count},
                         {"unit_price", item.unitPrice},
                         {"subtotal", item.subtotal},
                         {"materials", Materials(item.materials)}});
    }
    nlohmann::ordered_json missing = nlohmann::ordered_json::array();
    for (const PriceReport::Missing& m : report.missing) {
        missing.push_back({{"id", m.id}, {"count", m.count}});
    }
    nlohmann::ordered_json floors = nlohmann::ordered_json::array();
    for (const PriceReport::Floor& floor : report.floors) {
        floors.push_back({{"number", floor.number},
                          {"z_from", floor.lowZ},
                          {"z_to", floor.highZ},
                          {"components", floor.components},
                          {"subtotal", floor.subtotal},
                          {"missing", floor.missing}});
    }
    const nlohmann::ordered_json doc = {
        {"format", 1},
        {"design", designFile},
        {"prices", pricesFile},
        {"items", std::move(items)},
        {"missing", missing},
        {"materials", Materials(report.totals)},
        {"total", report.total},
        {"floors", std::move(floors)},
        {"design_info", design ? DesignJson(*design) : nlohmann::ordered_json(nullptr)},
    };
    // Names come from the files and file names from the user: bytes that are
    // not UTF-8 become U+FFFD instead of failing the whole report.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::optional<ReportFormat> ReportFormatFromWord(std::string_view word) {
    if (word == "text") {
        return ReportFormat::Text;
    }
    if (word == "json") {
        return ReportFormat::Json;
    }
    if (word == "csv") {
        return ReportFormat::Csv;
    }
    return std::nullopt;
}

std::string PriceReportCsv(const PriceReport& report) {
    std::string out;
    AppendRow(out, {"druh", "id", "název", "počet", "cena za kus", "mezisoučet", "množství"});
    for (const PriceReport::Item& item : report.items) {
        const std::string id = std::to_string(item.id);
        AppendRow(out, {"položka", id, TextField(item.name), std::to_string(item.count),
                        std::to_string(item.unitPrice), std::to_string(item.subtotal), ""});
        for (const PriceReport::Material& material : item.materials) {
            AppendRow(out, {"materiál položky", id, TextField(material.name), "", "", "",
                            RoundTripNumber(material.amount)});
        }
    }
    for (const PriceReport::Missing& m : report.missing) {
        AppendRow(out,
                  {"chybějící", std::to_string(m.id), "", std::to_string(m.count), "", "", ""});
    }
    for (const PriceReport::Material& material : report.totals) {
        AppendRow(out, {"materiál", "", TextField(material.name), "", "", "",
                        RoundTripNumber(material.amount)});
    }
    for (const PriceReport::Floor& floor : report.floors) {
        AppendRow(out, {"patro", std::to_string(floor.number), FloorBand(floor),
                        std::to_string(floor.components), "", std::to_string(floor.subtotal), ""});
    }
    AppendRow(out, {"celkem", "", "", "", "", std::to_string(report.total), ""});
    return out;
}

} // namespace bv
