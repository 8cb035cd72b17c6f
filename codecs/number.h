// What the Binary and Hexadecimal codecs share with their vector kernels: the
// two bases, and the steps of the kernels that codecs/number.cpp drives.

#ifndef SCRIVANE_CODECS_NUMBER_H_
#define SCRIVANE_CODECS_NUMBER_H_

#include <cstddef>
#include <string>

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

namespace avx2 {

// The length of the Binary (radix 2) or Hexadecimal (radix 16) form of the
// `size` code points at `text`: every token and the spaces between them.
[[nodiscard]] std::size_t encoded_length(const char32_t* text, std::size_t size,
                                         unsigned radix) noexcept;

// Writes the tokens of the code points from `*text` to `end` at `out`, each
// followed by a space, for as long as `room - out` leaves kWriteSlack, and
// moves `*text` past them. Returns the end of what it wrote.
[[nodiscard]] char32_t* write_tokens(const char32_t** text, const char32_t* end, char32_t* out,
                                     const char32_t* room, unsigned radix) noexcept;

// Read tokens from `p`, which starts the text or follows white space, into
// `q`, never past `limit`. They stop before anything that the exact reader
// must take: a token of another form, a value that is no character.
[[nodiscard]] ReadProgress read_hexadecimal_tokens(const char32_t* p, const char32_t* end,
                                                   char32_t* q, const char32_t* limit) noexcept;
// `p` starts a token here.
[[nodiscard]] ReadProgress read_binary_tokens(const char32_t* p, const char32_t* end, char32_t* q,
                                              const char32_t* limit) noexcept;

}  // namespace avx2

namespace avx512 {

// Writes the tokens of the code points from `text` to `end` as bytes at
// `out`, each followed by a space, and returns the end of the last space.
// `out` needs room for 64 bytes more than the tokens take.
[[nodiscard]] unsigned char* write_token_bytes(const char32_t* text, const char32_t* end,
                                               unsigned char* out, unsigned radix) noexcept;

// The `size` bytes at `bytes` as a text, each byte the code point it is.
[[nodiscard]] std::u32string text_of_bytes(const unsigned char* bytes, std::size_t size);

// As avx2::read_hexadecimal_tokens, 64 characters a step.
[[nodiscard]] ReadProgress read_hexadecimal_tokens(const char32_t* p, const char32_t* end,
                                                   char32_t* q, const char32_t* limit) noexcept;

}  // namespace avx512

}  // namespace scrivane::number

#endif  // SCRIVANE_CODECS_NUMBER_H_
