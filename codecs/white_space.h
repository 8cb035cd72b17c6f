// White space, written once and included inside a namespace by the codecs'
// text functions (codecs/text.h) and by the vector kernels, each of which
// gets its own copy with internal linkage. No include guard. The including
// file provides <cstdint>.

// White space: the Unicode White_Space characters (U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000) together with the four information separators U+001C..U+001F.
// Trimming and splitting both use this one test.
[[nodiscard]] constexpr bool is_white_space(char32_t c) noexcept {
  // Bit n set for the white space character U+00nn below U+0021: U+0009..U+000D,
  // U+001C..U+001F and U+0020.
  constexpr std::uint64_t kLowWhiteSpace = 0x1'F000'3E00;
  if (c <= 0x20) {
    return ((kLowWhiteSpace >> c) & 1) != 0;
  }
  if (c < 0x85) {
    return false;
  }
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
