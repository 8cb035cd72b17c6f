// The loop that the vector Base64 encoders share: it takes the text to UTF-8
// and the bytes to letters in pieces that stay in the first-level cache, and
// appends the letters to a result that is allocated once, at its exact size.
// The steps come from `Steps`, built for one set of instructions:
//
//   static std::size_t utf8_length(std::u32string_view text);
//       `utf8_length(text)`
//   static unsigned char* write_utf8_until(const char32_t*& c,
//       const char32_t* end, unsigned char* q, const unsigned char* limit);
//       writes the UTF-8 form of the characters from `c` on at `q` until `q`
//       is at or past `limit` or `c` at `end`, and returns the end of what
//       it wrote, less than `kMostStep` past `limit`; it may write up to
//       `kStoreBeyond` bytes further
//   static std::size_t append_letters(const unsigned char* bytes,
//       std::size_t size, char32_t* letters, std::u32string& out);
//       appends to `out` the letters of the whole groups of three in the
//       `size` bytes at `bytes` (fewer than `kPiece + kMostStep + 3`), made
//       in `letters`, and returns how many bytes that took; it may read the
//       `kFront` bytes before `bytes`, and none after them
//
// Built without a target of its own, the loop calls the steps rather than
// taking them inline; each call does a whole piece.

#ifndef SCRIVANE_CODECS_BASE64_ENCODE_LOOP_H_
#define SCRIVANE_CODECS_BASE64_ENCODE_LOOP_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivane::base64_encoding {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline constexpr std::size_t kMostStep = 256;
inline constexpr std::size_t kStoreBeyond = 64;
inline constexpr std::size_t kFront = 8;

// Letters are made from about `kPiece` bytes at a time.
inline constexpr std::size_t kPiece = 1536;
inline constexpr std::size_t kMostLetters = (kPiece + kMostStep + 3) / 3 * 4;

// A text of fewer characters than `kLongText` (256 KiB) is counted first and
// then made into UTF-8 a piece at a time. A longer one is made into UTF-8
// once, into blocks of `kBlock` bytes of working memory, and counted as it
// goes: the counting pass, which would read the whole text from memory a
// second time, is saved for a little more memory, about as much as its
// UTF-8. A shorter text is read from the second-level cache the second
// time, and its blocks would cost more to allocate than they save (where
// freeing them hands the memory of both back to the system, each call
// faults the pages in again).
inline constexpr std::size_t kLongText = 65536;
inline constexpr std::size_t kBlock = std::size_t{64} << 10;

// The letters of one group of three bytes.
inline void encode_group(const unsigned char* bytes, char32_t* out) noexcept {
  const std::uint32_t bits =
      (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | std::uint32_t{bytes[2]};
  for (std::size_t k = 0; k < 4; ++k) {
    out[k] = static_cast<unsigned char>(kAlphabet[(bits >> (18 - 6 * k)) & 0x3F]);
  }
}

// Appends the final group of the one or two bytes (`held`) at `bytes`: two
// or three letters and "=" padding.
inline void append_final_group(const unsigned char* bytes, std::size_t held, std::u32string& out) {
  const unsigned char last[3] = {bytes[0], held == 2 ? bytes[1] : std::uint8_t{0}, 0};
  char32_t letters[4];
  encode_group(last, letters);
  letters[3] = U'=';
  if (held == 1) {
    letters[2] = U'=';
  }
  out.append(letters, 4);
}

template <typename Steps>
std::u32string encode_counted(std::u32string_view text) {
  std::u32string out;
  out.reserve((Steps::utf8_length(text) + 2) / 3 * 4);
  // The one or two bytes left over from a piece move to the front for the
  // next one.
  alignas(64) unsigned char buffer[kFront + kPiece + kMostStep + kStoreBeyond];
  alignas(64) char32_t letters[kMostLetters];
  std::memset(buffer, 0, kFront);
  unsigned char* const start = buffer + kFront;
  std::size_t held = 0;
  const char32_t* c = text.data();
  const char32_t* const end = c + text.size();
  while (c != end) {
    const unsigned char* const q = Steps::write_utf8_until(c, end, start + held, start + kPiece);
    const auto bytes = static_cast<std::size_t>(q - start);
    const std::size_t used = Steps::append_letters(start, bytes, letters, out);
    held = bytes - used;
    std::memmove(start, start + used, held);
  }
  if (held != 0) {
    append_final_group(start, held, out);
  }
  return out;
}

template <typename Steps>
std::u32string encode_buffered(std::u32string_view text) {
  // Each block keeps `kFront` bytes in front of its UTF-8, where the bytes
  // left over from the block before go, so that its groups are read
  // straight through.
  struct Block {
    std::unique_ptr<unsigned char[]> memory;
    std::size_t size = 0;  // of the UTF-8 in it
  };
  std::vector<Block> blocks;
  std::size_t total = 0;
  const char32_t* c = text.data();
  const char32_t* const end = c + text.size();
  while (c != end) {
    auto memory =
        std::make_unique_for_overwrite<unsigned char[]>(kFront + kBlock + kMostStep + kStoreBeyond);
    unsigned char* const start = memory.get() + kFront;
    const auto size =
        static_cast<std::size_t>(Steps::write_utf8_until(c, end, start, start + kBlock) - start);
    total += size;
    blocks.push_back({std::move(memory), size});
  }

  std::u32string out;
  out.reserve((total + 2) / 3 * 4);
  alignas(64) char32_t letters[kMostLetters];
  unsigned char held_bytes[2] = {};
  std::size_t held = 0;
  for (const Block& block : blocks) {
    unsigned char* p = block.memory.get() + kFront - held;
    std::memcpy(p, held_bytes, held);
    std::size_t left = block.size + held;
    while (left >= 3) {
      const std::size_t used = Steps::append_letters(p, std::min(left, kPiece), letters, out);
      p += used;
      left -= used;
    }
    held = left;
    std::memcpy(held_bytes, p, held);
  }
  if (held != 0) {
    append_final_group(held_bytes, held, out);
  }
  return out;
}

template <typename Steps>
std::u32string encode(std::u32string_view text) {
  return text.size() < kLongText ? encode_counted<Steps>(text) : encode_buffered<Steps>(text);
}

}  // namespace scrivane::base64_encoding

#endif  // SCRIVANE_CODECS_BASE64_ENCODE_LOOP_H_
