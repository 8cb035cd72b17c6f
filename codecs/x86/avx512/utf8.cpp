// UTF-8 read with AVX-512, 64 bytes a step.

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/x86/avx2/steps.h"
#include "codecs/x86/avx512/simd.h"
#include "codecs/x86/avx512/steps.h"
#include "codecs/x86/utf8.h"

namespace scrivane::avx512::utf8 {

using namespace scrivane::utf8;  // NOLINT(google-build-using-namespace): the codec's shared data

namespace {

constexpr std::size_t kWideBlock = 64;

// The bytes of `input` moved up by `n` places, with the last `n` bytes of
// `before` coming in at the bottom: byte i of the two blocks together, from
// `64 - n` on.
template <int n>
inline __m512i shifted_in(__m512i input, __m512i before) {
  constexpr std::array<std::uint8_t, 64> kIndices = [] {
    std::array<std::uint8_t, 64> indices{};
    for (std::size_t i = 0; i < indices.size(); ++i) {
      indices[i] = static_cast<std::uint8_t>(64 - n + i);
    }
    return indices;
  }();
  return _mm512_permutex2var_epi8(before, _mm512_loadu_si512(kIndices.data()), input);
}

inline __m512i nibble_table(const NibbleTable& table) {
  return _mm512_maskz_broadcast_i32x4(
      kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}
inline __m512i high_nibbles(__m512i v) {
  return _mm512_and_si512(_mm512_maskz_srli_epi16(kAll32, v, 4), _mm512_set1_epi8(0x0F));
}
inline __m512i low_nibbles(__m512i v) {
  return _mm512_and_si512(v, _mm512_set1_epi8(0x0F));
}
inline __m512i look_up(__m512i table, __m512i nibbles) {
  return _mm512_maskz_shuffle_epi8(kAll64, table, nibbles);
}
inline __m512i saturating_sub(__m512i a, __m512i b) {
  return _mm512_maskz_subs_epu8(kAll64, a, b);
}
inline __m512i byte_splat(int b) {
  return _mm512_set1_epi8(static_cast<char>(b));
}
inline __m512i last_leads() {
  constexpr std::array<std::uint8_t, 64> kLastLeads = [] {
    std::array<std::uint8_t, 64> leads{};
    leads.fill(0xFF);
    leads[61] = 0xEF;
    leads[62] = 0xDF;
    leads[63] = 0xBF;
    return leads;
  }();
  return _mm512_loadu_si512(kLastLeads.data());
}
inline __m512i zero_lanes() {
  return _mm512_setzero_si512();
}

#include "codecs/x86/utf8_check.h"

// The number of code points in `data`, or kIllFormed.
std::size_t count_well_formed(const unsigned char* data, std::size_t size) noexcept {
  Utf8Checker checker;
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
        static_cast<std::size_t>(popcount(_mm512_cmpgt_epi8_mask(input, below_continuations)));
  }
  // The rest, padded with zeros: a sequence that the end cuts short meets a
  // zero, which is no continuation byte.
  const std::size_t rest = size - i;
  const __mmask64 present = rest == 0 ? 0 : ~__mmask64{0} >> (kWideBlock - rest);
  const __m512i input = _mm512_maskz_loadu_epi8(present, data + i);
  checker.check(input);
  code_points += static_cast<std::size_t>(
      popcount(_mm512_cmpgt_epi8_mask(input, below_continuations) & present));
  if (_mm512_test_epi8_mask(checker.faults, checker.faults) != 0) {
    return kIllFormed;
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
// `code_points` code points, as avx2::widen does, 64 bytes at a
// time while they leave 16 bytes after them and room for 64 code points.
void widen_well_formed(const unsigned char* data, std::size_t size, char32_t* out,
                       std::size_t code_points) noexcept {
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
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kWideBlock; k += 16) {
        _mm512_storeu_si512(out + k,
                            _mm512_maskz_cvtepu8_epi32(
                                kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k))));
      }
      out += kWideBlock;
    } else {
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kWideBlock; k += 16) {
        // Bytes k..k+18 of the block, as words, from the 32 bytes at k.
        const __m512i words = _mm512_maskz_permutexvar_epi8(
            kAll64, gather, _mm512_maskz_loadu_epi8(0xFFFF'FFFF, p + k));
        const __m512i nibble = _mm512_maskz_srli_epi32(kAll16, words, 28);
        const __m512i bits =
            _mm512_and_si512(words, _mm512_maskz_permutexvar_epi32(kAll16, nibble, word_bits));
        // Six bits from each byte next to each other (seven from an ASCII
        // lead), as a four-byte sequence has them, then shifted down by how
        // much shorter the sequence is.
        const __m512i gathered =
            _mm512_madd_epi16(_mm512_maddubs_epi16(bits, _mm512_set1_epi32(0x4001'4001)),
                              _mm512_set1_epi32(0x1000'0001));
        const __m512i values = _mm512_maskz_srlv_epi32(
            kAll16, gathered, _mm512_maskz_permutexvar_epi32(kAll16, nibble, word_shift));
        const __mmask16 leads = _mm512_cmpgt_epi32_mask(words, below_leads);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(leads, values));
        out += popcount(static_cast<unsigned>(leads));
      }
    }
    i += kWideBlock;
  }
  // The rest as the AVX2 widening reads it: it drops the continuation bytes
  // of a sequence that began before it.
  scrivane::avx2::utf8::widen(data + i, size - i, out, static_cast<std::size_t>(end - out));
}

}  // namespace

std::size_t count_code_points(const unsigned char* data, std::size_t size) noexcept {
  return count_well_formed(data, size);
}

void widen(const unsigned char* data, std::size_t size, char32_t* out,
           std::size_t code_points) noexcept {
  widen_well_formed(data, size, out, code_points);
}

}  // namespace scrivane::avx512::utf8
