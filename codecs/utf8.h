// UTF-8 (RFC 3629) for the Base64 codec and the diagnostics: writing text as
// UTF-8 and reading UTF-8 back strictly.

#ifndef SCRIVANE_CODECS_UTF8_H_
#define SCRIVANE_CODECS_UTF8_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scrivane {

// Writing. A value that is no Unicode scalar value (a surrogate U+D800..U+DFFF
// or anything above U+10FFFF) cannot be written in UTF-8 and is written as
// U+FFFD REPLACEMENT CHARACTER instead; the window never produces one.

// The number of bytes `to_utf8(text)` gives.
[[nodiscard]] std::size_t utf8_length(std::u32string_view text) noexcept;

// Appends the UTF-8 form of `c` (one to four bytes) to `out`.
void append_utf8(std::string& out, char32_t c);

// Writes the UTF-8 form of `c` (one to four bytes) at `out` and returns the
// end of what it wrote. Inline: it sits in the Base64 encoder's inner loop.
inline char* write_utf8(char* out, char32_t c) noexcept {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
    return out;
  }
  if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) {
    c = 0xFFFD;  // no scalar value: U+FFFD REPLACEMENT CHARACTER
  }
  if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// `text` in UTF-8:  to_utf8(U"é") == "\xC3\xA9"
[[nodiscard]] std::string to_utf8(std::u32string_view text);

// Reading. The strict rules of RFC 3629 (the table of well-formed byte
// sequences in the Unicode Standard, section 3.9): no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short. Nothing is
// replaced; the first ill-formed sequence ends the reading.

// Why a sequence is ill-formed.
enum class Utf8Fault {
  kStrayContinuation,  // a continuation byte 0x80..0xBF where a sequence should start
  kUnusedByte,         // 0xC0, 0xC1 or 0xF5..0xFF, which UTF-8 never uses
  kCutShort,           // a lead byte without all the continuation bytes it needs
  kOverlong,           // a longer form than the value needs (after 0xE0 or 0xF0)
  kSurrogate,          // a surrogate code point U+D800..U+DFFF (after 0xED)
  kAboveMaximum,       // a value above U+10FFFF (after 0xF4)
};

// Where the first ill-formed sequence starts and why it is ill-formed.
struct Utf8Failure {
  Utf8Fault fault;
  std::size_t offset;  // of the sequence's first byte, counting from 0
};

// Decodes `bytes` and appends the code points to `out`. Returns the first
// failure, if any; `out` then holds an unspecified part of the text and the
// caller should drop it.
[[nodiscard]] std::optional<Utf8Failure> decode_utf8(std::string_view bytes, std::u32string& out);

// A short phrase for a diagnostic, e.g. "overlong form".
[[nodiscard]] std::string_view describe(Utf8Fault fault) noexcept;

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_UTF8_H_
