#include "cli/bvprice.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return bv::cli::RunBvprice(args, std::cout, std::cerr);
}
