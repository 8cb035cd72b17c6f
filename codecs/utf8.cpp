// UTF-8 (RFC 3629): the plain writing and strict reading, which every
// processor can run.

#include "codecs/utf8.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/kernels.h"

namespace scrivane {
namespace {

constexpr bool is_continuation(unsigned char b) noexcept {
  return (b & 0xC0) == 0x80;
}

}  // namespace

std::size_t portable::utf8_length(std::u32string_view text) noexcept {
  std::size_t length = 0;
  // A value that is no scalar value is written as U+FFFD, three bytes, like
  // a surrogate.
  for (const char32_t c : text) {
    length += 1 + (c >= 0x80) + (c >= 0x800) + (c >= 0x10000 && c <= 0x10FFFF);
  }
  return length;
}

void append_utf8(std::string& out, char32_t c) {
  char buffer[4];
  out.append(buffer, write_utf8(buffer, c));
}

std::string to_utf8(std::u32string_view text) {
  std::string bytes(utf8_length(text), '\0');
  char* out = bytes.data();
  for (const char32_t c : text) {
    out = write_utf8(out, c);
  }
  return bytes;
}

std::optional<Utf8Failure> portable::decode_utf8(std::string_view bytes, std::u32string& out) {
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();

  // Well-formed UTF-8 has one code point per byte that is no continuation
  // byte, so this reserves exactly what a successful decode needs.
  std::size_t code_points = 0;
  for (std::size_t i = 0; i < size; ++i) {
    code_points += is_continuation(data[i]) ? 0 : 1;
  }
  const std::size_t start = out.size();
  out.resize(start + code_points);
  char32_t* q = out.data() + start;

  std::size_t i = 0;
  while (i < size) {
    // Eight ASCII bytes at a time, the common case.
    if (size - i >= 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, data + i, sizeof eight);
      if ((eight & 0x8080'8080'8080'8080) == 0) {
        for (std::size_t k = 0; k < 8; ++k) {
          q[k] = data[i + k];
        }
        q += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      *q++ = lead;
      ++i;
      continue;
    }
    if (lead < 0xC0) {
      return Utf8Failure{Utf8Fault::kStrayContinuation, i};
    }
    if (lead < 0xC2 || lead > 0xF4) {
      return Utf8Failure{Utf8Fault::kUnusedByte, i};
    }
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The second byte's range depends on the lead byte (Unicode Standard,
    // table 3-7); the later bytes are any continuation byte.
    if (i + 1 == size || !is_continuation(data[i + 1])) {
      return Utf8Failure{Utf8Fault::kCutShort, i};
    }
    const unsigned char second = data[i + 1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90)) {
      return Utf8Failure{Utf8Fault::kOverlong, i};
    }
    if (lead == 0xED && second > 0x9F) {
      return Utf8Failure{Utf8Fault::kSurrogate, i};
    }
    if (lead == 0xF4 && second > 0x8F) {
      return Utf8Failure{Utf8Fault::kAboveMaximum, i};
    }
    for (std::size_t k = 2; k < length; ++k) {
      if (i + k == size || !is_continuation(data[i + k])) {
        return Utf8Failure{Utf8Fault::kCutShort, i};
      }
    }
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (data[i + k] & 0x3F);
    }
    *q++ = c;
    i += length;
  }
  return std::nullopt;
}

std::string_view describe(Utf8Fault fault) noexcept {
  switch (fault) {
    case Utf8Fault::kStrayContinuation:
      return "a continuation byte without a lead byte";
    case Utf8Fault::kUnusedByte:
      return "UTF-8 never uses this byte";
    case Utf8Fault::kCutShort:
      return "the sequence it starts is cut short";
    case Utf8Fault::kOverlong:
      return "overlong form";
    case Utf8Fault::kSurrogate:
      return "a surrogate code point, not a character";
    case Utf8Fault::kAboveMaximum:
      return "a value above U+10FFFF";
  }
  return "ill-formed";
}

std::size_t utf8_length(std::u32string_view text) noexcept {
  return codec_kernels().utf8_length(text);
}

std::optional<Utf8Failure> decode_utf8(std::string_view bytes, std::u32string& out) {
  return codec_kernels().decode_utf8(bytes, out);
}

}  // namespace scrivane
