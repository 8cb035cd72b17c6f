// The digits of the Binary and Hexadecimal codecs, written once and included
// inside a namespace by each file that reads or writes them: the plain
// definition, the vector families' loops and their kernels, each of which
// gets its own copy with internal linkage. No include guard: each namespace
// that includes it gets these names. The including file provides <array>.

// The value of an ASCII digit or letter as a digit (0-9, then a-z and A-Z as
// 10 and up), kNoDigit for any other ASCII character. Only ASCII digits are
// digits: the decimal digits of other scripts are rejected.
inline constexpr unsigned char kNoDigit = 0xFF;
constexpr std::array<unsigned char, 128> make_digit_values() {
  std::array<unsigned char, 128> values{};
  values.fill(kNoDigit);
  for (unsigned i = 0; i < 10; ++i) {
    values[U'0' + i] = static_cast<unsigned char>(i);
  }
  for (unsigned i = 0; i < 26; ++i) {
    values[U'a' + i] = static_cast<unsigned char>(10 + i);
    values[U'A' + i] = static_cast<unsigned char>(10 + i);
  }
  return values;
}
inline constexpr std::array<unsigned char, 128> kDigitValues = make_digit_values();

constexpr unsigned digit_value(char32_t c) noexcept {
  return c < 128 ? kDigitValues[c] : kNoDigit;
}

inline constexpr char32_t kDigitChars[] = U"0123456789ABCDEF";
