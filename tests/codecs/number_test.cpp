// Binary and Hexadecimal beyond the shared known answers: every code point,
// the numeral grammar, values that would overflow a machine word, and the
// token count in messages for long inputs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "codecs/codecs.h"
#include "codecs/text.h"

namespace scrivane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

using Codec = std::u32string (*)(std::u32string_view);

// Every Unicode scalar value once, in order.
std::u32string all_scalar_values() {
  std::u32string text;
  text.reserve(0x110000 - 0x800);
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) {
      text.push_back(c);
    }
  }
  return text;
}

// The expected encoding, built with std::to_chars rather than the codec's own
// digit writer.
std::u32string reference_encoding(std::u32string_view text, int base, std::size_t min_digits) {
  std::u32string out;
  out.reserve(text.size() * 22);
  for (const char32_t c : text) {
    char digits[40] = {};
    const auto* const end =
        std::to_chars(digits, digits + sizeof digits, std::uint32_t{c}, base).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (!out.empty()) {
      out += U' ';
    }
    out.append(length < min_digits ? min_digits - length : 0, U'0');
    for (const char* d = digits; d != end; ++d) {
      out += static_cast<char32_t>(*d >= 'a' ? *d - 'a' + 'A' : *d);
    }
  }
  return out;
}

TEST(NumberCodecs, EveryScalarValueEncodesAsItsBinaryNumberAndDecodesBack) {
  const std::u32string text = all_scalar_values();
  const std::u32string encoded = binary_encode(text);
  EXPECT_TRUE(encoded == reference_encoding(text, 2, 8));  // a diff of megabytes helps nobody
  EXPECT_TRUE(binary_decode(encoded) == text);
}

TEST(NumberCodecs, EveryScalarValueEncodesAsItsHexadecimalNumberAndDecodesBack) {
  const std::u32string text = all_scalar_values();
  const std::u32string encoded = hexadecimal_encode(text);
  EXPECT_TRUE(encoded == reference_encoding(text, 16, 2));
  EXPECT_TRUE(hexadecimal_decode(encoded) == text);
}

TEST(NumberCodecs, EncodingWritesValuesBeyondUnicodeFromDirectCalls) {
  // The window never passes such values; a direct call still gets their
  // numbers rather than a failure.
  const std::u32string text{char32_t{0x110000}, char32_t{0xFFFFFFFF}, char32_t{0xD800}};
  EXPECT_EQ(hexadecimal_encode(text), U"110000 FFFFFFFF D800");
  EXPECT_EQ(binary_encode(text.substr(1, 1)), std::u32string(32, U'1'));
}

struct NumeralCase {
  std::u32string_view token;
  bool accepted;
  char32_t value;  // when accepted
};

void expect_numerals(Codec decode, std::span<const NumeralCase> cases) {
  for (const NumeralCase& c : cases) {
    SCOPED_TRACE(escape_for_diagnostic(c.token));
    if (c.accepted) {
      EXPECT_EQ(decode(c.token), std::u32string(1, c.value));
    } else {
      EXPECT_THROW((void)decode(c.token), ConversionError);
    }
  }
}

TEST(NumberCodecs, HexadecimalNumeralGrammar) {
  const NumeralCase cases[] = {
      {U"41", true, 0x41},
      {U"0041", true, 0x41},
      {U"+41", true, 0x41},
      {U"0x41", true, 0x41},
      {U"0X41", true, 0x41},
      {U"-0x0", true, 0},
      {U"+0", true, 0},
      {U"-000", true, 0},
      {U"0x_4_1", true, 0x41},  // one underscore after the prefix
      {U"1_0_0", true, 0x100},
      {U"aBcD", true, 0xABCD},
      {U"0b1", true, 0xB1},  // the binary prefix is ordinary digits here
      {U"0", true, 0},
      {U"0x", false, 0},            // a prefix without digits
      {U"0x_", false, 0},           // an underscore without a digit after it
      {U"0x__1", false, 0},         // two underscores in a row
      {U"_41", false, 0},           // an underscore at the start
      {U"41_", false, 0},           // an underscore at the end
      {U"4__1", false, 0},          // two underscores in a row
      {U"-_41", false, 0},          // an underscore right after the sign
      {U"+", false, 0},             // a sign alone
      {U"--41", false, 0},          // two signs
      {U"+-41", false, 0},          // two signs
      {U"0x+41", false, 0},         // the sign after the prefix
      {U"0x0x41", false, 0},        // two prefixes
      {U"41h", false, 0},           // a suffix
      {U"G", false, 0},             // not a hexadecimal digit
      {U"\uFF14\uFF11", false, 0},  // full-width digits
      {U"\u0664\u0661", false, 0},  // Arabic-Indic digits
      {U"\u096A\u0967", false, 0},  // Devanagari digits
      {U"4\u200B1", false, 0},      // a zero-width space is no white space
  };
  expect_numerals(hexadecimal_decode, cases);
}

TEST(NumberCodecs, BinaryNumeralGrammar) {
  const NumeralCase cases[] = {
      {U"1000001", true, 0x41},   {U"0b1000001", true, 0x41},
      {U"0B1000001", true, 0x41}, {U"0b_100_0001", true, 0x41},
      {U"-0b0", true, 0},         {U"+1", true, 1},
      {U"0b", false, 0},      // a prefix without digits
      {U"0x1", false, 0},     // the hexadecimal prefix
      {U"2", false, 0},       // not a binary digit
      {U"10a", false, 0},     // not a binary digit
      {U"1__0", false, 0},    // two underscores in a row
      {U"0b1_", false, 0},    // an underscore at the end
      {U"\u0661", false, 0},  // Arabic-Indic one
  };
  expect_numerals(binary_decode, cases);
}

TEST(NumberCodecs, LongTokensNeitherOverflowNorWrap) {
  // Leading zeros of any length are fine.
  EXPECT_EQ(hexadecimal_decode(std::u32string(100'000, U'0') + U"41"), U"A");
  EXPECT_EQ(binary_decode(U"0b" + std::u32string(100'000, U'0') + U"1000001"), U"A");

  // Values that equal 0x41 modulo 2^32 or 2^64 are still far above U+10FFFF.
  for (const std::u32string_view token :
       {U"100000041", U"10000000000000041", U"100000000000000000000000000000000041"}) {
    SCOPED_TRACE(escape_for_diagnostic(token));
    EXPECT_THAT([&] { return hexadecimal_decode(token); },
                ThrowsMessage<ConversionError>(HasSubstr("is above U+10FFFF")));
  }
  EXPECT_THAT([&] { return binary_decode(U"1" + std::u32string(64, U'0') + U"1000001"); },
              ThrowsMessage<ConversionError>(HasSubstr("is above U+10FFFF")));
  // A minus sign does not hide the size either.
  EXPECT_THAT([] { return hexadecimal_decode(U"-10000000000000000"); },
              ThrowsMessage<ConversionError>(HasSubstr("is below zero")));
}

TEST(NumberCodecs, TheFirstFailingTokenIsReported) {
  EXPECT_THAT([] { return hexadecimal_decode(U"41 -1 zz"); },
              ThrowsMessage<ConversionError>(R"(token 2 of 3, "-1", is below zero)"));
  EXPECT_THAT([] { return hexadecimal_decode(U"zz -1 41"); },
              ThrowsMessage<ConversionError>(R"(token 1 of 3, "zz", is not a hexadecimal number)"));
  EXPECT_THAT([] { return binary_decode(U"01000001 110000000000000000000 01"); },
              ThrowsMessage<ConversionError>(HasSubstr("token 2 of 3,")));
}

TEST(NumberCodecs, MessagesCountTokensInLongInputs) {
  constexpr std::size_t kTokens = 1'000'000;
  std::u32string text;
  for (std::size_t i = 0; i < kTokens; ++i) {
    text += U"41 ";
  }
  std::u32string bad_last = text + U"zz";
  EXPECT_THAT([&] { return hexadecimal_decode(bad_last); },
              ThrowsMessage<ConversionError>(HasSubstr("token 1000001 of 1000001, \"zz\"")));
  std::u32string bad_third = text;
  bad_third[6] = U'G';
  EXPECT_THAT([&] { return hexadecimal_decode(bad_third); },
              ThrowsMessage<ConversionError>(HasSubstr("token 3 of 1000000, \"G1\"")));
  EXPECT_EQ(hexadecimal_decode(text), std::u32string(kTokens, U'A'));
}

TEST(NumberCodecs, MessagesEchoTokensEscapedAndShortened) {
  EXPECT_THAT(
      [] { return hexadecimal_decode(U"4\u00011"); },
      ThrowsMessage<ConversionError>(R"(token 1 of 1, "4\u{1}1", is not a hexadecimal number)"));
  EXPECT_THAT(
      [] { return binary_decode(U"\"1\\"); },
      ThrowsMessage<ConversionError>(R"(token 1 of 1, "\u{22}1\u{5C}", is not a binary number)"));

  const std::u32string huge(10'000'000, U'z');
  try {
    (void)hexadecimal_decode(huge);
    FAIL() << "no ConversionError";
  } catch (const ConversionError& error) {
    const std::string message = error.what();
    EXPECT_THAT(message, StartsWith("token 1 of 1, \"zzzzzzzzzz"));
    EXPECT_THAT(message, HasSubstr("...\", is not a hexadecimal number"));
    EXPECT_LT(message.size(), 120u);
  }
}

}  // namespace
}  // namespace scrivane
