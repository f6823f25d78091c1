#pragma once

#include "cli/options.h"

#include <ostream>
#include <string>

namespace bv::cli {

// bvprice serve: the web face on the address of --listen (127.0.0.1:8080
// when not given), with the price list of --prices or --download and the art
// of --art. Says where it listens on err, then serves until SIGTERM or
// SIGINT, lets the requests in flight finish (up to 10 s) and returns 0.
// Throws UsageError for options that do not fit together, and returns 2,
// the reason on err, when it cannot listen.
int Serve(const Options& options, const std::string& decimalSeparator, std::ostream& err);

} // namespace bv::cli
