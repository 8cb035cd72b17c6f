// Binary and Hexadecimal: every code point written as a number, one token per
// code point, and such tokens read back.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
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

constexpr char32_t kDigitChars[] = U"0123456789ABCDEF";

constexpr std::size_t token_length(char32_t c, const Base& base) noexcept {
  const auto width = static_cast<std::size_t>(std::bit_width(static_cast<std::uint32_t>(c)));
  const std::size_t digits = (width + base.bits_per_digit - 1) / base.bits_per_digit;
  return std::max(digits, base.min_digits);
}

std::u32string encode(std::u32string_view text, const Base& base) {
  if (text.empty()) {
    return {};
  }
  std::size_t length = text.size() - 1;  // the separating spaces
  for (const char32_t c : text) {
    length += token_length(c, base);
  }
  std::u32string out(length, U' ');
  char32_t* p = out.data();
  const std::uint32_t mask = base.radix - 1;
  for (const char32_t c : text) {
    // Digits are written from the last one back; the zeros of the padding
    // come out of the value itself.
    std::uint32_t value = c;
    char32_t* const end = p + token_length(c, base);
    for (char32_t* q = end; q != p;) {
      *--q = kDigitChars[value & mask];
      value >>= base.bits_per_digit;
    }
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

// Throws the ConversionError for `token`, the `index`th token (from 1) of
// `text`, whose reading failed for `reason`.
[[noreturn]] void fail(std::u32string_view text, std::u32string_view token, std::size_t index,
                       std::string_view reason) {
  const auto token_end = static_cast<std::size_t>(token.data() + token.size() - text.data());
  const std::size_t total = index + count_tokens(text.substr(token_end));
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

std::u32string decode(std::u32string_view text, const Base& base) {
  std::u32string out;
  // Near exact for what the encoder writes: a typical Binary token is eight
  // digits, a typical Hexadecimal token two, each with a space.
  out.reserve(text.size() / (base.min_digits + 1) + 1);
  std::size_t index = 0;
  for_each_token(text, [&](std::u32string_view token) {
    ++index;
    const Numeral numeral = read_numeral(token, base);
    if (!numeral.well_formed) {
      fail(text, token, index, std::string("is not a ") + base.noun + " number");
    }
    if (numeral.negative && numeral.value != 0) {
      fail(text, token, index, "is below zero");
    }
    if (numeral.value > kMaxCodePoint) {
      fail(text, token, index, "is above U+10FFFF");
    }
    if (numeral.value >= 0xD800 && numeral.value <= 0xDFFF) {
      fail(text, token, index, "is a surrogate code point, not a character");
    }
    out.push_back(numeral.value);
  });
  return out;
}

}  // namespace

std::u32string binary_encode(std::u32string_view text) {
  return encode(text, kBinary);
}
std::u32string binary_decode(std::u32string_view text) {
  return decode(text, kBinary);
}
std::u32string hexadecimal_encode(std::u32string_view text) {
  return encode(text, kHexadecimal);
}
std::u32string hexadecimal_decode(std::u32string_view text) {
  return decode(text, kHexadecimal);
}

}  // namespace scrivane
