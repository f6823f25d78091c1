/*
 * Checks how ids are mapped to price records and to lists of material lines, first on small cases
 * worked by hand and then against plain vectors with one slot per id. In the larger tests a seeded
 * Rng and an Order go into RunsInOrder, the runs it returns are entered both into the real
 * structure and into the vectors, and the two are compared by id and by range. One Rng is passed
 * by reference through a case, so the draws for runs, lists and query windows form one sequence,
 * and an added draw changes what follows it.
 */
#include "model/price_model.h"
#include "model/table_storage.h"

#include <climits>
#include <cstdint>
#include <map>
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
    // Neighbouring ids join when their names are equal, whichever record they come from. The name
    // also tells whether a run is open, so ids of a record with an empty name would drop out of
    // the result.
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
    // A run is closed only when the next one starts, so the last one still has to be written here.
    // If no id was visited, the name is empty and nothing is added.
    flush();
    return runs;
}

TEST(PriceTable, FirstRecordThatNamesAnIdKeepsIt) {
    PriceTable table;
    const auto a = table.AddRecord({"A", 1});
    const auto b = table.AddRecord({"B", 2});
    const auto c = table.AddRecord({"C", 3});
    const auto d = table.AddRecord({"D", 4});
    // Enter gives a record just the ids that are still free. B asks for 15-30 but A holds up to
    // 20, so B gets 21-30; D asks for 0-40 and gets 6-9 and 31-40, the gaps left by C, A and B.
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
    // The query cuts the runs at its own bounds: A is reported from 18 and B up to 23.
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
    // The query starts inside the held run 7-9, so the gap begins at 10 and not at 8.
    EXPECT_EQ(table.MissingRuns(8, 12), (std::vector<IdRun>{{10, 12}}));
    // A lower bound above the upper one names no ids and gives an empty list.
    EXPECT_EQ(table.MissingRuns(9, 5), std::vector<IdRun>{});
    EXPECT_EQ(table.MissingRuns(INT32_MIN, INT32_MAX),
              (std::vector<IdRun>{{INT32_MIN, 4}, {6, 6}, {10, 19}, {21, INT32_MAX}}));
}

TEST(PriceTable, WholeRangeOfIdsIsOneRun) {
    PriceTable table;
    const auto odd = table.AddRecord({"odd", 1});
    // Leaves 32768 single ids with free ids between them, so the wide entry below has to fill many
    // gaps and leave the odd ids alone.
    for (std::int32_t id = 1; id < 65536; id += 2) {
        table.Enter(id, id, odd);
    }
    const auto all = table.AddRecord({"all", 2});
    table.Enter(INT32_MIN, INT32_MAX, all);
    // This is 2 to the power of 32, one more than a 32-bit unsigned number can hold, so Count has
    // to be wider than the ids.
    EXPECT_EQ(table.Count(), 4294967296u);
    EXPECT_EQ(table.Find(INT32_MIN)->Name, "all");
    EXPECT_EQ(table.Find(INT32_MAX)->Name, "all");
    EXPECT_EQ(table.Find(65535)->Name, "odd");
    EXPECT_EQ(table.Find(65534)->Name, "all");
    std::int64_t visited = 0;
    std::int64_t sum = 0;
    // A skipped or repeated id changes the number of visits, and an id visited in place of another
    // changes the sum.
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
    // One held id, 100, is enough to refuse the run. AddRun does not fill the free part 5-99 as
    // PriceTable::Enter would.
    EXPECT_FALSE(table.AddRun(5, 100, two));
    EXPECT_TRUE(table.AddRun(0, 0, two));
    // 100 ids with 2 lines each, 100 ids with an empty list, and id 0 with 2 lines: 200 + 0 + 2.
    // The refused runs add nothing.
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
    // The sum is 202 + 2 * 2147482648 = 4294965498, just below 2 to the power of 32, so the
    // unsigned arithmetic does not wrap.
    EXPECT_EQ(table.Count(), 202u + 2u * (2147483647u - 1000u + 1u));
    table.Clear();
    EXPECT_TRUE(table.Empty());
    EXPECT_TRUE(table.Materials(150).empty());
}

// --- The tables against a plain model of every id -------------------------

// A small generator of its own, so that a seed gives the same cases
// everywhere.
struct Rng {
    std::uint64_t state;
    std::uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the upper 31 bits, because the low bits of a generator of this kind repeat after
        // short periods.
        return static_cast<std::uint32_t>(state >> 33);
    }
    // Gives 0 to n - 1. n must be positive, as zero would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

// The orders differ in where a new run lands: after the held ones, before them, at two places in
// turn, anywhere, across many single ids, or between two held neighbours.
enum class Order {
    Ascending,
    Descending,
    Interleaved,
    Random,
    WideOverSingles,
    GapsFilledBackwards
};

// Must stay even: GapsFilledBackwards counts down from kWindow - 1 in steps of two and meets the
// odd offsets only then.
constexpr int kWindow = 3000; // ids of the cases: base to base + kWindow - 1

// The runs of a case, as offsets into the window.
std::vector<std::pair<int, int>> RunsInOrder(Order order, Rng& rng) {
    // Both ends of a run are inclusive and lie within 0 to kWindow - 1. Runs of Random and
    // WideOverSingles may overlap; the other orders name an offset at most once.
    std::vector<std::pair<int, int>> runs;
    // Walks upwards with runs of 1 to 3 offsets and gaps of 0 to 2, so some runs touch. The last
    // run is cut at the end: from 2999 with width 3 it becomes 2999-2999 when the limit is 3000.
    const auto stepping = [&](int from, int to) {
        for (int at = from + rng.Below(3); at < to;) {
            const int width = 1 + rng.Below(3);
            runs.push_back({at, std::min(at + width, to) - 1});
            at += width + rng.Below(3);
        }
    };
    switch (order) {
    case Order::Ascending:
        stepping(0, kWindow);
        break;
    case Order::Descending:
        stepping(0, kWindow);
        std::reverse(runs.begin(), runs.end());
        break;
    case Order::Interleaved: {
        stepping(0, kWindow / 2);
        // stepping appends to runs, so each half is moved out before the next is made. A
        // moved-from vector has no promised content, and clear makes it empty for certain.
        const std::vector<std::pair<int, int>> low = std::move(runs);
        runs.clear();
        stepping(kWindow / 2, kWindow);
        const std::vector<std::pair<int, int>> high = std::move(runs);
        runs.clear();
        for (std::size_t k = 0; k < std::max(low.size(), high.size()); ++k) {
            if (k < low.size()) {
                runs.push_back(low[k]);
            }
            if (k < high.size()) {
                runs.push_back(high[k]);
            }
        }
        break;
    }
    case Order::Random:
        for (int k = 0; k < kWindow; ++k) {
            const int lo = rng.Below(kWindow);
            runs.push_back({lo, std::min(kWindow - 1, lo + rng.Below(8))});
        }
        break;
    case Order::WideOverSingles:
        for (int k = 0; k < kWindow; ++k) {
            const int lo = rng.Below(kWindow);
            // One run in fifty, 60 in all, spans up to 401 offsets and so covers singles scattered
            // before it.
            runs.push_back({lo, k % 50 == 49 ? std::min(kWindow - 1, lo + 400) : lo});
        }
        break;
    case Order::GapsFilledBackwards:
        for (int id = 0; id < kWindow; id += 2) {
            runs.push_back({id, id});
        }
        for (int id = kWindow - 1; id > 0; id -= 2) {
            runs.push_back({id, id});
        }
        break;
    }
    return runs;
}

// The runs of a store in tiny blocks, so that every way a block fills,
// splits, is keyed again and empties comes up, against the value of every
// id of the window.
template <std::size_t BlockRuns> void ExpectStoreFollowsModel(Order order, std::uint64_t seed) {
    using Store = bv::IdRunStore<int, BlockRuns>;
    using Run = typename Store::Run;
    // The generator starts afresh from the seed, so one order and seed give the same runs whatever
    // BlockRuns is.
    Rng rng{seed};
    // An even seed puts the window at the top of the range, 2147480648 to 2147483647, where id + 1
    // can overflow; an odd one starts it at 0.
    const std::int64_t base = seed % 2 == 0 ? INT32_MAX - kWindow + 1 : 0;
    std::vector<int> model(kWindow, -1);
    Store store;
    int value = 0;
    for (const auto& [lo, hi] : RunsInOrder(order, rng)) {
        // Equal values now and then, so that runs meet and join.
        value += rng.Below(3) == 0 ? 0 : 1;
        // Insert is given only stretches that are free in the model, and held ids are stepped
        // over. With 5-6 held, a run 3-9 becomes one Insert of 3-4 and one of 7-9.
        for (int at = lo; at <= hi; ++at) {
            if (model[static_cast<std::size_t>(at)] >= 0) {
                continue;
            }
            int end = at;
            while (end + 1 <= hi && model[static_cast<std::size_t>(end) + 1] < 0) {
                ++end;
            }
            store.Insert(static_cast<std::int32_t>(base + at),
                         static_cast<std::int32_t>(base + end), value);
            std::fill(model.begin() + at, model.begin() + end + 1, value);
            at = end;
        }
    }
    // The model's runs: every longest stretch of one value.
    std::vector<Run> expected;
    // Neighbouring ids of equal value are joined here even when they came from separate calls of
    // Insert, so the store has to join them too.
    for (int at = 0; at < kWindow; ++at) {
        const int v = model[static_cast<std::size_t>(at)];
        const auto id = static_cast<std::int32_t>(base + at);
        if (v < 0) {
            continue;
        }
        if (!expected.empty() && expected.back().value == v && expected.back().last + 1LL == id) {
            expected.back().last = id;
        } else {
            expected.push_back({id, id, v});
        }
    }
    const auto same = [](const std::vector<Run>& a, const std::vector<Run>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Run& x, const Run& y) {
            return x.first == y.first && x.last == y.last && x.value == y.value;
        });
    };
    std::vector<Run> all;
    store.ForEach(INT32_MIN, INT32_MAX, [&](const Run& run) { all.push_back(run); });
    EXPECT_TRUE(same(all, expected)) << all.size() << " runs, " << expected.size() << " expected";
    ASSERT_NE(store.Back(), nullptr);
    EXPECT_EQ(store.Back()->last, expected.back().last);
    // Goes one id beyond the window on both sides, where nothing may be found. In the top window
    // base + kWindow is INT32_MAX + 1, which is no 32-bit id and is skipped.
    for (int at = -1; at <= kWindow; ++at) {
        const std::int64_t id = base + at;
        if (id < INT32_MIN || id > INT32_MAX) {
            continue;
        }
        const Run* found = store.Find(static_cast<std::int32_t>(id));
        const int v = at < 0 || at >= kWindow ? -1 : model[static_cast<std::size_t>(at)];
        ASSERT_EQ(found == nullptr ? -1 : found->value, v) << "id " << id;
    }
    for (int k = 0; k < 200; ++k) {
        const int lo = rng.Below(kWindow);
        const int hi = std::min(kWindow - 1, lo + rng.Below(12));
        const auto from = static_cast<std::int32_t>(base + lo);
        const auto to = static_cast<std::int32_t>(base + hi);
        std::vector<Run> part;
        store.ForEach(from, to, [&](const Run& run) { part.push_back(run); });
        std::vector<Run> expectedPart;
        // ForEach hands over whole runs that touch the range and does not cut them to it: for ids
        // 5 to 6, a run 3-9 arrives as 3-9.
        for (const Run& run : expected) {
            if (run.last >= from && run.first <= to) {
                expectedPart.push_back(run);
            }
        }
        EXPECT_TRUE(same(part, expectedPart)) << "ids " << from << " to " << to;
        EXPECT_EQ(store.Overlaps(from, to), !expectedPart.empty())
            << "ids " << from << " to " << to;
    }
}

TEST(IdRunStore, RunsFollowAPlainModelInEveryOrder) {
    const Order orders[] = {Order::Ascending, Order::Descending,      Order::Interleaved,
                            Order::Random,    Order::WideOverSingles, Order::GapsFilledBackwards};
    for (const Order order : orders) {
        // With six orders and three block sizes this makes 54 stores. Of the seeds only 12 is even
        // and puts the ids at the top of the range.
        for (const std::uint64_t seed : {11u, 12u, 13u}) {
            SCOPED_TRACE("order " + std::to_string(static_cast<int>(order)) + ", seed " +
                         std::to_string(seed));
            ExpectStoreFollowsModel<2>(order, seed);
            ExpectStoreFollowsModel<5>(order, seed);
            ExpectStoreFollowsModel<256>(order, seed);
        }
    }
}

// Interned texts: one copy for equal texts, among many distinct ones, long
// ones and empty ones, every view still reading its text after the store has
// grown and moved.
TEST(TextStore, EqualTextsShareOneCopyThatStaysWhereItIs) {
    bv::TextStore store;
    std::vector<std::string> texts{"", "Prkna", "Hřebíky", std::string(9000, 'k'),
                                   std::string(70000, 'm')};
    for (std::size_t k = 0; k < 5000; ++k) {
        // The number before the dots keeps these texts distinct, while the 0 to 49 dots vary their
        // lengths.
        texts.push_back("Materiál " + std::to_string(k) + std::string(k % 50, '.'));
    }
    std::vector<std::string_view> first;
    std::vector<std::string_view> kept;
    for (const std::string& text : texts) {
        // Intern returns the shared copy, Keep a copy of its own. The views are held while
        // thousands of further texts go in, so the store must not relocate bytes it has handed
        // out.
        first.push_back(store.Intern(text));
        kept.push_back(store.Keep(text));
    }
    bv::TextStore moved = std::move(store);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string copy = texts[k]; // equal text, elsewhere in memory
        // The lookup has to go by content, as copy lies at another address. Getting the first data
        // pointer back shows that no second copy was made.
        const std::string_view again = moved.Intern(copy);
        ASSERT_EQ(again, texts[k]) << k;
        ASSERT_EQ(first[k], texts[k]) << k;
        ASSERT_EQ(kept[k], texts[k]) << k;
        EXPECT_EQ(again.data(), first[k].data()) << k;
        if (!texts[k].empty()) {
            EXPECT_NE(kept[k].data(), first[k].data()) << k;
        }
    }
    moved.Clear();
    EXPECT_EQ(moved.Intern("Prkna"), "Prkna");
}

using Line = std::pair<std::string, double>;

// What the tables should hold: for each id of the window its record and the
// list with lines it was given, -1 for none.
struct Model {
    std::int64_t base = 0;
    // Slots are indexed by the offset from base and hold handles, which count 0, 1, 2 in order of
    // creation.
    std::vector<int> record = std::vector<int>(kWindow, -1);
    // Stays -1 for ids whose list has no lines, because such a list does not occupy them.
    std::vector<int> list = std::vector<int>(kWindow, -1);
    std::vector<std::vector<Line>> lines; // by list handle

    std::int32_t Id(int offset) const { return static_cast<std::int32_t>(base + offset); }
};

// The windows of ids that the queries are asked about: the whole window and
// a step beyond it where the 32-bit range allows, and pieces of it.
std::vector<std::pair<std::int32_t, std::int32_t>> QueryWindows(const Model& model, Rng& rng) {
    // The step beyond is worked out in 64 bits and then cut. With base 1000 the window is 999 to
    // 4000; with base INT32_MIN it starts at INT32_MIN.
    const std::int64_t first = std::max<std::int64_t>(INT32_MIN, model.base - 1);
    const std::int64_t last = std::min<std::int64_t>(INT32_MAX, model.base + kWindow);
    std::vector<std::pair<std::int32_t, std::int32_t>> windows{
        {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)}};
    for (int k = 0; k < 30; ++k) {
        const int lo = rng.Below(kWindow);
        windows.push_back({model.Id(lo), model.Id(std::min(kWindow - 1, lo + rng.Below(200)))});
    }
    return windows;
}

void ExpectSameAsModel(const PriceTable& prices, const MaterialTable& materials, const Model& model,
                       Rng& rng) {
    // Both counts are rebuilt from the walk: ids that have a record, and lines summed over the
    // ids, so a list of 3 lines on 10 ids counts as 30.
    std::uint64_t ids = 0;
    std::uint64_t entries = 0;
    std::map<const TPrice*, int> recordOf; // each record has one address
    std::map<const MaterialLine*, int> listOf;
    for (int at = 0; at < kWindow; ++at) {
        const std::int32_t id = model.Id(at);
        const TPrice* found = prices.Find(id);
        const int record = model.record[static_cast<std::size_t>(at)];
        ASSERT_EQ(found != nullptr, record >= 0) << "id " << id;
        if (found != nullptr) {
            ++ids;
            EXPECT_EQ(found->Name, "R" + std::to_string(record)) << "id " << id;
            EXPECT_EQ(found->Price, record) << "id " << id;
            // emplace keeps the entry already stored for an address and returns it, so this fails
            // when a known address turns up with another record.
            EXPECT_EQ(recordOf.emplace(found, record).first->second, record) << "id " << id;
        }
        const int list = model.list[static_cast<std::size_t>(at)];
        const std::span<const MaterialLine> got = materials.Materials(id);
        std::vector<Line> lines;
        for (const MaterialLine& line : got) {
            lines.emplace_back(std::string(line.Name), line.Amount);
        }
        const std::vector<Line> none;
        EXPECT_EQ(lines, list < 0 ? none : model.lines[static_cast<std::size_t>(list)])
            << "id " << id;
        entries += lines.size();
        if (!got.empty()) {
            EXPECT_EQ(listOf.emplace(got.data(), list).first->second, list) << "id " << id;
        }
    }
    EXPECT_EQ(prices.Count(), ids);
    EXPECT_EQ(materials.Count(), entries);
    // Distinct records and lists never share an address.
    std::map<int, const TPrice*> addressOf;
    for (const auto& [address, record] : recordOf) {
        // The map is turned round, so a second address for one record is refused. Together with
        // the check above, this ties each record found to one address.
        EXPECT_TRUE(addressOf.emplace(record, address).second) << "record " << record;
    }
    std::map<int, const MaterialLine*> linesOf;
    for (const auto& [address, list] : listOf) {
        EXPECT_TRUE(linesOf.emplace(list, address).second) << "list " << list;
    }

    for (const auto& [lo, hi] : QueryWindows(model, rng)) {
        SCOPED_TRACE("ids " + std::to_string(lo) + " to " + std::to_string(hi));
        std::vector<std::pair<std::int32_t, std::string>> visited;
        prices.ForEachId(lo, hi, [&](std::int32_t id, const TPrice& record) {
            visited.emplace_back(id, std::string(record.Name));
        });
        std::vector<std::pair<std::int32_t, std::string>> expectedIds;
        std::vector<std::pair<IdRun, int>> expectedHeld;
        std::vector<IdRun> expectedMissing;
        // The counter has 64 bits because hi may be INT32_MAX, and a 32-bit one would overflow on
        // the step past it.
        for (std::int64_t id = lo; id <= hi; ++id) {
            // Can be -1 or kWindow in the first query window, whose ends may lie outside the
            // model; those ids count as missing.
            const std::int64_t at = id - model.base;
            const int record =
                at < 0 || at >= kWindow ? -1 : model.record[static_cast<std::size_t>(at)];
            const auto id32 = static_cast<std::int32_t>(id);
            if (record < 0) {
                if (!expectedMissing.empty() && expectedMissing.back().last + 1LL == id) {
                    expectedMissing.back().last = id32;
                } else {
                    expectedMissing.push_back({id32, id32});
                }
                continue;
            }
            expectedIds.emplace_back(id32, "R" + std::to_string(record));
            // Joins by record number, so neighbouring ids entered by separate calls form one run.
            // The loop covers lo to hi only, so these runs are cut to the query, unlike those of
            // IdRunStore::ForEach.
            if (!expectedHeld.empty() && expectedHeld.back().second == record &&
                expectedHeld.back().first.last + 1LL == id) {
                expectedHeld.back().first.last = id32;
            } else {
                expectedHeld.push_back({{id32, id32}, record});
            }
        }
        EXPECT_EQ(visited, expectedIds);
        std::vector<std::pair<IdRun, int>> held;
        prices.ForEachHeldRun(lo, hi, [&](IdRun run, PriceTable::RecordHandle record) {
            held.emplace_back(run, static_cast<int>(record));
        });
        EXPECT_EQ(held, expectedHeld);
        EXPECT_EQ(prices.MissingRuns(lo, hi), expectedMissing);
    }
}

struct OrderCase {
    const char* name;
    Order order;
    std::uint64_t seed;
    std::int64_t base;
};

TEST(PriceModel, TablesAgreeWithAPlainModelInEveryOrder) {
    const OrderCase cases[] = {
        {"ascending", Order::Ascending, 1, 0},
        {"ascending at the top of the range", Order::Ascending, 2, INT32_MAX - kWindow + 1},
        {"descending", Order::Descending, 3, 0},
        {"descending at the bottom of the range", Order::Descending, 4, INT32_MIN},
        {"interleaved", Order::Interleaved, 5, 1000},
        {"random", Order::Random, 6, -kWindow / 2},
        {"random, other seed", Order::Random, 7, 0},
        {"wide ranges over single ids", Order::WideOverSingles, 8, 0},
        {"gaps filled backwards", Order::GapsFilledBackwards, 9, INT32_MAX - kWindow + 1},
    };
    const std::string names[] = {"Prkna", "Hřebíky", "Železná ruda", ""};
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rng rng{c.seed};
        Model model;
        model.base = c.base;
        PriceTable prices;
        MaterialTable materials;
        int record = -1;
        int list = -1;
        std::vector<const TPrice*> early; // the first ids' records, kept until the end
        for (const auto& [lo, hi] : RunsInOrder(c.order, rng)) {
            // Some runs share the record and the list of the run before, so
            // that runs of one record and one list meet and join.
            if (record < 0 || rng.Below(3) != 0) {
                const auto made = prices.AddRecord({"R" + std::to_string(record + 1), record + 1});
                // The comparison uses handles as record numbers, so they must count up from 0
                // without gaps.
                ASSERT_EQ(made, static_cast<PriceTable::RecordHandle>(record + 1));
                record = static_cast<int>(made);
            }
            prices.Enter(model.Id(lo), model.Id(hi), static_cast<PriceTable::RecordHandle>(record));
            for (int at = lo; at <= hi; ++at) {
                if (model.record[static_cast<std::size_t>(at)] < 0) {
                    model.record[static_cast<std::size_t>(at)] = record;
                }
            }
            if (early.size() < 5) {
                // Enter has just covered this id, so a record is found, though it may be that of
                // an earlier run.
                early.push_back(prices.Find(model.Id(lo)));
            }

            if (list < 0 || rng.Below(3) != 0) {
                list = static_cast<int>(materials.NewList());
                // One entry for each NewList keeps the index equal to the handle. AppendLine takes
                // no handle and adds to the newest list, so a list must be complete before the
                // next NewList.
                std::vector<Line>& lines = model.lines.emplace_back();
                for (int k = rng.Below(4); k > 0; --k) {
                    // Now and then a name of its own, longer than most.
                    const std::string name = rng.Below(20) == 0
                                                 ? std::string(40, 'x') + std::to_string(list)
                                                 : names[rng.Below(4)];
                    // Multiples of 0.25 up to 2 are exact in binary, so the amounts can be
                    // compared for equality.
                    const double amount = 0.25 * rng.Below(9);
                    materials.AppendLine({name, amount});
                    lines.emplace_back(name, amount);
                }
            }
            bool free = true;
            for (int at = lo; at <= hi; ++at) {
                // One id that already has lines makes AddRun refuse the whole run, even when the
                // new list is empty.
                free = free && model.list[static_cast<std::size_t>(at)] < 0;
            }
            ASSERT_EQ(materials.AddRun(model.Id(lo), model.Id(hi),
                                       static_cast<MaterialTable::ListHandle>(list)),
                      free)
                << "ids " << lo << " to " << hi;
            // A list without lines takes no ids. A later run may still claim them, so the model
            // leaves them at -1.
            if (free && !model.lines[static_cast<std::size_t>(list)].empty()) {
                for (int at = lo; at <= hi; ++at) {
                    model.list[static_cast<std::size_t>(at)] = list;
                }
            }
        }
        ExpectSameAsModel(prices, materials, model, rng);
        for (const TPrice* kept : early) {
            const std::string name(kept->Name); // still readable where it was
            EXPECT_EQ(name, "R" + std::to_string(kept->Price));
        }

        // A move keeps every record and line, names included.
        PriceTable movedPrices = std::move(prices);
        MaterialTable movedMaterials = std::move(materials);
        // The old tables get a new value before the moved ones are read, so the moved ones cannot
        // lean on them. It also gives the old ones a known state for the Empty checks below.
        prices = PriceTable();
        materials = MaterialTable();
        ExpectSameAsModel(movedPrices, movedMaterials, model, rng);
        EXPECT_TRUE(prices.Empty());
        EXPECT_TRUE(materials.Empty());

        movedPrices.Clear();
        movedMaterials.Clear();
        EXPECT_TRUE(movedPrices.Empty());
        EXPECT_EQ(movedPrices.Find(model.Id(kWindow / 2)), nullptr);
        EXPECT_TRUE(movedMaterials.Materials(model.Id(kWindow / 2)).empty());
    }
}

// A list longer than the room the table keeps for lines moves as it grows;
// every list keeps its lines in order.
TEST(MaterialTable, LongListsKeepTheirLinesInOrder) {
    MaterialTable table;
    const auto small = table.AddList({{"Prkna", 1}});
    ASSERT_TRUE(table.AddRun(0, 0, small));
    std::vector<std::string> expected;
    for (const int length : {20000, 3, 9000}) {
        const auto list = table.NewList();
        // The handle serves as the id. The small list took handle 0 and id 0, so these lists get
        // 1, 2 and 3 and do not collide with it.
        const auto id = static_cast<std::int32_t>(list);
        table.AppendLine({"first", 0});
        for (int k = 1; k < length; ++k) {
            // The amount k tells the exact place of a line, while the names repeat every hundred
            // lines.
            table.AppendLine({"line " + std::to_string(k % 100), static_cast<double>(k)});
        }
        ASSERT_TRUE(table.AddRun(id, id, list));
        const std::span<const MaterialLine> lines = table.Materials(id);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(length));
        EXPECT_EQ(lines[0].Name, "first");
        for (int k = 1; k < length; ++k) {
            ASSERT_EQ(lines[static_cast<std::size_t>(k)].Amount, k);
            ASSERT_EQ(lines[static_cast<std::size_t>(k)].Name, "line " + std::to_string(k % 100));
        }
    }
    EXPECT_EQ(table.Count(), 1u + 20000u + 3u + 9000u);
    // Lists made earlier are read again at the end, after the table has grown past them.
    ASSERT_EQ(table.Materials(0).size(), 1u);
    EXPECT_EQ(table.Materials(0)[0].Name, "Prkna");
    EXPECT_EQ(table.Materials(2).size(), 3u);
    EXPECT_EQ(table.Materials(1).size(), 20000u);
}

} // namespace
