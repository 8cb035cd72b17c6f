// The vector steps that more than one AVX2 kernel takes, on eight 32-bit
// lanes. Loops of a few vector steps in the kernels carry `#pragma GCC
// unroll`, so that -O2 unrolls them as -O3 does. Included only by files
// compiled for AVX2.

#ifndef SCRIVANE_CODECS_X86_AVX2_SIMD_H_
#define SCRIVANE_CODECS_X86_AVX2_SIMD_H_

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace scrivane::avx2 {

using Lanes = __m256i;
constexpr int kLanes = 8;

inline Lanes load(const char32_t* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void store(char32_t* p, Lanes v) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

inline Lanes splat(std::uint32_t x) noexcept {
  return _mm256_set1_epi32(static_cast<int>(x));
}

// The first `count` (0..8) lanes set, for the masked loads and stores of a
// text's last few code points.
inline Lanes first_lanes(std::size_t count) noexcept {
  return _mm256_cmpgt_epi32(splat(static_cast<std::uint32_t>(count)),
                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// All ones in the lanes whose unsigned value is below `limit` (1 or more).
inline Lanes below(Lanes v, std::uint32_t limit) noexcept {
  return _mm256_cmpeq_epi32(_mm256_min_epu32(v, splat(limit - 1)), v);
}

// All ones in the lanes from `low` to `low + count - 1`.
inline Lanes in_range(Lanes v, std::uint32_t low, std::uint32_t count) noexcept {
  return below(_mm256_sub_epi32(v, splat(low)), count);
}

// All ones in the bytes from `low` to `low + count - 1`, without sign.
inline __m256i bytes_in_range(__m256i v, char low, char count) noexcept {
  const __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(static_cast<char>(count - 1))),
                           offset);
}

#include "codecs/x86/white_space_steps.h"  // IWYU pragma: export

#include "codecs/x86/scalar_steps.h"  // IWYU pragma: export

}  // namespace scrivane::avx2

#endif  // SCRIVANE_CODECS_X86_AVX2_SIMD_H_
