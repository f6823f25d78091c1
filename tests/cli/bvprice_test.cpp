/*
 * Runs the bvprice command and checks its exit status and its exact output. Tests write price
 * lists and designs into a TempDir, pass the paths to RunCli, which calls bv::cli::RunBvprice
 * inside the test process, and compare the Result. Where a real descriptor or a possible hang
 * matters, a test starts the built program through the shell or forks a child instead. The
 * OutputBuffer tests drive that class directly on a descriptor of their own. kPrices and kHouse
 * are shared by many tests, so a changed number in either one changes sums, counts and coordinates
 * expected far below.
 */
#include "cli/bvprice.h"
#include "support/temp_dir.h"
#include "tools/text_file.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using bv::test::TempDir;

// What one run left behind. The tests hold to three statuses: 0 for a finished command; 1 for a
// failed load or import, a finding of check or a difference of diff; 2 for wrong usage or a file
// that cannot be opened or written.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// The arguments begin with the first option or command; there is no program name in front, so an
// empty vector is a call without arguments. The command runs in this process, which is why a
// variable set with setenv by a test reaches it, and the two string streams keep its output apart
// from the test runner's own.
Result RunCli(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = bv::cli::RunBvprice(args, out, err);
    return {status, out.str(), err.str()};
}

// Two items and three pieces but two distinct materials, since Prkna stands in both items: that
// shows whether a count means pieces or materials. Amounts are written with a decimal comma. The
// later item has the name that sorts first, so list order and name order differ.
const char* const kPrices = R"(<?xml version="1.0" encoding="UTF-8"?>
<prices>
  <item id="100" name="Okno" price="50"><piece amount="2,5" material="Prkna"/></item>
  <item id="101" name="Dveře" price="150">
    <piece amount="5" material="Prkna"/>
    <piece amount="1" material="Železo"/>
  </item>
</prices>
)";

// Three header lines, the number of components, then a line for each: the id, x, y, z and one more
// number. Id 100 comes three times, 101 once, and 5000 twice without being in kPrices, so it has
// to be reported as missing. The count of 6 must match the lines that follow, or the import fails.
const char* const kHouse = "h\r\nh\r\nh\r\n6\r\n100 0 0 0 0\r\n101 1 0 0 0\r\n100 2 0 0 0\r\n"
                           "5000 0 1 0 0\r\n100 1 1 0 0\r\n5000 2 1 5 0\r\n";

// A report that succeeds prints no loader lines; they appear when it fails, as
// FailuresOfTheLogExitWithOne shows.
TEST(Bvprice, ReportPrintsTheWholeReport) {
    TempDir dir;
    const auto r = RunCli({"--decimal-separator", ",", "report", dir.Write("prices.xml", kPrices),
                           dir.Write("house.txt", kHouse)});
    EXPECT_EQ(r.status, 0) << r.err;
    // Three windows at 50 and one door at 150 make 150 + 150 = 300. Prkna is 3 x 2,5 = 7,5 for the
    // windows and 5 for the door, 12,5 together. The missing line counts distinct ids, 5000 out of
    // 100, 101 and 5000, while its two components stand as "(2x)" and add nothing to the price.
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
    // The 3 counts pieces, not distinct materials. Items come by name, so Dveře (101) stands
    // before Okno (100) although the list has them the other way round.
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

// A name of the list cannot break a line of a text face nor drive a
// terminal: every control character and line separator in it is shown as
// U+FFFD, so "+ 10 stříbrných" inside a name never stands as a line of its
// own.
TEST(Bvprice, NamesFromTheListStayOneLineInEveryTextFace) {
    struct Case {
        const char* reference; // how the list writes the character
        const char* read;      // what the loader reads
        // One mark for each character replaced: CR and LF together give two, and of "&#155;[2J"
        // the control character goes while the printable "[2J" stays.
        const char* shown;
    };
    const Case cases[] = {
        {"&#13;", "\r", "\uFFFD"},
        {"&#10;", "\n", "\uFFFD"},
        {"&#9;", "\t", "\uFFFD"},
        {"&#133;", "\u0085", "\uFFFD"},
        {"&#8232;", "\u2028", "\uFFFD"},
        {"&#8233;", "\u2029", "\uFFFD"},
        {"&#155;[2J", "\u009B[2J", "\uFFFD[2J"},
        {"&#127;", "\x7F", "\uFFFD"},
        {"&#13;&#10;", "\r\n", "\uFFFD\uFFFD"},
        {"&#x202E;", "\u202E", "\uFFFD"},
        {"&#x2066;", "\u2066", "\uFFFD"},
        {"&#x200F;", "\u200F", "\uFFFD"},
        {"&#x061C;", "\u061C", "\uFFFD"},
        {"&#xFEFF;", "\uFEFF", "\uFFFD"},
    };
    // Puts c in place of each '#' of the text, so one template serves for the XML source, the text
    // shown and the text read. A template can therefore hold no '#' of its own.
    const auto with = [](std::string text, const std::string& c) {
        for (std::size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at)) {
            text.replace(at, 1, c);
            // Goes on behind the inserted text. The references contain a '#' themselves, as in
            // "&#13;", and a search from the same place would find it again and never end.
            at += c.size();
        }
        return text;
    };
    // The break is placed before "+ 10 stříbrných", where a raw line feed would forge a total line
    // of the report. The second item has a piece of amount 0, which gives check something to
    // report with a name in it. The attributes of a piece are called a and b here, not amount and
    // material as in kPrices, and the same results are expected.
    const std::string list = "<prices>\n"
                             "<item id=\"100\" name=\"Okno#+ 10 stříbrných\" price=\"50\">"
                             "<piece a=\"2,5\" b=\"Prkna#+ 10 stříbrných\"/></item>\n"
                             "<item id=\"200\" name=\"Hřeb#\" price=\"1\">\n"
                             "<piece a=\"0\" b=\"Hřebík#y\"/></item>\n"
                             "</prices>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        TempDir dir;
        const std::string prices = dir.Write("prices.xml", with(list, c.reference));
        // Three components of id 100: 3 x 50 = 150 and 3 x 2,5 = 7,5. Id 200 is not used, so its
        // name does not come up in the report but does in the tree and in check.
        const std::string house = dir.Write("house.txt", "h\r\nh\r\nh\r\n3\r\n100 0 0 0 0\r\n"
                                                         "100 1 0 0 0\r\n100 2 0 0 0\r\n");

        const auto report = RunCli({"--decimal-separator", ",", "report", prices, house});
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_EQ(report.out, with("---------------------------\n"
                                   "- Počítání ceny za stavbu -\n"
                                   "---------------------------\n"
                                   "- Počet materiálů:        -\n"
                                   "---------------------------\n"
                                   "3x Okno#+ 10 stříbrných (id 100 | cena: 150 st)\n"
                                   "-- 7,5x Prkna#+ 10 stříbrných\n"
                                   "---------------------------\n"
                                   "Chybějící ID: 0 z 1\n"
                                   "---------------------------\n"
                                   "- Celkové součty:         -\n"
                                   "---------------------------\n"
                                   "Prkna#+ 10 stříbrných (7,5x)\n"
                                   "+ 150 stříbrných\n"
                                   "---------------------------\n",
                                   c.shown));

        const auto tree = RunCli({"--decimal-separator", ",", "prices", prices});
        EXPECT_EQ(tree.status, 0) << tree.err;
        EXPECT_EQ(tree.out, with("Načteno itemů: 2\n"
                                 "Načteno materiálů: 2\n"
                                 "Hřeb# (id 200)\n"
                                 "  1 stříbrných\n"
                                 "  Hřebík#y (0x)\n"
                                 "Okno#+ 10 stříbrných (id 100)\n"
                                 "  50 stříbrných\n"
                                 "  Prkna#+ 10 stříbrných (2,5x)\n",
                                 c.shown));

        const auto check = RunCli({"check", prices});
        // A finding alone makes the status 1, although the list loads.
        EXPECT_EQ(check.status, 1);
        EXPECT_EQ(check.out, prices + with(":4:1: materiál „Hřebík#y“ má množství 0\n"
                                           "Položek: 2, ID: 2, materiálů: 2, problémů: 1\n",
                                           c.shown));

        // the machine-readable forms keep the names as read
        const auto json = RunCli({"report", "--format", "json", prices, house});
        // An assertion, since parsing an empty or broken output would throw and hide the message
        // of the command.
        ASSERT_EQ(json.status, 0) << json.err;
        const auto doc = nlohmann::json::parse(json.out);
        // Parsing undoes the JSON escapes, so the comparison is with the character itself, c.read,
        // and not with the mark of the text faces.
        EXPECT_EQ(doc["items"][0]["name"], with("Okno#+ 10 stříbrných", c.read));
        EXPECT_EQ(doc["items"][0]["materials"][0]["name"], with("Prkna#+ 10 stříbrných", c.read));
        EXPECT_EQ(doc["materials"][0]["name"], with("Prkna#+ 10 stříbrných", c.read));
    }
}

TEST(Bvprice, FailuresOfTheLogExitWithOne) {
    TempDir dir;
    const auto empty = RunCli({"prices", dir.Write("empty.xml", "<prices/>")});
    // An empty list is well formed and loads with counts of zero; it is refused afterwards, which
    // is why the loader's lines stand before the message. A broken one, below, ends before any
    // count is printed.
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "Načteno itemů: 0\nNačteno materiálů: 0\nCeník nesmí být prázdný !!!\n");

    const auto broken = RunCli({"prices", dir.Write("broken.xml", "<prices><item")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "Chyba při načítání definic z XML!\n");

    // The header promises 2 components and one line follows, so the import fails. The price list
    // has been loaded by then and its two lines stay in the output.
    const auto badHouse = RunCli({"report", dir.Write("prices.xml", kPrices),
                                  dir.Write("bad.txt", "a\nb\nc\n2\n1 0 0 0 0\n")});
    EXPECT_EQ(badHouse.status, 1);
    // the log as it stands at the end
    EXPECT_EQ(badHouse.out,
              "Načteno itemů: 2\nNačteno materiálů: 3\nChyba při zpracování souboru !!!\n");

    // an empty building gets the report's guard
    const auto nothing =
        RunCli({"report", dir.Write("prices.xml", kPrices), dir.Write("none.txt", "a\nb\nc\n0\n")});
    // A count of 0 is a valid import, hence "Hotovo."; the failure comes from the report, which
    // needs at least one component.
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
    // The import centres x and y and brings the lowest z to 0. Here x runs from -2 to 4 and y from
    // -1 to 3, so the centre is 1 for both, and the lowest z is -3: "100 -2 3 0" becomes -2-1,
    // 3-1, 0+3, that is "-3 2 3". The last number of the line is kept.
    EXPECT_EQ(records.out, "100 -3 2 3 0\n101 3 -2 8 0\n102 0 0 0 1\n");

    const auto hex = RunCli({"import", house, "--hex"});
    EXPECT_EQ(hex.status, 0);
    // Numbers are little-endian. The index entry holds offset 0, the length 0x24 = 36 and FF FF FF
    // FF; 36 bytes are three components of 12. In each, two bytes go to the id, x, y and z and
    // four to the last number: 64 00 is 100, FD FF is -3, and FE FF in the second is -2.
    EXPECT_EQ(hex.out, "index: 00 00 00 00 24 00 00 00 FF FF FF FF\n"
                       "data: 64 00 FD FF 02 00 03 00 00 00 00 00 65 00 03 00 FE FF 08 00 00 00 "
                       "00 00 66 00 00 00 00 00 00 00 01 00 00 00\n");

    // a name ending in .uoa in any letter case goes to the UOA importer
    const auto uoa = RunCli({"import", dir.Write("house.UoA", std::string("\x02\x00", 2))});
    // The two bytes would fail as a text too, but with another message; the one about the version
    // proves that the UOA importer had them.
    EXPECT_EQ(uoa.status, 1);
    EXPECT_EQ(uoa.out, "Špatná verze souboru !!!\n");
}

TEST(Bvprice, UsageAndFileErrorsExitWithTwo) {
    // Files that exist, so that only the usage is wrong.
    TempDir dir;
    const std::string a = dir.Write("prices.xml", kPrices);
    const std::string b = dir.Write("house.txt", kHouse);
    const std::string folder = dir.path().string();
    // Besides missing and surplus operands, the table has options that exist but belong to another
    // command, such as --hex with report or --as with check, values outside an option's set, and
    // separators that are empty or longer than one character.
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"bogus"},
        {"prices"},
        {"prices", a, b},
        {"report", a},
        {"--decimal-separator"},
        {"import", b, "--hexx"},
        {"import", b, "-x"},
        {"--decimal-separator", ",,", "prices", a},
        {"--decimal-separator=", "prices", a},
        {"import", b, "--as", "pdf"},
        {"import", b, "--as"},
        {"report", a, b, "--hex"},
        {"prices", a, "--art=dir"},
        {"check", a, "--as", "txt"},
        {"report", a, b, "--format", "xml"},
        {"preview", folder, "1", "out"},
        {"render", b, "out"},
        {"art", folder},
        {"art", folder, "abc"},
        {"art", folder, " 5"}, // ids have no leading blanks here
    };
    for (const auto& args : usage) {
        const auto r = RunCli(args);
        std::string name;
        for (const std::string& arg : args) {
            name += " " + arg;
        }
        EXPECT_EQ(r.status, 2) << name;
        // The hint has to be the end of the message, whatever the reason before it says.
        EXPECT_TRUE(r.err.ends_with("Nápověda: bvprice --help\n")) << name << ": " << r.err;
    }
    const auto missing = RunCli({"import", "/nonexistent/house.txt"});
    // An unreadable file shares status 2 with wrong usage, but its message names the path, and
    // nothing is written to standard output.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("/nonexistent/house.txt"), std::string::npos);
    EXPECT_EQ(missing.out, "");
}

TEST(Bvprice, OptionsAreReadAlikeWhereverAndHoweverTheyAreWritten) {
    TempDir dir;
    const std::string prices = dir.Write("prices.xml", kPrices);
    const std::string house = dir.Write("house.txt", kHouse);
    const std::string dashed = dir.Write("-house.txt", kHouse);
    // The reference for the runs below, each of which must give the same bytes. It is asserted
    // first, as a common failure would otherwise compare equal.
    const auto plain = RunCli({"--decimal-separator", ",", "report", prices, house});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::vector<std::string>> same = {
        {"--decimal-separator=,", "report", prices, house},
        {"report", prices, house, "--decimal-separator", ","},
        {"report", "--decimal-separator=,", prices, house},
        {"report", "--as", "txt", prices, house, "--decimal-separator", ","},
        {"--decimal-separator", ",", "report", "--as=txt", "--", prices, house},
        {"report", prices, "--format=text", house, "--decimal-separator=,"},
    };
    // POSIXLY_CORRECT would have a plain getopt stop at the first operand
    for (const bool posix : {false, true}) {
        // The variable belongs to the whole test process, so it is removed again after the loop
        // over the spellings; left set, it would reach the tests that run later.
        if (posix) {
            ::setenv("POSIXLY_CORRECT", "1", 1);
        }
        for (const auto& args : same) {
            const auto r = RunCli(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, plain.out) << args[0] << " " << args[1] << (posix ? " posix" : "");
        }
        ::unsetenv("POSIXLY_CORRECT");
    }
    // a name beginning with "-" after "--"
    EXPECT_EQ(RunCli({"import", "--", dashed}).out, RunCli({"import", house}).out);
    // a separator of any script, one character
    const auto dot = RunCli({"--decimal-separator=·", "report", prices, house});
    // The middle dot takes two bytes in UTF-8, so the length check of the option has to count
    // characters and not bytes.
    EXPECT_EQ(dot.status, 0) << dot.err;
    EXPECT_NE(dot.out.find("7·5x Prkna"), std::string::npos) << dot.out;
}

// import, report and render read a design as the window does: named
// ".uoa", a text export as TXT and anything else as a UOA file; by any other
// name, a pipe's included, as TXT; --as says which instead.
TEST(Bvprice, TheDesignKindIsTheWindowsUnlessTheScriptSaysWhich) {
    TempDir dir;
    // The files below cross name and content on purpose: texts named ".uoa" and UOA bytes named
    // ".txt". Which of the two error messages comes out tells which importer was chosen.
    const std::string prices = dir.Write("prices.xml", kPrices);
    // kHouse with a version line: a text export by its content
    const std::string exportOfHouse = "6 version" + std::string(kHouse).substr(1);
    const std::string txtNamedUoa = dir.Write("house.uoa", exportOfHouse);
    const std::string freeNamedUoa = dir.Write("free.uoa", kHouse);
    // Two bytes, given with their length because the second one is zero and would end the literal.
    // As UOA they fail on the version, as text on the processing.
    const std::string uoaNamedTxt = dir.Write("house.txt", std::string("\x02\x00", 2));
    const std::string note = dir.Write("note.txt", "a note\n");
    // The header is free text, and the component count is the number that opens its fourth line,
    // "3 dily".
    const std::string freeLines =
        dir.Write("free.txt", "Muj dum\r\nautor: Jan\r\n\r\n3 dily\r\n"
                              "100 0 0 0 0\r\n101 1 0 0 0\r\n100 2 0 0 0\r\n");
    // The same four header lines with the labels of a text export. Under both names, .txt and
    // .uoa, it has to import alike, because its content shows that it is text.
    const std::string numComponents = "6 version\r\n1 template id\r\n-1 item version\r\n"
                                      "3 num components\r\n"
                                      "100 0 0 0 0\r\n101 1 0 0 0\r\n100 2 0 0 0\r\n";
    const std::string numTxt = dir.Write("num.txt", numComponents);
    const std::string numUoa = dir.Write("num.uoa", numComponents);
    const std::string sampleNamedUoa =
        dir.Write("sample.uoa", bv::ReadFileBytes(std::string(BV_SAMPLES_DIR) + "/house.txt"));
    const std::string art = std::string(BV_BINARY_DIR) + "/samples/art";
    const std::string picture = (dir.path() / "house.argb").string();
    const std::string badVersion = "Špatná verze souboru !!!";
    const std::string badText = "Chyba při zpracování souboru !!!";
    struct Case {
        std::vector<std::string> args;
        int status;
        // A whole line that must stand somewhere in the standard output, not the full output.
        std::string line;
    };
    // Two designs are behind the numbers. kHouse costs 300, and its first component moves to -1
    // -1, as x runs from 0 to 2 and y from 0 to 1, where the odd half rounds up to 1. The
    // three-component files cost 2 x 50 + 150 = 250, and their id 101, the middle of x from 0 to
    // 2, lands on 0 0. kHouse named ".uoa" has no version line, so it is taken for a UOA file and
    // refused unless --as says txt.
    const Case cases[] = {
        {{"import", txtNamedUoa}, 0, "100 -1 -1 0 0"},
        {{"import", "--as", "uoa", txtNamedUoa}, 1, badVersion},
        {{"import", "--as", "txt", txtNamedUoa}, 0, "100 -1 -1 0 0"},
        {{"import", freeNamedUoa}, 1, badVersion},
        {{"import", "--as", "txt", freeNamedUoa}, 0, "100 -1 -1 0 0"},
        {{"import", uoaNamedTxt}, 1, badText},
        {{"import", "--as=uoa", uoaNamedTxt}, 1, badVersion},
        {{"import", note}, 1, badText},
        {{"import", freeLines}, 0, "101 0 0 0 0"},
        {{"import", numTxt}, 0, "101 0 0 0 0"},
        {{"import", numUoa}, 0, "101 0 0 0 0"},
        {{"report", prices, txtNamedUoa}, 0, "+ 300 stříbrných"},
        {{"report", "--as", "uoa", prices, txtNamedUoa}, 1, badVersion},
        {{"report", prices, uoaNamedTxt}, 1, badText},
        {{"report", prices, note}, 1, badText},
        {{"report", prices, freeLines}, 0, "+ 250 stříbrných"},
        {{"report", prices, numTxt}, 0, "+ 250 stříbrných"},
        {{"report", prices, numUoa}, 0, "+ 250 stříbrných"},
        {{"render", "--art", art, sampleNamedUoa, picture}, 0, "Hotovo."},
        {{"render", "--art", art, "--as", "uoa", sampleNamedUoa, picture}, 1, badVersion},
        {{"render", "--art", art, note, picture}, 1, badText},
        {{"render", "--art", art, freeLines, picture}, 0, "Hotovo."},
        {{"render", "--art", art, numUoa, picture}, 0, "Hotovo."},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& arg : c.args) {
            name += ' ';
            // Keeps the last part of a path for the trace. For an argument without '/', rfind
            // gives npos, and npos + 1 wraps to 0, so the whole argument is taken.
            name += arg.substr(arg.rfind('/') + 1);
        }
        SCOPED_TRACE(name);
        // The picture of an earlier case would otherwise make a failed render look as if it had
        // written one.
        std::filesystem::remove(picture);
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The line feed put before the output lets the first line match as well, while a line that
        // merely ends or begins with the expected text does not.
        EXPECT_NE(("\n" + r.out).find("\n" + c.line + "\n"), std::string::npos) << r.out;
        // A render that fails must leave no file behind, and the other commands write none at all.
        EXPECT_EQ(std::filesystem::exists(picture), c.args[0] == "render" && c.status == 0);
    }
}

// A design from a pipe is read to its end and goes by the pipe's name, as a
// file's does: a UOA file through a pipe named ".uoa", a text export through
// any other.
TEST(Bvprice, ADesignFromAPipeIsReadWhole) {
    TempDir dir;
    const std::string uoa = bv::ReadFileBytes(std::string(BV_SAMPLES_DIR) + "/house.uoa");
    const std::string txt = bv::ReadFileBytes(std::string(BV_SAMPLES_DIR) + "/house.txt");
    // The third case is the same UOA content under a name without ".uoa": it is read as text and
    // fails. The bytes member is a reference, so uoa and txt have to outlive the table.
    const struct {
        const char* name;
        const std::string& bytes;
        int status;
    } cases[] = {
        {"house.uoa", uoa, 0},
        {"house", txt, 0},
        {"stdin", uoa, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix keeps the ending of the name, so the regular file and the pipe are taken for
        // the same kind of design while both stand in one folder.
        const std::string file = dir.Write(std::string("file-") + c.name, c.bytes);
        const auto expected = RunCli({"import", file});
        const std::string pipe = (dir.path() / c.name).string();
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // Opening a pipe for writing waits until somebody opens it for reading, and the reader is
        // the command in this thread. Writing first in the same thread would therefore block for
        // ever.
        std::thread writer([&] {
            std::ofstream out(pipe, std::ios::binary);
            out << c.bytes;
        });
        const auto piped = RunCli({"import", pipe});
        writer.join();
        EXPECT_EQ(piped.status, c.status);
        // The output is compared even where the import fails: a pipe must give the same message as
        // a file, not just the same status.
        EXPECT_EQ(piped.out, expected.out);
        EXPECT_EQ(expected.status, c.status);
    }
}

// An output that cannot be written says why in its own words: a folder that
// is missing, a part of the way that is a file, and no name at all are three
// reasons; a name with a line break stays on the message's one line.
TEST(Bvprice, AnOutputThatCannotBeWrittenSaysWhy) {
    TempDir dir;
    const std::string house = std::string(BV_SAMPLES_DIR) + "/house.txt";
    const std::string art = std::string(BV_BINARY_DIR) + "/samples/art";
    // A regular file, used below as if it were a folder of the path.
    const std::string file = dir.Write("real.png", "x");
    const std::string folder = dir.path().string();
    struct Case {
        std::string out;
        std::string message;
    };
    // In the last case the line feed and the direction mark U+202E are both in the path, and each
    // is shown as U+FFFD. The folder it names does not exist, so the reason is the same as in the
    // case before.
    const Case cases[] = {
        {"", "Soubor nelze uložit: není zadán jeho název"},
        {file + "/x.png",
         "Soubor „" + file + "/x.png“ nelze uložit: část cesty není složka, ale soubor"},
        {folder + "/none/x.png",
         "Soubor „" + folder + "/none/x.png“ nelze uložit: složka neexistuje"},
        {folder + "/a\nb/x\u202E.png",
         "Soubor „" + folder + "/a\uFFFDb/x\uFFFD.png“ nelze uložit: složka neexistuje"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // The design and the pictures are good, which leaves the output path as the one thing that
        // can fail.
        const auto r = RunCli({"render", "--art", art, house, c.out});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "bvprice: " + c.message + "\n");
    }
}

TEST(Bvprice, APriceListThatCannotBeOpenedIsAnErrorWithItsReason) {
    for (const char* command : {"prices", "report"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "/nonexistent/prices.xml"};
        // The design does not exist either. The price list is read first, so the message has to
        // name it and not the design.
        if (std::string(command) == "report") {
            args.push_back("/nonexistent/house.txt");
        }
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 2);
        // The loader's general line still goes to standard output; the path and the reason go to
        // standard error.
        EXPECT_EQ(r.out, "Chyba při načítání definic z XML!\n");
        EXPECT_NE(r.err.find("„/nonexistent/prices.xml“ nelze otevřít: soubor neexistuje"),
                  std::string::npos)
            << r.err;
    }
}

// A broken list read from a pipe is a failure of the load; the pipe is not
// opened a second time to find a reason, which would wait for ever.
TEST(Bvprice, ABrokenListFromAPipeFailsWithoutWaiting) {
    TempDir dir;
    const std::string pipe = (dir.path() / "prices.xml").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The command runs in a child with an alarm, so that waiting for ever ends it by a signal
    // after 10 seconds instead of hanging the whole test run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        // A grandchild writes the pipe, since the child itself is the reader and each end waits
        // for the other to open. It writes once and is gone: a second open for reading would find
        // no writer. Both leave by _exit, which skips the exit handlers and the stdio buffers
        // copied from the test runner.
        if (::fork() == 0) {
            std::FILE* writer = std::fopen(pipe.c_str(), "w");
            std::fputs("<prices><item id=\"x\"", writer);
            std::fclose(writer);
            ::_exit(0);
        }
        ::_exit(RunCli({"prices", pipe}).status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if the alarm ended the child, which is what a second opening of the pipe would lead
    // to.
    ASSERT_TRUE(WIFEXITED(status)) << "the command did not end by itself";
    // 1, as for a broken list in a regular file, not the 2 of a list that cannot be opened.
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(Bvprice, HelpAndVersion) {
    const auto version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "bvprice 1.0.0\n");
    const auto help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("report [--format text|json|csv] CENÍK STAVBA"), std::string::npos);
    EXPECT_NE(help.out.find("check CENÍK"), std::string::npos);
    EXPECT_EQ(RunCli({"-h"}).out, help.out);
    // --help wins over the operands that report would otherwise miss.
    EXPECT_EQ(RunCli({"report", "--help"}).out, help.out);
}

// Standard output on a full disk: the program runs as a user would start it,
// its output going to /dev/full, and reports the failed write.
TEST(Bvprice, OutputThatCannotBeWrittenExitsWithTwo) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    TempDir dir;
    const std::string prices = dir.Write("prices.xml", kPrices);
    // The header says 2000 and the loop writes 2000 lines, with x from 0 to 49 and y from 0 to 39.
    std::string big = "h\nh\nh\n2000\n";
    for (int k = 0; k < 2000; ++k) {
        big += "100 " + std::to_string(k % 50) + " " + std::to_string(k / 50) + " 0 0\n";
    }
    // version 1, no texts, 16 skipped bytes, 600 000 components
    std::string bigUoa("\x01\x00\x00\x00\x00", 5);
    // The number below is little-endian: C0 27 09 00 is 0x000927C0 = 600 000, and it must agree
    // with the loop that follows.
    bigUoa.append(16, '\0');
    bigUoa += std::string("\xC0\x27\x09\x00", 4);
    for (int k = 0; k < 600000; ++k) {
        // Twelve bytes a component: id 100 in two, x in two, the low byte of y, and seven zeros
        // for the high byte of y, z in two and the last number in four. The explicit lengths are
        // needed because these strings contain zero bytes.
        bigUoa += std::string("\x64\x00", 2) + static_cast<char>(k % 50) + '\0' +
                  static_cast<char>(k % 70) + std::string(7, '\0');
    }
    struct Case {
        // Goes to the shell without quotes so that it splits into arguments; the paths in it can
        // hold no blanks.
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
        // a UOA design of 600 000 components: the listing fails on the way
        {"import " + dir.Write("big.uoa", bigUoa), "na disku není místo"},
    };
    const std::string program = std::string(BV_BINARY_DIR) + "/src/cli/bvprice";
    for (const Case& c : cases) {
        // standard error to the pipe, standard output to /dev/full
        const std::string command = "'" + program + "' " + c.args + " 2>&1 >/dev/full";
        // Reads standard error alone: the shell takes redirections from left to right, so 2>&1
        // copies the pipe before standard output moves to /dev/full. In the other order both would
        // go to the full device and nothing would arrive here.
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string err;
        std::array<char, 4096> buffer{};
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
            err.append(buffer.data(), n);
        }
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status)) << c.args;
        // The large cases matter most here: their write fails while the listing is still being
        // made, and the status has to be 2 all the same.
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.args;
        EXPECT_TRUE(err.starts_with("bvprice: standardní výstup nelze zapsat: ")) << err;
        EXPECT_TRUE(err.ends_with(c.reason + "\n")) << err;
    }
}

// The program's output buffer takes small writes into itself and sends large
// ones out where they lie, after what it holds: whatever the sizes, the bytes
// arrive whole and in order, and a failed write is kept with its reason.
TEST(OutputBuffer, WritesOfEverySizeArriveInOrder) {
    TempDir dir;
    const std::string path = (dir.path() / "out.txt").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
        // The inner block ends the buffer's life before the descriptor is closed, so whatever it
        // does at its end still finds an open file.
        bv::cli::OutputBuffer buffer(fd);
        std::ostream out(&buffer);
        // around a quarter of the buffer, the buffer itself and far beyond
        const std::size_t sizes[] = {1,     100,   16383, 16384, 3,      65535, 65536,
                                     65537, 40000, 0,     7,     200000, 16385, 2};
        for (std::size_t k = 0; k < std::size(sizes); ++k) {
            // Each block starts seven letters further on, 'a' for the first and 'h' for the
            // second, so swapped, lost or repeated pieces change the bytes. The block of size 0
            // writes nothing, and the number after it follows the one before it directly.
            std::string part(sizes[k], '\0');
            for (std::size_t i = 0; i < part.size(); ++i) {
                part[i] = static_cast<char>('a' + (k * 7 + i) % 26);
            }
            out.write(part.data(), static_cast<std::streamsize>(part.size()));
            out << k; // a few bytes through the buffer between the blocks
            expected += part + std::to_string(k);
        }
        out.flush();
        // The stream's state and the stored error number are two signs of failure, and both have
        // to be clear after the flush.
        EXPECT_TRUE(out);
        EXPECT_EQ(buffer.Error(), 0);
    }
    ::close(fd);
    std::ifstream written(path, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(written)),
                          std::istreambuf_iterator<char>());
    // 485 873 bytes of blocks and 18 digits of the numbers 0 to 13, 485 891 together. The size is
    // compared first because it gives a short message.
    EXPECT_EQ(got.size(), expected.size());
    // Compared as a bool, so that a mismatch does not print two strings of almost half a megabyte.
    EXPECT_TRUE(got == expected);
}

TEST(OutputBuffer, AFailedWriteKeepsItsReason) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // Ten bytes fit into the buffer and fail at the flush; 100 000 are more than it holds and take
    // the direct way out. Both have to end with the same reason.
    for (const std::size_t size : {std::size_t{10}, std::size_t{100000}}) {
        // Both rounds use one descriptor, so the buffer must leave it open: a closed one would
        // give EBADF in the second round instead of ENOSPC.
        bv::cli::OutputBuffer buffer(fd);
        std::ostream out(&buffer);
        const std::string text(size, 'x');
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        EXPECT_FALSE(out) << size;
        EXPECT_EQ(buffer.Error(), ENOSPC) << size;
    }
    ::close(fd);
}

TEST(Bvprice, SampleHouseIsPricedAlikeFromBothForms) {
    const std::string samples = BV_SAMPLES_DIR;
    const auto txt = RunCli(
        {"--decimal-separator", ",", "report", samples + "/prices.xml", samples + "/house.txt"});
    const auto uoa = RunCli(
        {"--decimal-separator", ",", "report", samples + "/prices.xml", samples + "/house.uoa"});
    EXPECT_EQ(txt.status, 0) << txt.out << txt.err;
    // The two files hold the same house, so neither the importer nor the form of the file can show
    // in the report.
    EXPECT_EQ(txt.out, uoa.out);
    EXPECT_NE(txt.out.find("Chybějící ID: 2 z "), std::string::npos) << txt.out;
    // 32769 is above 32767, the largest signed 16-bit number; an id read as signed would come out
    // negative and not find its price.
    EXPECT_NE(txt.out.find("x Brisvalský erb (id 32769 | cena: 1500 st)"), std::string::npos);
}

// bvprice check, and the report's machine-readable forms.

TEST(BvpriceCheck, ExitTellsWhetherSomethingWasFound) {
    TempDir dir;
    const std::string clean = dir.Write("clean.xml", kPrices);
    const auto ok = RunCli({"check", clean});
    EXPECT_EQ(ok.status, 0) << ok.err;
    // The same count of pieces as the loader's line gives, 3 and not the 2 distinct materials.
    EXPECT_EQ(ok.out, "Položek: 2, ID: 2, materiálů: 3, problémů: 0\n");

    // the file name as given, then line and column
    const std::string bad = dir.Write("bad.xml", "<prices>\n"
                                                 "  <item id=\"1\" name=\"A\" price=\"x\"/>\n"
                                                 "  <item id=\"2\" name=\"B\" price=\"1\"/>\n"
                                                 "</prices>\n");
    const auto found = RunCli({"check", bad});
    EXPECT_EQ(found.status, 1);
    // The column is 3 because two blanks stand before each item. The item with the bad price
    // counts among the items but not among the ids, hence "Položek: 2, ID: 1".
    EXPECT_EQ(found.out,
              bad + ":2:3: Chyba při načítání definic z XML! (cena „x“ není celé číslo)\n" + bad +
                  ":3:3: položka nemá žádný materiál\n" +
                  "Položek: 2, ID: 1, materiálů: 0, problémů: 2\n");

    const auto unreadable = RunCli({"check", dir.path().string() + "/none.xml"});
    // Nothing was checked, so the status is 2 and not 1, and no summary is printed that could be
    // taken for a result.
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.out, "");
    EXPECT_NE(unreadable.err.find("none.xml"), std::string::npos);

    EXPECT_EQ(RunCli({"check"}).status, 2);
    EXPECT_EQ(RunCli({"check", clean, clean}).status, 2);
}

TEST(BvpriceReport, JsonAndCsvCarryTheReport) {
    TempDir dir;
    const std::string prices = dir.Write("prices.xml", kPrices);
    const std::string house = dir.Write("house.txt", kHouse);

    const auto json = RunCli({"report", "--format", "json", prices, house});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    const auto doc = nlohmann::json::parse(json.out);
    // Compared as parsed values, so spacing and the order of keys do not matter, while the order
    // in arrays does. The paths go into the literal as they are and must need no JSON escapes. The
    // component at z 5 belongs to the floor from 0 to 19, and the floor's 6 components include the
    // two with the missing id.
    EXPECT_EQ(doc, nlohmann::json::parse(R"({
        "format": 1, "design": ")" + house +
                                         R"(", "prices": ")" + prices + R"(",
        "items": [
            {"id": 100, "name": "Okno", "count": 3, "unit_price": 50, "subtotal": 150,
             "materials": [{"name": "Prkna", "amount": 7.5}]},
            {"id": 101, "name": "Dveře", "count": 1, "unit_price": 150, "subtotal": 150,
             "materials": [{"name": "Prkna", "amount": 5}, {"name": "Železo", "amount": 1}]}],
        "missing": [{"id": 5000, "count": 2}],
        "materials": [{"name": "Prkna", "amount": 12.5}, {"name": "Železo", "amount": 1}],
        "total": 300,
        "floors": [{"number": 1, "z_from": 0, "z_to": 19, "components": 6, "subtotal": 300,
                    "missing": [5000]}],
        "design_info": {"name": null, "category": null, "subsection": null, "components": 6}})"));

    // a UOA file's texts, as its import found them
    const auto uoa =
        RunCli({"report", "--format", "json", std::string(BV_SAMPLES_DIR) + "/prices.xml",
                std::string(BV_SAMPLES_DIR) + "/house.uoa"});
    ASSERT_EQ(uoa.status, 0) << uoa.err;
    EXPECT_EQ(nlohmann::json::parse(uoa.out)["design_info"], nlohmann::json::parse(R"(
        {"name": "Malý dům", "category": "Domy", "subsection": "Dvoupatrové", "components": 241})"));

    // --format may stand anywhere after the command; the decimal separator
    // of the text report does not touch the numbers
    const auto csv =
        RunCli({"--decimal-separator", ",", "report", prices, house, "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // Amounts keep the point, 7.5, although a comma was asked for, because the comma separates the
    // fields. The floor's text contains one and is therefore quoted. Rows end in CRLF, and each
    // has all seven fields, empty ones included.
    EXPECT_EQ(csv.out, "druh,id,název,počet,cena za kus,mezisoučet,množství\r\n"
                       "položka,100,Okno,3,50,150,\r\n"
                       "materiál položky,100,Prkna,,,,7.5\r\n"
                       "položka,101,Dveře,1,150,150,\r\n"
                       "materiál položky,101,Prkna,,,,5\r\n"
                       "materiál položky,101,Železo,,,,1\r\n"
                       "chybějící,5000,,2,,,\r\n"
                       "materiál,,Prkna,,,,12.5\r\n"
                       "materiál,,Železo,,,,1\r\n"
                       "patro,1,\"Z 0–19, chybí 5000\",6,,300,\r\n"
                       "celkem,,,,,300,\r\n");

    const auto text =
        RunCli({"--decimal-separator", ",", "report", "--format", "text", prices, house});
    const auto plain = RunCli({"--decimal-separator", ",", "report", prices, house});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, plain.out);
}

// In these forms the log moves to standard error, while the text report prints it on standard
// output. A program that reads the JSON or CSV thus gets either a whole document or nothing.
TEST(BvpriceReport, FailuresGoToStandardErrorWithNothingOnStandardOutput) {
    TempDir dir;
    const std::string prices = dir.Write("prices.xml", kPrices);
    struct Case {
        std::string prices;
        std::string house;
        std::string err;
    };
    const std::vector<Case> cases = {
        // the report's guards
        {dir.Write("empty.xml", "<prices/>"), dir.Write("house.txt", kHouse),
         "Načteno itemů: 0\nNačteno materiálů: 0\nCeník nesmí být prázdný !!!\n"},
        {prices, dir.Write("none.txt", "a\nb\nc\n0\n"),
         "Načteno itemů: 2\nNačteno materiálů: 3\nHotovo.\n"
         "Nejdříve musíte naimportovat nějakou stavbu !!!\n"},
        // a failed import
        {prices, dir.Write("bad.txt", "a\nb\nc\n2\n1 0 0 0 0\n"),
         "Načteno itemů: 2\nNačteno materiálů: 3\nChyba při zpracování souboru !!!\n"},
    };
    for (const char* format : {"json", "csv"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " " + c.house);
            const auto r = RunCli({"report", "--format", format, c.prices, c.house});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
        // a building that cannot be read leaves the operation
        const auto missing = RunCli({"report", "--format", format, prices, "/nonexistent.txt"});
        // Status 2 rather than 1, as the design could not be opened at all; the cases above could
        // be read but not used.
        EXPECT_EQ(missing.status, 2);
        EXPECT_EQ(missing.out, "");
        EXPECT_NE(missing.err.find("/nonexistent.txt"), std::string::npos);
    }
    // An unknown format and a --format without its value. The price list stands in for the design
    // too, which is harmless, as the usage is refused before a report is made.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"report", "--format", "xml", prices, prices},
          std::vector<std::string>{"report", prices, prices, "--format"}}) {
        const auto usage = RunCli(args);
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.out, "");
        EXPECT_FALSE(usage.err.empty());
    }
}

} // namespace

namespace {

// 0 means equal, 1 different and 2 trouble, so a script can tell a difference from a failure.
TEST(BvpriceDiff, ExitsAsDiffDoes) {
    TempDir dir;
    const std::string old = dir.Write("old.xml", kPrices);
    std::string changed = kPrices;
    // The lengths 10 and 12 are those of the searched texts with their quotes. The search for
    // price="50" cannot hit price="150", because the opening quote must stand right before the 5.
    changed.replace(changed.find("price=\"50\""), 10, "price=\"55\"");
    changed.replace(changed.find("amount=\"2,5\""), 12, "amount=\"2,75\"");
    changed.insert(changed.find("</prices>"), "  <item id=\"7\" name=\"Sud\" price=\"3\"/>\n");
    const std::string fresh = dir.Write("new.xml", changed);
    const std::string broken = dir.Write("broken.xml", "<prices><item");
    const std::string none = (dir.path() / "none.xml").string();

    const auto same = RunCli({"diff", old, old});
    EXPECT_EQ(same.status, 0) << same.err;
    // Equal lists print nothing at all, not even a summary.
    EXPECT_EQ(same.out, "");

    // amounts with the decimal separator given, as in the report
    const auto text = RunCli({"--decimal-separator", ",", "diff", old, fresh});
    EXPECT_EQ(text.status, 1) << text.err;
    // One line for each kind of change made above. The amounts take the comma that was asked for,
    // and the new item shows its price in brackets.
    EXPECT_EQ(text.out, "Přidáno: 7 Sud (3)\n"
                        "Cena: 100 Okno 50 → 55\n"
                        "Materiál: 100 Okno: Prkna 2,5 → 2,75\n");
    EXPECT_EQ(text.err, "");

    // The lists are given the other way round, so the item added in the text run counts as removed
    // here, while the price and material changes count the same in both directions.
    const auto json = RunCli({"diff", "--format=json", fresh, old});
    EXPECT_EQ(json.status, 1) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["old"], fresh);
    EXPECT_EQ(doc["summary"], nlohmann::json::parse(R"({"added": 0, "removed": 1, "renamed": 0,
        "repriced": 1, "materials_changed": 1})"));
    EXPECT_EQ(doc["changes"][0]["kind"], "removed");

    // A list that cannot be read: 2, with the loader's line after its name.
    for (const std::string& bad : {broken, none}) {
        // A broken list gives status 1 with prices but has to give 2 here, where 1 already means
        // that the lists differ.
        const auto r = RunCli({"diff", old, bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_TRUE(r.err.starts_with("bvprice: " + bad + ": ")) << r.err;
        // The bad list must be noticed in the first place as well as in the second.
        EXPECT_EQ(RunCli({"diff", bad, old}).status, 2) << bad;
    }
    EXPECT_EQ(RunCli({"diff", old}).status, 2);
    // csv is a format of report but not of diff, and --hex belongs to import.
    EXPECT_EQ(RunCli({"diff", "--format", "csv", old, old}).status, 2);
    EXPECT_EQ(RunCli({"diff", "--hex", old, old}).status, 2);
}

} // namespace
