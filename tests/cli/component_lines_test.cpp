#include "cli/component_lines.h"

#include "building/func_multi.h"
#include "tools/little_endian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bv::BuildingBuffer;
using bv::MultiComponent;

// The listing as printf would write it, line by line, from the components
// that ReadComponents gives.
std::string ReferenceLines(const BuildingBuffer& building) {
    std::string text;
    for (const MultiComponent& c : bv::ReadComponents(building, 0)) {
        char line[64];
        const int n =
            std::snprintf(line, sizeof line, "%u %d %d %d %u\n", static_cast<unsigned>(c.ItemId),
                          c.X, c.Y, c.Z, static_cast<unsigned>(c.Flags));
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

// The first line where a long listing differs from the expected one, or
// nothing: a message about a listing of thousands of lines that shows one
// line, instead of a diff of the whole text.
std::string FirstDifference(const std::string& listed, const std::string& expected) {
    std::size_t line = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = std::min(listed.find('\n', at), listed.size());
        const std::size_t expectedEnd = std::min(expected.find('\n', at), expected.size());
        const std::string got = listed.substr(at, end - at);
        const std::string want = at < expected.size() ? expected.substr(at, expectedEnd - at) : "";
        if (got != want || end != expectedEnd) {
            return "line " + std::to_string(line) + ": \"" + got + "\" instead of \"" + want + "\"";
        }
        if (end >= listed.size()) {
            return "";
        }
        at = end + 1;
        ++line;
    }
}

std::string Lines(const BuildingBuffer& building) {
    std::ostringstream out;
    bv::cli::WriteComponentLines(out, building);
    EXPECT_TRUE(out.good());
    return out.str();
}

void AddRecord(BuildingBuffer& b, const MultiComponent& c) {
    bv::AppendUInt16Le(b.BuildingData, c.ItemId);
    bv::AppendUInt16Le(b.BuildingData, static_cast<std::uint16_t>(c.X));
    bv::AppendUInt16Le(b.BuildingData, static_cast<std::uint16_t>(c.Y));
    bv::AppendUInt16Le(b.BuildingData, static_cast<std::uint16_t>(c.Z));
    bv::AppendUInt32Le(b.BuildingData, c.Flags);
}

// A loaded building: its one index entry and its records.
BuildingBuffer Building(const std::vector<MultiComponent>& components) {
    BuildingBuffer b;
    for (const MultiComponent& c : components) {
        AddRecord(b, c);
    }
    bv::AppendUInt32Le(b.BuildingIndex, 0u);
    bv::AppendUInt32Le(b.BuildingIndex, static_cast<std::uint32_t>(b.BuildingData.size()));
    bv::AppendUInt32Le(b.BuildingIndex, 0xFFFFFFFFu);
    return b;
}

// count components of random fields; a few bits of flags give all of its
// lengths, small numbers the short lines and the rest the long ones.
std::vector<MultiComponent> RandomComponents(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<MultiComponent> components(count);
    for (MultiComponent& c : components) {
        const int digits = static_cast<int>(random() % 6);
        const std::uint32_t limit = digits == 5 ? 0x10000u : (digits == 0 ? 10u : 1000u);
        c.ItemId = static_cast<std::uint16_t>(random() % limit);
        c.X = static_cast<std::int16_t>(random());
        c.Y = static_cast<std::int16_t>(static_cast<int>(random() % 21) - 10);
        c.Z = static_cast<std::int16_t>(random() % limit);
        const auto shift = static_cast<std::uint32_t>(random() % 33);
        c.Flags = shift == 32 ? 0u : static_cast<std::uint32_t>(random()) >> shift;
    }
    return components;
}

// The same components with every Flags 0, as nearly all are in a real
// building.
std::vector<MultiComponent> WithoutFlags(std::vector<MultiComponent> components) {
    for (MultiComponent& c : components) {
        c.Flags = 0;
    }
    return components;
}

TEST(ComponentLines, ExtremeFieldsAreWrittenAsPrintfWritesThem) {
    const std::vector<MultiComponent> components = {
        {0, 0, 0, 0, 0},
        {65535, 32767, 32767, 32767, 0xFFFFFFFFu},
        {65535, -32768, -32768, -32768, 65535},
        {1, -1, -1, -1, 65536},
        {9, 9, -9, 10, 99},
        {10, -10, 99, -99, 100},
        {99, 100, -100, 999, 999},
        {100, 999, -999, 1000, 1000},
        {999, 1000, -1000, 9999, 9999},
        {1000, 9999, -9999, 10000, 10000},
        {9999, 10000, -10000, -10001, 99999},
        {10000, 30000, -30000, 12345, 100000},
        {59999, 5, -5, 0, 999999999},
        {60000, 0, 0, 0, 1000000000},
        {65534, 0, 0, 0, 0x7FFFFFFFu},
    };
    const BuildingBuffer building = Building(components);
    EXPECT_EQ(Lines(building), ReferenceLines(building));
    const BuildingBuffer noFlags = Building(WithoutFlags(components));
    EXPECT_EQ(Lines(noFlags), ReferenceLines(noFlags));
    EXPECT_EQ(Lines(Building({{65535, -32768, 32767, 0, 0xFFFFFFFFu}})),
              "65535 -32768 32767 0 4294967295\n");
    EXPECT_EQ(Lines(Building({{7, -3, 2, 3, 0}})), "7 -3 2 3 0\n");
}

// Every 16 bits in every field: ItemId and Flags read them unsigned and X,
// Y and Z signed, so the same bits give 40000 in one field and -25536 in
// another, and Flags go on past 16 bits; each field takes the values in
// another order, so that no two fields of a line agree by chance. Once
// with Flags of all lengths and once with Flags 0.
TEST(ComponentLines, EveryValueOfEveryFieldIsWrittenAsPrintfWritesIt) {
    std::vector<MultiComponent> components(0x10000);
    for (std::uint32_t v = 0; v < 0x10000; ++v) {
        MultiComponent& c = components[v];
        c.ItemId = static_cast<std::uint16_t>(v);
        c.X = static_cast<std::int16_t>(v ^ 0x8000u);
        c.Y = static_cast<std::int16_t>(0xFFFFu - v);
        c.Z = static_cast<std::int16_t>(v * 40503u);
        c.Flags = v % 3 == 0 ? v : (v % 3 == 1 ? v << 15 : 0);
    }
    for (const BuildingBuffer& building :
         {Building(components), Building(WithoutFlags(components))}) {
        EXPECT_EQ(FirstDifference(Lines(building), ReferenceLines(building)), "");
    }
    EXPECT_EQ(Lines(Building({{40000, -25536, -1, 32767, 40000}})),
              "40000 -25536 -1 32767 40000\n");
    EXPECT_EQ(Lines(Building({{32768, 0, -32768, 1, 0}})), "32768 0 -32768 1 0\n");
}

// Sizes about the block that goes out in one write, with short and long
// lines, as the same text in one piece.
TEST(ComponentLines, EveryBuildingSizeGivesTheReferenceText) {
    for (const std::size_t count :
         {0u, 1u, 2u, 1723u, 1724u, 1725u, 6553u, 6554u, 6555u, 65536u, 100001u}) {
        const BuildingBuffer building =
            Building(RandomComponents(count, static_cast<std::uint32_t>(7 + count)));
        const std::string expected = ReferenceLines(building);
        EXPECT_EQ(static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n')),
                  count);
        EXPECT_EQ(Lines(building), expected) << count << " components";
    }
    std::vector<MultiComponent> shortest(6554);
    EXPECT_EQ(Lines(Building(shortest)).size(), 6554u * 10u);
    const std::vector<MultiComponent> longest(1724, {65535, -32768, -32768, -32768, 0xFFFFFFFFu});
    EXPECT_EQ(Lines(Building(longest)), ReferenceLines(Building(longest)));
}

// Buildings whose Flags are 0, as in a real building, of the smallest sizes
// and of sizes about a block; a Flags other than 0 at each place among
// them; the longest and the shortest lines; and a block filled with the
// longest lines of all.
TEST(ComponentLines, BuildingsWithoutFlagsGiveTheReferenceText) {
    std::vector<std::size_t> counts(18);
    for (std::size_t k = 0; k < counts.size(); ++k) {
        counts[k] = k;
    }
    counts.insert(counts.end(), {63u, 64u, 65u, 2047u, 2048u, 2049u, 2055u, 2057u, 8191u, 8193u});
    for (const std::size_t count : counts) {
        const BuildingBuffer building =
            Building(WithoutFlags(RandomComponents(count, static_cast<std::uint32_t>(count))));
        EXPECT_EQ(Lines(building), ReferenceLines(building)) << count << " components";
    }

    const std::vector<MultiComponent> someLines = WithoutFlags(RandomComponents(24, 5));
    for (std::size_t at = 0; at < someLines.size(); ++at) {
        for (const std::uint32_t flags : {1u, 65536u, 0xFFFFFFFFu}) {
            std::vector<MultiComponent> components = someLines;
            components[at].Flags = flags;
            const BuildingBuffer building = Building(components);
            EXPECT_EQ(Lines(building), ReferenceLines(building))
                << "Flags " << flags << " at " << at;
        }
    }

    const MultiComponent longest{65535, -32768, -32768, -32768, 0};
    const MultiComponent widest{65535, -32768, -32768, -32768, 0xFFFFFFFFu};
    EXPECT_EQ(Lines(Building(std::vector<MultiComponent>(16, longest))),
              ReferenceLines(Building(std::vector<MultiComponent>(16, longest))));
    EXPECT_EQ(Lines(Building(std::vector<MultiComponent>(16, longest))).size(), 16u * 29u);
    EXPECT_EQ(Lines(Building(std::vector<MultiComponent>(16))).size(), 16u * 10u);
    const std::vector<MultiComponent> fullBlock(2048, widest);
    EXPECT_EQ(Lines(Building(fullBlock)), ReferenceLines(Building(fullBlock)));

    const BuildingBuffer large = Building(WithoutFlags(RandomComponents(8192 * 9 + 5, 3)));
    EXPECT_EQ(FirstDifference(Lines(large), ReferenceLines(large)), "");
}

// A stream that takes `room` bytes and then fails, as a full disk does.
class FullAfter : public std::streambuf {
public:
    explicit FullAfter(std::size_t room) : room_(room) {}
    std::string taken;

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        const auto n = std::min(static_cast<std::size_t>(count), room_ - taken.size());
        taken.append(bytes, n);
        return static_cast<std::streamsize>(n);
    }
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof()) || taken.size() == room_) {
            return traits_type::eof();
        }
        taken.push_back(traits_type::to_char_type(ch));
        return ch;
    }

private:
    std::size_t room_;
};

// A write that fails ends the listing: the stream is left failed and what
// was taken is the start of the text.
TEST(ComponentLines, AFailedWriteEndsTheListing) {
    const BuildingBuffer building = Building(RandomComponents(8192 * 12 + 3, 11));
    const std::string expected = ReferenceLines(building);
    for (const std::size_t room :
         {std::size_t{0}, std::size_t{1000}, expected.size() / 2, expected.size() - 1}) {
        FullAfter sink(room);
        std::ostream out(&sink);
        bv::cli::WriteComponentLines(out, building);
        EXPECT_TRUE(out.bad()) << room << " bytes";
        EXPECT_EQ(sink.taken, expected.substr(0, room)) << room << " bytes";
    }
}

// An empty buffer, an entry of no records and damaged entries: only the
// records that lie inside the data stream are listed.
TEST(ComponentLines, OnlyRecordsInsideTheDataAreListed) {
    const BuildingBuffer three = Building({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, -1, -2, -3, 0}});
    struct Case {
        std::int32_t start;
        std::int32_t length;
        std::string expected;
    };
    const Case cases[] = {
        {0, 36, "1 2 3 4 5\n6 7 8 9 10\n11 -1 -2 -3 0\n"},
        {0, 35, "1 2 3 4 5\n6 7 8 9 10\n"},
        {0, 1200, "1 2 3 4 5\n6 7 8 9 10\n11 -1 -2 -3 0\n"},
        {12, 24, "6 7 8 9 10\n11 -1 -2 -3 0\n"},
        {13, 24, "1792 2048 2304 2560 184549376\n"}, // a record cut at the end is left out
        {30, 12, ""},
        {36, 12, ""},
        {0, 0, ""},
        {0, -12, ""},
        {-12, 24, ""},
        {0x7FFFFFFF, 0x7FFFFFFF, ""},
    };
    for (const Case& c : cases) {
        BuildingBuffer b = three;
        b.BuildingIndex.clear();
        bv::AppendUInt32Le(b.BuildingIndex, static_cast<std::uint32_t>(c.start));
        bv::AppendUInt32Le(b.BuildingIndex, static_cast<std::uint32_t>(c.length));
        bv::AppendUInt32Le(b.BuildingIndex, 0xFFFFFFFFu);
        EXPECT_EQ(Lines(b), c.expected) << c.start << " " << c.length;
        EXPECT_EQ(Lines(b), ReferenceLines(b)) << c.start << " " << c.length;
    }
    EXPECT_EQ(Lines(BuildingBuffer()), "");
    BuildingBuffer cutIndex = three;
    cutIndex.BuildingIndex.resize(11);
    EXPECT_EQ(Lines(cutIndex), "");
}

} // namespace
