// The scalar steps of the Binary and Hexadecimal kernels, written once and
// included inside each instruction set's namespace of codecs/x86/, so that
// each kernel has its own copy, built for its own instructions, with internal
// linkage. The namespace that includes this provides bit_width and <array>.

#include "codecs/number_digits.h"

// The number of digits of the token of `c`.
std::size_t token_length(char32_t c, const Base& base) noexcept {
  const auto digits =
      (static_cast<std::size_t>(bit_width(c)) + base.bits_per_digit - 1) / base.bits_per_digit;
  return digits > base.min_digits ? digits : base.min_digits;
}
