// ROT13 and Caesar beyond the shared known answers: every code point, and
// shifts of every size and sign up to the ends of int64.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "codecs/codecs.h"

namespace scrivane {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

bool is_ascii_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

TEST(Rot13, MovesEachLetterByThirteenAndLeavesEverythingElse) {
  const std::u32string_view small = U"abcdefghijklmnopqrstuvwxyz";
  const std::u32string_view moved = U"nopqrstuvwxyzabcdefghijklm";
  for (std::size_t i = 0; i < small.size(); ++i) {
    EXPECT_EQ(rot13_char(small[i]), moved[i]);
    EXPECT_EQ(rot13_char(small[i] - U'a' + U'A'), moved[i] - U'a' + U'A');
  }
  // Every other value, also beyond Unicode, is left as it is.
  for (char32_t c = 0; c <= 0x110000; ++c) {
    if (!is_ascii_letter(c)) {
      ASSERT_EQ(rot13_char(c), c) << std::hex << std::uint32_t{c};
    }
  }
  EXPECT_EQ(rot13_char(0xFFFFFFFF), char32_t{0xFFFFFFFF});
}

TEST(Rot13, EncodeAndDecodeMapEveryCodePointThroughRot13Char) {
  std::u32string text;
  for (char32_t c = 0; c < 0x3000; ++c) {
    text.push_back(c);
  }
  std::u32string expected = text;
  for (char32_t& c : expected) {
    c = rot13_char(c);
  }
  EXPECT_EQ(rot13_encode(text), expected);
  EXPECT_EQ(rot13_decode(text), expected);
  EXPECT_EQ(rot13_decode(rot13_encode(text)), text);
}

// Every letter of both cases, with a few characters that must not move.
constexpr std::u32string_view kPlain =
    U"abcdefghijklmnopqrstuvwxyz 09 ABCDEFGHIJKLMNOPQRSTUVWXYZ \u00E9";

// kPlain moved forward by `places`, 0..25, written out independently of the
// codec.
std::u32string moved_by(int places) {
  std::u32string out(kPlain);
  for (char32_t& c : out) {
    if (c >= U'a' && c <= U'z') {
      c = U'a' + (c - U'a' + places) % 26;
    } else if (c >= U'A' && c <= U'Z') {
      c = U'A' + (c - U'A' + places) % 26;
    }
  }
  return out;
}

TEST(Caesar, AnyShiftMovesByItsFlooredRemainder) {
  const struct {
    std::int64_t shift;
    int places;  // shift modulo 26, floored
  } cases[] = {
      {3, 3},   {0, 0},    {26, 0}, {-26, 0},   {29, 3},        {-3, 23},  {-1, 25},
      {25, 25}, {-27, 25}, {52, 0}, {kMin, 18}, {kMin + 1, 19}, {kMax, 7}, {kMax - 1, 6},
  };
  for (const auto& [shift, places] : cases) {
    SCOPED_TRACE(shift);
    const std::u32string moved = moved_by(places);
    EXPECT_EQ(caesar_encode(kPlain, shift), moved);
    EXPECT_EQ(caesar_decode(moved, shift), std::u32string(kPlain));
    // Decoding moves the other way: by 26 - places.
    EXPECT_EQ(caesar_decode(kPlain, shift), moved_by((26 - places) % 26));
  }
}

TEST(Caesar, DecodingUndoesEncodingAndMirrorsANegatedShift) {
  for (const std::int64_t shift : {kMin, kMin + 1, std::int64_t{-3}, std::int64_t{0},
                                   std::int64_t{3}, std::int64_t{13}, kMax}) {
    SCOPED_TRACE(shift);
    EXPECT_EQ(caesar_decode(caesar_encode(kPlain, shift), shift), std::u32string(kPlain));
    EXPECT_EQ(caesar_encode(caesar_decode(kPlain, shift), shift), std::u32string(kPlain));
    if (shift != kMin) {
      EXPECT_EQ(caesar_encode(kPlain, -shift), caesar_decode(kPlain, shift));
    }
  }
  EXPECT_EQ(caesar_encode(kPlain, 13), rot13_encode(kPlain));
}

TEST(Caesar, OnlyAsciiLettersMove) {
  std::u32string text;
  for (char32_t c = 0; c < 0x3000; ++c) {
    if (!is_ascii_letter(c)) {
      text.push_back(c);
    }
  }
  text += U"\U0001F600\U0010FFFF";
  text.push_back(0xD800);  // a lone surrogate from a direct call
  EXPECT_EQ(caesar_encode(text), text);
  EXPECT_EQ(caesar_decode(text, kMin), text);
}

}  // namespace
}  // namespace scrivane
