// The Base64 encoder of the x86-64 families: the text goes to UTF-8 and the
// bytes to letters in pieces that stay in the first-level cache, with the
// steps of one instruction set, and the letters are written into a result
// that is allocated once, at its exact size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/base64_steps.h"
#include "codecs/result_text.h"
#include "codecs/x86/drivers.h"

namespace scrivane::x86 {
namespace {

using base64::kAlphabet;
using base64::kFront;
using base64::kMostStep;
using base64::kStoreBeyond;

// Letters are made from about `kPiece` bytes at a time.
constexpr std::size_t kPiece = 1536;

// A text of fewer characters than `kLongText` (256 KiB) is counted first and
// then made into UTF-8 a piece at a time. A longer one is made into UTF-8
// once, into blocks of `kBlock` bytes of working memory, and counted as it
// goes: the counting pass, which would read the whole text from memory a
// second time, is saved for a little more memory, about as much as its
// UTF-8. A shorter text is read from the second-level cache the second
// time, and its blocks would cost more to allocate than they save (where
// freeing them hands the memory of both back to the system, each call
// faults the pages in again).
constexpr std::size_t kBlock = std::size_t{64} << 10;

// Writes the final group of the one or two bytes (`held`) at `bytes` at
// `out`: two or three letters and "=" padding.
void write_final_group(const unsigned char* bytes, std::size_t held, char32_t* out) noexcept {
  const unsigned char last[3] = {bytes[0], held == 2 ? bytes[1] : std::uint8_t{0}, 0};
  const std::uint32_t bits = (std::uint32_t{last[0]} << 16) | (std::uint32_t{last[1]} << 8);
  for (std::size_t k = 0; k < 4; ++k) {
    out[k] = k <= held ? static_cast<char32_t>(kAlphabet[(bits >> (18 - 6 * k)) & 0x3F]) : U'=';
  }
}

// The letters go straight into the result, allocated once at its exact size.
std::u32string encode_counted(std::u32string_view text, const base64::EncoderSteps& steps) {
  const std::size_t length = (steps.utf8_length(text.data(), text.size()) + 2) / 3 * 4;
  std::u32string out;
  append_written(out, length, [&](char32_t* const first, std::size_t) noexcept {
    // The one or two bytes left over from a piece move to the front for the
    // next one.
    alignas(64) unsigned char buffer[kFront + kPiece + kMostStep + kStoreBeyond];
    std::memset(buffer, 0, kFront);
    unsigned char* const start = buffer + kFront;
    char32_t* letters = first;
    std::size_t held = 0;
    const char32_t* c = text.data();
    const char32_t* const end = c + text.size();
    while (c != end) {
      const unsigned char* const q = steps.write_utf8_until(&c, end, start + held, start + kPiece);
      const auto bytes = static_cast<std::size_t>(q - start);
      const std::size_t used = steps.make_letters(start, bytes, letters);
      letters += used / 3 * 4;
      held = bytes - used;
      std::memmove(start, start + used, held);
    }
    if (held != 0) {
      write_final_group(start, held, letters);
    }
    return length;
  });
  return out;
}

std::u32string encode_buffered(std::u32string_view text, const base64::EncoderSteps& steps) {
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
        static_cast<std::size_t>(steps.write_utf8_until(&c, end, start, start + kBlock) - start);
    total += size;
    blocks.push_back({std::move(memory), size});
  }

  const std::size_t length = (total + 2) / 3 * 4;
  std::u32string out;
  append_written(out, length, [&](char32_t* const first, std::size_t) noexcept {
    char32_t* letters = first;
    unsigned char held_bytes[2] = {};
    std::size_t held = 0;
    for (const Block& block : blocks) {
      unsigned char* p = block.memory.get() + kFront - held;
      std::memcpy(p, held_bytes, held);
      std::size_t left = block.size + held;
      while (left >= 3) {
        const std::size_t used = steps.make_letters(p, std::min(left, kPiece), letters);
        letters += used / 3 * 4;
        p += used;
        left -= used;
      }
      held = left;
      std::memcpy(held_bytes, p, held);
    }
    if (held != 0) {
      write_final_group(held_bytes, held, letters);
    }
    return length;
  });
  return out;
}

}  // namespace

std::u32string base64_encode(std::u32string_view text, const base64::EncoderSteps& steps) {
  return text.size() < base64::kLongText ? encode_counted(text, steps)
                                         : encode_buffered(text, steps);
}

}  // namespace scrivane::x86
