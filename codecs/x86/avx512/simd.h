// The vector steps that more than one AVX-512 kernel takes, on sixteen 32-bit
// lanes. Loops of a few vector steps in the kernels carry `#pragma GCC
// unroll`, so that -O2 unrolls them as -O3 does. Included only by files
// compiled for AVX-512.

#ifndef SCRIVANE_CODECS_X86_AVX512_SIMD_H_
#define SCRIVANE_CODECS_X86_AVX512_SIMD_H_

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace scrivane::avx512 {

using Lanes = __m512i;
constexpr int kLanes = 16;

inline Lanes splat(std::uint32_t x) noexcept {
  return _mm512_set1_epi32(static_cast<int>(x));
}

// All lanes of a mask. The intrinsics are called in their zero-masking forms
// with these, which are the same instructions as the plain forms without the
// undefined register that those pass on and the compiler warns of.
constexpr __mmask8 kAll4 = 0xF;  // the four 128-bit lanes
constexpr __mmask8 kAll8 = 0xFF;
constexpr __mmask16 kAll16 = 0xFFFF;
constexpr __mmask32 kAll32 = 0xFFFF'FFFF;
constexpr __mmask64 kAll64 = ~__mmask64{0};

// The first `count` lanes set, all of them from 16 on.
inline __mmask16 first_lanes(std::size_t count) noexcept {
  return count >= kLanes ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << count) - 1);
}

// The lanes from `low` to `low + count - 1`.
inline __mmask16 in_range(Lanes v, std::uint32_t low, std::uint32_t count) noexcept {
  return _mm512_cmplt_epu32_mask(_mm512_sub_epi32(v, splat(low)), splat(count));
}

// The bytes from `low` to `low + count - 1`, without sign.
inline __mmask64 bytes_in_range(__m512i v, char low, char count) noexcept {
  return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(low)), _mm512_set1_epi8(count));
}

#include "codecs/x86/white_space_steps.h"  // IWYU pragma: export

#include "codecs/x86/scalar_steps.h"  // IWYU pragma: export

}  // namespace scrivane::avx512

#endif  // SCRIVANE_CODECS_X86_AVX512_SIMD_H_
