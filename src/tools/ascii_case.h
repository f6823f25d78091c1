#pragma once

// Letter case of ASCII names (XML fields, encoding names, settings keys, file
// endings), folded without the locale: only A to Z and a to z are alike, so
// that a Turkish or any other locale never changes what matches.

#include <cstddef>
#include <string_view>

namespace bv {

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view beginning) {
    return text.size() >= beginning.size() &&
           EqualsIgnoringAsciiCase(text.substr(0, beginning.size()), beginning);
}

constexpr bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           EqualsIgnoringAsciiCase(text.substr(text.size() - ending.size()), ending);
}

} // namespace bv
