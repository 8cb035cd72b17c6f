// Fuzzes the ROT13 and Caesar codecs.
//
// The first eight bytes are a Caesar shift (little-endian; any int64, the
// extremes included), the rest UTF-8-ish text with lone surrogates. Both
// codecs must move exactly the 26 ASCII letters of each case by the floored
// remainder of their amount, leave every other value where it is, and undo
// themselves: ROT13 twice and Caesar decode after encode give the text back.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "codecs/codecs.h"
#include "fuzz/fuzz_support.h"

namespace scrivane::fuzz {
namespace {

// The amount to move by for `shift`, as a position 0..25 (a floored
// remainder, computed without overflow for every int64).
int forward_amount(std::int64_t shift) {
  const auto r = static_cast<int>(shift % 26);  // -25..25
  return r < 0 ? r + 26 : r;
}

char32_t reference_move(char32_t c, int amount) {
  if (c >= U'a' && c <= U'z') {
    return U'a' + static_cast<char32_t>((static_cast<int>(c - U'a') + amount) % 26);
  }
  if (c >= U'A' && c <= U'Z') {
    return U'A' + static_cast<char32_t>((static_cast<int>(c - U'A') + amount) % 26);
  }
  return c;
}

std::u32string reference_move(std::u32string_view text, int amount) {
  std::u32string out(text);
  for (char32_t& c : out) {
    c = reference_move(c, amount);
  }
  return out;
}

}  // namespace
}  // namespace scrivane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane;
  using namespace scrivane::fuzz;
  const std::int64_t shift = read_int64(data, size);
  const std::size_t skip = size < 8 ? size : 8;
  const std::u32string text = text_from_utf8ish(data + skip, size - skip);

  const std::u32string rot13 = rot13_encode(text);
  FUZZ_CHECK(rot13 == reference_move(text, 13));
  FUZZ_CHECK(rot13_decode(text) == rot13);
  FUZZ_CHECK(rot13_encode(rot13) == text);
  for (std::size_t i = 0; i < text.size() && i < 64; ++i) {
    FUZZ_CHECK(rot13_char(text[i]) == rot13[i]);
  }
  // Beyond the text's own values: anything a char32_t holds passes unchanged
  // unless it is a letter.
  const char32_t any = static_cast<char32_t>(shift);
  FUZZ_CHECK(rot13_char(any) == reference_move(any, 13));

  const int amount = forward_amount(shift);
  const std::u32string encoded = caesar_encode(text, shift);
  FUZZ_CHECK(encoded == reference_move(text, amount));
  const std::u32string decoded = caesar_decode(text, shift);
  FUZZ_CHECK(decoded == reference_move(text, (26 - amount) % 26));
  FUZZ_CHECK(caesar_decode(encoded, shift) == text);
  FUZZ_CHECK(caesar_encode(decoded, shift) == text);
  if (shift != std::numeric_limits<std::int64_t>::min()) {
    FUZZ_CHECK(caesar_decode(text, -shift) == encoded);
  }
  return 0;
}
