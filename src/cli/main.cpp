/*
 * Passes the arguments without the program's name to RunBvprice, whose result becomes the exit
 * status.
 */
#include "cli/bvprice.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bv::cli::OutputBuffer buffer(STDOUT_FILENO);
    std::ostream out(&buffer);
    return bv::cli::RunBvprice(args, out, std::cerr);
}
