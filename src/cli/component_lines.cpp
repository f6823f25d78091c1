#include "cli/component_lines.h"

#include "tools/little_endian.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace bv::cli {

namespace {

// The texts of the numbers of a line, each as one word: the text and the
// blank after it from the lowest byte up, and in the highest byte how many
// bytes those are. A text takes at most seven bytes ("-32768 "), so a word
// stored where a number begins writes it whole, and the next number is
// stored over whatever follows it.
//
// Slots 0 to 65 535 hold the unsigned numbers, and slots 65 536 to 98 303
// the negative ones, -32 768 to -1; a signed number of 0 to 32 767 shares
// the slot of its unsigned value. The slot of a field is thus its raw 16
// bits, plus 32 768 for a signed field whose top bit is set.
constexpr std::size_t kUnsignedSlots = 0x10000;
constexpr std::size_t kNumberSlots = kUnsignedSlots + 0x8000;

[[gnu::always_inline]] constexpr std::size_t SignedSlot(std::uint32_t bits) {
    return bits + (bits & 0x8000u);
}

// The words of all slots, made when the program is built, each from the
// word of a number with one digit less: 768 KB that the program maps from
// its file, of which a listing reads only the pages of the numbers it has.
constexpr std::array<std::uint64_t, kNumberSlots> MakeNumberTexts() {
    std::array<std::uint64_t, kNumberSlots> words{};
    for (std::size_t value = 0; value < kUnsignedSlots; ++value) {
        const std::uint64_t digit = '0' + value % 10;
        if (value < 10) {
            words[value] = digit | std::uint64_t{' '} << 8 | 2ull << 56;
            continue;
        }
        const std::uint64_t front = words[value / 10];
        const std::uint64_t length = front >> 56; // its digits and the blank
        const std::uint64_t digits = front & ((1ull << (8 * (length - 1))) - 1);
        words[value] = digits | digit << (8 * (length - 1)) | std::uint64_t{' '} << (8 * length) |
                       (length + 1) << 56;
    }
    for (std::size_t slot = kUnsignedSlots; slot < kNumberSlots; ++slot) {
        const std::uint64_t magnitude = words[kNumberSlots - slot];
        const std::uint64_t length = magnitude >> 56;
        words[slot] =
            ((magnitude & 0xFFFFFFFFFFFFull) << 8) | std::uint64_t{'-'} | (length + 1) << 56;
    }
    return words;
}

// Not declared const, though nothing writes it: a constant's value would be
// written out a second time, in the debugging information.
constinit std::array<std::uint64_t, kNumberSlots> numberTexts = MakeNumberTexts();

// The helpers of a line below are always inlined: left to itself the
// compiler inlined them in one caller and not in another, and a call per
// number doubles the time of a line.
[[gnu::always_inline]] inline std::uint64_t NumberText(std::size_t slot) {
    return numberTexts[slot];
}

// Stores the eight bytes of word at at, the lowest first.
[[gnu::always_inline]] inline void StoreWord(char* at, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &word, sizeof(word));
    } else {
        for (std::size_t k = 0; k < sizeof(word); ++k) {
            at[k] = static_cast<char>(word >> (8 * k));
        }
    }
}

// Writes the number of a slot and the blank after it in one store of eight
// bytes at at; returns the end of the two.
[[gnu::always_inline]] inline char* PutNumber(char* at, std::size_t slot) {
    const std::uint64_t word = NumberText(slot);
    StoreWord(at, word);
    return at + (word >> 56);
}

// The longest text of a line: five digits, a sign and four blanks for the
// 16-bit numbers, ten digits of Flags and the line end.
constexpr std::size_t kLongestLine = 5 + 3 * 6 + 4 + 10 + 1;
// The last store of a line may write up to eight bytes from its last number.
constexpr std::size_t kSlack = 8;

// Writes the line of the 12-byte component record at record.
[[gnu::always_inline]] inline char* PutLine(char* at, const std::uint8_t* record) {
    at = PutNumber(at, ReadUInt16Le(record));
    at = PutNumber(at, SignedSlot(ReadUInt16Le(record + 2)));
    at = PutNumber(at, SignedSlot(ReadUInt16Le(record + 4)));
    at = PutNumber(at, SignedSlot(ReadUInt16Le(record + 6)));
    // Flags are mostly 0: its text needs no word.
    const std::uint32_t flags = ReadUInt32Le(record + 8);
    if (flags == 0) [[likely]] {
        StoreWord(at, std::uint64_t{'0'} | std::uint64_t{'\n'} << 8);
        return at + 2;
    }
    if (flags < kUnsignedSlots) {
        at = PutNumber(at, flags);
    } else {
        at = std::to_chars(at, at + 10, flags).ptr + 1;
    }
    at[-1] = '\n';
    return at;
}

// The components of a piece of text: on one thread a block of about 64 KB
// that is written at once; with helpers a piece of about 350 KB for each,
// small enough to stay in the cache until it is written.
constexpr std::size_t kBlockComponents = 1 << 11;
constexpr std::size_t kPieceComponents = 1 << 13;

// The text of a piece, with room for its longest lines.
struct PieceText {
    explicit PieceText(std::size_t components)
        : bytes(std::make_unique_for_overwrite<char[]>(components * kLongestLine + kSlack)) {}

    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

// Puts the lines of the records from `records` to `end`, at most a piece of
// them, into text.
void PutPiece(const std::uint8_t* records, const std::uint8_t* end, PieceText& text) {
    char* at = text.bytes.get();
    for (; records != end; records += kMultiComponentSize) {
        at = PutLine(at, records);
    }
    text.size = static_cast<std::size_t>(at - text.bytes.get());
}

void WriteOnOneThread(std::ostream& out, std::span<const std::uint8_t> records) {
    PieceText block(kBlockComponents);
    const std::size_t step = kBlockComponents * kMultiComponentSize;
    for (std::size_t from = 0; from < records.size() && out; from += step) {
        const std::size_t to = std::min(records.size(), from + step);
        PutPiece(records.data() + from, records.data() + to, block);
        out.write(block.bytes.get(), static_cast<std::streamsize>(block.size));
    }
}

// Each helper has this many slots for its pieces, so that it goes on making
// pieces while the writer, woken late, has not yet written its last ones.
constexpr std::size_t kSlotsPerHelper = 4;

// The pieces shared by the helpers, which make them, and the calling
// thread, which writes them in order. Piece i is made by helper i mod n in
// slot i mod (kSlotsPerHelper n): a slot holds the pieces of one helper.
class PieceSlots {
public:
    PieceSlots(std::span<const std::uint8_t> records, std::size_t helpers)
        : records_(records), helpers_(helpers),
          pieces_((records.size() / kMultiComponentSize + kPieceComponents - 1) / kPieceComponents),
          states_(kSlotsPerHelper * helpers) {
        for (std::size_t k = 0; k < kSlotsPerHelper * helpers; ++k) {
            texts_.emplace_back(kPieceComponents);
        }
    }

    std::size_t Pieces() const { return pieces_; }

    // A helper's work: its pieces, each once its slot is free, until the
    // last or until Stop.
    void Make(std::size_t helper) {
        for (std::size_t i = helper; i < pieces_; i += helpers_) {
            std::atomic<int>& state = states_[i % states_.size()];
            state.wait(kFull, std::memory_order_acquire);
            if (stop_.load(std::memory_order_acquire)) {
                return;
            }
            const std::size_t from = i * kPieceComponents * kMultiComponentSize;
            const std::size_t to =
                std::min(records_.size(), from + kPieceComponents * kMultiComponentSize);
            PutPiece(records_.data() + from, records_.data() + to, texts_[i % texts_.size()]);
            // An exchange sees a Stop that came meanwhile, however late the
            // other slots would show it.
            if (state.exchange(kFull, std::memory_order_acq_rel) == kStopped) {
                return;
            }
            state.notify_all();
        }
    }

    // The text of piece i once it is made; FreeSlot gives its slot back.
    const PieceText& Wait(std::size_t i) {
        std::atomic<int>& state = states_[i % states_.size()];
        state.wait(kFree, std::memory_order_acquire);
        return texts_[i % texts_.size()];
    }
    void FreeSlot(std::size_t i) {
        std::atomic<int>& state = states_[i % states_.size()];
        state.store(kFree, std::memory_order_release);
        state.notify_all();
    }

    // Lets every helper go: none waits for a slot any more, and none makes
    // another piece.
    void Stop() {
        stop_.store(true, std::memory_order_release);
        for (std::atomic<int>& state : states_) {
            state.store(kStopped, std::memory_order_release);
            state.notify_all();
        }
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kFull = 1;
    static constexpr int kStopped = 2;

    std::span<const std::uint8_t> records_;
    std::size_t helpers_;
    std::size_t pieces_;
    std::vector<PieceText> texts_;
    std::vector<std::atomic<int>> states_;
    std::atomic<bool> stop_{false};
};

// Stops the helpers when the writer leaves, however it leaves; declared
// after the helpers, it runs before they are joined.
class StopOnLeave {
public:
    explicit StopOnLeave(PieceSlots& slots) : slots_(slots) {}
    ~StopOnLeave() { slots_.Stop(); }
    StopOnLeave(const StopOnLeave&) = delete;
    StopOnLeave& operator=(const StopOnLeave&) = delete;

private:
    PieceSlots& slots_;
};

// The listing made by `helpers` threads and written by this one. False when
// the helpers could not be started; nothing is written then.
bool WriteWithHelpers(std::ostream& out, std::span<const std::uint8_t> records,
                      std::size_t helpers) {
    PieceSlots slots(records, helpers);
    std::vector<std::jthread> threads;
    const StopOnLeave stop(slots);
    try {
        for (std::size_t k = 0; k < helpers; ++k) {
            threads.emplace_back([&slots, k] { slots.Make(k); });
        }
    } catch (const std::system_error&) {
        return false;
    }
    for (std::size_t i = 0; i < slots.Pieces() && out; ++i) {
        const PieceText& text = slots.Wait(i);
        out.write(text.bytes.get(), static_cast<std::streamsize>(text.size));
        slots.FreeSlot(i);
    }
    return true;
}

// The number of processors this program may run on.
unsigned UsableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

unsigned ListingThreads(std::size_t components) {
    constexpr unsigned kMostThreads = 4;
    // Starting the helpers and the first touch of their slots cost about a
    // millisecond; at some 5 ns a line on one thread, more than they save
    // below some 64 pieces (half a million components).
    if (components < 64 * kPieceComponents) {
        return 1;
    }
    return std::min(kMostThreads, UsableProcessors());
}

void WriteComponentLines(std::ostream& out, const BuildingBuffer& building) {
    WriteComponentLines(out, building,
                        ListingThreads(ComponentRecords(building, 0).size() / kMultiComponentSize));
}

// Writes one line "ItemId X Y Z Flags" per component, read where it lies in
// BuildingData. A million of them are usual, so the lines are put together
// in pieces of memory that go out in one write each, rather than one stream
// operation per number. Once the stream has failed nothing more is made.
void WriteComponentLines(std::ostream& out, const BuildingBuffer& building, unsigned threads) {
    const std::span<const std::uint8_t> records = ComponentRecords(building, 0);
    // No more helpers than pieces.
    const std::size_t pieces =
        (records.size() / kMultiComponentSize + kPieceComponents - 1) / kPieceComponents;
    const std::size_t helpers = std::min<std::size_t>(threads, pieces);
    if (helpers > 1 && WriteWithHelpers(out, records, helpers)) {
        return;
    }
    WriteOnOneThread(out, records);
}

} // namespace bv::cli
