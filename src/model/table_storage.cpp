/*
 * Keeps the bytes of texts in heap blocks and finds equal texts again. Intern tries the few recent
 * texts, then InternInTable probes the hash table, and only a text found in neither is copied by
 * Keep. Keep alone does not look for duplicates.
 */
#include "model/table_storage.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace bv {

// The views in recent_ and interned_ and the pointer free_ all lead into the blocks, so they must
// be reset along with them.
void TextStore::Clear() {
    blocks_.clear();
    free_ = nullptr;
    room_ = 0;
    interned_.clear();
    slots_.clear();
    hashes_.clear();
    recent_ = {};
    nextRecent_ = 0;
}

std::string_view TextStore::Keep(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // A long text gets a block of its own, so that the room left in the
    // newest block stays for the short ones after it.
    if (text.size() > kBlockBytes / 8) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        char* kept = blocks_.back().get();
        std::memcpy(kept, text.data(), text.size());
        return {kept, text.size()};
    }
    // What is left of the old block is given up: less than this text, so under 8192 bytes.
    if (text.size() > room_) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
        free_ = blocks_.back().get();
        room_ = kBlockBytes;
    }
    char* kept = free_;
    std::memcpy(kept, text.data(), text.size());
    free_ += text.size();
    room_ -= text.size();
    return {kept, text.size()};
}

std::string_view TextStore::Intern(std::string_view text) {
    for (const std::string_view recent : recent_) {
        if (recent == text) {
            return recent;
        }
    }
    const std::string_view kept = InternInTable(text);
    recent_[nextRecent_] = kept;
    // The entries are replaced in turn, 0, 1, 2, 3, 0; a hit above does not change the turn.
    nextRecent_ = (nextRecent_ + 1) % recent_.size();
    return kept;
}

std::string_view TextStore::InternInTable(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    if (!slots_.empty()) {
        // The slot count starts at 64 and doubles, so it stays a power of two and the mask works
        // as a remainder. At least half the slots are empty, which ends the probing.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t k = hash & mask; slots_[k] != 0; k = (k + 1) & mask) {
            const std::uint32_t index = slots_[k] - 1;
            if (hashes_[index] == hash && interned_[index] == text) {
                return interned_[index];
            }
        }
    }
    if (interned_.size() >= 0x7FFFFFFFu) {
        throw std::length_error("too many distinct texts");
    }
    // With 64 slots, the 32nd text still fits (2 * 32 = 64), while the 33rd (66) makes 128.
    if (2 * (interned_.size() + 1) > slots_.size()) {
        std::vector<std::uint32_t> slots(std::max<std::size_t>(64, 2 * slots_.size()), 0);
        const std::size_t mask = slots.size() - 1;
        // The interned texts are all distinct, so each needs just a free slot, found from its
        // stored hash without comparing texts.
        for (std::size_t index = 0; index < interned_.size(); ++index) {
            std::size_t k = hashes_[index] & mask;
            while (slots[k] != 0) {
                k = (k + 1) & mask;
            }
            slots[k] = static_cast<std::uint32_t>(index + 1);
        }
        slots_ = std::move(slots);
    }
    const std::string_view kept = Keep(text);
    interned_.push_back(kept);
    hashes_.push_back(hash);
    // Taken afresh, since the table may have grown after the search.
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = hash & mask;
    while (slots_[k] != 0) {
        k = (k + 1) & mask;
    }
    slots_[k] = static_cast<std::uint32_t>(interned_.size());
    return kept;
}

} // namespace bv
