#include "cli/bvprice.h"

namespace bv::cli {

int RunBvprice(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    (void)args;
    (void)out;
    err << "bvprice\n";
    return 2;
}

} // namespace bv::cli
