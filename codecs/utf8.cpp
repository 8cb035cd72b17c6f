#include "codecs/utf8.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(SCRIVANE_X86_KERNELS)
#include <immintrin.h>
#endif

#include "codecs/kernels.h"

namespace scrivane {
namespace {

constexpr bool is_continuation(unsigned char b) noexcept {
  return (b & 0xC0) == 0x80;
}

#if defined(SCRIVANE_X86_KERNELS)

// The AVX2 reader: one pass checks the whole input and counts its code
// points, a second widens it 32 bytes at a time with no checks left to make.
// Ill-formed input goes to the plain reader instead, which finds the first
// bad sequence and says why.

constexpr std::size_t kBlock = 32;

// Well-formedness by nibble look-ups (Keiser and Lemire, "Validating UTF-8
// in less than one instruction per byte", 2021). Each byte is looked at with
// the byte before it: the high and the low nibble of the one before and the
// high nibble of this one each select the faults that the pair could show,
// one bit per fault, and a fault is there when all three agree. The bit 0x80
// marks two continuation bytes in a row, which is a fault unless a three- or
// four-byte lead stands two or three bytes back.
constexpr std::uint8_t kTooShort = 1 << 0;      // lead, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0, then 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4, then 90..BF; F5..FF, then 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED, then A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1, then continuation
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF, then 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0, then 80..8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;
constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;

using NibbleTable = std::array<std::uint8_t, 16>;

// By the high nibble of the byte before.
constexpr NibbleTable kBeforeHigh = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoContinuations,
    kTwoContinuations,
    kTwoContinuations,
    kTwoContinuations,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};
// By the low nibble of the byte before.
constexpr NibbleTable kBeforeLow = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge | kSurrogate,
    kLarge,
    kLarge,
};
// By the high nibble of this byte.
constexpr std::uint8_t kAfter8 = kTooLong | kOverlong2 | kTwoContinuations;
constexpr NibbleTable kThisHigh = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kAfter8 | kOverlong3 | kTooLarge1000 | kOverlong4,
    kAfter8 | kOverlong3 | kTooLarge,
    kAfter8 | kSurrogate | kTooLarge,
    kAfter8 | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
};

__attribute__((target("avx2"))) inline __m256i both_lanes(const NibbleTable& table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// The bytes of `input` moved up by `n` places, with the last `n` bytes of
// `before` coming in at the bottom.
template <int n>
__attribute__((target("avx2"))) inline __m256i shifted_in(__m256i input, __m256i before) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(before, input, 0x21), 16 - n);
}

struct Utf8Checker {
  __m256i before_high;
  __m256i before_low;
  __m256i this_high;
  __m256i previous;  // the block before; zero at the start
  __m256i faults;    // any bit set: ill-formed

  __attribute__((target("avx2"))) Utf8Checker()
      : before_high(both_lanes(kBeforeHigh)),
        before_low(both_lanes(kBeforeLow)),
        this_high(both_lanes(kThisHigh)),
        previous(_mm256_setzero_si256()),
        faults(_mm256_setzero_si256()) {}

  __attribute__((target("avx2"))) void check(__m256i input) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i prev1 = shifted_in<1>(input, previous);
    const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble);
    const __m256i low1 = _mm256_and_si256(prev1, nibble);
    const __m256i high0 = _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble);
    const __m256i pair = _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(before_high, high1),
                                                           _mm256_shuffle_epi8(before_low, low1)),
                                          _mm256_shuffle_epi8(this_high, high0));
    // 0x80 where a three-byte lead stands two bytes back or a four-byte lead
    // three bytes back: this byte must be a continuation after another.
    const __m256i prev2 = shifted_in<2>(input, previous);
    const __m256i prev3 = shifted_in<3>(input, previous);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i needed =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    faults = _mm256_or_si256(faults, _mm256_xor_si256(needed, pair));
    previous = input;
  }

  // The same for a block of ASCII, which can only show a sequence cut short
  // at the end of the block before.
  __attribute__((target("avx2"))) void check_ascii(__m256i input) {
    // Above 0xBF in the last byte, 0xDF in the one before or 0xEF in the one
    // before that: a lead that needs more bytes than the block had left.
    const __m256i last_leads =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         static_cast<char>(0xEF), static_cast<char>(0xDF), static_cast<char>(0xBF));
    faults = _mm256_or_si256(faults, _mm256_subs_epu8(previous, last_leads));
    previous = input;
  }
};

// One bit for each byte that starts a code point: all but 0x80..0xBF.
__attribute__((target("avx2"))) inline std::uint32_t leads_of(__m256i input) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpgt_epi8(input, _mm256_set1_epi8(-65))));
}

__attribute__((target("avx2"))) inline __m256i load_block(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The number of code points in `data`, or nothing if it is ill-formed.
__attribute__((target("avx2"))) std::optional<std::size_t> count_well_formed(
    const unsigned char* data, std::size_t size) {
  Utf8Checker checker;
  std::size_t code_points = 0;
  std::size_t i = 0;
  for (; size - i >= kBlock; i += kBlock) {
    const __m256i input = load_block(data + i);
    if (_mm256_movemask_epi8(input) == 0) {
      checker.check_ascii(input);
      code_points += kBlock;
      continue;
    }
    checker.check(input);
    code_points += static_cast<std::size_t>(std::popcount(leads_of(input)));
  }
  // The rest, padded with zeros: a sequence that the end cuts short meets a
  // zero, which is no continuation byte.
  unsigned char last[kBlock] = {};
  const std::size_t rest = size - i;
  std::memcpy(last, data + i, rest);
  const __m256i input = load_block(last);
  checker.check(input);
  code_points +=
      static_cast<std::size_t>(std::popcount(leads_of(input) & ((std::uint32_t{1} << rest) - 1)));
  if (_mm256_testz_si256(checker.faults, checker.faults) == 0) {
    return std::nullopt;
  }
  return code_points;
}

// By the high nibble of a byte, if it leads a sequence: the bits of it that
// belong to the value, and how far right the bits of the whole sequence
// (gathered below) are to be shifted. Continuation bytes start nothing; their
// lanes are dropped.
constexpr NibbleTable kLeadBits = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                                   0,    0,    0,    0,    0x1F, 0x1F, 0x0F, 0x07};
constexpr NibbleTable kValueShift = {18, 18, 18, 18, 18, 18, 18, 18, 0, 0, 0, 0, 12, 12, 6, 0};

// For each set of eight lanes (one bit each), the lanes in the set, lowest
// first, one index per byte.
constexpr std::array<std::uint64_t, 256> make_compress_table() {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t set = 0; set < table.size(); ++set) {
    std::uint64_t lanes = 0;
    unsigned at = 0;
    for (std::uint64_t lane = 0; lane < 8; ++lane) {
      if (((set >> lane) & 1) != 0) {
        lanes |= lane << at;
        at += 8;
      }
    }
    table[set] = lanes;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kCompress = make_compress_table();

// The code points of the sequences that start at the eight bytes `p[0..7]`,
// one per lane, for the lanes whose bit is set in `leads`, stored together
// at `out`; returns the end of what it stored. Reads `p[0..15]`, writes
// eight lanes at `out`.
__attribute__((target("avx2"))) inline char32_t* widen_eight(const unsigned char* p,
                                                             std::uint32_t leads, char32_t* out) {
  const __m256i bytes =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m256i high_nibble = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
  // Lane j (of eight) takes byte j as the lead, its value bits only, and the
  // low six bits of bytes j+1..j+3 below it, the first the highest.
  const __m256i lead =
      _mm256_and_si256(bytes, _mm256_shuffle_epi8(both_lanes(kLeadBits), high_nibble));
  const __m256i payload = _mm256_and_si256(bytes, _mm256_set1_epi8(0x3F));
  const __m256i words = _mm256_or_si256(
      _mm256_shuffle_epi8(
          lead, _mm256_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1,
                                 -1, 4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7)),
      _mm256_shuffle_epi8(
          payload, _mm256_setr_epi8(3, 2, 1, -1, 4, 3, 2, -1, 5, 4, 3, -1, 6, 5, 4, -1, 7, 6, 5, -1,
                                    8, 7, 6, -1, 9, 8, 7, -1, 10, 9, 8, -1)));
  // Six bits from each of the four bytes next to each other (seven from an
  // ASCII lead), as a four-byte sequence would have them; then shifted down
  // by how much shorter the sequence is.
  const __m256i gathered = _mm256_madd_epi16(
      _mm256_maddubs_epi16(words, _mm256_set1_epi32(0x4001'4001)), _mm256_set1_epi32(0x1000'0001));
  const __m256i shift = _mm256_shuffle_epi8(
      _mm256_shuffle_epi8(both_lanes(kValueShift), high_nibble),
      _mm256_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 4, -1, -1, -1, 5,
                       -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1));
  const __m256i values = _mm256_srlv_epi32(gathered, shift);
  const std::uint32_t set = leads & 0xFF;
  const __m256i lanes =
      _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kCompress[set])));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(values, lanes));
  return out + std::popcount(set);
}

// Decodes the well-formed `data` into `out`, which has room for exactly its
// `code_points` code points. A block of 32 ASCII bytes is widened; in any
// other block, every byte is read as though it started a sequence, and the
// lanes of the real leads are kept.
__attribute__((target("avx2"))) void widen_well_formed(const unsigned char* data, std::size_t size,
                                                       char32_t* out, std::size_t code_points) {
  char32_t* const end = out + code_points;
  std::size_t i = 0;
  // A block reads 8 bytes beyond itself and may store 32 lanes.
  while (size - i >= kBlock + 8 && end - out >= static_cast<std::ptrdiff_t>(kBlock)) {
    const __m256i input = load_block(data + i);
    if (_mm256_movemask_epi8(input) == 0) {
      for (std::size_t k = 0; k < kBlock; k += 8) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + k),
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + i + k))));
      }
      out += kBlock;
    } else {
      const std::uint32_t leads = leads_of(input);
      for (unsigned k = 0; k < kBlock; k += 8) {
        out = widen_eight(data + i + k, leads >> k, out);
      }
    }
    i += kBlock;
  }
  // The last bytes one sequence at a time. A block may have ended inside a
  // sequence: its continuation bytes are skipped.
  while (i < size && (data[i] & 0xC0) == 0x80) {
    ++i;
  }
  while (i < size) {
    const unsigned char lead = data[i];
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = lead & (0xFF >> (length + (length > 1 ? 1 : 0)));
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (data[i + k] & 0x3F);
    }
    *out++ = c;
    i += length;
  }
}

#define SCRIVANE_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,bmi,bmi2,popcnt")))

// The AVX-512 reader: the same two passes, 64 bytes a step.
constexpr std::size_t kWideBlock = 64;

// All lanes: the zero-masking forms of the intrinsics with these are the
// same instructions as the plain ones, without the undefined register that
// GCC 12 warns of in those.
constexpr __mmask64 kAllBytes = ~__mmask64{0};
constexpr __mmask32 kAllWords = 0xFFFF'FFFF;
constexpr __mmask16 kAllLanes = 0xFFFF;

// The same checks as `Utf8Checker`.
struct Utf8Checker512 {
  __m512i before_high;
  __m512i before_low;
  __m512i this_high;
  __m512i previous;  // the block before; zero at the start
  __m512i faults;    // any bit set: ill-formed

  SCRIVANE_AVX512 Utf8Checker512()
      : before_high(_mm512_maskz_broadcast_i32x4(
            kAllLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBeforeHigh.data())))),
        before_low(_mm512_maskz_broadcast_i32x4(
            kAllLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBeforeLow.data())))),
        this_high(_mm512_maskz_broadcast_i32x4(
            kAllLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kThisHigh.data())))),
        previous(_mm512_setzero_si512()),
        faults(_mm512_setzero_si512()) {}

  // The bytes of `input` moved up by `n` places, with the last `n` bytes of
  // `previous` coming in at the bottom: byte i of the two blocks together,
  // from `64 - n` on.
  template <int n>
  SCRIVANE_AVX512 __m512i shifted_in(__m512i input) const {
    constexpr std::array<std::uint8_t, 64> kIndices = [] {
      std::array<std::uint8_t, 64> indices{};
      for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = static_cast<std::uint8_t>(64 - n + i);
      }
      return indices;
    }();
    return _mm512_permutex2var_epi8(previous, _mm512_loadu_si512(kIndices.data()), input);
  }

  SCRIVANE_AVX512 void check(__m512i input) {
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i prev1 = shifted_in<1>(input);
    const __m512i high1 = _mm512_and_si512(_mm512_maskz_srli_epi16(kAllWords, prev1, 4), nibble);
    const __m512i low1 = _mm512_and_si512(prev1, nibble);
    const __m512i high0 = _mm512_and_si512(_mm512_maskz_srli_epi16(kAllWords, input, 4), nibble);
    const __m512i pair =
        _mm512_and_si512(_mm512_and_si512(_mm512_maskz_shuffle_epi8(kAllBytes, before_high, high1),
                                          _mm512_maskz_shuffle_epi8(kAllBytes, before_low, low1)),
                         _mm512_maskz_shuffle_epi8(kAllBytes, this_high, high0));
    const __m512i third = _mm512_maskz_subs_epu8(kAllBytes, shifted_in<2>(input),
                                                 _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m512i fourth = _mm512_maskz_subs_epu8(kAllBytes, shifted_in<3>(input),
                                                  _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m512i needed =
        _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(static_cast<char>(0x80)));
    faults = _mm512_or_si512(faults, _mm512_xor_si512(needed, pair));
    previous = input;
  }

  // A block of ASCII: only a sequence cut short at the end of the block
  // before can show.
  SCRIVANE_AVX512 void check_ascii(__m512i input) {
    constexpr std::array<std::uint8_t, 64> kLastLeads = [] {
      std::array<std::uint8_t, 64> leads{};
      leads.fill(0xFF);
      leads[61] = 0xEF;
      leads[62] = 0xDF;
      leads[63] = 0xBF;
      return leads;
    }();
    faults = _mm512_or_si512(
        faults, _mm512_maskz_subs_epu8(kAllBytes, previous, _mm512_loadu_si512(kLastLeads.data())));
    previous = input;
  }
};

// `count_well_formed`, 64 bytes a step.
SCRIVANE_AVX512 std::optional<std::size_t> count_well_formed_avx512(const unsigned char* data,
                                                                    std::size_t size) {
  Utf8Checker512 checker;
  const __m512i below_continuations = _mm512_set1_epi8(-65);
  std::size_t code_points = 0;
  std::size_t i = 0;
  for (; size - i >= kWideBlock; i += kWideBlock) {
    const __m512i input = _mm512_loadu_si512(data + i);
    if (_mm512_movepi8_mask(input) == 0) {
      checker.check_ascii(input);
      code_points += kWideBlock;
      continue;
    }
    checker.check(input);
    code_points +=
        static_cast<std::size_t>(std::popcount(_mm512_cmpgt_epi8_mask(input, below_continuations)));
  }
  // The rest, padded with zeros: a sequence that the end cuts short meets a
  // zero, which is no continuation byte.
  const std::size_t rest = size - i;
  const __mmask64 present = rest == 0 ? 0 : ~__mmask64{0} >> (kWideBlock - rest);
  const __m512i input = _mm512_maskz_loadu_epi8(present, data + i);
  checker.check(input);
  code_points += static_cast<std::size_t>(
      std::popcount(_mm512_cmpgt_epi8_mask(input, below_continuations) & present));
  if (_mm512_test_epi8_mask(checker.faults, checker.faults) != 0) {
    return std::nullopt;
  }
  return code_points;
}

// The AVX-512 widening, 64 bytes a step, each 16 bytes of them one vector of
// 16 lanes: lane j holds bytes j..j+3 as one word, byte j the highest, as
// though byte j led a four-byte sequence.

constexpr std::array<std::uint8_t, 64> make_word_gather() {
  std::array<std::uint8_t, 64> indices{};
  for (std::size_t lane = 0; lane < 16; ++lane) {
    for (std::size_t b = 0; b < 4; ++b) {
      indices[lane * 4 + b] = static_cast<std::uint8_t>(lane + 3 - b);
    }
  }
  return indices;
}
constexpr std::array<std::uint8_t, 64> kWordGather = make_word_gather();

// By the high nibble of a word's lead byte: the bits of the word that belong
// to the value (the lead's own, six of each byte after it), and how far right
// the gathered bits are to be shifted for a sequence that short. Words led by
// a continuation byte are dropped.
constexpr std::array<std::uint32_t, 16> kWordBits = {
    0x7F3F3F3F, 0x7F3F3F3F, 0x7F3F3F3F, 0x7F3F3F3F, 0x7F3F3F3F, 0x7F3F3F3F, 0x7F3F3F3F, 0x7F3F3F3F,
    0,          0,          0,          0,          0x1F3F3F3F, 0x1F3F3F3F, 0x0F3F3F3F, 0x073F3F3F};
constexpr std::array<std::uint32_t, 16> kWordShift = {18, 18, 18, 18, 18, 18, 18, 18,
                                                      0,  0,  0,  0,  12, 12, 6,  0};

// Decodes the well-formed `data` into `out`, which has room for exactly its
// `code_points` code points, as `widen_well_formed` does, 64 bytes at a
// time while they leave 16 bytes after them and room for 64 code points.
SCRIVANE_AVX512 void widen_well_formed_avx512(const unsigned char* data, std::size_t size,
                                              char32_t* out, std::size_t code_points) {
  char32_t* const end = out + code_points;
  const __m512i gather = _mm512_loadu_si512(kWordGather.data());
  const __m512i word_bits = _mm512_loadu_si512(kWordBits.data());
  const __m512i word_shift = _mm512_loadu_si512(kWordShift.data());
  // A word is led by a continuation byte when, taken as signed, it lies
  // below every word led by 0xC0..0xFF and every one led by ASCII.
  const __m512i below_leads = _mm512_set1_epi32(static_cast<int>(0xBFFF'FFFFu));
  std::size_t i = 0;
  while (size - i >= kWideBlock + 16 && end - out >= static_cast<std::ptrdiff_t>(kWideBlock)) {
    const unsigned char* const p = data + i;
    if (_mm512_movepi8_mask(_mm512_loadu_si512(p)) == 0) {
      for (std::size_t k = 0; k < kWideBlock; k += 16) {
        _mm512_storeu_si512(
            out + k, _mm512_maskz_cvtepu8_epi32(
                         kAllLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k))));
      }
      out += kWideBlock;
    } else {
      for (std::size_t k = 0; k < kWideBlock; k += 16) {
        // Bytes k..k+18 of the block, as words, from the 32 bytes at k.
        const __m512i words = _mm512_maskz_permutexvar_epi8(
            kAllBytes, gather, _mm512_maskz_loadu_epi8(0xFFFF'FFFF, p + k));
        const __m512i nibble = _mm512_maskz_srli_epi32(kAllLanes, words, 28);
        const __m512i bits =
            _mm512_and_si512(words, _mm512_maskz_permutexvar_epi32(kAllLanes, nibble, word_bits));
        // Six bits from each byte next to each other (seven from an ASCII
        // lead), as a four-byte sequence has them, then shifted down by how
        // much shorter the sequence is.
        const __m512i gathered =
            _mm512_madd_epi16(_mm512_maddubs_epi16(bits, _mm512_set1_epi32(0x4001'4001)),
                              _mm512_set1_epi32(0x1000'0001));
        const __m512i values = _mm512_maskz_srlv_epi32(
            kAllLanes, gathered, _mm512_maskz_permutexvar_epi32(kAllLanes, nibble, word_shift));
        const __mmask16 leads = _mm512_cmpgt_epi32_mask(words, below_leads);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(leads, values));
        out += std::popcount(static_cast<unsigned>(leads));
      }
    }
    i += kWideBlock;
  }
  // The rest as the AVX2 widening reads it: it drops the continuation bytes
  // of a sequence that began before it.
  widen_well_formed(data + i, size - i, out, static_cast<std::size_t>(end - out));
}

// Decodes `bytes` onto the end of `out` if it is well-formed; false, with
// `out` as it was, if not.
bool decode_well_formed(const unsigned char* data, std::size_t size, std::u32string& out,
                        bool avx512) {
  const std::optional<std::size_t> code_points =
      avx512 ? count_well_formed_avx512(data, size) : count_well_formed(data, size);
  if (!code_points) {
    return false;
  }
  const std::size_t start = out.size();
  out.resize(start + *code_points);
  if (avx512) {
    widen_well_formed_avx512(data, size, out.data() + start, *code_points);
  } else {
    widen_well_formed(data, size, out.data() + start, *code_points);
  }
  return true;
}

#endif  // defined(SCRIVANE_X86_KERNELS)

}  // namespace

std::size_t portable::utf8_length(std::u32string_view text) noexcept {
  std::size_t length = 0;
  // A value that is no scalar value is written as U+FFFD, three bytes, like
  // a surrogate.
  for (const char32_t c : text) {
    length += 1 + (c >= 0x80) + (c >= 0x800) + (c >= 0x10000 && c <= 0x10FFFF);
  }
  return length;
}

void append_utf8(std::string& out, char32_t c) {
  char buffer[4];
  out.append(buffer, write_utf8(buffer, c));
}

std::string to_utf8(std::u32string_view text) {
  std::string bytes(utf8_length(text), '\0');
  char* out = bytes.data();
  for (const char32_t c : text) {
    out = write_utf8(out, c);
  }
  return bytes;
}

std::size_t utf8_length(std::u32string_view text) noexcept {
  return codec_kernels().utf8_length(text);
}

std::optional<Utf8Failure> decode_utf8(std::string_view bytes, std::u32string& out) {
  return codec_kernels().decode_utf8(bytes, out);
}

#if defined(SCRIVANE_X86_KERNELS)
std::optional<Utf8Failure> avx2::decode_utf8(std::string_view bytes, std::u32string& out) {
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (decode_well_formed(data, bytes.size(), out, false)) {
    return std::nullopt;
  }
  return portable::decode_utf8(bytes, out);
}

std::optional<Utf8Failure> avx512::decode_utf8(std::string_view bytes, std::u32string& out) {
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (decode_well_formed(data, bytes.size(), out, true)) {
    return std::nullopt;
  }
  return portable::decode_utf8(bytes, out);
}
#endif

std::optional<Utf8Failure> portable::decode_utf8(std::string_view bytes, std::u32string& out) {
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();

  // Well-formed UTF-8 has one code point per byte that is no continuation
  // byte, so this reserves exactly what a successful decode needs.
  std::size_t code_points = 0;
  for (std::size_t i = 0; i < size; ++i) {
    code_points += is_continuation(data[i]) ? 0 : 1;
  }
  const std::size_t start = out.size();
  out.resize(start + code_points);
  char32_t* q = out.data() + start;

  std::size_t i = 0;
  while (i < size) {
    // Eight ASCII bytes at a time, the common case.
    if (size - i >= 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, data + i, sizeof eight);
      if ((eight & 0x8080'8080'8080'8080) == 0) {
        for (std::size_t k = 0; k < 8; ++k) {
          q[k] = data[i + k];
        }
        q += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      *q++ = lead;
      ++i;
      continue;
    }
    if (lead < 0xC0) {
      return Utf8Failure{Utf8Fault::kStrayContinuation, i};
    }
    if (lead < 0xC2 || lead > 0xF4) {
      return Utf8Failure{Utf8Fault::kUnusedByte, i};
    }
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The second byte's range depends on the lead byte (Unicode Standard,
    // table 3-7); the later bytes are any continuation byte.
    if (i + 1 == size || !is_continuation(data[i + 1])) {
      return Utf8Failure{Utf8Fault::kCutShort, i};
    }
    const unsigned char second = data[i + 1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90)) {
      return Utf8Failure{Utf8Fault::kOverlong, i};
    }
    if (lead == 0xED && second > 0x9F) {
      return Utf8Failure{Utf8Fault::kSurrogate, i};
    }
    if (lead == 0xF4 && second > 0x8F) {
      return Utf8Failure{Utf8Fault::kAboveMaximum, i};
    }
    for (std::size_t k = 2; k < length; ++k) {
      if (i + k == size || !is_continuation(data[i + k])) {
        return Utf8Failure{Utf8Fault::kCutShort, i};
      }
    }
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (data[i + k] & 0x3F);
    }
    *q++ = c;
    i += length;
  }
  return std::nullopt;
}

std::string_view describe(Utf8Fault fault) noexcept {
  switch (fault) {
    case Utf8Fault::kStrayContinuation:
      return "a continuation byte without a lead byte";
    case Utf8Fault::kUnusedByte:
      return "UTF-8 never uses this byte";
    case Utf8Fault::kCutShort:
      return "the sequence it starts is cut short";
    case Utf8Fault::kOverlong:
      return "overlong form";
    case Utf8Fault::kSurrogate:
      return "a surrogate code point, not a character";
    case Utf8Fault::kAboveMaximum:
      return "a value above U+10FFFF";
  }
  return "ill-formed";
}

}  // namespace scrivane
