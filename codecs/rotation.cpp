// ROT13 and Caesar: the 26 ASCII letters moved along the alphabet.

#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "codecs/text.h"

namespace scrivane {
namespace {

constexpr unsigned kLetters = 26;

// The plain definition: `c` moved forward by `places` (0..25) along its
// alphabet if it is an ASCII letter, unchanged if not.
constexpr char32_t move_letter(char32_t c, unsigned places) noexcept {
  if (c >= U'a' && c <= U'z') {
    return U'a' + (c - U'a' + places) % kLetters;
  }
  if (c >= U'A' && c <= U'Z') {
    return U'A' + (c - U'A' + places) % kLetters;
  }
  return c;
}

// `k` modulo 26 as a place from 0 to 25, floored, so that moving by a negative
// amount goes backwards; defined for every int64_t, INT64_MIN included.
constexpr unsigned floored_place(std::int64_t k) noexcept {
  const int r = static_cast<int>(k % kLetters);  // -25..25; no overflow even for INT64_MIN
  return static_cast<unsigned>(r < 0 ? r + static_cast<int>(kLetters) : r);
}

std::u32string move_letters(std::u32string_view text, unsigned places) {
  return codec_kernels().move_letters(text, places);
}

}  // namespace

std::u32string portable::move_letters(std::u32string_view text, unsigned places) {
  struct Move {
    unsigned places = 0;
    char32_t operator()(char32_t c) const noexcept { return move_letter(c, places); }
  };
  return mapped_text(text.data(), text.data() + text.size(), Move{places});
}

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
  return move_letters(text, floored_place(shift));
}

std::u32string caesar_decode(std::u32string_view text, std::int64_t shift) {
  // Moving back by `shift` is moving forward by 26 minus its place; negating
  // `shift` itself would overflow for INT64_MIN.
  return move_letters(text, (kLetters - floored_place(shift)) % kLetters);
}

}  // namespace scrivane
