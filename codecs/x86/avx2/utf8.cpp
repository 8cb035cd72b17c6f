// UTF-8 read with AVX2, 32 bytes a step.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/x86/avx2/simd.h"
#include "codecs/x86/avx2/steps.h"
#include "codecs/x86/utf8.h"

namespace scrivane::avx2::utf8 {

using namespace scrivane::utf8;  // NOLINT(google-build-using-namespace): the codec's shared data

namespace {

constexpr std::size_t kBlock = 32;

inline __m256i both_lanes(const NibbleTable& table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// The bytes of `input` moved up by `n` places, with the last `n` bytes of
// `before` coming in at the bottom.
template <int n>
inline __m256i shifted_in(__m256i input, __m256i before) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(before, input, 0x21), 16 - n);
}

inline __m256i nibble_table(const NibbleTable& table) {
  return both_lanes(table);
}
inline __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}
inline __m256i low_nibbles(__m256i v) {
  return _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
}
inline __m256i look_up(__m256i table, __m256i nibbles) {
  return _mm256_shuffle_epi8(table, nibbles);
}
inline __m256i saturating_sub(__m256i a, __m256i b) {
  return _mm256_subs_epu8(a, b);
}
inline __m256i byte_splat(int b) {
  return _mm256_set1_epi8(static_cast<char>(b));
}
inline __m256i last_leads() {
  return _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                          static_cast<char>(0xEF), static_cast<char>(0xDF),
                          static_cast<char>(0xBF));
}
inline __m256i zero_lanes() {
  return _mm256_setzero_si256();
}

#include "codecs/x86/utf8_check.h"

// One bit for each byte that starts a code point: all but 0x80..0xBF.
inline std::uint32_t leads_of(__m256i input) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpgt_epi8(input, _mm256_set1_epi8(-65))));
}

inline __m256i load_block(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The number of code points in `data`, or nothing if it is ill-formed.
std::size_t count_well_formed(const unsigned char* data, std::size_t size) noexcept {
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
    code_points += static_cast<std::size_t>(popcount(leads_of(input)));
  }
  // The rest, padded with zeros: a sequence that the end cuts short meets a
  // zero, which is no continuation byte.
  unsigned char last[kBlock] = {};
  const std::size_t rest = size - i;
  std::memcpy(last, data + i, rest);
  const __m256i input = load_block(last);
  checker.check(input);
  code_points +=
      static_cast<std::size_t>(popcount(leads_of(input) & ((std::uint32_t{1} << rest) - 1)));
  if (_mm256_testz_si256(checker.faults, checker.faults) == 0) {
    return kIllFormed;
  }
  return code_points;
}

// The code points of the sequences that start at the eight bytes `p[0..7]`,
// one per lane, for the lanes whose bit is set in `leads`, stored together
// at `out`; returns the end of what it stored. Reads `p[0..15]`, writes
// eight lanes at `out`.
inline char32_t* widen_eight(const unsigned char* p, std::uint32_t leads, char32_t* out) {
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
  return out + popcount(set);
}

// Decodes the well-formed `data` into `out`, which has room for exactly its
// `code_points` code points. A block of 32 ASCII bytes is widened; in any
// other block, every byte is read as though it started a sequence, and the
// lanes of the real leads are kept.
void widen_well_formed(const unsigned char* data, std::size_t size, char32_t* out,
                       std::size_t code_points) noexcept {
  char32_t* const end = out + code_points;
  std::size_t i = 0;
  // A block reads 8 bytes beyond itself and may store 32 lanes.
  while (size - i >= kBlock + 8 && end - out >= static_cast<std::ptrdiff_t>(kBlock)) {
    const __m256i input = load_block(data + i);
    if (_mm256_movemask_epi8(input) == 0) {
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kBlock; k += 8) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + k),
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + i + k))));
      }
      out += kBlock;
    } else {
      const std::uint32_t leads = leads_of(input);
#pragma GCC unroll 8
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

}  // namespace

std::size_t count_code_points(const unsigned char* data, std::size_t size) noexcept {
  return count_well_formed(data, size);
}

void widen(const unsigned char* data, std::size_t size, char32_t* out,
           std::size_t code_points) noexcept {
  widen_well_formed(data, size, out, code_points);
}

}  // namespace scrivane::avx2::utf8
