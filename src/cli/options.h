#pragma once

#include "building/design_kind.h"
#include "cli/price_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bv::cli {

// A mistake in how the program was called; its message goes to standard
// error, and the program ends with 2.
struct UsageError {
    std::string message;
};

// What the command line says, read by getopt_long: --opt value and
// --opt=value anywhere among the operands, "--" before operands that begin
// with "-", and negative numbers as operands.
struct Options {
    bool help = false;
    bool version = false;
    std::optional<std::string> decimalSeparator;
    bool hex = false;
    std::optional<DesignKind> as;
    std::optional<std::string> art;
    ReportFormat format = ReportFormat::Text;
    // render: the cut-away's top floor, and the price list whose missing
    // ids are tinted.
    std::optional<std::int32_t> floor;
    std::optional<std::string> missing;
    // The web server's options.
    std::optional<std::string> listen;
    std::optional<std::string> prices;
    bool download = false;
    std::optional<std::uint64_t> refresh; // minutes
    std::optional<std::uint64_t> maxDesign;
    std::optional<std::uint64_t> perIpLimit;
    std::optional<std::uint64_t> connectionTimeout; // seconds
    std::vector<std::string> given;                 // the long names, in the order given
    std::vector<std::string> operands;
};

// Reads the arguments after the program's name; a UsageError for an unknown
// option, a missing or bad value.
Options ParseOptions(const std::vector<std::string>& args);

} // namespace bv::cli
