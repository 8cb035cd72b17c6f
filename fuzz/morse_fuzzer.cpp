// Fuzzes the Morse codec.
//
// Read as UTF-8-ish text, the input must decode exactly as a plain reference
// decoder reads it and encode exactly as a reference encoder writes it;
// neither direction may throw anything. Read as a text over the letters of
// both cases, the digits and the space (one byte per character), it must come
// back from encoding and decoding in capitals and otherwise unchanged, runs
// of spaces and spaces at either end included.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/codecs.h"
#include "codecs/text.h"
#include "fuzz/fuzz_support.h"

namespace scrivane::fuzz {
namespace {

struct Code {
  char32_t key;
  std::u32string_view code;
};

// International Morse Code, ITU-R M.1677-1, written down independently of
// the library's own table.
/* clang-format off */
constexpr Code kCodes[] = {
    {U'A', U".-"},    {U'B', U"-..."},  {U'C', U"-.-."},  {U'D', U"-.."},   {U'E', U"."},
    {U'F', U"..-."},  {U'G', U"--."},   {U'H', U"...."},  {U'I', U".."},    {U'J', U".---"},
    {U'K', U"-.-"},   {U'L', U".-.."},  {U'M', U"--"},    {U'N', U"-."},    {U'O', U"---"},
    {U'P', U".--."},  {U'Q', U"--.-"},  {U'R', U".-."},   {U'S', U"..."},   {U'T', U"-"},
    {U'U', U"..-"},   {U'V', U"...-"},  {U'W', U".--"},   {U'X', U"-..-"},  {U'Y', U"-.--"},
    {U'Z', U"--.."},
    {U'0', U"-----"}, {U'1', U".----"}, {U'2', U"..---"}, {U'3', U"...--"}, {U'4', U"....-"},
    {U'5', U"....."}, {U'6', U"-...."}, {U'7', U"--..."}, {U'8', U"---.."}, {U'9', U"----."},
};
/* clang-format on */

std::u32string reference_decode(std::u32string_view text) {
  std::u32string out;
  reference_tokens(text, [&](std::u32string_view token) {
    if (token == U"/") {
      out.push_back(U' ');
      return;
    }
    for (const Code& code : kCodes) {
      if (code.code == token) {
        out.push_back(code.key);
        return;
      }
    }
  });
  return out;
}

std::u32string reference_encode(std::u32string_view text) {
  std::u32string out;
  bool first = true;
  for (const char32_t c : to_upper(text)) {
    if (!first) {
      out.push_back(U' ');
    }
    first = false;
    if (c == U' ') {
      out.push_back(U'/');
      continue;
    }
    std::u32string_view group(&c, 1);
    for (const Code& code : kCodes) {
      if (code.key == c) {
        group = code.code;
      }
    }
    out += group;
  }
  return out;
}

constexpr std::u32string_view kAlphabet =
    U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789  ";

}  // namespace
}  // namespace scrivane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane;
  using namespace scrivane::fuzz;
  const std::u32string pasted = text_from_utf8ish(data, size);
  FUZZ_CHECK(morse_decode(pasted) == reference_decode(pasted));
  FUZZ_CHECK(morse_encode(pasted) == reference_encode(pasted));

  std::u32string plain;
  std::u32string capitals;
  for (std::size_t i = 0; i < size; ++i) {
    const char32_t c = kAlphabet[data[i] % kAlphabet.size()];
    plain.push_back(c);
    capitals.push_back(c >= U'a' && c <= U'z' ? c - 0x20 : c);
  }
  FUZZ_CHECK(morse_decode(morse_encode(plain)) == capitals);
  return 0;
}
