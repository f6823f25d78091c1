/*
 * Turns UTF-8 texts into ICU sort keys that compare correctly as plain bytes, and orders lists by
 * them. CollatedOrder makes one key per text and sorts indices, leaving the texts where they are.
 * AppendKey picks the route: the full key for ordinary texts, AppendLongKey for very long ones,
 * and the text's own bytes when ICU cannot give a key. The UTF-16 buffer is reused between calls,
 * so one SortKeys object must not be used by two threads at once.
 */
#include "model/collation.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <utility>

namespace bv {

SortKeys::SortKeys(const std::string& locale, Strength strength) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
        if (collator_ != nullptr) {
            ucol_close(collator_);
        }
        // A null collator is the mark AppendKey tests to fall back to the text's bytes.
        collator_ = nullptr;
        return;
    }
    // Secondary strength ignores letter case but still tells accents apart.
    ucol_setStrength(collator_,
                     strength == Strength::CaseSensitive ? UCOL_TERTIARY : UCOL_SECONDARY);
}

SortKeys::~SortKeys() {
    if (collator_ != nullptr) {
        ucol_close(collator_);
    }
}

// The source is left with a null collator, so its destructor does not close the one handed over.
SortKeys::SortKeys(SortKeys&& other) noexcept
    : collator_(std::exchange(other.collator_, nullptr)), text_(std::move(other.text_)) {}

std::string SortKeys::Key(std::string_view utf8) {
    std::string key;
    AppendKey(utf8, key);
    return key;
}

void SortKeys::AppendLongKey(std::string_view utf8, std::string& out) {
    UCharIterator iterator;
    uiter_setUTF8(&iterator, utf8.data(), static_cast<std::int32_t>(utf8.size()));
    // A zeroed state tells ICU to start at the beginning of the key.
    std::uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    const std::size_t offset = out.size();
    out.resize(offset + kLongKeyBytes);
    const std::int32_t written = ucol_nextSortKeyPart(
        collator_, &iterator, state, reinterpret_cast<std::uint8_t*>(&out[offset]),
        static_cast<std::int32_t>(kLongKeyBytes), &status);
    if (U_FAILURE(status) || written < 0) {
        out.resize(offset);
        out += utf8;
        return;
    }
    // A key shorter than the limit is cut to the bytes written before the hash is added.
    out.resize(offset + static_cast<std::size_t>(written));
    std::uint64_t hash = 14695981039346656037u; // FNV-1a
    for (const char c : utf8) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    }
    // Highest byte first, so that comparing bytes orders the hashes by their numeric value.
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((hash >> shift) & 0xFF));
    }
}

void SortKeys::AppendKey(std::string_view utf8, std::string& out) {
    if (collator_ == nullptr || utf8.size() > static_cast<std::size_t>(INT32_MAX)) {
        out += utf8;
        return;
    }
    if (utf8.size() > kLongText) {
        AppendLongKey(utf8, out);
        return;
    }
    // UTF-8 to UTF-16: at most one unit per byte.
    text_.resize(utf8.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(text_.data()),
                         static_cast<std::int32_t>(text_.size()), &length, utf8.data(),
                         static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        out += utf8;
        return;
    }
    const auto* source = reinterpret_cast<const UChar*>(text_.data());
    // The key is written in place at the end of out; most keys take less
    // than three bytes per unit and a few more.
    const std::size_t offset = out.size();
    // For 10 units this reserves 46 bytes. When that is too little, ICU returns the size it needs
    // and the second pass uses exactly that.
    std::size_t room = 3 * static_cast<std::size_t>(length) + 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (room > static_cast<std::size_t>(INT32_MAX)) {
            break;
        }
        out.resize(offset + room);
        const std::int32_t needed = ucol_getSortKey(collator_, source, length,
                                                    reinterpret_cast<std::uint8_t*>(&out[offset]),
                                                    static_cast<std::int32_t>(room));
        if (needed <= 0) {
            break;
        }
        if (static_cast<std::size_t>(needed) <= room) {
            // The key ends in a zero byte, which adds nothing to the order.
            out.resize(offset + static_cast<std::size_t>(needed) - 1);
            return;
        }
        room = static_cast<std::size_t>(needed);
    }
    // Drops whatever a failed attempt wrote, keeping the bytes the caller already had in out.
    out.resize(offset);
    out += utf8;
}

std::vector<std::size_t> CollatedOrder(const std::vector<std::string>& texts,
                                       const std::string& locale, SortKeys::Strength strength,
                                       bool tieByBytes) {
    SortKeys sortKeys(locale, strength);
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    for (const std::string& text : texts) {
        keys.push_back(sortKeys.Key(text));
    }
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps equal keys in input order when tieByBytes is off.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int byKey = keys[a].compare(keys[b]);
        if (byKey != 0 || !tieByBytes) {
            return byKey < 0;
        }
        return texts[a] < texts[b];
    });
    return order;
}

} // namespace bv
