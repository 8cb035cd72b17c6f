// ROT13 and Caesar: the 26 ASCII letters moved along the alphabet.

#include <cstdint>
#include <string>

#include "codecs/codecs.h"

namespace scrivane {
namespace {

constexpr int kLetters = 26;

// `k` modulo 26 as a place from 0 to 25, floored, so that moving by a negative
// amount goes backwards; defined for every int64_t, INT64_MIN included.
constexpr int floored_place(std::int64_t k) noexcept {
  const int r = static_cast<int>(k % kLetters);  // -25..25; no overflow even for INT64_MIN
  return r < 0 ? r + kLetters : r;
}

// Moves `c` forward by `places` (0..25) if it is an ASCII letter.
constexpr char32_t move_letter(char32_t c, unsigned places) noexcept {
  // Unsigned differences: anything below the first letter wraps to a large
  // number and fails the range test.
  if (const unsigned small = c - U'a'; small < kLetters) {
    const unsigned moved = small + places;
    return U'a' + (moved < kLetters ? moved : moved - kLetters);
  }
  if (const unsigned capital = c - U'A'; capital < kLetters) {
    const unsigned moved = capital + places;
    return U'A' + (moved < kLetters ? moved : moved - kLetters);
  }
  return c;
}

std::u32string move_letters(std::u32string_view text, unsigned places) {
  std::u32string out(text.size(), U'\0');
  char32_t* p = out.data();
  for (const char32_t c : text) {
    *p++ = move_letter(c, places);
  }
  return out;
}

}  // namespace

char32_t rot13_char(char32_t c) {
  return move_letter(c, 13);
}

std::u32string rot13_encode(std::u32string_view text) {
  return move_letters(text, 13);
}

std::u32string rot13_decode(std::u32string_view text) {
  return move_letters(text, 13);
}

std::u32string caesar_encode(std::u32string_view text, std::int64_t shift) {
  return move_letters(text, static_cast<unsigned>(floored_place(shift)));
}

std::u32string caesar_decode(std::u32string_view text, std::int64_t shift) {
  // Moving back by `shift` is moving forward by 26 minus its place; negating
  // `shift` itself would overflow for INT64_MIN.
  return move_letters(text, static_cast<unsigned>((kLetters - floored_place(shift)) % kLetters));
}

}  // namespace scrivane
