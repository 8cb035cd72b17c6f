// Fuzzes the Base64 codec.
//
// The input is used three ways. As UTF-8-ish text, it must decode exactly as
// a plain reference decoder reads it (letters, padding and noise), failing
// only with a well-formed `ConversionError`. As raw bytes, their Base64 form
// must decode to their text when they are strict UTF-8 and fail when they are
// not, which puts every byte sequence before the UTF-8 reader. As text
// without surrogates, and as packed code points, it must encode to the
// standard Base64 of its UTF-8 and decode back unchanged. Now and then one
// of those two texts is also repeated past the length from which the encoder
// writes the UTF-8 into blocks of working memory instead of counting it
// first, so that groups and characters meet the ends of those blocks at
// every offset.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/base64_steps.h"
#include "codecs/codecs.h"
#include "fuzz/fuzz_support.h"

namespace scrivane::fuzz {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int letter_value(char32_t c) {
  const std::size_t at = c < 0x80 ? kAlphabet.find(static_cast<char>(c)) : std::string_view::npos;
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::u32string reference_encode(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      bits = (bits << 8) | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0U);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out.push_back(k <= n ? char32_t(kAlphabet[(bits >> (18 - 6 * k)) & 0x3F]) : U'=');
    }
  }
  return out;
}

// The decoded text, or nothing; then the character (from 0) where the fault
// stands and, for bad UTF-8, the offset of the bad byte in the decoded data,
// both of which the diagnostic has to name.
struct Decoded {
  std::optional<std::u32string> text;
  std::size_t position = 0;
  std::optional<std::size_t> byte_offset;
};

// Reads the letters of `text` and ignores everything but the letters and
// "=". An "=" may only complete a final group of two letters (as "==") or of
// three (as "="); a letter after that starts a new piece. A final group of
// one, two or three letters without its "=" is incomplete. The bytes of all
// the pieces together must then be strict UTF-8.
Decoded reference_decode(std::u32string_view text) {
  Decoded decoded;
  std::string bytes;
  std::vector<std::size_t> group_of_byte;  // where each byte's group starts
  std::size_t group_start = 0;
  std::uint32_t bits = 0;
  std::size_t letters = 0;  // in the current group of four
  const auto add_byte = [&](std::uint32_t byte) {
    bytes.push_back(static_cast<char>(byte));
    group_of_byte.push_back(group_start);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'=') {
      if (letters < 2) {
        decoded.position = i;
        return decoded;
      }
      if (letters == 2) {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != U'=' && letter_value(text[j]) < 0) {
          ++j;
        }
        if (j == text.size() || text[j] != U'=') {
          // Either the group ends without its second "=", or a letter
          // stands where it should be.
          decoded.position = j == text.size() ? group_start : j;
          return decoded;
        }
        add_byte(bits >> 4);
        i = j;
      } else {
        add_byte(bits >> 10);
        add_byte(bits >> 2);
      }
      bits = 0;
      letters = 0;
      continue;
    }
    const int value = letter_value(text[i]);
    if (value < 0) {
      continue;
    }
    if (letters == 0) {
      group_start = i;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++letters == 4) {
      add_byte(bits >> 16);
      add_byte(bits >> 8);
      add_byte(bits);
      bits = 0;
      letters = 0;
    }
  }
  if (letters != 0) {
    decoded.position = group_start;
    return decoded;
  }
  std::size_t offset = 0;
  decoded.text = reference_strict_utf8(bytes, &offset);
  if (!decoded.text) {
    decoded.byte_offset = offset;
    decoded.position = group_of_byte[offset];
  }
  return decoded;
}

// `text` repeated until it is as long as the texts that the vector encoders
// write into blocks, and up to 4,095 code points longer, as `extra` picks.
std::u32string repeated_past_long(std::u32string_view text, std::size_t extra) {
  std::u32string long_text;
  const std::size_t length = base64::kLongText + extra % 4096;
  long_text.reserve(length + text.size());
  while (long_text.size() < length) {
    long_text += text;
  }
  return long_text;
}

void check_round_trip(std::u32string_view text) {
  const std::u32string encoded = base64_encode(text);
  FUZZ_CHECK(encoded == reference_encode(reference_utf8(text)));
  const std::optional<std::u32string> decoded = try_decode([&] { return base64_decode(encoded); });
  FUZZ_CHECK(decoded.has_value());
  FUZZ_CHECK(*decoded == text);
}

}  // namespace
}  // namespace scrivane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane;
  using namespace scrivane::fuzz;
  const std::u32string pasted = text_from_utf8ish(data, size);
  std::string message;
  const std::optional<std::u32string> decoded =
      try_decode([&] { return base64_decode(pasted); }, &message);
  const Decoded expected = reference_decode(pasted);
  FUZZ_CHECK(decoded == expected.text);
  if (!decoded) {
    FUZZ_CHECK(mentions(message, "character ", expected.position + 1));
    if (expected.byte_offset) {
      FUZZ_CHECK(mentions(message, "offset ", *expected.byte_offset));
    }
  }

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(try_decode([&] { return base64_decode(reference_encode(bytes)); }) ==
             reference_strict_utf8(bytes));

  const std::u32string plain = without_surrogates(pasted);
  check_round_trip(plain);
  const std::u32string packed = text_from_packed(data, size);
  check_round_trip(packed);
  // A long text takes the fuzzer hundreds of times as long as a short one,
  // so only one input in 256, picked by a hash that any change to the input
  // changes, makes one: mostly ASCII with what the fuzzer mixes in, or mostly
  // four-byte UTF-8.
  const std::size_t pick = std::hash<std::string_view>{}(bytes);
  const std::u32string& to_repeat = pick % 512 == 0 ? plain : packed;
  if (!to_repeat.empty() && pick % 256 == 0) {
    check_round_trip(repeated_past_long(to_repeat, pick >> 9));
  }
  return 0;
}
