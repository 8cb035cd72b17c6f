// What the Binary and Hexadecimal codecs share with their vector kernels: the
// two bases, and what the vector families' loops read and write.

#ifndef SCRIVANE_CODECS_NUMBER_H_
#define SCRIVANE_CODECS_NUMBER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivane::number {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

// What tells one base from the other.
struct Base {
  unsigned radix;
  unsigned bits_per_digit;
  std::size_t min_digits;
  char32_t prefix_letter;  // the letter after the "0" of the prefix, in capitals
  const char* noun;        // for "is not a ... number"
};

inline constexpr Base kBinary{2, 1, 8, U'B', "binary"};
inline constexpr Base kHexadecimal{16, 4, 2, U'X', "hexadecimal"};

// Where a vector reader of tokens stopped: the next character it did not
// read, and the next place of the result.
struct ReadProgress {
  const char32_t* p;
  char32_t* q;
};

// The AVX2 encoder stores whole registers that reach past the end of a
// token, by up to this many characters past the last one.
inline constexpr std::size_t kWriteSlack = 512;

// The code point that `token`, a token of `text`, stands for; throws the
// ConversionError that names the first rule it breaks. The plain reading,
// which the vector families' loops leave the tokens of other forms to.
[[nodiscard]] char32_t read_token(std::u32string_view text, std::u32string_view token,
                                  const Base& base);

}  // namespace scrivane::number

#endif  // SCRIVANE_CODECS_NUMBER_H_
