#include "model/price_model.h"

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bv::IdRun;
using bv::MaterialLine;
using bv::MaterialTable;
using bv::PriceTable;
using bv::TPrice;

// The ids of [lo, hi] that the table holds with the names of their records,
// as runs "first-last:name".
std::vector<std::string> RunsOf(const PriceTable& table, std::int32_t lo, std::int32_t hi) {
    std::vector<std::string> runs;
    std::int64_t runFirst = 0;
    std::int64_t runLast = 0;
    std::string runName;
    const auto flush = [&] {
        if (!runName.empty()) {
            runs.push_back(std::to_string(runFirst) + "-" + std::to_string(runLast) + ":" +
                           runName);
        }
    };
    table.ForEachId(lo, hi, [&](std::int32_t id, const TPrice& record) {
        if (!runName.empty() && id == runLast + 1 && record.Name == runName) {
            runLast = id;
            return;
        }
        flush();
        runFirst = runLast = id;
        runName = record.Name;
    });
    flush();
    return runs;
}

TEST(PriceTable, FirstRecordThatNamesAnIdKeepsIt) {
    PriceTable table;
    const auto a = table.AddRecord({"A", 1});
    const auto b = table.AddRecord({"B", 2});
    const auto c = table.AddRecord({"C", 3});
    const auto d = table.AddRecord({"D", 4});
    table.Enter(10, 20, a);
    table.Enter(15, 30, b);
    table.Enter(0, 5, c);
    table.Enter(0, 40, d);
    table.Enter(12, 12, d);
    EXPECT_EQ(RunsOf(table, INT32_MIN, INT32_MAX),
              (std::vector<std::string>{"0-5:C", "6-9:D", "10-20:A", "21-30:B", "31-40:D"}));
    EXPECT_EQ(table.Count(), 41u);
    ASSERT_NE(table.Find(20), nullptr);
    EXPECT_EQ(table.Find(20)->Name, "A");
    EXPECT_EQ(table.Find(21)->Price, 2);
    EXPECT_EQ(table.Find(41), nullptr);
    EXPECT_EQ(table.Find(-1), nullptr);
    EXPECT_EQ(RunsOf(table, 18, 23), (std::vector<std::string>{"18-20:A", "21-23:B"}));

    table.Clear();
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Find(10), nullptr);
}

TEST(PriceTable, MissingRunsAreTheGapsInAscendingOrder) {
    PriceTable table;
    const auto r = table.AddRecord({"R", 0});
    table.Enter(5, 5, r);
    table.Enter(7, 9, r);
    table.Enter(20, 20, r);
    EXPECT_EQ(table.MissingRuns(0, 30), (std::vector<IdRun>{{0, 4}, {6, 6}, {10, 19}, {21, 30}}));
    EXPECT_EQ(table.MissingRuns(7, 9), std::vector<IdRun>{});
    EXPECT_EQ(table.MissingRuns(8, 12), (std::vector<IdRun>{{10, 12}}));
    EXPECT_EQ(table.MissingRuns(9, 5), std::vector<IdRun>{});
    EXPECT_EQ(table.MissingRuns(INT32_MIN, INT32_MAX),
              (std::vector<IdRun>{{INT32_MIN, 4}, {6, 6}, {10, 19}, {21, INT32_MAX}}));
}

TEST(PriceTable, WholeRangeOfIdsIsOneRun) {
    PriceTable table;
    const auto odd = table.AddRecord({"odd", 1});
    for (std::int32_t id = 1; id < 65536; id += 2) {
        table.Enter(id, id, odd);
    }
    const auto all = table.AddRecord({"all", 2});
    table.Enter(INT32_MIN, INT32_MAX, all);
    EXPECT_EQ(table.Count(), 4294967296u);
    EXPECT_EQ(table.Find(INT32_MIN)->Name, "all");
    EXPECT_EQ(table.Find(INT32_MAX)->Name, "all");
    EXPECT_EQ(table.Find(65535)->Name, "odd");
    EXPECT_EQ(table.Find(65534)->Name, "all");
    std::int64_t visited = 0;
    std::int64_t sum = 0;
    table.ForEachId(0, 65535, [&](std::int32_t id, const TPrice&) {
        ++visited;
        sum += id;
    });
    EXPECT_EQ(visited, 65536);
    EXPECT_EQ(sum, 65535LL * 65536 / 2);
}

TEST(MaterialTable, RunsShareTheirLinesAndCountPerId) {
    MaterialTable table;
    const auto two = table.AddList({{"Prkna", 2.5}, {"Hřebíky", 10}});
    const auto none = table.AddList({});
    EXPECT_TRUE(table.AddRun(100, 199, two));
    EXPECT_TRUE(table.AddRun(200, 299, none));
    EXPECT_FALSE(table.AddRun(150, 250, two)); // overlaps
    EXPECT_FALSE(table.AddRun(5, 100, two));
    EXPECT_TRUE(table.AddRun(0, 0, two));
    EXPECT_EQ(table.Count(), 202u);
    const auto lines = table.Materials(150);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Name, "Prkna");
    EXPECT_EQ(lines[1].Amount, 10.0);
    EXPECT_TRUE(table.Materials(250).empty());
    EXPECT_TRUE(table.Materials(200).empty());
    EXPECT_TRUE(table.Materials(-1).empty());
    const auto records = table.Records(199);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].ItemId, 199);
    EXPECT_EQ(records[1].Name, "Hřebíky");

    const auto wide = table.AddList({{"a", 1}, {"b", 1}});
    EXPECT_TRUE(table.AddRun(1000, INT32_MAX, wide));
    EXPECT_EQ(table.Count(), 202u + 2u * (2147483647u - 1000u + 1u));
    table.Clear();
    EXPECT_TRUE(table.Empty());
    EXPECT_TRUE(table.Materials(150).empty());
}

} // namespace
