// Binary and Hexadecimal beyond the shared known answers: every code point,
// the numeral grammar, values that would overflow a machine word, and the
// token count in messages for long inputs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/kernels.h"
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

// The encoders' tests, run with each kernel family in turn (see the tests'
// CMakeLists.txt).
class NumberEncoders : public testing::Test {
 protected:
  static std::u32string hexadecimal(std::u32string_view text) { return hexadecimal_encode(text); }
  static std::u32string binary(std::u32string_view text) { return binary_encode(text); }
};

TEST_F(NumberEncoders, EveryScalarValueEncodesAsItsBinaryNumberAndDecodesBack) {
  const std::u32string text = all_scalar_values();
  const std::u32string encoded = binary(text);
  EXPECT_TRUE(encoded == reference_encoding(text, 2, 8));  // a diff of megabytes helps nobody
  EXPECT_TRUE(binary_decode(encoded) == text);
}

TEST_F(NumberEncoders, EveryScalarValueEncodesAsItsHexadecimalNumberAndDecodesBack) {
  const std::u32string text = all_scalar_values();
  const std::u32string encoded = hexadecimal(text);
  EXPECT_TRUE(encoded == reference_encoding(text, 16, 2));
  EXPECT_TRUE(hexadecimal_decode(encoded) == text);
}

TEST_F(NumberEncoders, EncodingWritesValuesBeyondUnicodeFromDirectCalls) {
  // The window never passes such values; a direct call still gets their
  // numbers rather than a failure.
  const std::u32string text{char32_t{0x110000}, char32_t{0xFFFFFFFF}, char32_t{0xD800}};
  EXPECT_EQ(hexadecimal(text), U"110000 FFFFFFFF D800");
  EXPECT_EQ(binary(text.substr(1, 1)), std::u32string(32, U'1'));
}

TEST(NumberCodecs, PublicEncodersMatchEveryKernel) {
  const std::u32string text = U"abc \u00E9\u03BB\u4E2D\U0001F600 xyz\u00FF\u0100\u1000";
  for (const KernelFamily family : available_kernel_families()) {
    SCOPED_TRACE(kernel_family_name(family));
    EXPECT_EQ(codec_kernels(family).hexadecimal_encode(text), hexadecimal_encode(text));
    EXPECT_EQ(codec_kernels(family).binary_encode(text), binary_encode(text));
  }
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

// The encoders and the hexadecimal decoder take whole blocks of characters
// at a time and fall back to one token at a time for what a block cannot
// take. These texts put every kind of token at every position of a block,
// among tokens of other kinds, in texts long enough to cross many blocks and
// the chunks in which the result grows.

// Code points of every token width in both bases, including values that are
// no character (surrogates, above U+10FFFF) which the encoders still write.
constexpr char32_t kWidthSamples[] = {
    0x0,       0x9,       0x41,       0xFF,       0x100,      0x1FF,      0x3BB,
    0xFFF,     0x1000,    0x4E2D,     0xD800,     0xDFFF,     0xFFFF,     0x10000,
    0x1F600,   0xFFFFF,   0x10FFFF,   0x110000,   0x7FFFFF,   0x800000,   0xFFFFFF,
    0x1000000, 0xFFFFFFF, 0x10000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
};

// A deterministic mix: mostly ASCII, with runs of other widths.
std::u32string mixed_widths(std::size_t size, std::uint32_t seed) {
  std::u32string text;
  std::uint32_t state = seed;
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    const std::size_t run = 1 + ((state >> 8) % 11);
    const bool other = ((state >> 20) % 3) == 0;
    for (std::size_t i = 0; i < run && text.size() < size; ++i) {
      state = state * 1664525u + 1013904223u;
      text += other ? kWidthSamples[(state >> 16) % std::size(kWidthSamples)]
                    : static_cast<char32_t>(U' ' + (state >> 16) % 95);
    }
  }
  return text;
}

TEST_F(NumberEncoders, EncodingWritesEveryWidthAtEveryPositionOfABlock) {
  for (const char32_t sample : kWidthSamples) {
    for (std::size_t at = 0; at < 24; ++at) {
      for (const std::size_t size : {at + 1, at + 9, std::size_t{40}}) {
        std::u32string text(std::max(size, at + 1), U'a');
        text[at] = sample;
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uint32_t{sample} << " at "
                                        << std::dec << at << " of " << text.size());
        EXPECT_EQ(hexadecimal(text), reference_encoding(text, 16, 2));
        EXPECT_EQ(binary(text), reference_encoding(text, 2, 8));
      }
    }
  }
}

TEST_F(NumberEncoders, EncodingWritesEveryPairOfWidthsSideBySide) {
  // Two tokens of any widths next to each other at every place of a block,
  // among tokens of a third width, so that where one token ends and the
  // next begins is never the same from block to block.
  for (const char32_t filler : {U'a', char32_t{0x3BB}}) {
    for (const char32_t first : kWidthSamples) {
      for (const char32_t second : kWidthSamples) {
        std::u32string text(24, filler);
        for (std::size_t at = 0; at + 1 < 16; at += 3) {
          text[at] = first;
          text[at + 1] = second;
        }
        SCOPED_TRACE(testing::Message()
                     << std::hex << "U+" << std::uint32_t{first} << " and U+"
                     << std::uint32_t{second} << " among U+" << std::uint32_t{filler});
        EXPECT_EQ(hexadecimal(text), reference_encoding(text, 16, 2));
        EXPECT_EQ(binary(text), reference_encoding(text, 2, 8));
      }
    }
  }
}

TEST_F(NumberEncoders, EncodingMixedWidthsAcrossBlocksAndChunks) {
  for (const std::size_t size : {7, 8, 9, 63, 1000, 4099, 50'000}) {
    const std::u32string text = mixed_widths(size, static_cast<std::uint32_t>(size));
    SCOPED_TRACE(size);
    EXPECT_TRUE(hexadecimal(text) == reference_encoding(text, 16, 2));
    EXPECT_TRUE(binary(text) == reference_encoding(text, 2, 8));
  }
}

TEST_F(NumberEncoders, EncodingBlocksWhoseEveryLaneHasItsOwnWidth) {
  // Eight different widths side by side, taken from the samples at every
  // starting place so that each width sits in each lane of a block beside
  // every other; three such blocks, then every length of the rest.
  constexpr std::size_t kSamples = std::size(kWidthSamples);
  for (std::size_t start = 0; start < kSamples; ++start) {
    std::u32string text;
    for (std::size_t i = 0; i < 24; ++i) {
      text += kWidthSamples[(start + i * 5) % kSamples];
    }
    for (std::size_t rest = 0; rest <= 9; ++rest) {
      const std::u32string probe = text + std::u32string(text, start % 8, rest);
      SCOPED_TRACE(testing::Message() << "from sample " << start << ", " << rest << " more");
      EXPECT_EQ(hexadecimal(probe), reference_encoding(probe, 16, 2));
      EXPECT_EQ(binary(probe), reference_encoding(probe, 2, 8));
    }
  }
  // Texts of the widest tokens, up to the most that a text of their length
  // can take.
  for (const char32_t widest : {char32_t{0xFFFFFF}, char32_t{0xFFFFFFFF}}) {
    for (const std::size_t size : {1, 8, 16, 17}) {
      const std::u32string probe(size, widest);
      EXPECT_EQ(hexadecimal(probe), reference_encoding(probe, 16, 2));
    }
  }
}

// Decodes `text` one token at a time, each token on its own: a text that
// short takes the exact reader only.
std::u32string decode_token_by_token(Codec decode, std::u32string_view text) {
  std::u32string out;
  for_each_token(text, [&](std::u32string_view token) { out += decode(token); });
  return out;
}

// `count` two-digit tokens with single spaces, as the encoder writes them.
std::u32string byte_tokens(std::size_t count) {
  std::u32string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) {
      text += U' ';
    }
    text += hexadecimal_encode(std::u32string(1, static_cast<char32_t>(0x20 + i % 0x5F)));
  }
  return text;
}

// Replaces the token at `index` (from 0) of `tokens` with `token`.
std::u32string with_token(std::u32string_view tokens, std::size_t index,
                          std::u32string_view token) {
  std::u32string out(tokens);
  std::size_t at = 0;
  for (std::size_t i = 0; i < index; ++i) {
    at = out.find(U' ', at) + 1;
  }
  out.replace(at, std::min(out.find(U' ', at), out.size()) - at, token);
  return out;
}

// What `decode` says of `fault` alone, or nothing if it takes it.
std::string message_alone(Codec decode, std::u32string_view fault) {
  try {
    (void)decode(fault);
  } catch (const ConversionError& error) {
    return error.what();
  }
  return {};
}

// `alone`, a message about token 1 of 1, about token `index` (from 0) of
// `count` instead.
std::string renumbered(std::string_view alone, std::size_t index, std::size_t count) {
  return "token " + std::to_string(index + 1) + " of " + std::to_string(count) +
         std::string(alone.substr(std::string_view("token 1 of 1").size()));
}

TEST(NumberCodecs, HexadecimalDecodingReadsEveryTokenFormAtEveryPosition) {
  // Every width of token from 1 to 20 digits, the forms that only the exact
  // reader takes, separators other than one space, and a run of one-digit
  // tokens, each in turn at the place of every token of a run that spans
  // several blocks.
  const std::u32string_view forms[] = {
      U"7",
      U"4E",
      U"3bB",
      U"4e2D",
      U"1F600",
      U"10FFFF",
      U"0010FFFF",
      U"000000041",
      U"00000000000000041",
      U"00000000000000000041",
      U"0x41",
      U"+41",
      U"-0",
      U"4_1",
      U"0X_10_FFFF",
      U"41\t42",
      U"41\n\n42",
      U"41  42",
      U"41\u008542",
      U"41\u300042",
      U"41\u00A042",
      U"41\03742",  // U+001F between
      U"1 2 3 4 5 6 7 8 9 a b c d e f 0 1 2 3 4 5 6 7 8",
  };
  const std::u32string tokens = byte_tokens(24);
  for (const std::u32string_view form : forms) {
    for (std::size_t index = 0; index < 24; ++index) {
      // Leading white space puts the tokens at every offset from a block.
      for (const std::u32string_view lead : {U"", U" ", U"\t\t"}) {
        const std::u32string text = std::u32string(lead) + with_token(tokens, index, form);
        SCOPED_TRACE(testing::Message() << escape_for_diagnostic(form) << " as token " << index
                                        << " after " << lead.size());
        EXPECT_EQ(hexadecimal_decode(text), decode_token_by_token(hexadecimal_decode, text));
      }
    }
  }
  // Long runs of every width in turn and mixed.
  for (const std::size_t size : {31, 32, 33, 1000, 50'000}) {
    std::u32string text = mixed_widths(size, static_cast<std::uint32_t>(size) + 1);
    std::erase_if(text, [](char32_t c) { return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF); });
    SCOPED_TRACE(size);
    EXPECT_TRUE(hexadecimal_decode(hexadecimal_encode(text)) == text);
    EXPECT_TRUE(binary_decode(binary_encode(text)) == text);
  }
}

TEST(NumberCodecs, HexadecimalDecodingReportsAFaultAnywhereInABlockByItsPlace) {
  const std::u32string_view faults[] = {
      U"D800", U"DFFF", U"110000", U"100000041", U"FFFFFFFF", U"G1", U"4__1", U"-1", U"0x", U"41_",
  };
  constexpr std::size_t kTokens = 40;
  const std::u32string tokens = byte_tokens(kTokens);
  for (const std::u32string_view fault : faults) {
    const std::string alone = message_alone(hexadecimal_decode, fault);
    ASSERT_THAT(alone, StartsWith("token 1 of 1, "));
    for (std::size_t index = 0; index < kTokens; ++index) {
      const std::string expected = renumbered(alone, index, kTokens);
      for (const std::u32string_view lead : {U"", U" ", U"\n\n"}) {
        SCOPED_TRACE(testing::Message() << expected << " after " << lead.size());
        const std::u32string text = std::u32string(lead) + with_token(tokens, index, fault);
        EXPECT_THAT([&] { return hexadecimal_decode(text); },
                    ThrowsMessage<ConversionError>(expected));
      }
    }
  }
}

// `count` binary tokens with single spaces, as the encoder writes them, of
// every width from 8 to 21 digits in turn.
std::u32string binary_tokens(std::size_t count) {
  std::u32string text;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t width = 8 + (i * 5) % 14;
    text += static_cast<char32_t>((std::uint32_t{1} << (width - 1)) + i);
  }
  return binary_encode(text);
}

// Every place of a token within the reader's windows: leading spaces from
// none up to past the widest window.
std::u32string spaces(std::size_t count) {
  return std::u32string(count, U' ');
}

TEST(NumberCodecs, BinaryDecodingReadsEveryTokenFormAtEveryPosition) {
  // Every width of token from 1 to 24 digits, the widest characters, the
  // forms that only the exact reader takes and separators other than one
  // space, each in turn at the place of every token of a run that spans
  // several windows, at every offset.
  std::vector<std::u32string> forms;
  for (std::size_t width = 1; width <= 24; ++width) {
    // A leading 1 up to 21 digits, leading zeros past that.
    std::u32string token(width, U'0');
    token[width <= 21 ? 0 : width - 21] = U'1';
    token.back() = U'1';
    forms.push_back(token);
  }
  for (const std::u32string_view form : {
           U"100001111111111111111", U"11111111111111111111", U"1101011111111111",
           U"1110000000000000", U"0b01000001", U"+01000001", U"-0", U"0100_0001", U"0B_0100_0001",
           U"01000001\t01000010", U"01000001\n\n01000010", U"01000001  01000010",
           U"01000001\u008501000010", U"01000001\u300001000010", U"01000001\u00A001000010",
           U"01000001\03701000010",  // U+001F between
       }) {
    forms.emplace_back(form);
  }
  const std::u32string tokens = binary_tokens(16);
  for (const std::u32string& form : forms) {
    for (std::size_t index = 0; index < 12; ++index) {
      for (std::size_t lead = 0; lead < 65; ++lead) {
        const std::u32string text = spaces(lead) + with_token(tokens, index, form);
        SCOPED_TRACE(testing::Message()
                     << escape_for_diagnostic(form) << " as token " << index << " after " << lead);
        EXPECT_EQ(binary_decode(text), decode_token_by_token(binary_decode, text));
      }
    }
  }
}

TEST(NumberCodecs, BinaryDecodingReportsAFaultAnywhereInAWindowByItsPlace) {
  const std::u32string_view faults[] = {
      U"1101100000000000",                           // U+D800
      U"1101111111111111",                           // U+DFFF
      U"100010000000000000000",                      // 21 digits above U+10FFFF
      U"111111111111111111111",                      // 21 digits
      U"1000100000000000000000",                     // 22 digits above U+10FFFF
      U"10000000000000000000000000000000001000001",  // 2^40 + 0x41
      U"01000002",
      U"0100__0001",
      U"-00000001",
      U"0b",
      U"01000001_",
  };
  constexpr std::size_t kTokens = 16;
  const std::u32string tokens = binary_tokens(kTokens);
  for (const std::u32string_view fault : faults) {
    const std::string alone = message_alone(binary_decode, fault);
    ASSERT_THAT(alone, StartsWith("token 1 of 1, "));
    for (std::size_t index = 0; index < kTokens; ++index) {
      const std::string expected = renumbered(alone, index, kTokens);
      for (std::size_t lead = 0; lead < 65; ++lead) {
        SCOPED_TRACE(testing::Message() << expected << " after " << lead);
        const std::u32string text = spaces(lead) + with_token(tokens, index, fault);
        EXPECT_THAT([&] { return binary_decode(text); }, ThrowsMessage<ConversionError>(expected));
      }
    }
  }
}

// The hexadecimal decoder with each kernel's token readers, held to the
// exact reader alone: every token on its own. The widest reader works on
// windows of 64 characters and reads up to 32 tokens of 1 to 8 digits each
// at once.
class HexadecimalDecoders : public testing::Test {
 protected:
  static std::u32string decode(std::u32string_view text) { return hexadecimal_decode(text); }
};

// `count` tokens of every width from 1 to 8 digits in turn, in both cases,
// with single spaces: where a token starts and ends moves from window to
// window.
std::u32string tokens_of_every_width(std::size_t count) {
  const std::u32string_view widths[] = {U"7",     U"4E",     U"3bB",      U"4e2D",
                                        U"1F600", U"10fFfF", U"0010FFFF", U"41",
                                        U"00041", U"e9",     U"3BB",      U"0000007A"};
  std::u32string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) {
      text += U' ';
    }
    text += widths[i % std::size(widths)];
  }
  return text;
}

TEST_F(HexadecimalDecoders, ReadEveryFormAtEveryPlaceOfAWindow) {
  const std::u32string_view forms[] = {
      U"0",
      U"F",
      U"ab",
      U"Cd",
      U"3bB",
      U"4e2D",
      U"1F600",
      U"10FFFF",
      U"010FFFF",
      U"0010FFFF",
      U"000000041",  // nine digits
      U"0000000000000000000000000041",
      U"0x41",
      U"0X10fFfF",
      U"+41",
      U"-0",
      U"-00",
      U"4_1",
      U"0x_4_1",
      U"41\t42",
      U"41\r\n42",
      U"41\v\f42",
      U"41  42",
      U"41\u008542",
      U"41\u00A042",
      U"41\u200A42",
      U"41\u300042",
      U"41\03442\03742",  // U+001C and U+001F
      U"1 2 3 4 5 6 7 8 9 a b c d e f 0 1 2 3 4 5 6 7 8 9 A B C D E F",
  };
  const std::u32string tokens = tokens_of_every_width(30);
  for (const std::u32string_view form : forms) {
    for (std::size_t index = 0; index < 16; ++index) {
      for (std::size_t lead = 0; lead <= 64; ++lead) {
        const std::u32string text = spaces(lead) + with_token(tokens, index, form);
        SCOPED_TRACE(testing::Message()
                     << escape_for_diagnostic(form) << " as token " << index << " after " << lead);
        EXPECT_EQ(decode(text), decode_token_by_token(hexadecimal_decode, text));
      }
    }
  }
}

TEST_F(HexadecimalDecoders, ReadTokensAmongAnyRunsOfWhiteSpace) {
  // Runs of white space longer than a window, as well as short ones, between
  // tokens of every width, so that windows of white space alone come too.
  const std::u32string_view separators[] = {U" ", U"  ", U"\t", U"\r\n", U" \u3000 "};
  std::uint32_t state = 7;
  for (const std::size_t count : {10, 100, 3000}) {
    std::u32string text;
    const std::u32string tokens = tokens_of_every_width(count);
    for (const char32_t c : tokens) {
      if (c != U' ') {
        text += c;
        continue;
      }
      state = state * 1664525u + 1013904223u;
      const std::uint32_t pick = (state >> 16) % 16;
      text += pick < std::size(separators) ? std::u32string(separators[pick])
              : pick < 14                  ? std::u32string(1, U' ')
                                           : spaces(60 + (state >> 8) % 90);
    }
    SCOPED_TRACE(count);
    EXPECT_EQ(decode(text), decode_token_by_token(hexadecimal_decode, text));
  }
  for (const std::size_t size : {63, 64, 65, 1000, 50'000}) {
    std::u32string text = mixed_widths(size, static_cast<std::uint32_t>(size) * 3);
    std::erase_if(text, [](char32_t c) { return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF); });
    SCOPED_TRACE(size);
    EXPECT_TRUE(decode(hexadecimal_encode(text)) == text);
  }
}

TEST_F(HexadecimalDecoders, ReportTheFirstFaultOfAWindowByItsPlace) {
  const std::u32string_view faults[] = {
      U"D800",     U"dfff",         U"110000", U"FFFFFFFF", U"100000041", U"000000000110000",
      U"G1",
      U"4\u00B01",  // U+00B0 is "0" with the top bit of a byte
      U"4\u01301", U"4\U000100301", U"-1",     U"0x",       U"41_",       U"4__1",
  };
  constexpr std::size_t kTokens = 30;
  const std::u32string tokens = tokens_of_every_width(kTokens);
  for (const std::u32string_view fault : faults) {
    const std::string alone = message_alone(hexadecimal_decode, fault);
    ASSERT_THAT(alone, StartsWith("token 1 of 1, "));
    for (std::size_t index = 0; index < 16; ++index) {
      // A second fault later in the same window must not be the one told.
      const std::u32string text = with_token(with_token(tokens, index, fault), index + 3, U"D800");
      const std::string expected = renumbered(alone, index, kTokens);
      for (std::size_t lead = 0; lead <= 64; ++lead) {
        SCOPED_TRACE(testing::Message() << expected << " after " << lead);
        EXPECT_THAT([&] { return decode(spaces(lead) + text); },
                    ThrowsMessage<ConversionError>(expected));
      }
    }
  }
}

}  // namespace
}  // namespace scrivane
