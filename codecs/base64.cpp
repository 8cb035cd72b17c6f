// Base64 (RFC 4648, section 4, with padding) over the UTF-8 form (RFC 3629)
// of the text.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/base64_steps.h"
#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "codecs/utf8.h"

namespace scrivane {
namespace {

using base64::kAlphabet;

// What an ASCII character means to the decoder: a letter of the alphabet
// (0..63), the padding, or nothing (ignored).
constexpr std::uint8_t kPadding = 64;
constexpr std::uint8_t kIgnored = 65;
constexpr std::array<std::uint8_t, 128> make_decode_table() {
  std::array<std::uint8_t, 128> table{};
  table.fill(kIgnored);
  for (std::uint8_t i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
  table['='] = kPadding;
  return table;
}
constexpr std::array<std::uint8_t, 128> kDecodeTable = make_decode_table();

// Characters outside ASCII are ignored: their UTF-8 bytes are all above 0x7F,
// and no such byte is a letter of the alphabet or "=".
constexpr std::uint8_t classify(char32_t c) noexcept {
  return c < 128 ? kDecodeTable[c] : kIgnored;
}

// The index in `text`, which decodes without a Base64 error, of the first
// letter of the group that gave byte `offset` of the data. A group of four
// letters gives three bytes, a padded one of two or three letters one or two.
// Only for messages.
std::size_t group_of_byte(std::u32string_view text, std::size_t offset) {
  std::size_t bytes = 0;
  std::size_t letters = 0;
  std::size_t padding = 0;
  std::size_t group_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t value = classify(text[i]);
    if (value == kIgnored) {
      continue;
    }
    if (value == kPadding) {
      ++padding;
    } else if (letters++ == 0) {
      group_start = i;
    }
    if (letters + padding == 4) {
      bytes += letters - 1;
      if (offset < bytes) {
        return group_start;
      }
      letters = 0;
      padding = 0;
    }
  }
  return group_start;
}

std::string character_position(std::size_t index) {
  return "at character " + std::to_string(index + 1);
}

// The failures of the Base64 layer. Positions are counted in characters of
// the input text, from 1.

[[noreturn]] void fail_early_padding(std::size_t index) {
  throw ConversionError("\"=\" " + character_position(index) +
                        " comes before its group has two letters");
}

[[noreturn]] void fail_letter_after_padding(char32_t letter, std::size_t index) {
  throw ConversionError(std::string("letter \"") + static_cast<char>(letter) + "\" " +
                        character_position(index) + " follows \"=\" inside its group");
}

[[noreturn]] void fail_incomplete(std::u32string_view text, std::size_t group_start,
                                  std::size_t letters) {
  // The group as the decoder saw it: its letters and any "=" after them.
  std::string group;
  for (std::size_t i = group_start; i < text.size() && group.size() < 4; ++i) {
    if (classify(text[i]) != kIgnored) {
      group += static_cast<char>(text[i]);
    }
  }
  std::string message =
      "incomplete final group \"" + group + "\" " + character_position(group_start) + ": ";
  switch (letters) {
    case 1:
      message += "a single letter cannot end the data";
      break;
    case 2:
      message += "two letters need \"==\" padding";
      break;
    default:
      message += "three letters need \"=\" padding";
      break;
  }
  throw ConversionError(message);
}

[[noreturn]] void fail_utf8(std::u32string_view text, std::string_view bytes,
                            const Utf8Failure& failure) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(bytes[failure.offset]);
  const std::size_t group_start = group_of_byte(text, failure.offset);
  std::string message = "byte 0x";
  message += kHexDigits[byte >> 4];
  message += kHexDigits[byte & 0xF];
  message += " at offset " + std::to_string(failure.offset) + " of the decoded data (group " +
             character_position(group_start) + ") is not valid UTF-8: ";
  message += describe(failure.fault);
  throw ConversionError(message);
}

// ---------------------------------------------------------------------------
// The plain definition, which every processor can run.

std::u32string encode(std::u32string_view text) {
  const std::string bytes = to_utf8(text);
  std::u32string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Up to three bytes as 24 bits, the first highest; missing ones are 0.
    const std::size_t held = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      bits = (bits << 8) | (k < held ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    // n bytes give n + 1 letters, and "=" pads the group to four.
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= held ? static_cast<char32_t>(kAlphabet[(bits >> (18 - 6 * k)) & 0x3F]) : U'=';
    }
  }
  return out;
}

}  // namespace

std::u32string base64::decode(std::u32string_view text, LetterBlocks letter_blocks,
                              Utf8Reader decode_utf8) {
  // At most three bytes for every four characters, and two for a final
  // padded group of fewer; written through `b`, uninitialised until then.
  const std::unique_ptr<char[]> buffer =
      std::make_unique_for_overwrite<char[]>(text.size() / 4 * 3 + 3);
  char* b = buffer.get();

  // The group being read: its letters so far, their bits, where it starts,
  // and how many "=" follow its letters.
  std::size_t letters = 0;
  std::uint32_t bits = 0;
  std::size_t group_start = 0;
  std::size_t padding = 0;

  const std::size_t size = text.size();
  // After a block that was not all letters, the plain reading goes on up to
  // here.
  std::size_t vector_from = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Blocks of 32 letters at the start of a group, the common case, are 24
    // bytes at once. A block with anything else in it is read the plain way
    // up to and including the first such character.
    if (letter_blocks != nullptr && letters == 0 && i >= vector_from && size - i >= 40) {
      std::size_t other = 0;
      const std::size_t read = letter_blocks(text.data() + i, size - i, b, &other);
      b += read / 4 * 3;
      vector_from = i + other + 1;
      i += read;
    }
    // Four letters in a row at the start of a group, the common case, are
    // three bytes at once.
    if (letters == 0 && size - i >= 4) {
      const std::uint32_t a = classify(text[i]);
      const std::uint32_t b2 = classify(text[i + 1]);
      const std::uint32_t c = classify(text[i + 2]);
      const std::uint32_t d = classify(text[i + 3]);
      if ((a | b2 | c | d) < 64) {
        const std::uint32_t group = (a << 18) | (b2 << 12) | (c << 6) | d;
        b[0] = static_cast<char>(group >> 16);
        b[1] = static_cast<char>((group >> 8) & 0xFF);
        b[2] = static_cast<char>(group & 0xFF);
        b += 3;
        i += 3;
        continue;
      }
    }
    const std::uint8_t value = classify(text[i]);
    if (value == kIgnored) {
      continue;
    }
    if (value == kPadding) {
      // Only the last one or two characters of a group can be "=" (RFC 4648,
      // section 4), so at least two letters come first.
      if (letters < 2) {
        fail_early_padding(i);
      }
      ++padding;
      if (letters + padding == 4) {
        // Two letters carry one byte, three carry two; the bits left over
        // below them are dropped.
        *b++ = static_cast<char>(bits >> (letters == 2 ? 4 : 10));
        if (letters == 3) {
          *b++ = static_cast<char>((bits >> 2) & 0xFF);
        }
        // Base64 joined from several encodings: the next letter starts a
        // new piece, read as if it began the text.
        letters = 0;
        bits = 0;
        padding = 0;
      }
      continue;
    }
    if (padding != 0) {
      fail_letter_after_padding(text[i], i);
    }
    if (letters == 0) {
      group_start = i;
    }
    bits = (bits << 6) | value;
    if (++letters == 4) {
      b[0] = static_cast<char>(bits >> 16);
      b[1] = static_cast<char>((bits >> 8) & 0xFF);
      b[2] = static_cast<char>(bits & 0xFF);
      b += 3;
      letters = 0;
      bits = 0;
    }
  }
  if (letters != 0) {
    fail_incomplete(text, group_start, letters);
  }
  const std::string_view bytes(buffer.get(), static_cast<std::size_t>(b - buffer.get()));

  std::u32string out;
  if (const std::optional<Utf8Failure> failure = decode_utf8(bytes, out)) {
    fail_utf8(text, bytes, *failure);
  }
  return out;
}

std::u32string portable::base64_encode(std::u32string_view text) {
  return encode(text);
}

std::u32string portable::base64_decode(std::u32string_view text) {
  return base64::decode(text, nullptr, portable::decode_utf8);
}

std::u32string base64_encode(std::u32string_view text) {
  return codec_kernels().base64_encode(text);
}

std::u32string base64_decode(std::u32string_view text) {
  return codec_kernels().base64_decode(text);
}

}  // namespace scrivane
