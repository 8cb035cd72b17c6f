// What the Base64 codec shares with its vector families: the alphabet, the
// shape of an encoder's steps, and the plain decoder that takes a family's
// blocks of letters. Data and declarations only, so that nothing here is
// compiled again for another instruction set.

#ifndef SCRIVANE_CODECS_BASE64_STEPS_H_
#define SCRIVANE_CODECS_BASE64_STEPS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/utf8.h"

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

// Decoding, with the UTF-8 reader of a family and, where it has them, its
// vector blocks of letters (null for the plain definition): the plain
// definition, into which a family's blocks of 32 letters fit.
using LetterBlocks = std::size_t (*)(const char32_t*, std::size_t, char*, std::size_t*) noexcept;
using Utf8Reader = std::optional<Utf8Failure> (*)(std::string_view, std::u32string&);
std::u32string decode(std::u32string_view text, LetterBlocks letter_blocks, Utf8Reader decode_utf8);

}  // namespace scrivane::base64

#endif  // SCRIVANE_CODECS_BASE64_STEPS_H_
