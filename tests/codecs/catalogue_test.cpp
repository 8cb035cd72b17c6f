// The method catalogue and the dispatch; the known answers of every row are in
// vectors_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "codecs/codecs.h"

namespace scrivane {
namespace {

using ::testing::ElementsAre;
using ::testing::ThrowsMessage;

TEST(Catalogue, NamesTheSixMethodsInOrder) {
  EXPECT_THAT(method_names(),
              ElementsAre(U"Binary", U"Hexadecimal", U"ROT13", U"Morse", U"Base64", U"Caesar"));
  // One array for the life of the program.
  EXPECT_EQ(method_names().data(), method_names().data());
}

TEST(Dispatch, EmptyTextGivesEmptyTextEverywhere) {
  for (const std::u32string& name : method_names()) {
    EXPECT_EQ(encode_dispatch(name, U""), U"");
    EXPECT_EQ(decode_dispatch(name, U""), U"");
  }
  EXPECT_EQ(encode_dispatch(U"none", U""), U"");
  EXPECT_EQ(decode_dispatch(U"none", U""), U"");
}

TEST(Dispatch, EveryMethodRestoresCapitalLettersDigitsAndSpaces) {
  // The one kind of text that all six methods, Morse included, give back.
  const std::u32string_view text = U"SOS AT 0900  HOURS";
  for (const std::u32string& name : method_names()) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const std::u32string encoded = encode_dispatch(name, text);
    EXPECT_NE(encoded, text);
    EXPECT_EQ(decode_dispatch(name, encoded), text);
  }
}

TEST(Dispatch, TheFallbackDoesNotRestoreCase) {
  const std::u32string_view text = U"Hello";
  EXPECT_EQ(decode_dispatch(U"Rot13", encode_dispatch(U"Rot13", text)), U"hello");
  EXPECT_EQ(decode_dispatch(U"ROT13", encode_dispatch(U"ROT13", text)), text);
}

TEST(Dispatch, MatchesNamesCodePointByCodePoint) {
  // Look-alikes and near misses all take the fallback.
  for (const std::u32string_view name :
       {U"ROT 13", U"R0T13", U"ROT13\u200B", U"\uFF32OT13", U"Rot13"}) {
    EXPECT_EQ(encode_dispatch(name, U"abc"), U"ABC");
  }
  EXPECT_EQ(encode_dispatch(std::u32string_view(U"ROT13\0", 6), U"abc"), U"ABC");
}

TEST(Dispatch, PassesTheCodecsFailureOnUnchanged) {
  EXPECT_THAT([] { return decode_dispatch(U"Hexadecimal", U"zz"); },
              ThrowsMessage<ConversionError>(R"(token 1 of 1, "zz", is not a hexadecimal number)"));
  // The same text under a name outside the catalogue is no failure.
  EXPECT_EQ(decode_dispatch(U"hexadecimal", U"ZZ"), U"zz");
}

}  // namespace
}  // namespace scrivane
