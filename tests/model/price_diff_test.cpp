/*
 * Checks the comparison of two price lists by id, from the loaded tables to the texts written for
 * it. Both lists go through the loader into tables of their own, and DiffPriceLists turns them
 * into a list of changes and a summary. The tests read the changes as lines of text or as JSON,
 * where neighbouring ids that changed alike share one entry, while the summary counts single ids.
 */
#include "model/price_diff.h"
#include "model_test_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using bv::test::Load;
using bv::test::Tables;

// The tables end with this function and the callers read the result afterwards, so a PriceDiff
// must hold its names itself and not point into the tables. A text that does not load marks the
// test as failed inside Load, but the comparison still runs on whatever the tables hold.
bv::PriceDiff Diff(const std::string& before, const std::string& after) {
    Tables a;
    Load(a, before);
    Tables b;
    Load(b, after);
    return bv::DiffPriceLists(a.prices, a.materials, b.prices, b.materials);
}

Lines DiffLines(const std::string& before, const std::string& after) {
    Lines lines;
    // The loop runs over a member of a temporary, which keeps the whole PriceDiff alive until the
    // loop ends. A function returning a reference to the changes would not do so.
    for (const bv::PriceChange& change : Diff(before, after).changes) {
        // The comma is the decimal sign of the amounts, as in Malta 1,5.
        lines.push_back(bv::PriceChangeLine(change, ","));
    }
    return lines;
}

const char* const kZed =
    R"(<item id="150" name="Kamenná zeď" price="12"><piece a="6" b="Kámen"/><piece a="1,5" b="Malta"/></item>)";

TEST(DiffPriceLists, OneLinePerChangeOrderedById) {
    struct Case {
        const char* what;
        std::string before, after;
        Lines lines;
    };
    // Lines go by id, and within one id by kind: name, price, then materials removed, changed and
    // added. The lines after a renaming use the new name. Amounts of one material are added up
    // before they are compared, so 0,5 and 0,5 equal a single 1. Only ids that differ are named:
    // when 100-199 is split and just the upper half costs more, the line is for 150–199.
    const Case cases[] = {
        {"the same list", kZed, kZed, {}},
        {"the same items in another order and split otherwise",
         R"(<item id="1,2" name="A" price="1"/><item id="3" name="A" price="1"/>)",
         R"(<item id="3" name="A" price="1"/><item id="1-2" name="A" price="1"/>)",
         {}},
        {"an id added and one removed",
         kZed,
         std::string(R"(<item id="7" name="Okno" price="50"/>)") +
             R"(<item id="150" name="Kamenná zeď" price="12"><piece a="6" b="Kámen"/><piece a="1,5" b="Malta"/></item>)",
         {"Přidáno: 7 Okno (50)"}},
        {"removed",
         std::string(kZed) + R"(<item id="900" name="Sud" price="3"/>)",
         kZed,
         {"Odebráno: 900 Sud (3)"}},
        {"renamed and raised, then lowered",
         R"(<item id="150" name="Zeď" price="12"/><item id="151" name="Brána" price="30"/>)",
         R"(<item id="150" name="Kamenná zeď" price="15"/><item id="151" name="Brána" price="25"/>)",
         {"Přejmenováno: 150 „Zeď“ → „Kamenná zeď“", "Cena: 150 Kamenná zeď 12 → 15",
          "Cena: 151 Brána 30 → 25"}},
        {"materials added, removed and changed in amount",
         kZed,
         R"(<item id="150" name="Kamenná zeď" price="12"><piece a="2" b="Malta"/><piece a="1" b="Železo"/></item>)",
         {"Materiál odebrán: 150 Kamenná zeď: Kámen 6", "Materiál: 150 Kamenná zeď: Malta 1,5 → 2",
          "Materiál přidán: 150 Kamenná zeď: Železo 1"}},
        {"material lines in another order, or split, are the same",
         R"(<item id="1" name="A" price="1"><piece a="1" b="x"/><piece a="2" b="y"/></item>)",
         R"(<item id="1" name="A" price="1"><piece a="2" b="y"/><piece a="0,5" b="x"/><piece a="0,5" b="x"/></item>)",
         {}},
        {"a run that changed alike is one line",
         R"(<item id="100-199" name="Podlaha" price="5"/>)",
         R"(<item id="100-149" name="Podlaha" price="5"/><item id="150-199" name="Podlaha" price="6"/>)",
         {"Cena: 150–199 Podlaha 5 → 6"}},
        {"ids far apart and wide ranges, by id",
         R"(<item id="5,2000000000-2147483647" name="A" price="1"/>)",
         R"(<item id="6-9,1-4" name="A" price="1"/><item id="0" name="B" price="2"/>)",
         {"Přidáno: 0 B (2)", "Přidáno: 1–4 A (1)", "Odebráno: 5 A (1)", "Přidáno: 6–9 A (1)",
          "Odebráno: 2000000000–2147483647 A (1)"}},
        {"names are written on one line: a line break is no line of its own",
         R"(<item id="1" name="a&#10;Přidáno: 2 b" price="1"/>)",
         R"(<item id="1" name="c" price="1"/>)",
         {"Přejmenováno: 1 „a\uFFFDPřidáno: 2 b“ → „c“"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiffLines(c.before, c.after), c.lines) << c.what;
    }
}

TEST(DiffPriceLists, SummaryCountsIds) {
    // IDs 1-10 change in name, price and two materials, yet count only 10 under materials, once
    // for each id. With ID 40 the new prices make 11. Shortening 20-29 to 20-24 removes 5 ids, and
    // 30-32 adds 3.
    const bv::PriceDiff diff = Diff(
        R"(<item id="1-10" name="A" price="1"><piece a="1" b="x"/><piece a="1" b="y"/></item>
           <item id="20-29" name="B" price="2"/><item id="40" name="D" price="4"/>)",
        R"(<item id="1-10" name="A2" price="3"><piece a="2" b="x"/><piece a="2" b="y"/></item>
           <item id="20-24" name="B" price="2"/><item id="30-32" name="C" price="3"/>
           <item id="40" name="D" price="5"/>)");
    EXPECT_EQ(
        diff.summary,
        (bv::PriceDiffSummary{
            .added = 3, .removed = 5, .renamed = 10, .repriced = 11, .materialsChanged = 10}));
    EXPECT_FALSE(diff.summary.Empty());
    EXPECT_TRUE(Diff(kZed, kZed).summary.Empty());
}

TEST(DiffPriceLists, JsonCarriesEveryKind) {
    // One id with all five kinds of change, then a new range and a removed id, so that each kind
    // of entry appears once.
    const bv::PriceDiff diff = Diff(
        R"(<item id="1" name="A" price="1"><piece a="1" b="x"/><piece a="1" b="y"/></item>
           <item id="9" name="Z" price="9"/>)",
        R"(<item id="1" name="B" price="2"><piece a="2" b="x"/><piece a="1" b="w"/></item>
           <item id="5-6" name="N" price="6"/>)");
    // Both sides are parsed before they are compared, so blanks and the order of keys do not
    // matter, but the order of the changes does. A single id still has first and last, and the one
    // entry for 5 to 6 counts as 2 in the summary.
    EXPECT_EQ(nlohmann::json::parse(bv::PriceDiffJson(diff, "old.xml", "new.xml")),
              nlohmann::json::parse(R"({"format": 1, "old": "old.xml", "new": "new.xml",
        "changes": [
          {"kind": "renamed", "first": 1, "last": 1, "old_name": "A", "name": "B"},
          {"kind": "price", "first": 1, "last": 1, "name": "B", "old_price": 1, "price": 2},
          {"kind": "material_removed", "first": 1, "last": 1, "name": "B", "material": "y",
           "old_amount": 1},
          {"kind": "material_changed", "first": 1, "last": 1, "name": "B", "material": "x",
           "old_amount": 1, "amount": 2},
          {"kind": "material_added", "first": 1, "last": 1, "name": "B", "material": "w",
           "amount": 1},
          {"kind": "added", "first": 5, "last": 6, "name": "N", "price": 6},
          {"kind": "removed", "first": 9, "last": 9, "name": "Z", "price": 9}],
        "summary": {"added": 2, "removed": 1, "renamed": 1, "repriced": 1,
                    "materials_changed": 1}})"));
}

} // namespace
