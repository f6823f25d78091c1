#include "cli/component_lines.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bv::cli {

namespace {

// The decimal texts of the values 0 to 65 535, each made the first time it
// is asked for: a listing of a million components is then mostly copies of
// eight bytes. The table starts as zero pages that are mapped as they are
// touched, so a short listing pays for the few it uses.
class NumberTexts {
public:
    NumberTexts() : texts_(static_cast<Text*>(std::calloc(0x10000, sizeof(Text)))) {
        if (!texts_) {
            throw std::bad_alloc();
        }
    }

    // Writes the digits of value at at, which must have room for eight
    // bytes, and returns their end.
    char* Put(char* at, std::uint16_t value) {
        Text& text = texts_.get()[value];
        if (text[7] == 0) {
            text[7] = static_cast<char>(std::to_chars(text, text + 7, value).ptr - text);
        }
        std::memcpy(at, text, sizeof(Text));
        return at + text[7];
    }

    char* PutSigned(char* at, std::int16_t value) {
        if (value < 0) {
            *at++ = '-';
            return Put(at, static_cast<std::uint16_t>(-static_cast<std::int32_t>(value)));
        }
        return Put(at, static_cast<std::uint16_t>(value));
    }

private:
    // The digits, and their count in the last byte (0: not made yet).
    using Text = char[8];
    struct Free {
        void operator()(Text* texts) const { std::free(texts); }
    };
    std::unique_ptr<Text, Free> texts_;
};

} // namespace

// Writes one line "ItemId X Y Z Flags" per component. A million of them are
// usual, so the lines are put together in a block of memory that goes out in
// one write, rather than one stream operation per number.
void WriteComponentLines(std::ostream& out, const BuildingBuffer& building) {
    constexpr std::size_t kBlock = 1 << 16;
    constexpr std::size_t kLongestLine = 4 * 8 + 11;
    std::string block(kBlock + kLongestLine, '\0');
    char* const begin = block.data();
    char* at = begin;
    NumberTexts texts;
    std::vector<MultiComponent> components(4096);
    for (std::size_t done = 0;;) {
        const std::size_t read = ReadComponents(building, 0, done, components);
        if (read == 0) {
            break;
        }
        done += read;
        for (std::size_t k = 0; k < read; ++k) {
            const MultiComponent& c = components[k];
            at = texts.Put(at, c.ItemId);
            *at++ = ' ';
            at = texts.PutSigned(at, c.X);
            *at++ = ' ';
            at = texts.PutSigned(at, c.Y);
            *at++ = ' ';
            at = texts.PutSigned(at, c.Z);
            *at++ = ' ';
            if (c.Flags <= 0xFFFFu) {
                at = texts.Put(at, static_cast<std::uint16_t>(c.Flags));
            } else {
                at = std::to_chars(at, begin + block.size(), c.Flags).ptr;
            }
            *at++ = '\n';
            if (static_cast<std::size_t>(at - begin) >= kBlock) {
                out.write(begin, at - begin);
                at = begin;
            }
        }
    }
    out.write(begin, at - begin);
}

} // namespace bv::cli
