// Base64 beyond the shared known answers: every code point, every byte, every
// ignored character, the padding rules, and positions in messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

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

// The Base64 of `bytes`, padded.
std::u32string encode_bytes(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : U'=';
    }
  }
  return out;
}

// 72 bytes of ASCII, 96 letters: long enough for the decoder's blocks of 32
// letters and the plain reading after them.
constexpr std::string_view kLongPlain =
    "Pack my box with five dozen liquor jugs; how vexingly quick daft zebras!";

TEST(Base64Codec, IgnoresEveryOtherCharacterAtEveryPlaceInLongData) {
  const std::u32string letters = encode_bytes(kLongPlain);
  ASSERT_EQ(letters.size(), 96u);
  const std::u32string plain(kLongPlain.begin(), kLongPlain.end());
  ASSERT_EQ(base64_decode(letters), plain);
  // Characters that are no letters, among them values whose low byte or low
  // 16 bits are a letter.
  const char32_t others[] = {U'\n',  U' ',    U'-',   U'_',        U'\0',       0x7F,
                             0x80,   0xC1,    0xFF,   0x141,       0x12B,       0x7F2F,
                             0xFF41, 0x10041, 0x4E2D, 0x7FFF'FF41, 0x8000'0041, 0xFFFF'FF2F};
  for (const char32_t other : others) {
    for (std::size_t at = 0; at <= letters.size(); ++at) {
      SCOPED_TRACE(testing::Message()
                   << std::hex << std::uint32_t{other} << " at " << std::dec << at);
      std::u32string text = letters;
      text.insert(at, 1, other);
      EXPECT_EQ(base64_decode(text), plain);
    }
  }
}

TEST(Base64Codec, PaddingAtEveryPlaceInLongDataEndsAPieceOrFails) {
  const std::u32string letters = encode_bytes(kLongPlain);
  for (std::size_t at = 0; at < letters.size(); ++at) {
    SCOPED_TRACE(at);
    std::u32string text = letters;
    text[at] = U'=';
    const std::string where = "at character " + std::to_string(at + 1);
    switch (at % 4) {
      case 0:
      case 1:
        EXPECT_THAT([&] { return base64_decode(text); },
                    ThrowsMessage<ConversionError>("\"=\" " + where +
                                                   " comes before its group has two letters"));
        break;
      case 2:
        EXPECT_THAT(
            [&] { return base64_decode(text); },
            ThrowsMessage<ConversionError>(
                "letter \"" + std::string(1, static_cast<char>(letters[at + 1])) +
                "\" at character " + std::to_string(at + 2) + " follows \"=\" inside its group"));
        break;
      default: {
        // A padded group of three letters ends a piece and the next group
        // starts another: only the third byte of that group is lost.
        std::string bytes(kLongPlain);
        bytes.erase(at / 4 * 3 + 2, 1);
        EXPECT_EQ(base64_decode(text), std::u32string(bytes.begin(), bytes.end()));
        break;
      }
    }
  }
}

TEST(Base64Codec, BadUtf8InLongDataNamesItsByteAndGroup) {
  for (std::size_t offset = 0; offset < kLongPlain.size(); ++offset) {
    SCOPED_TRACE(offset);
    std::string bytes(kLongPlain);
    bytes[offset] = '\xFF';
    const std::u32string text = U"\u00E9 " + encode_bytes(bytes);  // two ignored first
    EXPECT_THAT([&] { return base64_decode(text); },
                ThrowsMessage<ConversionError>(
                    HasSubstr("byte 0xFF at offset " + std::to_string(offset) +
                              " of the decoded data (group at character " +
                              std::to_string(offset / 3 * 4 + 3) + ") is not valid UTF-8")));
  }
}

TEST(Base64Codec, PaddedPiecesDecodeOneAfterAnother) {
  const struct {
    std::u32string_view encoded;
    std::u32string_view plain;
  } cases[] = {
      {U"SGk=V29ybGQ=", U"HiWorld"},
      {U"SGk=\nV29ybGQ=", U"HiWorld"},
      {U"SGk= V29y bGQ=", U"HiWorld"},
      {U"YQ==Zm9v", U"afoo"},
      {U"YQ==YQ==YQ==", U"aaa"},
      {U"YWI=Zg==", U"abf"},
      {U"YWJjYQ==", U"abca"},
      // A character split between two pieces: only the bytes of all the
      // pieces together need to be UTF-8.
      {U"ww==qQ==", U"\u00E9"},
  };
  for (const auto& [encoded, plain] : cases) {
    SCOPED_TRACE(escape_for_diagnostic(encoded));
    EXPECT_EQ(base64_decode(encoded), plain);
  }
}

TEST(Base64Codec, LaterPiecesReportPositionsInTheWholeInput) {
  const struct {
    std::u32string_view encoded;
    std::string_view message;
  } cases[] = {
      // A padding "=" too many is a lone "=".
      {U"YQ===", R"("=" at character 5 comes before its group has two letters)"},
      {U"YWI==", R"("=" at character 5 comes before its group has two letters)"},
      {U"YQ== =", R"("=" at character 6 comes before its group has two letters)"},
      {U"YQ==Y", R"(incomplete final group "Y" at character 5: )"
                 "a single letter cannot end the data"},
      {U"SGk= V29y bGQ",
       R"(incomplete final group "bGQ" at character 11: three letters need "=" padding)"},
      {U"YQ==YQ=a", R"(letter "a" at character 8 follows "=" inside its group)"},
      // 0xFF is the third byte of the data, from the group at character 5.
      {U"YWI=/w==",
       "byte 0xFF at offset 2 of the decoded data (group at character 5) "
       "is not valid UTF-8: UTF-8 never uses this byte"},
      // Two one-byte pieces, then three bytes from the group at character 9.
      {U"YQ==YQ==/wAA",
       "byte 0xFF at offset 2 of the decoded data (group at character 9) "
       "is not valid UTF-8: UTF-8 never uses this byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(escape_for_diagnostic(c.encoded));
    EXPECT_THAT([&] { return base64_decode(c.encoded); },
                ThrowsMessage<ConversionError>(std::string(c.message)));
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
