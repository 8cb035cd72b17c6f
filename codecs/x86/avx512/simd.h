// The vector steps that more than one AVX-512 kernel takes, on sixteen 32-bit
// lanes. Included only by files compiled for AVX-512.

#ifndef SCRIVANE_CODECS_X86_AVX512_SIMD_H_
#define SCRIVANE_CODECS_X86_AVX512_SIMD_H_

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace scrivane::avx512 {

using Lanes = __m512i;
constexpr int kLanes = 16;

inline Lanes splat(std::uint32_t x) noexcept {
  return _mm512_set1_epi32(static_cast<int>(x));
}

// The first `count` lanes set, all of them from 16 on.
inline __mmask16 first_lanes(std::size_t count) noexcept {
  return count >= kLanes ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << count) - 1);
}

// The lanes from `low` to `low + count - 1`.
inline __mmask16 in_range(Lanes v, std::uint32_t low, std::uint32_t count) noexcept {
  return _mm512_cmplt_epu32_mask(_mm512_sub_epi32(v, splat(low)), splat(count));
}

// The bit counts of <bit>, with the instructions this file is built for.
template <typename T>
inline int popcount(T x) noexcept {
  if constexpr (sizeof(T) == 8) {
    return static_cast<int>(_mm_popcnt_u64(x));
  } else {
    return _mm_popcnt_u32(x);
  }
}
template <typename T>
inline int countl_zero(T x) noexcept {
  if constexpr (sizeof(T) == 8) {
    return static_cast<int>(_lzcnt_u64(x));
  } else {
    return static_cast<int>(_lzcnt_u32(x));
  }
}
template <typename T>
inline int countr_zero(T x) noexcept {
  if constexpr (sizeof(T) == 8) {
    return static_cast<int>(_tzcnt_u64(x));
  } else {
    return static_cast<int>(_tzcnt_u32(x));
  }
}
inline int bit_width(std::uint32_t x) noexcept {
  return 32 - countl_zero(x);
}

}  // namespace scrivane::avx512

#endif  // SCRIVANE_CODECS_X86_AVX512_SIMD_H_
