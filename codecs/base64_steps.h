// What the Base64 codec shares with its vector kernels: the alphabet, and the
// steps of the kernels that codecs/base64.cpp drives. Data and declarations
// only, so that nothing here is compiled again for another instruction set.

#ifndef SCRIVANE_CODECS_BASE64_STEPS_H_
#define SCRIVANE_CODECS_BASE64_STEPS_H_

#include <cstddef>

namespace scrivane::base64 {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A step of write_utf8_until writes at most kMostStep bytes, and may store up
// to kStoreBeyond bytes past what it keeps. make_letters may read the kFront
// bytes before its bytes.
inline constexpr std::size_t kMostStep = 256;
inline constexpr std::size_t kStoreBeyond = 64;
inline constexpr std::size_t kFront = 8;

// A text of fewer characters than this is counted before the vector encoders
// make it into UTF-8; a longer one is counted as it goes.
inline constexpr std::size_t kLongText = 65536;

// The steps of a vector encoder, built for one instruction set; the loop in
// codecs/base64.cpp calls each for a whole piece of text.
struct EncoderSteps {
  // The number of bytes of the UTF-8 form of the `size` characters at `text`.
  std::size_t (*utf8_length)(const char32_t* text, std::size_t size) noexcept;
  // Writes the UTF-8 form of the characters from `*text` on at `q` until `q`
  // is at or past `limit` or `*text` at `end`, moves `*text` past them and
  // returns the end of what it wrote, less than kMostStep past `limit`.
  unsigned char* (*write_utf8_until)(const char32_t** text, const char32_t* end, unsigned char* q,
                                     const unsigned char* limit) noexcept;
  // Writes the letters of the whole groups of three in the `size` bytes at
  // `bytes` at `letters` and returns how many bytes that took.
  std::size_t (*make_letters)(const unsigned char* bytes, std::size_t size,
                              char32_t* letters) noexcept;
};

namespace avx2 {

std::size_t utf8_length(const char32_t* text, std::size_t size) noexcept;
unsigned char* write_utf8_until(const char32_t** text, const char32_t* end, unsigned char* q,
                                const unsigned char* limit) noexcept;
std::size_t make_letters(const unsigned char* bytes, std::size_t size, char32_t* letters) noexcept;

// Decodes blocks of 32 letters from the start of `text`, which holds `size`
// characters, for as long as they are all letters and leave 8 characters
// after them, into 24 bytes each at `out`, and returns how many characters it
// read; `out` needs room for 8 bytes beyond those. Sets `*other` to the index
// of the first character in `text` that is no letter, or to what it returns
// if it ran out of blocks first.
std::size_t decode_letter_blocks(const char32_t* text, std::size_t size, char* out,
                                 std::size_t* other) noexcept;

}  // namespace avx2

namespace avx512 {

std::size_t utf8_length(const char32_t* text, std::size_t size) noexcept;
unsigned char* write_utf8_until(const char32_t** text, const char32_t* end, unsigned char* q,
                                const unsigned char* limit) noexcept;
std::size_t make_letters(const unsigned char* bytes, std::size_t size, char32_t* letters) noexcept;

}  // namespace avx512

}  // namespace scrivane::base64

#endif  // SCRIVANE_CODECS_BASE64_STEPS_H_
