// Binary and Hexadecimal: every code point written as a number, one token per
// code point, and such tokens read back.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "codecs/codecs.h"
#include "codecs/text.h"

namespace scrivane {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// What tells one base from the other.
struct Base {
  unsigned radix;
  unsigned bits_per_digit;
  std::size_t min_digits;
  char32_t prefix_letter;  // the letter after the "0" of the prefix, in capitals
  const char* noun;        // for "is not a ... number"
};

constexpr Base kBinary{2, 1, 8, U'B', "binary"};
constexpr Base kHexadecimal{16, 4, 2, U'X', "hexadecimal"};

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

// digit_value without a branch, for loops that read many digits at once.
constexpr unsigned any_digit_value(char32_t c) noexcept {
  static_assert(kDigitValues[127] == kNoDigit);
  return kDigitValues[std::min<char32_t>(c, 127)];
}

constexpr char32_t kDigitChars[] = U"0123456789ABCDEF";

constexpr std::size_t token_length(char32_t c, const Base& base) noexcept {
  const auto width = static_cast<std::size_t>(std::bit_width(static_cast<std::uint32_t>(c)));
  const std::size_t digits = (width + base.bits_per_digit - 1) / base.bits_per_digit;
  return std::max(digits, base.min_digits);
}

// The token of every code point below U+0100, which covers ASCII and Latin-1,
// written out once: eight binary digits or two hexadecimal digits. Copying a
// token is cheaper than producing its digits one by one.
struct ByteTokens {
  std::array<std::array<char32_t, 8>, 256> binary;
  std::array<std::array<char32_t, 2>, 256> hexadecimal;
};

constexpr ByteTokens make_byte_tokens() {
  ByteTokens tokens{};
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned d = 0; d < 8; ++d) {
      tokens.binary[c][d] = kDigitChars[(c >> (7 - d)) & 1];
    }
    tokens.hexadecimal[c][0] = kDigitChars[c >> 4];
    tokens.hexadecimal[c][1] = kDigitChars[c & 0xF];
  }
  return tokens;
}

constexpr ByteTokens kByteTokens = make_byte_tokens();

// Writes the token of `c` ending just before `end`, from the last digit back;
// the zeros of the padding come out of the value itself.
inline void write_digits(char32_t c, const char32_t* begin, char32_t* end,
                         const Base& base) noexcept {
  std::uint32_t value = c;
  const std::uint32_t mask = base.radix - 1;
  for (char32_t* q = end; q != begin;) {
    *--q = kDigitChars[value & mask];
    value >>= base.bits_per_digit;
  }
}

// The base is a template argument, so that its divisions and masks are
// constants of the loops below.
template <const Base& base>
std::u32string encode(std::u32string_view text) {
  if (text.empty()) {
    return {};
  }
  // When every code point is below U+0100, as in ASCII and Latin-1 text,
  // every token has the minimum number of digits; one cheap pass tells.
  std::uint32_t all_bits = 0;
  for (const char32_t c : text) {
    all_bits |= c;
  }
  std::size_t length = text.size() - 1;  // the separating spaces
  if (all_bits < 256) {
    length += text.size() * base.min_digits;
  } else {
    for (const char32_t c : text) {
      if constexpr (base.radix == 16) {
        // Branch-free, so that it turns into vector code: one more digit for
        // each power of 16 that the value reaches past two digits.
        length += 2 + (c > 0xFF) + (c > 0xFFF) + (c > 0xFFFF) + (c > 0xFFFFF) + (c > 0xFFFFFF) +
                  (c > 0xFFFFFFF);
      } else {
        length += c < 256 ? base.min_digits : token_length(c, base);
      }
    }
  }
  std::u32string out(length, U' ');
  char32_t* p = out.data();
  constexpr bool binary = base.radix == 2;
  for (const char32_t c : text) {
    if (c < 256) {
      // A whole token from the table; the separating space after it is in
      // place already.
      if constexpr (binary) {
        std::memcpy(p, kByteTokens.binary[c].data(), sizeof kByteTokens.binary[c]);
        p += 9;
      } else {
        std::memcpy(p, kByteTokens.hexadecimal[c].data(), sizeof kByteTokens.hexadecimal[c]);
        p += 3;
      }
      continue;
    }
    char32_t* const end = p + token_length(c, base);
    write_digits(c, p, end, base);
    p = end + 1;  // past the separating space, already in place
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
std::u32string decode(std::u32string_view text) {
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
  for (;;) {
    while (p != end && (*p == U' ' || is_white_space(*p))) {
      ++p;
    }
    if (p == end) {
      break;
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
    const std::u32string_view token(start, static_cast<std::size_t>(p - start));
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
    put(numeral.value);
  }
  out.resize(static_cast<std::size_t>(q - out.data()));
  return out;
}

}  // namespace

std::u32string binary_encode(std::u32string_view text) {
  return encode<kBinary>(text);
}
std::u32string binary_decode(std::u32string_view text) {
  return decode<kBinary>(text);
}
std::u32string hexadecimal_encode(std::u32string_view text) {
  return encode<kHexadecimal>(text);
}
std::u32string hexadecimal_decode(std::u32string_view text) {
  return decode<kHexadecimal>(text);
}

}  // namespace scrivane
