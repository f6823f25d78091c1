/*
 * Copies texts into large append-only blocks; interning looks through a few recent views, then a
 * set, and copies only a text found in neither.
 */
#include "model/table_storage.h"

namespace bv {

void TextStore::Clear() {
    blocks_.clear();
    open_ = SIZE_MAX;
    interned_.clear();
    recent_ = {};
    nextRecent_ = 0;
}

std::string_view TextStore::Keep(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // Over 8192 bytes; open_ stays, so short texts go on filling their block.
    if (text.size() > kBlockBytes / 8) {
        return blocks_.emplace_back(text);
    }
    // Growing blocks_ moves the string objects, not their heap characters, so earlier views hold.
    if (open_ >= blocks_.size() ||
        blocks_[open_].capacity() - blocks_[open_].size() < text.size()) {
        blocks_.emplace_back().reserve(kBlockBytes);
        open_ = blocks_.size() - 1;
    }
    std::string& block = blocks_[open_];
    const std::size_t at = block.size();
    block.append(text);
    return std::string_view(block).substr(at);
}

std::string_view TextStore::Intern(std::string_view text) {
    for (const std::string_view recent : recent_) {
        if (recent == text) {
            return recent;
        }
    }
    const auto found = interned_.find(text);
    // The set must hold the stored copy's view, since the caller's text may not last.
    const std::string_view kept =
        found != interned_.end() ? *found : *interned_.insert(Keep(text)).first;
    recent_[nextRecent_] = kept;
    nextRecent_ = (nextRecent_ + 1) % recent_.size();
    return kept;
}

} // namespace bv
