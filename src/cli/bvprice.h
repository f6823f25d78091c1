#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bv::cli {

// Runs the command line with the given arguments (without the program name),
// writing to out and err. Returns the exit status: 0 done, 1 the log reports
// a failure, 2 a usage error or an error that leaves an operation.
int RunBvprice(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace bv::cli
