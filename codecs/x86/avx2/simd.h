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

// All ones in the bytes that are white space below U+0080: U+0009..U+000D
// and U+001C..U+0020 (the rest of Unicode's white space is above U+007F).
inline __m256i ascii_white_space(__m256i v) noexcept {
  return _mm256_or_si256(bytes_in_range(v, 0x09, 5), bytes_in_range(v, 0x1C, 5));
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

// A text of one code point per element from `first` to `last`, each turned
// into one by `map`: allocated once and each character written once, where
// writing into a string sized first would fill it with zeros before. The
// string's own copying loop does the work, so it is flattened into this
// file's instruction set (and vectorized by the compiler), and none of the
// string's functions is left out of line here for the linker to share with
// files built for other processors. `Map` must be local to the file.
template <typename T, typename Map>
class MappedIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char32_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const char32_t*;
  using reference = char32_t;

  MappedIterator() = default;
  MappedIterator(const T* at, Map map) noexcept : at_(at), map_(map) {}
  char32_t operator*() const noexcept { return map_(*at_); }
  MappedIterator& operator++() noexcept {
    ++at_;
    return *this;
  }
  MappedIterator operator++(int) noexcept {
    const MappedIterator before = *this;
    ++at_;
    return before;
  }
  friend bool operator==(const MappedIterator& a, const MappedIterator& b) noexcept {
    return a.at_ == b.at_;
  }

 private:
  const T* at_ = nullptr;
  Map map_{};
};

template <typename T, typename Map>
[[gnu::flatten]] std::u32string mapped_text(const T* first, const T* last, Map map) {
  return std::u32string(MappedIterator<T, Map>(first, map), MappedIterator<T, Map>(last, map));
}

}  // namespace scrivane::avx2

#endif  // SCRIVANE_CODECS_X86_AVX2_SIMD_H_
