// The Binary and Hexadecimal decoders of the x86-64 families: the steps of
// a family read most tokens, and the loop here holds the result and takes
// what the steps leave.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "codecs/number.h"
#include "codecs/result_text.h"
#include "codecs/text.h"
#include "codecs/x86/drivers.h"

namespace scrivane::x86 {
namespace {

using number::Base;
using number::kBinary;
using number::kHexadecimal;

#include "codecs/number_digits.h"

// digit_value without a branch, for loops that read many digits at once.
constexpr unsigned any_digit_value(char32_t c) noexcept {
  static_assert(kDigitValues[127] == kNoDigit);
  return kDigitValues[std::min<char32_t>(c, 127)];
}

// Reads the token at `p` if it has the form that the encoder writes for a
// code point below U+0100: exactly eight binary or two hexadecimal digits,
// followed by white space or the end of the text. Returns its value, or -1
// when the token has any other form and needs the full numeral reader.
template <const Base& base>
inline std::int32_t read_byte_token(const char32_t* p, const char32_t* end) noexcept {
  constexpr std::size_t digits = base.min_digits;
  const auto left = static_cast<std::size_t>(end - p);
  if (left < digits || (left > digits && p[digits] != U' ' && !is_white_space(p[digits]))) {
    return -1;
  }
  if constexpr (base.radix == 2) {
    // Eight digits, two to a 64-bit word: after taking away '0' from each,
    // every 32-bit half must be 0 or 1.
    std::uint64_t words[4];
    std::memcpy(words, p, sizeof words);
    constexpr std::uint64_t kZeros = 0x0000'0030'0000'0030;
    std::uint64_t bad = 0;
    std::uint32_t value = 0;
    for (std::uint64_t word : words) {
      word ^= kZeros;
      bad |= word & ~std::uint64_t{0x0000'0001'0000'0001};
      // The first digit of a word is its low half on a little-endian machine
      // and its high half on a big-endian one.
      const std::uint32_t first = static_cast<std::uint32_t>(
          std::endian::native == std::endian::little ? word & 1 : word >> 32);
      const std::uint32_t second = static_cast<std::uint32_t>(
          std::endian::native == std::endian::little ? word >> 32 : word & 1);
      value = (value << 2) | (first << 1) | second;
    }
    return bad != 0 ? -1 : static_cast<std::int32_t>(value);
  } else {
    const unsigned high = digit_value(p[0]);
    const unsigned low = digit_value(p[1]);
    return (high | low) >= 16 ? -1 : static_cast<std::int32_t>((high << 4) | low);
  }
}

template <const Base& base>
std::u32string decode_with(std::u32string_view text, const NumberReaders& readers) {
  const char32_t* p = text.data();
  const char32_t* const end = p + text.size();
  const char32_t* wide_from = p;  // where the wide reader is tried next
  // Reads tokens into `first` until the text ends, or until the `room` code
  // points there are full, and returns how many it wrote.
  const auto read = [&](char32_t* const first, const std::size_t room) -> std::size_t {
    char32_t* q = first;
    char32_t* const limit = first + room;
    for (;;) {
      if (q == limit) {
        return room;
      }
      // Here `p` starts the text or follows white space or a token, where
      // the vector reader can start. It stops before anything it does not
      // read itself, and the exact reader below takes the next token.
      if constexpr (base.radix == 16) {
        if (readers.hexadecimal_wide != nullptr && p >= wide_from) {
          const number::ReadProgress progress = readers.hexadecimal_wide(p, end, q, limit);
          if (progress.p == p) {
            // Its first token is one for the exact reader: a text of such
            // tokens is read faster without a window for every one.
            wide_from = p + std::min<std::ptrdiff_t>(64, end - p);
          }
          p = progress.p;
          q = progress.q;
        }
        // The shorter windows take what is left at the end.
        if (readers.hexadecimal_wide == nullptr || end - p < 64) {
          const number::ReadProgress progress = readers.hexadecimal(p, end, q, limit);
          p = progress.p;
          q = progress.q;
        }
      }
      while (p != end && (*p == U' ' || is_white_space(*p))) {
        ++p;
      }
      if (p == end) {
        return static_cast<std::size_t>(q - first);
      }
      if (q == limit) {
        return room;
      }
      if constexpr (base.radix == 2) {
        // Here `p` starts a token.
        const number::ReadProgress progress = readers.binary(p, end, q, limit);
        p = progress.p;
        q = progress.q;
        if (p == end) {
          return static_cast<std::size_t>(q - first);
        }
        if (q == limit || is_white_space(*p)) {
          continue;  // more white space after a token's space
        }
      }
      if constexpr (base.radix == 16) {
        // Four of the encoder's own tokens for ASCII and Latin-1 at a time,
        // each two digits and a space, as long as the text goes on so.
        while (end - p >= 12 && limit - q >= 4) {
          if (((p[2] ^ U' ') | (p[5] ^ U' ') | (p[8] ^ U' ') | (p[11] ^ U' ')) != 0) {
            break;
          }
          const unsigned d[8] = {any_digit_value(p[0]), any_digit_value(p[1]),
                                 any_digit_value(p[3]), any_digit_value(p[4]),
                                 any_digit_value(p[6]), any_digit_value(p[7]),
                                 any_digit_value(p[9]), any_digit_value(p[10])};
          if ((d[0] | d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7]) >= 16) {
            break;
          }
          q[0] = (d[0] << 4) | d[1];
          q[1] = (d[2] << 4) | d[3];
          q[2] = (d[4] << 4) | d[5];
          q[3] = (d[6] << 4) | d[7];
          q += 4;
          p += 12;
        }
        if (p == end) {
          return static_cast<std::size_t>(q - first);
        }
        if (q == limit || is_white_space(*p)) {
          continue;
        }
      }
      // The encoder's own tokens for ASCII and Latin-1 take the short way; a
      // value below U+0100 is always a character.
      if (const std::int32_t value = read_byte_token<base>(p, end); value >= 0) {
        *q++ = static_cast<char32_t>(value);
        p += base.min_digits;
        continue;
      }
      const char32_t* const start = p;
      while (p != end && !is_white_space(*p)) {
        ++p;
      }
      *q++ = number::read_token(
          text, std::u32string_view(start, static_cast<std::size_t>(p - start)), base);
    }
  };
  // Near exact for what the encoder writes: a typical Binary token is eight
  // digits, a typical Hexadecimal token two, each with a space. Shorter
  // tokens make the result grow as a string grows, and the reading go on
  // where it stopped.
  std::u32string out;
  std::size_t room = text.size() / (base.min_digits + 1) + 1;
  for (;;) {
    append_written(out, room, read);
    if (p == end) {
      return out;
    }
    room = out.size();
  }
}

}  // namespace

std::u32string binary_decode(std::u32string_view text, const NumberReaders& readers) {
  return decode_with<kBinary>(text, readers);
}

std::u32string hexadecimal_decode(std::u32string_view text, const NumberReaders& readers) {
  return decode_with<kHexadecimal>(text, readers);
}

}  // namespace scrivane::x86
