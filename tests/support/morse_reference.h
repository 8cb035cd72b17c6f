// Morse the plain way, for tests that hold the codec's fast loops to it: the
// whole text upper-cased at once, then one group per code point found by
// scanning the table; decoding splits at white space and scans the table for
// each token.

#ifndef SCRIVANE_TESTS_SUPPORT_MORSE_REFERENCE_H_
#define SCRIVANE_TESTS_SUPPORT_MORSE_REFERENCE_H_

#include <string>
#include <string_view>

#include "codecs/morse.h"
#include "codecs/text.h"

namespace scrivane {

inline std::u32string plain_morse_encode(std::u32string_view text) {
  std::u32string out;
  for (const char32_t c : to_upper(text)) {
    if (!out.empty()) {
      out += U' ';
    }
    std::u32string group(1, c == U' ' ? U'/' : c);
    for (const MorseEntry& entry : MORSE_CODE_DICT) {
      if (entry.key == c) {
        group = entry.code;
      }
    }
    out += group;
  }
  return out;
}

inline std::u32string plain_morse_decode(std::u32string_view morse) {
  std::u32string out;
  for_each_token(morse, [&out](std::u32string_view token) {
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

}  // namespace scrivane

#endif  // SCRIVANE_TESTS_SUPPORT_MORSE_REFERENCE_H_
