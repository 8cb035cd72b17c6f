// Morse beyond the shared known answers: the table itself and every group of
// up to six symbols.

#include "codecs/morse.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "codecs/codecs.h"

namespace scrivane {
namespace {

TEST(MorseTable, HoldsTheLettersThenTheDigitsWithDistinctCodes) {
  ASSERT_EQ(MORSE_CODE_DICT.size(), 36u);
  std::set<std::u32string_view> codes;
  for (std::size_t i = 0; i < MORSE_CODE_DICT.size(); ++i) {
    const MorseEntry& entry = MORSE_CODE_DICT[i];
    EXPECT_EQ(entry.key, i < 26 ? U'A' + i : U'0' + (i - 26));
    EXPECT_GE(entry.code.size(), 1u);
    EXPECT_LE(entry.code.size(), 5u);
    EXPECT_EQ(entry.code.find_first_not_of(U".-"), std::u32string_view::npos);
    codes.insert(entry.code);
  }
  EXPECT_EQ(codes.size(), 36u);

  // A few codes straight from ITU-R M.1677-1.
  EXPECT_EQ(MORSE_CODE_DICT[U'E' - U'A'].code, U".");
  EXPECT_EQ(MORSE_CODE_DICT[U'T' - U'A'].code, U"-");
  EXPECT_EQ(MORSE_CODE_DICT[U'A' - U'A'].code, U".-");
  EXPECT_EQ(MORSE_CODE_DICT[26 + 0].code, U"-----");
  EXPECT_EQ(MORSE_CODE_DICT[26 + 5].code, U".....");
}

TEST(MorseCodec, EveryEntryEncodesAndDecodes) {
  for (const MorseEntry& entry : MORSE_CODE_DICT) {
    const std::u32string key(1, entry.key);
    SCOPED_TRACE(static_cast<char>(entry.key));
    EXPECT_EQ(morse_encode(key), entry.code);
    EXPECT_EQ(morse_decode(entry.code), key);
    if (entry.key >= U'A' && entry.key <= U'Z') {
      EXPECT_EQ(morse_encode(std::u32string(1, entry.key - U'A' + U'a')), entry.code);
    }
  }
}

TEST(MorseCodec, AGroupThatIsNoCodeGivesNothing) {
  // Every run of one to six dots and dashes: the codes decode to their key,
  // all the others (including every six-symbol run) to nothing.
  for (std::size_t length = 1; length <= 6; ++length) {
    for (unsigned bits = 0; bits < (1u << length); ++bits) {
      std::u32string group;
      for (std::size_t i = 0; i < length; ++i) {
        group += (bits >> (length - 1 - i)) & 1 ? U'-' : U'.';
      }
      std::u32string expected;
      for (const MorseEntry& entry : MORSE_CODE_DICT) {
        if (entry.code == group) {
          expected = std::u32string(1, entry.key);
        }
      }
      SCOPED_TRACE(std::string(group.begin(), group.end()));
      EXPECT_EQ(morse_decode(group), expected);
      EXPECT_EQ(morse_decode(U"/ " + group + U" /"), U" " + expected + U" ");
    }
  }
  // Groups mixing symbols with anything else, and slashes that are not
  // exactly one.
  for (const std::u32string_view group :
       {U".-x", U"x.-", U".-/", U"/.-", U"//", U"\u00B7-", U"\u2014", U"._", U"A", U"e"}) {
    EXPECT_EQ(morse_decode(group), U"");
  }
}

TEST(MorseCodec, DecodingGivesCapitalsAndRestoresCapitalText) {
  const std::u32string_view text = U"THE 2 QUICK  BROWN FOXES 1 0";
  EXPECT_EQ(morse_decode(morse_encode(text)), text);
  EXPECT_EQ(morse_decode(morse_encode(U"Sos sOs")), U"SOS SOS");
}

}  // namespace
}  // namespace scrivane
