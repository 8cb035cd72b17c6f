// The short ways the codecs take for common input agree with their general
// ways: whole tokens copied from a table for code points below U+0100, the
// reading of eight-digit Binary and two-digit Hexadecimal tokens, and the
// vector loops of the rotations, Morse groups copied from a table for ASCII
// and ICU called once for the rest, and Base64 three ASCII characters at a
// time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "codecs/morse.h"
#include "codecs/text.h"
#include "codecs/utf8.h"

namespace scrivane {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

using Convert = std::u32string (*)(std::u32string_view);

// The token of `c` as the plain definition writes it.
std::u32string token_of(char32_t c, Convert plain_encode) {
  return plain_encode(std::u32string(1, c));
}

TEST(ShortPaths, TableTokensMatchDigitByDigitTokensOnBothSidesOfU0100) {
  // Below U+0100 tokens come from a table, above they are written digit by
  // digit; texts entirely below U+0100 are also sized without a length pass.
  std::u32string low;
  std::u32string both;
  for (char32_t c = 0; c < 0x300; ++c) {
    (c < 0x100 ? low : both).push_back(c);
    both.push_back(c ^ 0xFF);
  }
  both += U"\U0001F600\U0010FFFF";
  for (const std::u32string& text : {low, both, std::u32string(U"\u0100"), std::u32string(U"a")}) {
    EXPECT_EQ(binary_encode(text), portable::binary_encode(text));
    EXPECT_EQ(hexadecimal_encode(text), portable::hexadecimal_encode(text));
    EXPECT_EQ(binary_decode(binary_encode(text)), text);
    EXPECT_EQ(hexadecimal_decode(hexadecimal_encode(text)), text);
  }
}

TEST(ShortPaths, EveryValueOfAFullWidthTokenReadsBack) {
  for (char32_t c = 0; c < 0x100; ++c) {
    const std::u32string binary = token_of(c, portable::binary_encode);
    const std::u32string hex = token_of(c, portable::hexadecimal_encode);
    std::u32string lower = hex;
    for (char32_t& d : lower) {
      d = d >= U'A' ? d + (U'a' - U'A') : d;
    }
    // Alone, then ended by white space other than a space.
    for (const std::u32string& end : {std::u32string(), std::u32string(U"\t"),
                                      std::u32string(U"\u00A0"), std::u32string(U"\u3000")}) {
      ASSERT_EQ(binary_decode(binary + end), std::u32string(1, c));
      ASSERT_EQ(hexadecimal_decode(hex + end), std::u32string(1, c));
      ASSERT_EQ(hexadecimal_decode(lower + end), std::u32string(1, c));
    }
  }
}

TEST(ShortPaths, TokensOfTheShortLengthButAnotherFormTakeTheFullReader) {
  const struct {
    Convert decode;
    std::u32string_view input;
    std::u32string_view expected;
  } accepted[] = {
      {binary_decode, U"+1000001", U"A"},       // a sign, then seven digits
      {binary_decode, U"0b100000", U"\u0020"},  // a prefix counts among the eight
      {binary_decode, U"1_000001", U"A"},
      {binary_decode, U"010000010", U"\u0082"},  // nine digits
      {binary_decode, U"01000001 1", U"A\u0001"},
      {hexadecimal_decode, U"+1", U"\u0001"},
      {hexadecimal_decode, U"-0", std::u32string_view(U"\0", 1)},
      {hexadecimal_decode, U"414", U"\u0414"},
      {hexadecimal_decode, U"41 4", U"A\u0004"},
  };
  for (const auto& [decode, input, expected] : accepted) {
    SCOPED_TRACE(testing::PrintToString(std::u32string(input)));
    EXPECT_EQ(decode(input), expected);
  }
}

TEST(ShortPaths, BadDigitsAnywhereInAShortTokenAreReported) {
  // A non-digit in each of the eight places of a Binary token, and in either
  // place of a Hexadecimal one, after a first good token.
  for (std::size_t place = 0; place < 8; ++place) {
    std::u32string token = U"01000001";
    token[place] = U'2';
    EXPECT_THAT([&] { (void)binary_decode(U"01000001 " + token); },
                ThrowsMessage<ConversionError>(HasSubstr("token 2 of 2, \"" +
                                                         std::string(token.begin(), token.end()) +
                                                         "\", is not a binary number")));
  }
  for (const std::u32string_view token : {U"4G", U"G4", U"0x", U"_1", U"1_", U"4\u0661"}) {
    EXPECT_THAT([&] { (void)hexadecimal_decode(U"41 " + std::u32string(token) + U" 42"); },
                ThrowsMessage<ConversionError>(HasSubstr("token 2 of 3")));
  }
}

TEST(ShortPaths, HexadecimalRunsOfTwoDigitTokensBreakAnywhere) {
  // Runs of two-digit tokens are read four at a time; a token or separator of
  // another form at any place ends the run there, and a bad token is still
  // reported with its own number.
  constexpr std::size_t kTokens = 23;
  for (std::size_t at = 0; at < kTokens; ++at) {
    const struct {
      std::u32string_view token;
      std::u32string_view separator;
      std::u32string expected;
    } breaks[] = {
        {U"414", U" ", U"\u0414"},
        // An underscore where a space would be.
        {U"41_42", U" ", U"\u4142"},
        {U"4", U" ", U"\u0004"},
        {U"6a", U" ", U"j"},
        {U"41", U"\t", U"A"},
        {U"41", U"  ", U"A"},
        {U"41", U"\u3000", U"A"},
    };
    for (const auto& [token, separator, expected] : breaks) {
      std::u32string text;
      std::u32string want;
      for (std::size_t i = 0; i < kTokens; ++i) {
        text += i == at ? token : U"7A";
        text += i == at ? separator : U" ";
        want += i == at ? expected : U"z";
      }
      SCOPED_TRACE(testing::PrintToString(text));
      ASSERT_EQ(hexadecimal_decode(text), want);
    }
    for (const std::u32string_view bad : {U"4G", U"G4", U"\u0664\u0661"}) {
      std::u32string text;
      for (std::size_t i = 0; i < kTokens; ++i) {
        text += i == at ? bad : U"7A";
        text += U" ";
      }
      EXPECT_THAT([&] { (void)hexadecimal_decode(text); },
                  ThrowsMessage<ConversionError>(HasSubstr("token " + std::to_string(at + 1) +
                                                           " of " + std::to_string(kTokens))));
    }
  }
}

TEST(ShortPaths, RotationsAgreeWithRot13CharAtEveryPlaceOfALongText) {
  // Long enough for the vector loops and a tail of every length after them.
  std::u32string text;
  for (char32_t c = 0x20; c < 0x2A0; ++c) {
    text.push_back(c);
  }
  text.push_back(0xFFFFFFFF);
  for (std::size_t length = text.size() - 70; length <= text.size(); ++length) {
    const std::u32string_view part(text.data(), length);
    std::u32string expected(part);
    for (char32_t& c : expected) {
      c = rot13_char(c);
    }
    ASSERT_EQ(rot13_encode(part), expected);
    ASSERT_EQ(caesar_encode(part, 13), expected);
    ASSERT_EQ(caesar_decode(caesar_encode(part, 5), 5), part);
  }
}

// RFC 4648 Base64 of the UTF-8 bytes of `text`, one byte at a time.
std::u32string base64_of_utf8(std::u32string_view text) {
  std::string bytes;
  for (const char32_t c : text) {
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  static constexpr char32_t kAlphabet[] =
      U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::u32string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char byte : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(byte);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) {
    out += kAlphabet[(bits << (6 - count)) & 0x3F];
  }
  out.append((4 - out.size() % 4) % 4, U'=');
  return out;
}

TEST(ShortPaths, Base64TakesAsciiThreeAtATimeAndAnythingElseByteByByte) {
  // Non-ASCII characters of every UTF-8 length at every place of a group of
  // three bytes, with ASCII before and after them.
  const std::u32string_view others[] = {U"\u00E9", U"\u4E2D", U"\U0001F600",
                                        U"\u00E9\u4E2D\U0001F600"};
  for (const std::u32string_view other : others) {
    for (std::size_t before = 0; before < 7; ++before) {
      for (std::size_t after = 0; after < 7; ++after) {
        const std::u32string text =
            std::u32string(before, U'a') + std::u32string(other) + std::u32string(after, U'z');
        SCOPED_TRACE(testing::PrintToString(text));
        ASSERT_EQ(base64_encode(text), base64_of_utf8(text));
        ASSERT_EQ(base64_decode(base64_encode(text)), text);
      }
    }
  }
  // Letters in groups of four, broken by ignored characters at every place.
  const std::u32string encoded = base64_of_utf8(U"abcdefghi\u00E9");
  for (std::size_t at = 0; at <= encoded.size(); ++at) {
    std::u32string broken = encoded;
    broken.insert(at, U" \n");
    ASSERT_EQ(base64_decode(broken), U"abcdefghi\u00E9");
  }
}

TEST(ShortPaths, Base64EncodesLongTextsAlikeAcrossItsBlocksAndChunks) {
  // The encoder narrows sixteen ASCII characters at a time and takes the text
  // a few hundred characters at a time, carrying one or two bytes from one
  // chunk to the next: one other character at every place of a text longer
  // than two chunks, and texts of nothing but four-byte characters.
  const std::u32string_view others[] = {U"\u00E9", U"\u4E2D", U"\U0001F600", U"\u007F"};
  const std::u32string prose(1100, U'q');
  for (const std::u32string_view other : others) {
    for (std::size_t at = 0; at <= prose.size(); ++at) {
      std::u32string text = prose;
      text.insert(at, other);
      ASSERT_EQ(base64_encode(text), base64_of_utf8(text)) << "at " << at;
    }
  }
  for (std::size_t size = 500; size < 1040; size += 7) {
    const std::u32string wide(size, U'\U0010FFFF');
    ASSERT_EQ(base64_encode(wide), base64_of_utf8(wide)) << size;
    std::u32string alternating;
    for (std::size_t i = 0; i < size; ++i) {
      alternating += i % 3 == 0 ? U'\u00E9' : i % 3 == 1 ? U'x' : U'\u4E2D';
    }
    ASSERT_EQ(base64_encode(alternating), base64_of_utf8(alternating)) << size;
  }
  // Values that are no character are written as U+FFFD, in a block of ASCII
  // and apart from one.
  for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{15}, std::size_t{17}, std::size_t{40}}) {
      std::u32string text(40, U'k');
      std::u32string replaced = text;
      text.insert(at, 1, bad);
      replaced.insert(at, 1, U'\uFFFD');
      ASSERT_EQ(base64_encode(text), base64_of_utf8(replaced)) << at;
    }
  }
}

// Every way the Base64 encoder can take on this machine, the one that
// `base64_encode` picks among them.
std::vector<std::pair<std::string, Convert>> base64_encoders() {
  std::vector<std::pair<std::string, Convert>> ways = {{"picked", base64_encode}};
  for (const KernelFamily family : available_kernel_families()) {
    ways.emplace_back(kernel_family_name(family), codec_kernels(family).base64_encode);
  }
  return ways;
}

// `text` with every value that is no scalar value replaced by U+FFFD, as the
// encoder writes it.
std::u32string with_replacements(std::u32string text) {
  for (char32_t& c : text) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      c = U'\uFFFD';
    }
  }
  return text;
}

// Characters of every UTF-8 length, the first and last of each, and values
// that are no character.
constexpr char32_t kEdgeValues[] = {0x00,     0x7F,     0x80,       0x7FF,      0x800,     0xD7FF,
                                    0xD800,   0xDFFF,   0xE000,     0xFFFD,     0xFFFF,    0x10000,
                                    0x10FFFF, 0x110000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

TEST(ShortPaths, Base64EncodersAgreeWithOneCharacterAnywhereInTheirBlocks) {
  // ASCII is narrowed 32 characters at a time (64 with AVX-512) and anything
  // else taken 8 at a time (16), bytes become letters 24 at a time while 28
  // remain (48, and the rest at once), and a chunk of UTF-8 ends after about
  // 1.5 KiB: one other character at every place of the first blocks, and of
  // a text of more than one chunk.
  const std::u32string prose(1800, U'q');
  const auto ways = base64_encoders();
  const auto check = [&ways](const std::u32string& text, char32_t other, std::size_t at) {
    const std::u32string expected = base64_of_utf8(with_replacements(text));
    for (const auto& [name, encode] : ways) {
      ASSERT_EQ(encode(text), expected)
          << name << ": " << std::hex << static_cast<std::uint32_t>(other) << std::dec << " at "
          << at;
    }
  };
  for (const char32_t other : kEdgeValues) {
    for (std::size_t at = 0; at < 80; ++at) {
      std::u32string text = prose.substr(0, 80);
      text[at] = other;
      check(text, other, at);
    }
  }
  for (const char32_t other : {char32_t{0xE9}, char32_t{0x4E2D}, char32_t{0x1F600},
                               char32_t{0xDC00}, char32_t{0x110000}}) {
    for (std::size_t at = 0; at < prose.size(); ++at) {
      std::u32string text = prose;
      text[at] = other;
      check(text, other, at);
    }
  }
}

TEST(ShortPaths, Base64EncodersAgreeOnEveryMixOfLengthsInABlock) {
  // Eight characters are packed four at a time by a shuffle chosen by their
  // four lengths (with AVX-512, sixteen at a time by a mask of the bytes they
  // keep): every such mix in both halves, and in the last block of a text,
  // at every distance from the end of a group of three bytes.
  const char32_t of_length[] = {U'a', U'\u00E9', U'\u4E2D', U'\U0001F600'};
  for (const auto& [name, encode] : base64_encoders()) {
    SCOPED_TRACE(name);
    for (std::size_t key = 0; key < 256; ++key) {
      std::u32string block;
      for (const std::size_t mix : {key, 255 - key}) {
        for (std::size_t k = 0; k < 4; ++k) {
          block += of_length[(mix >> (2 * k)) & 3];
        }
      }
      for (const std::size_t before : {0, 1, 2, 40}) {
        const std::u32string text = std::u32string(before, U'x') + block + block;
        ASSERT_EQ(encode(text), base64_of_utf8(text)) << key << " after " << before;
      }
    }
  }
}

TEST(ShortPaths, Base64EncodersAgreeOnTextsOfEveryLengthAndDensity) {
  // Texts of every length up to a few blocks, and texts of several chunks and
  // blocks, from characters drawn from a mix that is mostly ASCII, about half
  // ASCII, or without ASCII at all; a few values that are no character
  // among them.
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245 + 12345;
    return state >> 8;
  };
  const auto draw = [&](std::uint32_t ascii_percent) -> char32_t {
    if (next() % 100 < ascii_percent) {
      return next() % 0x80;
    }
    switch (next() % 8) {
      case 0:
        return 0x80 + next() % 0x780;
      case 1:
        return 0x800 + next() % 0xD000;
      case 2:
        return 0x10000 + next() % 0x100000;
      case 3:
        return kEdgeValues[next() % std::size(kEdgeValues)];
      default:
        return 0x80 + next() % 0x1000;
    }
  };
  std::vector<std::u32string> texts;
  for (const std::uint32_t ascii_percent : {97, 50, 0}) {
    for (std::size_t size = 0; size <= 140; ++size) {
      std::u32string text;
      for (std::size_t i = 0; i < size; ++i) {
        text += draw(ascii_percent);
      }
      texts.push_back(text);
    }
    for (const std::size_t size : {1000, 3001, 7777, 65535, 65536, 140000}) {
      std::u32string text;
      for (std::size_t i = 0; i < size; ++i) {
        text += draw(ascii_percent);
      }
      texts.push_back(text);
    }
  }
  // Long texts are made into UTF-8 in blocks of 64 KiB, and the one or two
  // bytes that end a block go in front of the next one: ASCII fills whole
  // blocks, which leave one byte and then two, and a character of two or
  // three bytes in front of it shifts that.
  for (const std::u32string_view first : {U"", U"\u00E9", U"\u4E2D"}) {
    texts.push_back(std::u32string(first) + std::u32string(200000, U'w'));
  }
  for (const auto& [name, encode] : base64_encoders()) {
    SCOPED_TRACE(name);
    for (const std::u32string& text : texts) {
      ASSERT_EQ(encode(text), base64_of_utf8(with_replacements(text))) << text.size();
    }
  }
  // The result is sized by counting the UTF-8 bytes first.
  for (const KernelFamily family : available_kernel_families()) {
    SCOPED_TRACE(kernel_family_name(family));
    for (const std::u32string& text : texts) {
      ASSERT_EQ(codec_kernels(family).utf8_length(text), to_utf8(text).size()) << text.size();
    }
  }
}

TEST(ShortPaths, Utf8ReadsAsciiEightAtATimeAndStopsAtTheFirstBadByte) {
  // One other sequence, good or bad, at every place in and after the first
  // blocks of eight ASCII bytes.
  const struct {
    std::string_view sequence;
    std::u32string_view decoded;  // empty for a bad sequence
    Utf8Fault fault;
  } others[] = {
      {"\xC3\xA9", U"\u00E9", {}},
      {"\xF0\x9F\x98\x80", U"\U0001F600", {}},
      {"\x80", U"", Utf8Fault::kStrayContinuation},
      {"\xFF", U"", Utf8Fault::kUnusedByte},
      {"\xE2\x82", U"", Utf8Fault::kCutShort},
  };
  for (const auto& [sequence, decoded, fault] : others) {
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string bytes =
          std::string(at, 'a') + std::string(sequence) + std::string(20 - at, 'z');
      std::u32string out;
      const std::optional<Utf8Failure> failure = decode_utf8(bytes, out);
      SCOPED_TRACE(testing::PrintToString(bytes));
      if (decoded.empty()) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->fault, fault);
        EXPECT_EQ(failure->offset, at);
      } else {
        ASSERT_FALSE(failure.has_value());
        EXPECT_EQ(out, std::u32string(at, U'a') + std::u32string(decoded) +
                           std::u32string(20 - at, U'z'));
      }
    }
  }
}

TEST(ShortPaths, MorseGroupsMatchUpperCasingTheWholeTextFirst) {
  // Every code point, with ASCII between runs of others of every length, so
  // that each run's upper case (several characters for some, ASCII for some)
  // has to land at its own place; values UTF-16 cannot hold cut runs short.
  std::u32string every;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) {
      every.push_back(c);
    }
  }
  std::u32string spread;
  std::size_t run = 1;
  for (std::size_t i = 0; i < every.size(); i += run, run = run % 9 + 1) {
    spread.append(every, i, run);
    spread += U"a Z\t9";
    if (run == 4) {
      spread += char32_t{0xD800};
    } else if (run == 7) {
      spread += char32_t{0x110000};
    }
  }
  const std::u32string cases[] = {
      U"stra\u00DFe \uFB03 \u0149 \u0390\u1F80 \u0131\u017F \u03A3\u03C3\u03C2 abc",
      U"\u00DF",
      std::u32string{char32_t{0xDC00}, U'\u00E9', char32_t{0xD83D}, U'\U0001F600'},
      U"   ",
      every,
      spread,
  };
  for (const std::u32string& text : cases) {
    SCOPED_TRACE(text.size() < 80 ? testing::PrintToString(text) : "a long text");
    ASSERT_EQ(morse_encode(text), portable::morse_encode(text));
  }
}

TEST(ShortPaths, MorseTokensMatchScanningTheTable) {
  const std::u32string_view cases[] = {
      U"x-. -.x .x- ./ /. -..-..-..-..-..-..-..-..-..-..-..-..-..-..-..-..-..-..-..-..-..-",
      U".\u00A0-\u3000..\n--\t/\u2028//",
      U"...... ..... .....x ------ - ",
  };
  for (const std::u32string_view morse : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u32string(morse)));
    EXPECT_EQ(morse_decode(morse), portable::morse_decode(morse));
  }
  // Long texts, read 64 characters at a time: tokens and white space of every
  // kind across every place of a block, tokens longer than a block, values
  // that are no character.
  const std::u32string pieces[] = {
      U".-",
      U"-...",
      U".",
      U"-",
      U"/",
      U"x.-",
      U".-x",
      U"......",
      U"-----",
      U"//",
      U"\U0001F600",
      std::u32string(1, char32_t{0x80000000}),
      std::u32string(70, U'.'),
      std::u32string(130, U'-'),
  };
  const std::u32string separators[] = {U" ",      U"  ",     U"\t",     U"\n",      U"\u00A0",
                                       U"\u3000", U"\u2028", U"\u0085", U" \u001F "};
  std::u32string text;
  for (std::size_t i = 0; i < 400; ++i) {
    text += pieces[(i * 7) % std::size(pieces)];
    text += separators[(i * 5) % std::size(separators)];
  }
  for (std::size_t shift = 0; shift < 65; ++shift) {
    const std::u32string shifted = std::u32string(shift, U'.') + U" " + text;
    ASSERT_EQ(morse_decode(shifted), portable::morse_decode(shifted)) << "shifted by " << shift;
  }
  // Far more one-symbol groups than the result is first sized for.
  std::u32string many;
  for (int i = 0; i < 5000; ++i) {
    many += i % 3 == 0 ? U". " : i % 3 == 1 ? U"-\n" : U"/ ";
  }
  EXPECT_EQ(morse_decode(many), portable::morse_decode(many));
}

}  // namespace
}  // namespace scrivane
