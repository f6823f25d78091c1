#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct UCollator;

namespace bv {

// Sort keys of a locale's collation: two texts compare as their keys do
// (byte by byte), so that a long list is collated once per text and then
// sorted by plain comparison.
class SortKeys {
public:
    enum class Strength {
        CaseSensitive,   // letters, accents, then letter case
        CaseInsensitive, // letters and accents only
    };

    // locale is an ICU locale name ("" for the root collation, "cs_CZ" ...).
    // When the collation cannot be opened, the keys are the texts themselves
    // (code point order).
    SortKeys(const std::string& locale, Strength strength);
    ~SortKeys();
    SortKeys(const SortKeys&) = delete;
    SortKeys& operator=(const SortKeys&) = delete;
    SortKeys(SortKeys&& other) noexcept;
    SortKeys& operator=(SortKeys&&) = delete;

    // The key of a UTF-8 text (malformed bytes count as U+FFFD). A text of
    // more than kLongText bytes is keyed by the first kLongKeyBytes bytes of
    // its key, then a hash of its bytes: such texts that begin alike for that
    // long are ordered by the hash, and equal texts still have equal keys, so
    // that a huge text is never copied whole to be keyed.
    std::string Key(std::string_view utf8);
    // The same, appended to out.
    void AppendKey(std::string_view utf8, std::string& out);

    static constexpr std::size_t kLongText = std::size_t{64} << 10;
    static constexpr std::size_t kLongKeyBytes = std::size_t{16} << 10;

private:
    void AppendLongKey(std::string_view utf8, std::string& out);

    UCollator* collator_ = nullptr;
    std::vector<char16_t> text_;
};

// The order in which to visit texts so that they are sorted by key; texts of
// equal key keep their order. With tieByBytes, texts of equal key are ordered
// by their bytes instead.
std::vector<std::size_t> CollatedOrder(const std::vector<std::string>& texts,
                                       const std::string& locale, SortKeys::Strength strength,
                                       bool tieByBytes);

} // namespace bv
