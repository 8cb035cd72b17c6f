// Base64 beyond the shared known answers: every code point, every byte, every
// ignored character, the padding rules, and positions in messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "codecs/codecs.h"
#include "codecs/text.h"
#include "codecs/utf8.h"

namespace scrivane {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr std::u32string_view kAlphabet =
    U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

TEST(Base64Codec, EveryScalarValueRoundTrips) {
  std::u32string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) {
      text.push_back(c);
    }
  }
  // The text's UTF-8 sequences of one to four bytes start at every place of
  // a three-byte group.
  const std::u32string encoded = base64_encode(text);
  EXPECT_EQ(encoded.size(), (utf8_length(text) + 2) / 3 * 4);
  EXPECT_EQ(encoded.find_first_not_of(std::u32string(kAlphabet) + U"="), std::u32string::npos);
  EXPECT_EQ(base64_decode(encoded), text);
}

TEST(Base64Codec, PadsToWholeGroups) {
  // One, two and three bytes per length of the text.
  const struct {
    std::u32string_view plain;
    std::u32string_view encoded;
  } cases[] = {
      {U"", U""},
      {U"f", U"Zg=="},
      {U"fo", U"Zm8="},
      {U"foo", U"Zm9v"},
      {U"foob", U"Zm9vYg=="},
      {U"fooba", U"Zm9vYmE="},
      {U"foobar", U"Zm9vYmFy"},  // RFC 4648, section 10
      {U"\u00FF\u00FE", U"w7/Dvg=="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), plain);
  }
}

// The Base64 of one byte, padded.
std::u32string encode_byte(unsigned byte) {
  return {kAlphabet[byte >> 2], kAlphabet[(byte & 3) << 4], U'=', U'='};
}

TEST(Base64Codec, EverySingleByteIsTextOnlyIfAscii) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    if (byte < 0x80) {
      EXPECT_EQ(base64_decode(encode_byte(byte)), std::u32string(1, byte));
    } else {
      EXPECT_THAT([&] { return base64_decode(encode_byte(byte)); },
                  ThrowsMessage<ConversionError>(HasSubstr("is not valid UTF-8")));
    }
  }
}

TEST(Base64Codec, IgnoresEveryCharacterOutsideTheAlphabet) {
  std::u32string ignored;
  for (char32_t c = 0; c < 0x80; ++c) {
    if (kAlphabet.find(c) == std::u32string_view::npos && c != U'=') {
      ignored.push_back(c);
    }
  }
  // Letters of other scripts that look like alphabet letters, and values that
  // only a direct call can pass.
  ignored += U"\u00C0\u0391\u0410\uFF21\uFF1D\U0001F600";
  ignored.push_back(0xD800);
  ignored.push_back(0x110000);
  for (const char32_t c : ignored) {
    SCOPED_TRACE(std::uint32_t{c});
    const std::u32string one(1, c);
    EXPECT_EQ(base64_decode(one + U"Y" + one + U"WJ" + one + U"j" + one), U"abc");
    EXPECT_EQ(base64_decode(U"YQ" + one + U"==" + one), U"a");
  }
  EXPECT_EQ(base64_decode(ignored), U"");
}

TEST(Base64Codec, PaddingEndsTheDataAndNothingAfterItIsRead) {
  const struct {
    std::u32string_view encoded;
    std::u32string_view plain;
  } cases[] = {
      {U"YQ===", U"a"},     {U"YQ==Zm9v", U"a"},    {U"YQ== =", U"a"}, {U"YWI==", U"ab"},
      {U"YWI=Zg==", U"ab"}, {U"YWI=/w==", U"ab"},  // the 0xFF after the end is not read
      {U"YQ==Y", U"a"},     {U"YWJjYQ==", U"abca"},
  };
  for (const auto& [encoded, plain] : cases) {
    SCOPED_TRACE(escape_for_diagnostic(encoded));
    EXPECT_EQ(base64_decode(encoded), plain);
  }
}

TEST(Base64Codec, MisplacedPaddingFails) {
  const struct {
    std::u32string_view encoded;
    std::string_view message;
  } cases[] = {
      // At the start of a group, alone or before letters.
      {U"==", R"("=" at character 1 comes before its group has two letters)"},
      {U"=YWJj", R"("=" at character 1 comes before its group has two letters)"},
      {U"YWJj=YWJj", R"("=" at character 5 comes before its group has two letters)"},
      // After only one letter.
      {U"Y===", R"("=" at character 2 comes before its group has two letters)"},
      // Letters after the first "=" of a group.
      {U"YQ=a", R"(letter "a" at character 4 follows "=" inside its group)"},
      {U"YW=Jj", R"(letter "J" at character 4 follows "=" inside its group)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(escape_for_diagnostic(c.encoded));
    EXPECT_THAT([&] { return base64_decode(c.encoded); },
                ThrowsMessage<ConversionError>(std::string(c.message)));
  }
}

TEST(Base64Codec, PositionsCountIgnoredAndNonAsciiCharacters) {
  EXPECT_THAT([] { return base64_decode(U" \u4E2D\n YQ"); },
              ThrowsMessage<ConversionError>(HasSubstr("\"YQ\" at character 5:")));
  EXPECT_THAT([] { return base64_decode(U"YW Jj Z m 9"); },
              ThrowsMessage<ConversionError>(HasSubstr("\"Zm9\" at character 7:")));
  // 0xFF as the third decoded byte comes from the first group; as the fourth,
  // from the second.
  EXPECT_THAT([] { return base64_decode(U"  YWL/"); },
              ThrowsMessage<ConversionError>(
                  HasSubstr("byte 0xFF at offset 2 of the decoded data (group at character 3)")));
  EXPECT_THAT([] { return base64_decode(U"YWJj\n/w=="); },
              ThrowsMessage<ConversionError>(
                  HasSubstr("byte 0xFF at offset 3 of the decoded data (group at character 6)")));
}

TEST(Base64Codec, LongInputsGiveShortMessages) {
  std::u32string text(1'000'000, U'A');
  text += U"Y";
  try {
    (void)base64_decode(text);
    FAIL() << "no ConversionError";
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), R"(incomplete final group "Y" at character 1000001: )"
                               "a single letter cannot end the data");
  }
  EXPECT_EQ(base64_decode(base64_encode(std::u32string(1'000'000, U'\u00E9'))),
            std::u32string(1'000'000, U'\u00E9'));
}

TEST(Base64Codec, EncodingWritesNonCharactersFromDirectCallsAsReplacement) {
  const std::u32string text{char32_t{0xD800}, U'a', char32_t{0x110000}};
  EXPECT_EQ(base64_decode(base64_encode(text)), U"\uFFFDa\uFFFD");
}

}  // namespace
}  // namespace scrivane
