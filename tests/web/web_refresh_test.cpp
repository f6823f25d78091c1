/*
 * Checks how a running server changes its price list: a PriceFeed loads a list from a file or
 * through a loader function into a ServerState, and the handlers answer from that state. A good
 * load replaces the list as a whole, while a failed one leaves the earlier list in use and records
 * the reason for /api/status. The first test runs a real server with clients pricing during the
 * exchanges. The others build the state and the feed in the test itself and read the result from
 * the state or through bv::web::Handle. In those, the feed is declared after what its loader and
 * log refer to, so it is destroyed first.
 */
#include "web_test_support.h"

#include "support/temp_dir.h"
#include "web/handler.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using bv::test::Fetch;
using bv::test::TestServer;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Two lists of the same item that differ in every number and name.
const char* const kOld = R"(<?xml version="1.0" encoding="UTF-8"?>
<prices>
  <item id="100" name="Staré okno" price="50"><piece amount="2" material="Prkna"/></item>
</prices>
)";
const char* const kNew = R"(<?xml version="1.0" encoding="UTF-8"?>
<prices>
  <item id="100" name="Nové okno" price="70"><piece amount="3" material="Sklo"/></item>
</prices>
)";
// Breaks off inside the item's opening tag, so it is not well-formed XML and can never load as a
// list.
const char* const kBroken = "<prices><item id=\"100\" name=\"Rozbité\"";

// Puts a list in place as an editor or a download does: a whole new file
// renamed over the old one.
void Replace(const bv::test::TempDir& dir, const std::string& name, const std::string& bytes) {
    // Gives each temporary file a fresh name, new-0, new-1 and so on. The counter has no lock, so
    // call this from one thread.
    static int serial = 0;
    const std::string temporary = dir.Write("new-" + std::to_string(serial++), bytes);
    // The temporary file lies in the same folder, so the rename swaps the list in one step.
    // Writing straight into prices.xml would let a check find half a file and log a failure that
    // the test does not expect.
    std::filesystem::rename(temporary, dir.path() / name);
}

Json Status(TestServer& server) {
    return Json::parse(Fetch(server.Url("/api/status")).body);
}

// Waits until the server's list is the one named (or the error shows).
template <class Done> bool WaitFor(Done done) {
    // Up to 300 tries with pauses of 10 ms, about 3 seconds plus the time done() itself takes. The
    // condition is tried before the first pause, so one that already holds costs no wait.
    for (int k = 0; k < 300; ++k) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(WebRefresh, AReplacedListIsTakenWholeAndABrokenOneKeepsTheOld) {
    // Sets up libcurl before any client thread exists, because its global setup is not guaranteed
    // to be thread-safe in every build.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    bv::test::TempDir dir;
    const std::string path = dir.Write("prices.xml", kOld);
    TestServer::Setup setup;
    setup.prices = path;
    setup.art = false;
    // A short interval, so that several checks of the file fit into each 100 ms pause below.
    setup.checkEvery = 20ms;
    TestServer server(setup);
    // Ten pieces of item 100. The old list makes that 10 * 50 = 500 and 10 * 2 = 20 Prkna, the new
    // one 10 * 70 = 700 and 10 * 3 = 30 Sklo.
    const std::string design = bv::test::TxtDesign(10, {100});

    // 8 clients price in a loop; each answer is the old list's or the new
    // one's, never a mix of the two.
    std::atomic<bool> stop{false};
    std::atomic<int> oldSeen{0};
    std::atomic<int> newSeen{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&] {
            while (!stop) {
                const bv::test::Answer answer =
                    Fetch(server.Url("/api/report?format=json"), "POST", design);
                // A request that fails during an exchange counts as wrong too: replacing the list
                // must not interrupt service. It also keeps the lookups below away from an error
                // body, which has no items.
                if (answer.status != 200) {
                    ++wrong;
                    continue;
                }
                const Json json = Json::parse(answer.body);
                const Json& item = json["items"][0];
                const Json& material = json["materials"][0];
                // Name, total and material must all belong to the same list. A new name with the
                // total 500, for example, matches neither branch and counts as a mix.
                if (item["name"] == "Staré okno" && json["total"] == 500 &&
                    material["name"] == "Prkna" && material["amount"] == 20.0) {
                    ++oldSeen;
                } else if (item["name"] == "Nové okno" && json["total"] == 700 &&
                           material["name"] == "Sklo" && material["amount"] == 30.0) {
                    ++newSeen;
                } else {
                    ++wrong;
                }
            }
        });
    }
    // Even rounds put the new list in place and odd ones the old, so round 5 ends on the old. The
    // pause before each exchange gives the clients time to price with the list in force, which the
    // checks of oldSeen and newSeen rely on. Use EXPECT and not ASSERT until the threads are
    // joined: an early return would destroy joinable threads and end the program.
    for (int round = 0; round < 6; ++round) {
        const bool toNew = round % 2 == 0;
        std::this_thread::sleep_for(100ms);
        Replace(dir, "prices.xml", toNew ? kNew : kOld);
        EXPECT_TRUE(WaitFor([&] {
            return Status(server)["prices"]["items"] == 1 &&
                   Json::parse(Fetch(server.Url("/api/prices")).body)["items"][0]["name"] ==
                       (toNew ? "Nové okno" : "Staré okno");
        }));
    }
    // Ends on the old list; a broken file keeps it and says why.
    Replace(dir, "prices.xml", kBroken);
    EXPECT_TRUE(WaitFor([&] { return Status(server)["prices"]["error"].is_string(); }));
    // Leaves room for about five more checks of the same broken file. The count of log lines
    // further down must still be 1, so one bad file is reported once and not at each check. The
    // clients go on pricing meanwhile.
    std::this_thread::sleep_for(100ms);
    stop = true;
    for (std::thread& t : clients) {
        t.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    const Json status = Status(server);
    // A list counts as loaded even while an error is shown, since the old one is still in use.
    EXPECT_EQ(status["prices"]["loaded"], true);
    EXPECT_EQ(Json::parse(Fetch(server.Url("/api/prices")).body)["items"][0]["name"], "Staré okno");
    const std::vector<std::string> lines = server.Lines();
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.find("nelze načíst") != std::string::npos; }),
              1);
    // A good file again clears the error.
    Replace(dir, "prices.xml", kNew);
    EXPECT_TRUE(WaitFor([&] { return Status(server)["prices"]["error"].is_null(); }));
}

// The reason of a list file that fails comes from what the load returned,
// with where the check finds the first problem, the file named without its
// folder; the log's wording plays no part.
TEST(WebRefresh, AFailedFileSaysWhyAndWhere) {
    struct Case {
        const char* list;
        const char* reason;
    };
    const Case kCases[] = {
        {"<prices>\n<item id=\"1\" name=\"A\" price=\"5\"><piece amount=\"1\" "
         "material=\"M\"/></item>\n<item id=\"x\" name=\"B\" price=\"5\"/>\n</prices>\n",
         "Chyba při načítání definic z XML! (prices.xml:3:1: "},
        {"<prices>\n</prices>\n", "Ceník nesmí být prázdný !!! (prices.xml:1:1: "},
        {"<prices>\n<item", "Chyba při načítání definic z XML! (prices.xml:2:"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.list);
        bv::test::TempDir dir;
        bv::web::ServerState state;
        bv::web::FeedOptions options;
        options.file = dir.Write("prices.xml", c.list);
        options.log = [](const std::string&) {};
        // With a file set, the constructor itself makes the first load, so the error is there
        // without a call to Refresh or Start.
        bv::web::PriceFeed feed(state, options);
        const std::optional<std::string> error = state.LastError();
        // Must stop the test when there is no error, because the lines below dereference the
        // optional.
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->starts_with(c.reason)) << *error;
        EXPECT_EQ(error->find(dir.path().string()), std::string::npos) << *error;
    }
}

TEST(WebRefresh, AFailedDownloadKeepsTheListAndShowsWhy) {
    bv::test::TempDir dir;
    const std::string good = dir.Write("prices.xml", kOld);
    int runs = 0;
    bv::web::ServerState state;
    bv::web::FeedOptions options;
    std::vector<std::string> lines;
    options.log = [&](const std::string& line) { lines.push_back(line); };
    options.loader = [&](bv::Session& session, bv::CommandHost& host, std::string& source) {
        source = good;
        // The first and third runs load the good file and the second fails, so a failure is seen
        // both after a success and before one.
        if (++runs == 2) {
            // As the download command fails: its lines in the log, and the
            // same as the session's reason.
            session.log.Add("Stahování ceníku ...");
            session.PriceListProblems = {"Chyba !!!", "HTTP/1.1 500 Internal Server Error"};
            for (const std::string& line : session.PriceListProblems) {
                session.log.Add(line);
            }
            return false;
        }
        return bv::OpenPriceListFile(session, host, good);
    };
    bv::web::PriceFeed feed(state, options);
    EXPECT_TRUE(feed.Refresh());
    const auto first = state.Prices();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(feed.Refresh());
    // Compares pointers: the failed refresh must leave the very same list object in place, not an
    // equal copy. The third refresh reads the same file again and must still put a new object
    // there.
    EXPECT_EQ(state.Prices(), first);
    // The session's two problem lines are joined with a space. The line about the download being
    // started went to the log alone and does not appear.
    EXPECT_EQ(state.LastError(), "Chyba !!! HTTP/1.1 500 Internal Server Error");
    // One line for each refresh, so lines[1] belongs to the failure. The log names the list with
    // its full path, unlike the answers sent over the web.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "bvprice serve: ceník " + good +
                            " nelze načíst (platí předchozí): Chyba !!! HTTP/1.1 500 Internal "
                            "Server Error");
    EXPECT_TRUE(feed.Refresh());
    EXPECT_NE(state.Prices(), first);
    EXPECT_FALSE(state.LastError());
}

// The download runs at once when the feed starts, not first after its
// refresh period, while the server already answers.
TEST(WebRefresh, TheFirstDownloadRunsAtTheStart) {
    bv::test::TempDir dir;
    const std::string good = dir.Write("prices.xml", kOld);
    bv::web::ServerState state;
    bv::web::FeedOptions options;
    options.log = [](const std::string&) {};
    // An hour is far longer than the 3 seconds or so that WaitFor allows, so a feed that waited a
    // full period before its first download would fail.
    options.refreshEvery = std::chrono::hours(1);
    options.loader = [&](bv::Session& session, bv::CommandHost& host, std::string& source) {
        source = good;
        return bv::OpenPriceListFile(session, host, good);
    };
    bv::web::PriceFeed feed(state, options);
    EXPECT_EQ(state.Prices(), nullptr); // not before the start
    feed.Start();
    // Polls, because the list need not be there yet when Start returns.
    EXPECT_TRUE(WaitFor([&] { return state.Prices() != nullptr; }));
}

} // namespace

namespace {

TEST(WebRefresh, TheStatusTellsWhenARefreshChangedTheListAndHowMuch) {
    bv::test::TempDir dir;
    const std::string first = dir.Write("first.xml", R"(<prices>
  <item id="100" name="Okno" price="50"><piece amount="2" material="Prkna"/></item>
  <item id="101" name="Dveře" price="10"><piece amount="1" material="Prkna"/></item>
  <item id="103" name="Zeď" price="5"><piece amount="1" material="Kámen"/></item>
</prices>)");
    const std::string second = dir.Write("second.xml", R"(<prices>
  <item id="100" name="Okno" price="70"><piece amount="2" material="Prkna"/></item>
  <item id="102" name="Schody" price="30"><piece amount="1" material="Prkna"/></item>
  <item id="103" name="Kamenná zeď" price="5"><piece amount="1" material="Kámen"/></item>
</prices>)");
    std::string next = first;
    bv::web::ServerState state;
    bv::web::FeedOptions options;
    options.log = [](const std::string&) {};
    // Reads next through a reference, so assigning another path to it below decides what the
    // following refresh loads.
    options.loader = [&](bv::Session& session, bv::CommandHost& host, std::string& source) {
        source = next;
        return bv::OpenPriceListFile(session, host, next);
    };
    bv::web::PriceFeed feed(state, options);
    const bv::web::HandlerContext context{state, ".", "", std::size_t{8} << 20};
    const auto changed = [&] {
        const bv::web::Response r =
            bv::web::Handle({"GET", "/api/status", {}, std::nullopt, {}}, context);
        // The lambda returns by value, so the element is copied out before the parsed document it
        // belongs to is destroyed.
        return Json::parse(r.Body())["prices"]["changed"];
    };
    ASSERT_TRUE(feed.Refresh());
    // The first load has no earlier list to be compared with, so changed is null and not a count
    // of three added items.
    EXPECT_TRUE(changed().is_null()) << "the first list changed nothing";

    next = second;
    ASSERT_TRUE(feed.Refresh());
    Json change = changed();
    ASSERT_TRUE(change["at"].is_string());
    const Json at = change["at"];
    // The time differs on each run, so it is kept aside and the rest compared whole; an extra key
    // would fail as well. Item 102 is added, 101 removed, 103 renamed, and 100 goes from 50 to 70.
    // The materials of 100 and 103 stay as they were, hence 0.
    change.erase("at");
    EXPECT_EQ(change, Json::parse(R"({"added": 1, "removed": 1, "renamed": 1, "repriced": 1,
                                      "materials_changed": 0})"));
    // A refresh that brings the same list again keeps the last change.
    ASSERT_TRUE(feed.Refresh());
    EXPECT_EQ(changed()["at"], at);
}

} // namespace
