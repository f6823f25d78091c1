#include "cli/component_lines.h"

#include "tools/little_endian.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace bv::cli {

namespace {

// The longest text of a line: five digits, a sign and four blanks for the
// 16-bit numbers, ten digits of Flags and the line end.
constexpr std::size_t kLongestLine = 5 + 3 * 6 + 4 + 10 + 1;

// The lines of this many components are put together in one block, which
// goes out in one write: some 50 KB for a usual building, 76 KB at most.
constexpr std::size_t kBlockComponents = 1 << 11;

// Writes number and the character after it at at; returns the end of the two.
template <class Number> char* PutNumber(char* at, Number number, char after) {
    at = std::to_chars(at, at + 11, number).ptr;
    *at = after;
    return at + 1;
}

// Writes the line of the 12-byte component record at record.
char* PutLine(char* at, const std::uint8_t* record) {
    at = PutNumber(at, unsigned{ReadUInt16Le(record)}, ' ');
    at = PutNumber(at, int{ReadInt16Le(record + 2)}, ' ');
    at = PutNumber(at, int{ReadInt16Le(record + 4)}, ' ');
    at = PutNumber(at, int{ReadInt16Le(record + 6)}, ' ');
    return PutNumber(at, ReadUInt32Le(record + 8), '\n');
}

} // namespace

// The components are read where they lie in BuildingData, and their lines
// go out a block at a time rather than one stream operation per number.
void WriteComponentLines(std::ostream& out, const BuildingBuffer& building) {
    const std::span<const std::uint8_t> records = ComponentRecords(building, 0);
    const auto block = std::make_unique_for_overwrite<char[]>(kBlockComponents * kLongestLine);
    const std::size_t step = kBlockComponents * kMultiComponentSize;
    for (std::size_t from = 0; from < records.size() && out; from += step) {
        const std::size_t to = std::min(records.size(), from + step);
        char* at = block.get();
        for (std::size_t record = from; record < to; record += kMultiComponentSize) {
            at = PutLine(at, records.data() + record);
        }
        out.write(block.get(), at - block.get());
    }
}

} // namespace bv::cli
