/*
 * Runs the command line in process through RunBvprice, with string streams in place of the
 * console, and checks the exit status together with what was printed. Wrong options must give
 * status 2 and a Czech reason on the error stream; the help must give 0 and go to the output
 * stream.
 */
#include "cli/bvprice.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// bvprice serve refuses what it cannot serve with, before it listens.
TEST(ServeOptions, MistakesEndWithTwoAndTheirReason) {
    // The message is a fragment that must occur somewhere in the error text, so a row pins as much
    // of the wording as it needs: the row for port 65536 leaves the address out.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } kCases[] = {
        {{"serve", "--prices", "a.xml", "--download"}, "--prices a --download nelze použít spolu"},
        {{"serve", "--refresh", "5"}, "--refresh platí jen s --download"},
        {{"serve", "--download", "--refresh", "0"}, "volba --refresh bere celé číslo od 1"},
        {{"serve", "--per-ip-limit", "-1"}, "volba --per-ip-limit bere celé číslo od 0 do 65535"},
        {{"serve", "--per-ip-limit", "x"}, "volba --per-ip-limit bere celé číslo od 0"},
        {{"serve", "--max-design", "0"}, "volba --max-design bere celé číslo od 1"},
        {{"serve", "--connection-timeout", "0"},
         "volba --connection-timeout bere celé číslo od 1 do 3600"},
        {{"serve", "--listen", "localhost:80"}, "adresa „localhost:80“ není ADRESA:PORT"},
        {{"serve", "--listen", "127.0.0.1:65536"}, "není ADRESA:PORT"},
        {{"serve", "--listen", "127.0.0.1"}, "není ADRESA:PORT"},
        {{"serve", "--listen", "[::1:80"}, "není ADRESA:PORT"},
        {{"serve", "design.txt"}, "použití: bvprice serve"},
        {{"report", "--listen", "127.0.0.1:0", "a", "b"}, "příkaz report nebere volbu --listen"},
    };
    for (const auto& c : kCases) {
        // Index 1 exists in each row, since each holds at least a command and one argument.
        SCOPED_TRACE(c.args[1]);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(bv::cli::RunBvprice(c.args, out, err), 2);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

// Every option of serve is in the help.
TEST(ServeOptions, TheHelpNamesEveryOption) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(bv::cli::RunBvprice({"--help"}, out, err), 0);
    for (const char* option : {"--listen", "--prices", "--download", "--art", "--refresh",
                               "--max-design", "--per-ip-limit", "--connection-timeout"}) {
        EXPECT_NE(out.str().find(option), std::string::npos) << option;
    }
}

} // namespace
