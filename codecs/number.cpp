// Binary and Hexadecimal: every code point written as a number, one token per
// code point, and such tokens read back.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "codecs/number.h"
#include "codecs/text.h"

namespace scrivane {
namespace {

using number::Base;
using number::kBinary;
using number::kHexadecimal;
using number::kMaxCodePoint;

// The value of an ASCII digit or letter as a digit (0-9, then a-z and A-Z as
// 10 and up), kNoDigit for any other ASCII character. Only ASCII digits are
// digits: the decimal digits of other scripts are rejected.
constexpr unsigned char kNoDigit = 0xFF;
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
constexpr std::array<unsigned char, 128> kDigitValues = make_digit_values();

constexpr unsigned digit_value(char32_t c) noexcept {
  return c < 128 ? kDigitValues[c] : kNoDigit;
}

constexpr char32_t kDigitChars[] = U"0123456789ABCDEF";

// ---------------------------------------------------------------------------
// The plain definition, which every processor can run.

// Appends the token of `c`: its digits in the base, padded with zeros on the
// left to the base's least number of digits.
void append_token(std::u32string& out, char32_t c, const Base& base) {
  char32_t digits[32];
  std::size_t count = 0;
  for (std::uint32_t value = c; value != 0 || count < base.min_digits; value /= base.radix) {
    digits[count++] = kDigitChars[value % base.radix];
  }
  while (count != 0) {
    out += digits[--count];
  }
}

std::u32string encode(std::u32string_view text, const Base& base) {
  std::u32string out;
  for (const char32_t c : text) {
    if (!out.empty()) {
      out += U' ';
    }
    append_token(out, c, base);
  }
  return out;
}

// A token read as a numeral of the base.
struct Numeral {
  bool well_formed;
  bool negative;
  // The value, but any value above U+10FFFF is held as U+10FFFF + 1, so that
  // long tokens cannot overflow.
  std::uint32_t value;
};

// Reads a token of the form: an optional sign "+" or "-"; an optional prefix
// "0" followed by the base's letter in either case; one or more digits of the
// base, with single underscores allowed between two digits and between the
// prefix and the first digit; nothing else.
Numeral read_numeral(std::u32string_view token, const Base& base) noexcept {
  Numeral numeral{false, false, 0};
  std::size_t i = 0;
  const std::size_t size = token.size();
  if (i < size && (token[i] == U'+' || token[i] == U'-')) {
    numeral.negative = token[i] == U'-';
    ++i;
  }
  if (size - i >= 2 && token[i] == U'0' &&
      (token[i + 1] == base.prefix_letter || token[i + 1] == base.prefix_letter + (U'a' - U'A'))) {
    i += 2;
    if (i < size && token[i] == U'_') {
      ++i;
    }
  }
  bool after_digit = false;  // an underscore needs a digit right before it and after it
  std::uint32_t value = 0;
  for (; i < size; ++i) {
    const char32_t c = token[i];
    if (c == U'_') {
      if (!after_digit) {
        return numeral;
      }
      after_digit = false;
      continue;
    }
    const unsigned digit = digit_value(c);
    if (digit >= base.radix) {
      return numeral;
    }
    // `value` is at most U+10FFFF + 1 here, so this cannot overflow.
    value = std::min<std::uint32_t>(value * base.radix + digit, kMaxCodePoint + 1);
    after_digit = true;
  }
  numeral.well_formed = after_digit;
  numeral.value = value;
  return numeral;
}

std::size_t count_tokens(std::u32string_view text) {
  std::size_t count = 0;
  for_each_token(text, [&count](std::u32string_view) { ++count; });
  return count;
}

// Throws the ConversionError for `token`, a token of `text`, whose reading
// failed for `reason`. The tokens are counted only here, so that reading them
// needs no count.
[[noreturn]] void fail(std::u32string_view text, std::u32string_view token,
                       std::string_view reason) {
  const auto token_begin = static_cast<std::size_t>(token.data() - text.data());
  const std::size_t index = count_tokens(text.substr(0, token_begin)) + 1;
  const std::size_t total = index + count_tokens(text.substr(token_begin + token.size()));
  std::string message = "token ";
  message += std::to_string(index);
  message += " of ";
  message += std::to_string(total);
  message += ", \"";
  message += escape_for_diagnostic(token);
  message += "\", ";
  message += reason;
  throw ConversionError(message);
}

// The code point that `token`, a token of `text`, stands for; throws the
// ConversionError that names the first rule it breaks.
char32_t read_token(std::u32string_view text, std::u32string_view token, const Base& base) {
  const Numeral numeral = read_numeral(token, base);
  if (!numeral.well_formed) {
    fail(text, token, std::string("is not a ") + base.noun + " number");
  }
  if (numeral.negative && numeral.value != 0) {
    fail(text, token, "is below zero");
  }
  if (numeral.value > kMaxCodePoint) {
    fail(text, token, "is above U+10FFFF");
  }
  if (numeral.value >= 0xD800 && numeral.value <= 0xDFFF) {
    fail(text, token, "is a surrogate code point, not a character");
  }
  return numeral.value;
}

std::u32string decode(std::u32string_view text, const Base& base) {
  std::u32string out;
  for_each_token(text, [&](std::u32string_view token) { out += read_token(text, token, base); });
  return out;
}

#if defined(SCRIVANE_X86_KERNELS)

// ---------------------------------------------------------------------------
// The vector families: their kernels in codecs/x86/ write and read most
// tokens, and the loops here hold the result and take what the kernels leave.

// The AVX2 encoder's result is sized a chunk at a time, just ahead of the
// tokens written into it: the zeros of a chunk are still in the cache when
// the tokens overwrite them, where sizing the whole result at once would
// send it to memory twice.
constexpr std::size_t kChunk = 4096;

std::u32string encode_avx2(std::u32string_view text, const Base& base) {
  if (text.empty()) {
    return {};
  }
  const std::size_t length = number::avx2::encoded_length(text.data(), text.size(), base.radix);
  std::u32string out;
  out.reserve(length + number::kWriteSlack);
  char32_t* p = out.data();
  char32_t* room = p;  // the end of the part of the result sized so far
  const char32_t* in = text.data();
  const char32_t* const end = in + text.size();
  while (in != end) {
    if (room - p < static_cast<std::ptrdiff_t>(number::kWriteSlack)) {
      const auto used = static_cast<std::size_t>(p - out.data());
      out.resize(std::min(used + kChunk, length) + number::kWriteSlack);
      p = out.data() + used;
      room = out.data() + out.size();
    }
    p = number::avx2::write_tokens(&in, end, p, room, base.radix);
  }
  // Every token has its space after it; the last one's is not the result's.
  out.resize(length);
  return out;
}

// The AVX-512 encoder writes the tokens as bytes, one to a character, from
// which the result is built.
std::u32string encode_avx512(std::u32string_view text, const Base& base) {
  if (text.empty()) {
    return {};
  }
  // The bytes hold the result exactly, with the last token's space, and 64
  // more for the whole register that the last compress stores: a quarter of
  // the result, where room for the most that each code point could take
  // would leave the allocator more to give back to the system each time.
  const std::size_t length = number::avx2::encoded_length(text.data(), text.size(), base.radix);
  const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(length + 1 + 64);
  (void)number::avx512::write_token_bytes(text.data(), text.data() + text.size(), bytes.get(),
                                          base.radix);
  return number::avx512::text_of_bytes(bytes.get(), length);
}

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

// The vector readers of a family; null where it has none.
struct Readers {
  using Read = number::ReadProgress (*)(const char32_t*, const char32_t*, char32_t*,
                                        const char32_t*) noexcept;
  Read hexadecimal_wide;  // tried first, then hexadecimal for what is left
  Read hexadecimal;
  Read binary;
};

template <const Base& base>
std::u32string decode_with(std::u32string_view text, const Readers& readers) {
  // Near exact for what the encoder writes: a typical Binary token is eight
  // digits, a typical Hexadecimal token two, each with a space. Shorter
  // tokens make it grow as a string grows.
  std::u32string out(text.size() / (base.min_digits + 1) + 1, U'\0');
  char32_t* q = out.data();
  char32_t* limit = q + out.size();
  const auto put = [&out, &q, &limit](char32_t c) {
    if (q == limit) {
      const auto used = static_cast<std::size_t>(q - out.data());
      out.resize(2 * out.size());
      q = out.data() + used;
      limit = out.data() + out.size();
    }
    *q++ = c;
  };
  const char32_t* p = text.data();
  const char32_t* const end = p + text.size();
  const char32_t* wide_from = p;  // where the wide reader is tried next
  for (;;) {
    // Here `p` starts the text or follows white space or a token, where the
    // vector reader can start. It stops before anything it does not read
    // itself, and the exact reader below takes the next token.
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
      break;
    }
    if constexpr (base.radix == 2) {
      // Here `p` starts a token.
      const number::ReadProgress progress = readers.binary(p, end, q, limit);
      p = progress.p;
      q = progress.q;
      if (p == end) {
        break;
      }
      if (is_white_space(*p)) {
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
        const unsigned d[8] = {any_digit_value(p[0]), any_digit_value(p[1]), any_digit_value(p[3]),
                               any_digit_value(p[4]), any_digit_value(p[6]), any_digit_value(p[7]),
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
        break;
      }
      if (is_white_space(*p)) {
        continue;
      }
    }
    // The encoder's own tokens for ASCII and Latin-1 take the short way; a
    // value below U+0100 is always a character.
    if (const std::int32_t value = read_byte_token<base>(p, end); value >= 0) {
      put(static_cast<char32_t>(value));
      p += base.min_digits;
      continue;
    }
    const char32_t* const start = p;
    while (p != end && !is_white_space(*p)) {
      ++p;
    }
    put(read_token(text, std::u32string_view(start, static_cast<std::size_t>(p - start)), base));
  }
  out.resize(static_cast<std::size_t>(q - out.data()));
  return out;
}

#endif  // SCRIVANE_X86_KERNELS

}  // namespace

std::u32string portable::binary_encode(std::u32string_view text) {
  return encode(text, kBinary);
}
std::u32string portable::binary_decode(std::u32string_view text) {
  return decode(text, kBinary);
}
std::u32string portable::hexadecimal_encode(std::u32string_view text) {
  return encode(text, kHexadecimal);
}
std::u32string portable::hexadecimal_decode(std::u32string_view text) {
  return decode(text, kHexadecimal);
}

#if defined(SCRIVANE_X86_KERNELS)
namespace {
constexpr Readers kAvx2Readers{nullptr, number::avx2::read_hexadecimal_tokens,
                               number::avx2::read_binary_tokens};
constexpr Readers kAvx512Readers{number::avx512::read_hexadecimal_tokens,
                                 number::avx2::read_hexadecimal_tokens,
                                 number::avx2::read_binary_tokens};
}  // namespace

std::u32string avx2::binary_encode(std::u32string_view text) {
  return encode_avx2(text, kBinary);
}
std::u32string avx2::binary_decode(std::u32string_view text) {
  return decode_with<kBinary>(text, kAvx2Readers);
}
std::u32string avx2::hexadecimal_encode(std::u32string_view text) {
  return encode_avx2(text, kHexadecimal);
}
std::u32string avx2::hexadecimal_decode(std::u32string_view text) {
  return decode_with<kHexadecimal>(text, kAvx2Readers);
}
std::u32string avx512::binary_encode(std::u32string_view text) {
  return encode_avx512(text, kBinary);
}
std::u32string avx512::binary_decode(std::u32string_view text) {
  return decode_with<kBinary>(text, kAvx512Readers);
}
std::u32string avx512::hexadecimal_encode(std::u32string_view text) {
  return encode_avx512(text, kHexadecimal);
}
std::u32string avx512::hexadecimal_decode(std::u32string_view text) {
  return decode_with<kHexadecimal>(text, kAvx512Readers);
}
#endif

std::u32string binary_encode(std::u32string_view text) {
  return codec_kernels().binary_encode(text);
}
std::u32string binary_decode(std::u32string_view text) {
  return codec_kernels().binary_decode(text);
}
std::u32string hexadecimal_encode(std::u32string_view text) {
  return codec_kernels().hexadecimal_encode(text);
}
std::u32string hexadecimal_decode(std::u32string_view text) {
  return codec_kernels().hexadecimal_decode(text);
}

}  // namespace scrivane
