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
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define BV_LINES_AVX512 1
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
void PutPiecePlain(const std::uint8_t* records, const std::uint8_t* end, PieceText& text) {
    char* at = text.bytes.get();
    for (; records != end; records += kMultiComponentSize) {
        at = PutLine(at, records);
    }
    text.size = static_cast<std::size_t>(at - text.bytes.get());
}

using PieceFunction = void (*)(const std::uint8_t* records, const std::uint8_t* end,
                               PieceText& text);

#if defined(BV_LINES_AVX512)
// Eight records at a time in the 512-bit registers of AVX-512, on
// processors with its byte permutes (VBMI) and byte compresses (VBMI2).
//
// The four 16-bit fields of the eight records are taken into one register
// and each split, in every lane at once, into its ten thousands, the
// hundreds below them and the rest below 100; the characters of those two
// pairs of digits are looked up in tables by a byte permute. Each line is then laid out
// in 32 bytes, every number in seven of them: its sign, five digits and the
// blank, and after the last one "0\n" for Flags. The sign of a number that
// is not negative and its leading zeros are bytes 0; dropping every byte 0
// of two lines at once leaves their text, which goes out in one store of
// 64 bytes. A group with a Flags other than 0 goes the plain way.
namespace avx512 {

constexpr std::size_t kGroupRecords = 8;
constexpr std::size_t kGroupBytes = kGroupRecords * kMultiComponentSize;
constexpr std::size_t kNumberBytes = 7;
constexpr std::size_t kLineBytes = 32;

// The stores of a group end at most 64 bytes after the start of its last
// pair of lines, which is at most three pairs of the longest lines of Flags
// 0 after where the group begins: within the room of eight longest lines,
// so that the text of a piece needs no more room on this path.
constexpr std::size_t kLongestPair = 2 * (5 + 3 * 6 + 4 + 2);
static_assert(3 * kLongestPair + 64 <= kGroupRecords * kLongestLine);

// Lane 4r + i of the fields is the 16-bit word 6r + i of the group's
// records: field i of record r.
constexpr std::array<std::uint16_t, 32> MakeFieldIndex() {
    std::array<std::uint16_t, 32> index{};
    for (std::size_t r = 0; r < kGroupRecords; ++r) {
        for (std::size_t i = 0; i < 4; ++i) {
            index[4 * r + i] = static_cast<std::uint16_t>(6 * r + i);
        }
    }
    return index;
}
constexpr std::array<std::uint16_t, 32> kFieldIndex = MakeFieldIndex();

// The words of Flags among the group's first 32 words and its last 16.
constexpr std::uint32_t kFlagsLow = 0x30C30C30u;
constexpr std::uint16_t kFlagsHigh = 0xC30Cu;
// The lanes of X, Y and Z, which are signed.
constexpr std::uint32_t kSignedLanes = 0xEEEEEEEEu;

// The characters of the ones and the tens of a pair of digits p, at p for
// 0 to 99; at 100 + k those of a number k of one digit, whose tens are a
// leading zero, and at 110 those of a pair that is all leading zeros.
// Bytes 0 stand for no character.
struct DigitTables {
    std::array<char, 128> ones{};
    std::array<char, 128> tens{};
};

constexpr DigitTables MakeDigitTables() {
    DigitTables tables;
    for (std::size_t p = 0; p < 110; ++p) {
        tables.ones[p] = static_cast<char>('0' + p % 10);
        tables.tens[p] = p < 100 ? static_cast<char>('0' + p / 10) : '\0';
    }
    return tables;
}
constexpr DigitTables kDigitTables = MakeDigitTables();

// The digits are kept in three registers, in the two bytes of each field's
// lane: the ones and the hundreds in the first, the tens and the thousands
// in the second, the ten thousands and the sign in the third. ItemId has no
// sign, and the upper bytes of its first four lanes, bytes 1, 9, 17 and 25
// of the third register, hold instead the blank, the "0" and the line end
// of a line, and a byte 0.
constexpr std::array<std::uint16_t, 32> MakeFixedCharacters() {
    std::array<std::uint16_t, 32> words{};
    words[0] = ' ' << 8;
    words[4] = '0' << 8;
    words[8] = '\n' << 8;
    return words;
}
constexpr std::array<std::uint16_t, 32> kFixedCharacters = MakeFixedCharacters();
constexpr std::size_t kBlankAt = 1;
constexpr std::size_t kZeroAt = 9;
constexpr std::size_t kLineEndAt = 17;
constexpr std::size_t kNothingAt = 25;

// A number n of 16 bits, whose hundreds are h, is of class min(n, 10) +
// min(h, 10): 0 to 9 for one digit, 10 for two, 11 to 19 for three and 20
// for more. What a class adds to the pairs of digits as indexes into the
// digit tables: to a lower pair of one digit 100, and to an upper pair 110
// when it has no digit, 100 when it has one.
constexpr std::array<std::uint16_t, 32> MakeClassOffsets() {
    std::array<std::uint16_t, 32> offsets{};
    for (std::size_t k = 0; k < 10; ++k) {
        offsets[k] = 100 | 110 << 8;
    }
    offsets[10] = 110 << 8;
    for (std::size_t k = 11; k < 20; ++k) {
        offsets[k] = 100 << 8;
    }
    return offsets;
}
constexpr std::array<std::uint16_t, 32> kClassOffsets = MakeClassOffsets();

// Lines 2j and 2j + 1 come from the fields in the j-th 128 bits of each
// register. The byte permute that lays them out takes them from two
// registers: one that holds the 256 bits of the first two registers in
// which they lie, the first's below the second's, and the whole third.
// Byte p of the lines of pair j is byte index[j][p] of those two.
constexpr std::array<std::array<std::uint8_t, 64>, 4> MakePairIndex() {
    std::array<std::array<std::uint8_t, 64>, 4> index{};
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t p = 0; p < 64; ++p) {
            const std::size_t q = p % kLineBytes;
            const std::size_t field = 4 * (p / kLineBytes) + q / kNumberBytes; // in the pair
            const std::size_t low = 16 * (j % 2) + 2 * field; // in the first two registers
            const std::size_t third = 64 + 16 * j + 2 * field;
            std::size_t from = 64 + kNothingAt;
            if (q == 4 * kNumberBytes) {
                from = 64 + kZeroAt;
            } else if (q == 4 * kNumberBytes + 1) {
                from = 64 + kLineEndAt;
            } else if (q < 4 * kNumberBytes) {
                // The sign (none for ItemId), the ten thousands, the
                // thousands, hundreds, tens and ones, and the blank.
                const std::size_t sign = field % 4 == 0 ? 64 + kNothingAt : third + 1;
                const std::array<std::size_t, kNumberBytes> number = {
                    sign, third, 32 + low + 1, low + 1, 32 + low, low, 64 + kBlankAt};
                from = number[q % kNumberBytes];
            }
            index[j][p] = static_cast<std::uint8_t>(from);
        }
    }
    return index;
}
constexpr std::array<std::array<std::uint8_t, 64>, 4> kPairIndex = MakePairIndex();

#define BV_AVX512_LINES                                                                            \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt")))

BV_AVX512_LINES inline __m512i Load(const void* at) {
    return _mm512_loadu_si512(at);
}

// The registers that stay the same from one group to the next.
struct Constants {
    __m512i fieldIndex;
    __m512i onesLow, onesHigh, tensLow, tensHigh;
    __m512i fixed;
    __m512i classOffsets;
    __m512i pairIndex[4];
    __m512i hundred;
};

BV_AVX512_LINES inline Constants MakeConstants() {
    Constants c{};
    c.fieldIndex = Load(kFieldIndex.data());
    c.onesLow = Load(kDigitTables.ones.data());
    c.onesHigh = Load(kDigitTables.ones.data() + 64);
    c.tensLow = Load(kDigitTables.tens.data());
    c.tensHigh = Load(kDigitTables.tens.data() + 64);
    c.fixed = Load(kFixedCharacters.data());
    c.classOffsets = Load(kClassOffsets.data());
    for (std::size_t j = 0; j < 4; ++j) {
        c.pairIndex[j] = Load(kPairIndex[j].data());
    }
    // Hidden from the compiler, which would otherwise multiply by it in
    // shifts and adds, three times the work of one multiply.
    c.hundred = _mm512_set1_epi16(100);
    __asm__("" : "+v"(c.hundred));
    return c;
}

// The quotient by 100 of every unsigned 16-bit lane: that of a quarter by
// 25, exact for every 16 bits, where the one multiply without the quarter
// is one too many from 43 699 on.
BV_AVX512_LINES inline __m512i Hundredth(__m512i n) {
    return _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_srli_epi16(n, 2), _mm512_set1_epi16(0x147B)),
                             1);
}

// The same for a lane below 656, in one multiply.
BV_AVX512_LINES inline __m512i SmallHundredth(__m512i n) {
    return _mm512_srli_epi16(_mm512_mulhi_epu16(n, _mm512_set1_epi16(0x51EC)), 5);
}

// Writes the lines of a group of eight records, whose Flags are all 0,
// from the group's first 64 bytes in low and the other 32 in high; returns
// the end of them.
BV_AVX512_LINES inline char* PutGroup(char* at, __m512i low, __m512i high, const Constants& c) {
    const __m512i fields = _mm512_permutex2var_epi16(low, c.fieldIndex, high);
    // The magnitude of a signed field is at most 32 768, which the lane's
    // unsigned 16 bits hold.
    const __mmask32 negative =
        _mm512_mask_cmplt_epi16_mask(kSignedLanes, fields, _mm512_setzero_si512());
    const __m512i n = _mm512_mask_sub_epi16(fields, negative, _mm512_setzero_si512(), fields);
    const __m512i hundreds = Hundredth(n);
    const __m512i tenThousands = SmallHundredth(hundreds);
    const __m512i below100 = _mm512_sub_epi16(n, _mm512_mullo_epi16(hundreds, c.hundred));
    const __m512i middle = _mm512_sub_epi16(hundreds, _mm512_mullo_epi16(tenThousands, c.hundred));
    // The pairs as indexes into the digit tables, the lower one in the
    // lower byte: past 100 where a pair has leading zeros.
    const __m512i ten = _mm512_set1_epi16(10);
    const __m512i numberClass =
        _mm512_add_epi16(_mm512_min_epu16(n, ten), _mm512_min_epu16(hundreds, ten));
    const __m512i pairs = _mm512_add_epi16(_mm512_or_si512(below100, _mm512_slli_epi16(middle, 8)),
                                           _mm512_permutexvar_epi16(numberClass, c.classOffsets));
    const __m512i ones = _mm512_permutex2var_epi8(c.onesLow, pairs, c.onesHigh);
    const __m512i tens = _mm512_permutex2var_epi8(c.tensLow, pairs, c.tensHigh);
    const __mmask32 fiveDigits = _mm512_test_epi16_mask(tenThousands, tenThousands);
    const __m512i top =
        _mm512_or_si512(_mm512_maskz_add_epi16(fiveDigits, tenThousands, _mm512_set1_epi16('0')),
                        _mm512_mask_mov_epi16(c.fixed, negative, _mm512_set1_epi16('-' << 8)));

    const auto pair = [&](__m512i digits, const __m512i& index) BV_AVX512_LINES {
        const __m512i bytes = _mm512_permutex2var_epi8(digits, index, top);
        const __mmask64 text = _mm512_test_epi8_mask(bytes, bytes);
        _mm512_storeu_si512(at, _mm512_maskz_compress_epi8(text, bytes));
        at += _mm_popcnt_u64(text);
    };
    // The masked forms: the plain ones leave lanes undefined, which GCC 12
    // takes for uninitialised.
    const __m512i firstHalf = _mm512_maskz_shuffle_i64x2(0xFF, ones, tens, 0x44);
    const __m512i secondHalf = _mm512_maskz_shuffle_i64x2(0xFF, ones, tens, 0xEE);
    pair(firstHalf, c.pairIndex[0]);
    pair(firstHalf, c.pairIndex[1]);
    pair(secondHalf, c.pairIndex[2]);
    pair(secondHalf, c.pairIndex[3]);
    return at;
}

BV_AVX512_LINES void PutPiece(const std::uint8_t* records, const std::uint8_t* end,
                              PieceText& text) {
    const Constants c = MakeConstants();
    char* at = text.bytes.get();
    for (; static_cast<std::size_t>(end - records) >= kGroupBytes; records += kGroupBytes) {
        const __m512i low = Load(records);
        // The 32 bytes after the first 64; the masked load reads no more.
        const __m512i high = _mm512_maskz_loadu_epi64(0x0F, records + 64);
        if (_kortestz_mask32_u8(_mm512_mask_test_epi16_mask(kFlagsLow, low, low),
                                _mm512_mask_test_epi16_mask(kFlagsHigh, high, high)) == 0)
            [[unlikely]] {
            for (std::size_t r = 0; r < kGroupRecords; ++r) {
                at = PutLine(at, records + r * kMultiComponentSize);
            }
            continue;
        }
        at = PutGroup(at, low, high, c);
    }
    for (; records != end; records += kMultiComponentSize) {
        at = PutLine(at, records);
    }
    text.size = static_cast<std::size_t>(at - text.bytes.get());
}

#undef BV_AVX512_LINES

bool Supported() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
}

} // namespace avx512
#endif

std::atomic<ListingPath>& SelectedPath() {
    static std::atomic<ListingPath> selected{AvailableListingPaths().back()};
    return selected;
}

PieceFunction SelectedPieceFunction() {
    switch (SelectedPath().load(std::memory_order_relaxed)) {
#if defined(BV_LINES_AVX512)
    case ListingPath::Avx512:
        return &avx512::PutPiece;
#endif
    default:
        return &PutPiecePlain;
    }
}

void WriteOnOneThread(std::ostream& out, std::span<const std::uint8_t> records,
                      PieceFunction putPiece) {
    PieceText block(kBlockComponents);
    const std::size_t step = kBlockComponents * kMultiComponentSize;
    for (std::size_t from = 0; from < records.size() && out; from += step) {
        const std::size_t to = std::min(records.size(), from + step);
        putPiece(records.data() + from, records.data() + to, block);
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
    PieceSlots(std::span<const std::uint8_t> records, std::size_t helpers, PieceFunction putPiece)
        : records_(records), putPiece_(putPiece), helpers_(helpers),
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
            putPiece_(records_.data() + from, records_.data() + to, texts_[i % texts_.size()]);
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
    PieceFunction putPiece_;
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
bool WriteWithHelpers(std::ostream& out, std::span<const std::uint8_t> records, std::size_t helpers,
                      PieceFunction putPiece) {
    PieceSlots slots(records, helpers, putPiece);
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
    // below some 64 pieces (half a million components). At the 3 ns of a
    // line in the 512-bit registers they save nothing at any size: the
    // writer, copying pieces made on other cores, is slower than one thread
    // making them itself.
    if (components < 64 * kPieceComponents ||
        SelectedPath().load(std::memory_order_relaxed) != ListingPath::Plain) {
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
    const PieceFunction putPiece = SelectedPieceFunction();
    if (helpers > 1 && WriteWithHelpers(out, records, helpers, putPiece)) {
        return;
    }
    WriteOnOneThread(out, records, putPiece);
}

std::vector<ListingPath> AvailableListingPaths() {
    std::vector<ListingPath> paths{ListingPath::Plain};
#if defined(BV_LINES_AVX512)
    if (avx512::Supported()) {
        paths.push_back(ListingPath::Avx512);
    }
#endif
    return paths;
}

ListingPath SelectedListingPath() {
    return SelectedPath().load(std::memory_order_relaxed);
}

bool SelectListingPath(ListingPath path) {
    const std::vector<ListingPath> available = AvailableListingPaths();
    if (std::find(available.begin(), available.end(), path) == available.end()) {
        return false;
    }
    SelectedPath().store(path, std::memory_order_relaxed);
    return true;
}

} // namespace bv::cli
