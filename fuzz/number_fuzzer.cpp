// Fuzzes the Binary and Hexadecimal codecs.
//
// The input is read twice: as UTF-8-ish text (a paste of tokens, digits,
// signs, prefixes, underscores and white space of every kind), which both
// decoders must read exactly as a plain reference reader does, failing only
// with a well-formed `ConversionError`; and, without its surrogates and as
// packed code points, as a text that both encoders must write in the
// documented form and both decoders must read back unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codecs/codecs.h"
#include "fuzz/fuzz_support.h"

namespace scrivane::fuzz {
namespace {

struct Member {
  std::u32string (*encode)(std::u32string_view);
  std::u32string (*decode)(std::u32string_view);
  unsigned base;
  std::size_t minimum_digits;
  char32_t prefix_letter;  // after a zero: 'b' or 'x', either case
};

constexpr Member kMembers[] = {
    {binary_encode, binary_decode, 2, 8, U'b'},
    {hexadecimal_encode, hexadecimal_decode, 16, 2, U'x'},
};

int digit_value(char32_t c, unsigned base) {
  int value = -1;
  if (c >= U'0' && c <= U'9') {
    value = static_cast<int>(c - U'0');
  } else if (c >= U'a' && c <= U'f') {
    value = static_cast<int>(c - U'a') + 10;
  } else if (c >= U'A' && c <= U'F') {
    value = static_cast<int>(c - U'A') + 10;
  }
  return value < static_cast<int>(base) ? value : -1;
}

// The character that `token` stands for: an optional sign, an optional
// prefix of the member's kind, then digits with single underscores between
// two digits or between the prefix and the first digit. Nothing when the
// token is no such numeral or its value is no character.
std::optional<char32_t> reference_numeral(std::u32string_view token, const Member& member) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == U'+' || token[i] == U'-')) {
    negative = token[i] == U'-';
    ++i;
  }
  bool after_underscore = false;
  if (i + 1 < token.size() && token[i] == U'0' &&
      (token[i + 1] == member.prefix_letter || token[i + 1] == member.prefix_letter - 0x20)) {
    i += 2;
    if (i < token.size() && token[i] == U'_') {
      after_underscore = true;
      ++i;
    }
  }
  bool any_digit = false;
  std::uint64_t value = 0;
  for (; i < token.size(); ++i) {
    if (token[i] == U'_') {
      if (!any_digit || after_underscore) {
        return std::nullopt;
      }
      after_underscore = true;
      continue;
    }
    const int digit = digit_value(token[i], member.base);
    if (digit < 0) {
      return std::nullopt;
    }
    // Saturate: every value above U+10FFFF fails alike.
    value = std::min<std::uint64_t>(value * member.base + static_cast<unsigned>(digit), 0x110000);
    any_digit = true;
    after_underscore = false;
  }
  if (!any_digit || after_underscore || value > 0x10FFFF || (negative && value != 0) ||
      is_surrogate(static_cast<char32_t>(value))) {
    return std::nullopt;
  }
  return static_cast<char32_t>(value);
}

// The decoded text, or nothing; then which token failed first (from 1) and
// how many there are, which the diagnostic has to name.
struct Decoded {
  std::optional<std::u32string> text;
  std::size_t failed_token = 0;
  std::size_t tokens = 0;
};

Decoded reference_decode(std::u32string_view text, const Member& member) {
  Decoded decoded;
  std::u32string out;
  reference_tokens(text, [&](std::u32string_view token) {
    ++decoded.tokens;
    if (decoded.failed_token != 0) {
      return;
    }
    if (const std::optional<char32_t> c = reference_numeral(token, member)) {
      out.push_back(*c);
    } else {
      decoded.failed_token = decoded.tokens;
    }
  });
  if (decoded.failed_token == 0) {
    decoded.text = std::move(out);
  }
  return decoded;
}

std::u32string reference_encode(std::u32string_view text, const Member& member) {
  std::u32string out;
  for (const char32_t c : text) {
    if (!out.empty()) {
      out.push_back(U' ');
    }
    std::u32string digits;
    for (char32_t v = c; v != 0; v /= member.base) {
      digits.insert(digits.begin(), U"0123456789ABCDEF"[v % member.base]);
    }
    while (digits.size() < member.minimum_digits) {
      digits.insert(digits.begin(), U'0');
    }
    out += digits;
  }
  return out;
}

void check_round_trip(std::u32string_view text) {
  for (const Member& member : kMembers) {
    const std::u32string encoded = member.encode(text);
    FUZZ_CHECK(encoded == reference_encode(text, member));
    const std::optional<std::u32string> decoded =
        try_decode([&] { return member.decode(encoded); });
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(*decoded == text);
  }
}

}  // namespace
}  // namespace scrivane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane::fuzz;
  const std::u32string pasted = text_from_utf8ish(data, size);
  for (const Member& member : kMembers) {
    std::string message;
    const std::optional<std::u32string> decoded =
        try_decode([&] { return member.decode(pasted); }, &message);
    const Decoded expected = reference_decode(pasted, member);
    FUZZ_CHECK(decoded == expected.text);
    if (!decoded) {
      const std::string where = "token " + std::to_string(expected.failed_token) + " of " +
                                std::to_string(expected.tokens) + ", ";
      FUZZ_CHECK(message.starts_with(where));
    }
  }
  check_round_trip(without_surrogates(pasted));
  check_round_trip(text_from_packed(data, size));
  return 0;
}
