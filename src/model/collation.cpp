#include "model/collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <numeric>

namespace bv {

SortKeys::SortKeys(const std::string& locale, Strength strength) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
        if (collator_ != nullptr) {
            ucol_close(collator_);
        }
        collator_ = nullptr;
        return;
    }
    ucol_setStrength(collator_,
                     strength == Strength::CaseSensitive ? UCOL_TERTIARY : UCOL_SECONDARY);
}

SortKeys::~SortKeys() {
    if (collator_ != nullptr) {
        ucol_close(collator_);
    }
}

std::string SortKeys::Key(std::string_view utf8) {
    std::string key;
    AppendKey(utf8, key);
    return key;
}

void SortKeys::AppendKey(std::string_view utf8, std::string& out) {
    if (collator_ == nullptr || utf8.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
        out += utf8;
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
    if (key_.size() < 64) {
        key_.resize(64);
    }
    std::int32_t needed = ucol_getSortKey(collator_, source, length, key_.data(),
                                          static_cast<std::int32_t>(key_.size()));
    if (needed > static_cast<std::int32_t>(key_.size())) {
        key_.resize(static_cast<std::size_t>(needed));
        needed = ucol_getSortKey(collator_, source, length, key_.data(),
                                 static_cast<std::int32_t>(key_.size()));
    }
    if (needed <= 0) {
        out += utf8;
        return;
    }
    // The key ends in a zero byte, which adds nothing to the order.
    out.append(reinterpret_cast<const char*>(key_.data()), static_cast<std::size_t>(needed - 1));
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
