// Morse with AVX2: blocks of 64 characters classified 32 at a time for
// decoding; groups copied eight characters a store for encoding.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/morse_tables.h"
#include "codecs/x86/avx2/simd.h"
#include "codecs/x86/avx2/steps.h"

namespace scrivane::avx2::morse {

using namespace scrivane::morse;  // NOLINT(google-build-using-namespace): the codec's shared data

namespace {

#include "codecs/x86/morse_steps.h"

inline __m256i equal16(__m256i w, int value) noexcept {
  return _mm256_cmpeq_epi16(w, _mm256_set1_epi16(static_cast<short>(value)));
}

// The white space above ASCII among sixteen 16-bit lanes.
inline __m256i high_space16(__m256i w) noexcept {
  const __m256i t = _mm256_sub_epi16(w, _mm256_set1_epi16(0x2000));
  const __m256i spaces = _mm256_cmpeq_epi16(_mm256_min_epu16(t, _mm256_set1_epi16(0x0A)), t);
  const __m256i separators =
      equal16(_mm256_and_si256(w, _mm256_set1_epi16(static_cast<short>(0xFFFE))), 0x2028);
  return _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(equal16(w, 0x85), equal16(w, 0xA0)),
                                         _mm256_or_si256(equal16(w, 0x1680), spaces)),
                         _mm256_or_si256(_mm256_or_si256(separators, equal16(w, 0x202F)),
                                         _mm256_or_si256(equal16(w, 0x205F), equal16(w, 0x3000))));
}

inline std::uint64_t bits8(__m256i lanes) noexcept {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)));
}

inline __m256i load8(const char32_t* q) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// 32 characters at a time, narrowed to bytes with saturation: ASCII keeps its
// value, everything above it becomes 0x7F or 0x80, which are neither symbols
// nor white space. Where a block holds such bytes, the white space above
// ASCII (all of it below U+3001, so it survives the first narrowing to 16
// bits intact) is looked for in the 16-bit lanes.
Masks avx2_masks(const char32_t* p) noexcept {
  // packs works within 128-bit halves; this puts the 32 bytes back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  Masks masks{0, 0, 0, 0};
#pragma GCC unroll 8
  for (std::size_t half = 0; half < 2; ++half) {
    const char32_t* const q = p + 32 * half;
    const __m256i w0 = _mm256_packs_epi32(load8(q), load8(q + 8));
    const __m256i w1 = _mm256_packs_epi32(load8(q + 16), load8(q + 24));
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(w0, w1), order);
    __m256i separators = ascii_white_space(b);
    const __m256i wide = _mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(0x7F)),
                                         _mm256_cmpeq_epi8(b, _mm256_set1_epi8(-0x80)));
    if (_mm256_testz_si256(wide, wide) == 0) {
      const __m256i high = _mm256_packs_epi16(high_space16(w0), high_space16(w1));
      separators = _mm256_or_si256(separators, _mm256_permutevar8x32_epi32(high, order));
    }
    const unsigned shift = 32 * half;
    masks.separators |= bits8(separators) << shift;
    masks.dots |= bits8(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('.'))) << shift;
    masks.dashes |= bits8(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('-'))) << shift;
    masks.slashes |= bits8(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('/'))) << shift;
  }
  return masks;
}

}  // namespace

void write_groups(const char32_t* text, std::size_t size, const GroupLookup* groups, Sink sink) {
  write_groups_of(text, size, groups, sink);
}

void read_keys(const char32_t* p, const char32_t* end, Sink sink) {
  read_text<avx2_masks>(p, end, sink);
}

}  // namespace scrivane::avx2::morse
