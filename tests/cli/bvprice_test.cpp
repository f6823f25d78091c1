#include "cli/bvprice.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

using bv::test::TempDir;

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result RunCli(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = bv::cli::RunBvprice(args, out, err);
    return {status, out.str(), err.str()};
}

const char* const kPrices = R"(<?xml version="1.0" encoding="UTF-8"?>
<prices>
  <item id="100" name="Okno" price="50"><piece amount="2,5" material="Prkna"/></item>
  <item id="101" name="Dveře" price="150">
    <piece amount="5" material="Prkna"/>
    <piece amount="1" material="Železo"/>
  </item>
</prices>
)";

const char* const kHouse = "h\r\nh\r\nh\r\n6\r\n100 0 0 0 0\r\n101 1 0 0 0\r\n100 2 0 0 0\r\n"
                           "5000 0 1 0 0\r\n100 1 1 0 0\r\n5000 2 1 5 0\r\n";

TEST(Bvprice, ReportPrintsTheWholeReport) {
    TempDir dir;
    const auto r = RunCli({"--decimal-separator", ",", "report", dir.Write("prices.xml", kPrices),
                           dir.Write("house.txt", kHouse)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "---------------------------\n"
                     "- Počítání ceny za stavbu -\n"
                     "---------------------------\n"
                     "- Počet materiálů:        -\n"
                     "---------------------------\n"
                     "3x Okno (id 100 | cena: 150 st)\n"
                     "-- 7,5x Prkna\n"
                     "1x Dveře (id 101 | cena: 150 st)\n"
                     "-- 5x Prkna\n"
                     "-- 1x Železo\n"
                     "---------------------------\n"
                     "Chybějící ID: 1 z 3\n"
                     "5000 (2x)\n"
                     "---------------------------\n"
                     "- Celkové součty:         -\n"
                     "---------------------------\n"
                     "Prkna (12,5x)\n"
                     "Železo (1x)\n"
                     "+ 300 stříbrných\n"
                     "---------------------------\n");
}

TEST(Bvprice, PricesPrintsTheLoaderLinesAndTheTree) {
    TempDir dir;
    const auto r = RunCli({"--decimal-separator", ",", "prices", dir.Write("prices.xml", kPrices)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Načteno itemů: 2\n"
                     "Načteno materiálů: 3\n"
                     "Dveře (id 101)\n"
                     "  150 stříbrných\n"
                     "  Prkna (5x)\n"
                     "  Železo (1x)\n"
                     "Okno (id 100)\n"
                     "  50 stříbrných\n"
                     "  Prkna (2,5x)\n");
}

TEST(Bvprice, FailuresOfTheLogExitWithOne) {
    TempDir dir;
    const auto empty = RunCli({"prices", dir.Write("empty.xml", "<prices/>")});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "Načteno itemů: 0\nNačteno materiálů: 0\nCeník nesmí být prázdný !!!\n");

    const auto broken = RunCli({"prices", dir.Write("broken.xml", "<prices><item")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "Chyba při načítání definic z XML!\n");

    const auto badHouse = RunCli({"report", dir.Write("prices.xml", kPrices),
                                  dir.Write("bad.txt", "a\nb\nc\n2\n1 0 0 0 0\n")});
    EXPECT_EQ(badHouse.status, 1);
    // the log as it stands at the end
    EXPECT_EQ(badHouse.out,
              "Načteno itemů: 2\nNačteno materiálů: 3\nChyba při zpracování souboru !!!\n");

    // an empty building gets the report's guard
    const auto nothing =
        RunCli({"report", dir.Write("prices.xml", kPrices), dir.Write("none.txt", "a\nb\nc\n0\n")});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.out, "Načteno itemů: 2\nNačteno materiálů: 3\nHotovo.\n"
                           "Nejdříve musíte naimportovat nějakou stavbu !!!\n");
}

TEST(Bvprice, ImportPrintsRecordsOrBytes) {
    TempDir dir;
    const std::string house =
        dir.Write("house.txt", "a\nb\nc\n3\n100 -2 3 0 0\n101 4 -1 5 0\n102 1 1 -3 1\n");
    const auto records = RunCli({"import", house});
    EXPECT_EQ(records.status, 0);
    EXPECT_EQ(records.out, "100 -3 2 3 0\n101 3 -2 8 0\n102 0 0 0 1\n");

    const auto hex = RunCli({"import", house, "--hex"});
    EXPECT_EQ(hex.status, 0);
    EXPECT_EQ(hex.out, "index: 00 00 00 00 24 00 00 00 FF FF FF FF\n"
                       "data: 64 00 FD FF 02 00 03 00 00 00 00 00 65 00 03 00 FE FF 08 00 00 00 "
                       "00 00 66 00 00 00 00 00 00 00 01 00 00 00\n");

    // a name ending in .uoa in any letter case goes to the UOA importer
    const auto uoa = RunCli({"import", dir.Write("house.UoA", std::string("\x02\x00", 2))});
    EXPECT_EQ(uoa.status, 1);
    EXPECT_EQ(uoa.out, "Špatná verze souboru !!!\n");
}

TEST(Bvprice, UsageAndFileErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"bogus"},
        {"prices"},
        {"prices", "a", "b"},
        {"report", "a"},
        {"--decimal-separator"},
        {"import", "a", "--hexx"},
        {"render", "a", "b"},
        {"art", "dir"},
        {"art", "dir", "abc"},
        {"art", "dir", " 5"}, // ids have no leading blanks here
    };
    for (const auto& args : usage) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(r.err.empty());
    }
    const auto missing = RunCli({"import", "/nonexistent/house.txt"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("/nonexistent/house.txt"), std::string::npos);
    EXPECT_EQ(missing.out, "");
}

TEST(Bvprice, HelpAndVersion) {
    const auto version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "bvprice 1.0.0\n");
    const auto help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("report CENÍK STAVBA"), std::string::npos);
}

// Standard output on a full disk: the program runs as a user would start it,
// its output going to /dev/full, and reports the failed write.
TEST(Bvprice, OutputThatCannotBeWrittenExitsWithTwo) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    TempDir dir;
    const std::string prices = dir.Write("prices.xml", kPrices);
    std::string big = "h\nh\nh\n2000\n";
    for (int k = 0; k < 2000; ++k) {
        big += "100 " + std::to_string(k % 50) + " " + std::to_string(k / 50) + " 0 0\n";
    }
    struct Case {
        std::string args;
        std::string reason; // the end of the message
    };
    const Case cases[] = {
        {"--help", "na disku není místo"},
        {"--version", "na disku není místo"},
        {"report " + prices + " " + dir.Write("house.txt", kHouse), "na disku není místo"},
        {"prices " + prices, "na disku není místo"},
        // far more than one buffer: the write fails on the way
        {"import " + dir.Write("big.txt", big), "na disku není místo"},
    };
    const std::string program = std::string(BV_BINARY_DIR) + "/src/cli/bvprice";
    for (const Case& c : cases) {
        // standard error to the pipe, standard output to /dev/full
        const std::string command = "'" + program + "' " + c.args + " 2>&1 >/dev/full";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string err;
        std::array<char, 4096> buffer{};
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
            err.append(buffer.data(), n);
        }
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.args;
        EXPECT_TRUE(err.starts_with("bvprice: standardní výstup nelze zapsat: ")) << err;
        EXPECT_TRUE(err.ends_with(c.reason + "\n")) << err;
    }
}

TEST(Bvprice, SampleHouseIsPricedAlikeFromBothForms) {
    const std::string samples = BV_SAMPLES_DIR;
    const auto txt = RunCli(
        {"--decimal-separator", ",", "report", samples + "/prices.xml", samples + "/house.txt"});
    const auto uoa = RunCli(
        {"--decimal-separator", ",", "report", samples + "/prices.xml", samples + "/house.uoa"});
    EXPECT_EQ(txt.status, 0) << txt.out << txt.err;
    EXPECT_EQ(txt.out, uoa.out);
    EXPECT_NE(txt.out.find("Chybějící ID: 2 z "), std::string::npos) << txt.out;
    EXPECT_NE(txt.out.find("x Brisvalský erb (id 32769 | cena: 1500 st)"), std::string::npos);
}

} // namespace
