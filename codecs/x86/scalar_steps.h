// The scalar helpers of the vector kernels, written once and included inside
// each instruction set's namespace of codecs/x86/ by its simd.h, so that each
// kernel has its own copy, built for its own instructions: bit counts and the
// building of a text from mapped elements. The including file provides
// <immintrin.h>, <cstdint>, <iterator> and <string>.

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
