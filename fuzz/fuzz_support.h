// Helpers shared by the fuzz targets: turning the fuzzer's bytes into text,
// small independent references to compare the codecs against, and the checks
// that a failure's diagnostic is one short printable line.
//
// Each target aborts with a message naming the broken invariant, so that
// libFuzzer (or the replay driver) reports the input that broke it.

#ifndef SCRIVANE_FUZZ_FUZZ_SUPPORT_H_
#define SCRIVANE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <unicode/uchar.h>

#include "codecs/codecs.h"

namespace scrivane::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition)                                 \
  do {                                                        \
    if (!(condition)) {                                       \
      ::scrivane::fuzz::fail(__FILE__, __LINE__, #condition); \
    }                                                         \
  } while (false)

// The largest diagnostic a codec may produce, in bytes. A message names the
// fault and its position and echoes at most 40 characters of input, each at
// most "\u{10FFFF}" long once escaped; anything longer means the input leaked
// into the message unshortened.
inline constexpr std::size_t kMaxDiagnosticBytes = 640;

inline bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Reads `data` as UTF-8 the way a paste looks, but so that every byte string
// gives some text: a well-formed sequence gives its code point (the three-byte
// forms of surrogates included, so lone surrogates occur), and any other byte
// b gives the lone surrogate U+DC00 + b. Every code point up to U+10FFFF can
// appear, and ASCII bytes stay ASCII characters, which is what the decoders'
// grammars are made of.
inline std::u32string text_from_utf8ish(const std::uint8_t* data, std::size_t size) {
  std::u32string text;
  text.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t b = data[i];
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (b < 0x80) {
      text.push_back(b);
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, value = b & 0x1F, minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, value = b & 0x0F, minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, value = b & 0x07, minimum = 0x10000;
    }
    bool well_formed = length != 0 && i + length <= size;
    for (std::size_t k = 1; well_formed && k < length; ++k) {
      well_formed = (data[i + k] & 0xC0) == 0x80;
      value = (value << 6) | (data[i + k] & 0x3F);
    }
    if (well_formed && value >= minimum && value <= 0x10FFFF) {
      text.push_back(value);
      i += length;
    } else {
      text.push_back(0xDC00 + b);
      ++i;
    }
  }
  return text;
}

// Reads `data` as packed code points, three bytes each (big-endian, modulo
// 0x110000), skipping the surrogates: a dense way to reach every character,
// including the long tokens of the planes above the first.
inline std::u32string text_from_packed(const std::uint8_t* data, std::size_t size) {
  std::u32string text;
  text.reserve(size / 3);
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    const char32_t value =
        ((char32_t{data[i]} << 16) | (char32_t{data[i + 1]} << 8) | data[i + 2]) % 0x110000;
    if (!is_surrogate(value)) {
      text.push_back(value);
    }
  }
  return text;
}

inline std::u32string without_surrogates(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    if (!is_surrogate(c)) {
      out.push_back(c);
    }
  }
  return out;
}

inline std::u32string to_u32(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

// White space as the codecs split at it: Unicode White_Space and the
// information separators U+001C..U+001F, written out rather than shared with
// the library, so that a slip in either shows up as a difference.
inline bool reference_white_space(char32_t c) {
  // clang-format off
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
  // clang-format on
}

// Calls `visit` for each run of non-white-space in `text`.
template <typename Visit>
void reference_tokens(std::u32string_view text, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (reference_white_space(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !reference_white_space(text[j])) {
      ++j;
    }
    visit(text.substr(i, j - i));
    i = j;
  }
}

// UTF-8 of a text without surrogates.
inline std::string reference_utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Strict UTF-8 (RFC 3629): the text, or nothing when any sequence is
// overlong, a surrogate, above U+10FFFF, cut short or a stray byte; then
// `*failure_offset`, if given, is where the first bad sequence starts.
inline std::optional<std::u32string> reference_strict_utf8(std::string_view bytes,
                                                           std::size_t* failure_offset = nullptr) {
  std::u32string text;
  std::size_t i = 0;
  const auto fail_at = [&](std::size_t offset) {
    if (failure_offset != nullptr) {
      *failure_offset = offset;
    }
    return std::nullopt;
  };
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (b < 0x80) {
      length = 1, value = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2, value = b & 0x1F, minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, value = b & 0x0F, minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, value = b & 0x07, minimum = 0x10000;
    } else {
      return fail_at(i);
    }
    if (i + length > bytes.size()) {
      return fail_at(i);
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) {
        return fail_at(i);
      }
      value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || is_surrogate(value)) {
      return fail_at(i);
    }
    text.push_back(value);
    i += length;
  }
  return text;
}

// Whether `message` holds `label` directly followed by the number `n` (and
// not by more digits): where a diagnostic says the fault stands.
inline bool mentions(std::string_view message, std::string_view label, std::size_t n) {
  const std::string needle = std::string(label) + std::to_string(n);
  for (std::size_t at = message.find(needle); at != std::string_view::npos;
       at = message.find(needle, at + 1)) {
    const std::size_t after = at + needle.size();
    if (after == message.size() || message[after] < '0' || message[after] > '9') {
      return true;
    }
  }
  return false;
}

// A diagnostic must be one short line of valid UTF-8 that a terminal shows as
// it is: no control, format or separator character, nothing unassigned or
// private, so that no echoed input can move the cursor, recolour the
// terminal, reorder the line or break it in two.
inline void check_printable_line(std::string_view line, std::size_t max_bytes) {
  FUZZ_CHECK(line.size() <= max_bytes);
  const std::optional<std::u32string> text = reference_strict_utf8(line);
  FUZZ_CHECK(text.has_value());
  for (const char32_t c : *text) {
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    FUZZ_CHECK(type != U_CONTROL_CHAR && type != U_FORMAT_CHAR && type != U_LINE_SEPARATOR &&
               type != U_PARAGRAPH_SEPARATOR && type != U_PRIVATE_USE_CHAR && type != U_SURROGATE &&
               type != U_UNASSIGNED);
    FUZZ_CHECK(c == U' ' || !reference_white_space(c));
  }
}

inline void check_diagnostic(const ConversionError& error) {
  const std::string_view message = error.what();
  FUZZ_CHECK(!message.empty());
  check_printable_line(message, kMaxDiagnosticBytes);
}

// Runs `decode` and returns its result, or nothing when it throws
// `ConversionError`, whose diagnostic is checked and, if `message` is given,
// stored there. Any other exception goes on to the fuzzer, which reports it.
template <typename Decode>
std::optional<std::u32string> try_decode(Decode&& decode, std::string* message = nullptr) {
  try {
    return decode();
  } catch (const ConversionError& error) {
    check_diagnostic(error);
    if (message != nullptr) {
      *message = error.what();
    }
    return std::nullopt;
  }
}

// A conversion's outcome: its result, or the message it failed with, as
// try_decode checks it.
struct Outcome {
  std::optional<std::u32string> result;
  std::string message;
  bool operator==(const Outcome&) const = default;
};

template <typename Convert>
Outcome outcome_of(Convert&& convert) {
  Outcome outcome;
  outcome.result = try_decode(std::forward<Convert>(convert), &outcome.message);
  return outcome;
}

// Reads a little-endian int64 from up to eight bytes (missing bytes are 0).
inline std::int64_t read_int64(const std::uint8_t* data, std::size_t size) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8 && i < size; ++i) {
    bits |= std::uint64_t{data[i]} << (8 * i);
  }
  return static_cast<std::int64_t>(bits);
}

}  // namespace scrivane::fuzz

#endif  // SCRIVANE_FUZZ_FUZZ_SUPPORT_H_
