// Morse codec (Recommendation ITU-R M.1677-1).

#include "codecs/morse.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "codecs/morse_tables.h"
#include "codecs/text.h"

namespace scrivane {
namespace {

// ---------------------------------------------------------------------------
// The plain definition, which every processor can run.

// The group of one character of the upper-cased text: its code, "/" for the
// space, or the character itself.
std::u32string_view group_of(const char32_t& c) {
  for (const MorseEntry& entry : MORSE_CODE_DICT) {
    if (entry.key == c) {
      return entry.code;
    }
  }
  return c == U' ' ? U"/" : std::u32string_view(&c, 1);
}

std::u32string encode(std::u32string_view text) {
  std::u32string out;
  for (const char32_t& c : to_upper(text)) {
    if (!out.empty()) {
      out += U' ';
    }
    out += group_of(c);
  }
  return out;
}

std::u32string decode(std::u32string_view text) {
  std::u32string out;
  for_each_token(text, [&out](std::u32string_view token) {
    if (token == U"/") {
      out += U' ';
      return;
    }
    for (const MorseEntry& entry : MORSE_CODE_DICT) {
      if (entry.code == token) {
        out += entry.key;
        return;
      }
    }
  });
  return out;
}

}  // namespace

std::u32string portable::morse_encode(std::u32string_view text) {
  return encode(text);
}
std::u32string portable::morse_decode(std::u32string_view text) {
  return decode(text);
}

std::u32string morse_encode(std::u32string_view text) {
  return codec_kernels().morse_encode(text);
}

std::u32string morse_decode(std::u32string_view text) {
  return codec_kernels().morse_decode(text);
}

}  // namespace scrivane
