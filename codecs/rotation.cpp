// ROT13 and Caesar: the 26 ASCII letters moved along the alphabet.

#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/codecs.h"
#include "codecs/text.h"

namespace scrivane {
namespace {

constexpr int kLetters = 26;

// `k` modulo 26 as a place from 0 to 25, floored, so that moving by a negative
// amount goes backwards; defined for every int64_t, INT64_MIN included.
constexpr int floored_place(std::int64_t k) noexcept {
  const int r = static_cast<int>(k % kLetters);  // -25..25; no overflow even for INT64_MIN
  return r < 0 ? r + kLetters : r;
}

// Moves `c` forward by `places` (0..25) if it is an ASCII letter. Branch-free,
// so that the loop below turns into vector code: setting the 0x20 bit maps
// each capital onto its small letter and nothing else onto a small letter.
constexpr char32_t move_letter(char32_t c, unsigned places) noexcept {
  const std::uint32_t place = (c | 0x20u) - U'a';  // wraps to a large number below 'a'
  const std::uint32_t is_letter = place < kLetters ? 0xFFFFFFFFu : 0u;
  // Moving by `places` from `place` passes 'z' when place + places >= 26.
  const std::uint32_t wraps = place + places >= kLetters ? 0xFFFFFFFFu : 0u;
  const std::uint32_t step = places - (wraps & kLetters);  // modulo 2^32
  return c + (step & is_letter);
}

// Moves a code point by a number of places; default-constructible, as the
// iterators that build the result from the text need.
struct Move {
  unsigned places = 0;
  constexpr char32_t operator()(char32_t c) const noexcept { return move_letter(c, places); }
};

// Built for AVX-512, AVX2 and any x86-64, and picked when the program loads:
// sixteen or eight code points a step instead of four. Flattened, so that the
// string's copying loop is compiled into each build rather than called.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(SCRIVANE_PORTABLE_CODECS)
__attribute__((target_clones("avx512f", "avx2", "default"), flatten))
#endif
std::u32string
move_letters(std::u32string_view text, unsigned places) {
  // Built from a range of moved code points, the result is written once,
  // without the zeros that sizing it first would fill it with.
  return mapped_text(text.data(), text.data() + text.size(), Move{places});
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
