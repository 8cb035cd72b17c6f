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

// `text` moved forward by `places`, 0..25, written out one character at a
// time, independently of the codec.
std::u32string moved_text(std::u32string text, int places) {
  for (char32_t& c : text) {
    if (c >= U'a' && c <= U'z') {
      c = U'a' + (c - U'a' + places) % 26;
    } else if (c >= U'A' && c <= U'Z') {
      c = U'A' + (c - U'A' + places) % 26;
    }
  }
  return text;
}

// kPlain moved forward by `places`.
std::u32string moved_by(int places) {
  return moved_text(std::u32string(kPlain), places);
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

// Each text is moved in blocks of sixteen or eight code points and the rest
// one by one: every length around those widths, with each letter edge and
// each near-letter at every place of the text, against a move written out
// one character at a time.
TEST(RotationBlocks, EveryLengthAndPlaceAgreesWithTheMoveOfEachCharacter) {
  // The ends of both letter ranges, their neighbours, and values whose low
  // bits are a letter's.
  constexpr char32_t kProbes[] = {U'@', U'A', U'M', U'N', U'Z', U'[',  U'`',    U'a',
                                  U'm', U'n', U'z', U'{', 0x00, 0x141, 0x1F600, 0xFFFFFF7A};
  constexpr std::u32string_view kFill = U"Hello, World! xyz ABC 123 \u00E9\u4E2D";
  for (std::size_t size = 1; size <= 67; ++size) {
    std::u32string text;
    for (std::size_t i = 0; i < size; ++i) {
      text.push_back(kFill[i % kFill.size()]);
    }
    for (std::size_t at = 0; at < size; ++at) {
      for (const char32_t probe : kProbes) {
        std::u32string probed = text;
        probed[at] = probe;
        SCOPED_TRACE(testing::Message() << "size " << size << ", " << std::hex
                                        << std::uint32_t{probe} << " at " << std::dec << at);
        ASSERT_EQ(rot13_encode(probed), moved_text(probed, 13));
        ASSERT_EQ(rot13_decode(probed), moved_text(probed, 13));
        ASSERT_EQ(caesar_encode(probed), moved_text(probed, 3));
        ASSERT_EQ(caesar_decode(probed), moved_text(probed, 23));
      }
    }
  }
  EXPECT_EQ(rot13_encode(U""), U"");
  EXPECT_EQ(caesar_decode(U""), U"");
}

}  // namespace
}  // namespace scrivane
