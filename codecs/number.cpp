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

#include "codecs/number_digits.h"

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

}  // namespace

char32_t number::read_token(std::u32string_view text, std::u32string_view token, const Base& base) {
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

namespace {

std::u32string decode(std::u32string_view text, const Base& base) {
  std::u32string out;
  for_each_token(text,
                 [&](std::u32string_view token) { out += number::read_token(text, token, base); });
  return out;
}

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
