// The vector test for white space below U+0080, written once and included
// inside each instruction set's namespace by its simd.h, after its
// bytes_in_range: a register of bytes in, all ones (AVX2) or a mask bit
// (AVX-512) out for each byte in U+0009..U+000D or U+001C..U+0020, the white
// space of codecs/white_space.h below U+0080. `|` is the compilers' own OR of
// two registers or two masks.

inline auto ascii_white_space(Lanes v) noexcept {
  return bytes_in_range(v, 0x09, 5) | bytes_in_range(v, 0x1C, 5);
}
