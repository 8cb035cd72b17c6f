// UTF-8 writing and strict reading, checked against ICU's own converters.

#include "codecs/utf8.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <set>
#include <string>

namespace scrivane {
namespace {

std::string hex_bytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    out += kDigits[u >> 4];
    out += kDigits[u & 0xF];
    out += ' ';
  }
  return out;
}

// ICU's reading of `bytes` as UTF-16, or nothing if ICU finds it ill-formed.
std::optional<std::u16string> icu_from_utf8(std::string_view bytes) {
  std::u16string out(bytes.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, bytes.data(),
                static_cast<int32_t>(bytes.size()), &error);
  if (U_FAILURE(error)) {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  for (const char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

TEST(Utf8, WritesEveryScalarValueAsIcuDoes) {
  std::u32string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) {
      text.push_back(c);
    }
  }
  const std::u16string units = to_utf16(text);
  std::string expected(text.size() * 4, '\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8(expected.data(), static_cast<int32_t>(expected.size()), &length, units.data(),
              static_cast<int32_t>(units.size()), &error);
  ASSERT_TRUE(U_SUCCESS(error));
  expected.resize(static_cast<std::size_t>(length));

  EXPECT_EQ(utf8_length(text), expected.size());
  const std::string bytes = to_utf8(text);
  EXPECT_TRUE(bytes == expected);  // not EXPECT_EQ: a 4 MB diff helps nobody

  std::u32string decoded;
  EXPECT_FALSE(decode_utf8(bytes, decoded).has_value());
  EXPECT_TRUE(decoded == text);
}

TEST(Utf8, WritesNonScalarValuesAsTheReplacementCharacter) {
  const std::u32string text{char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000},
                            char32_t{0xFFFFFFFF}};
  EXPECT_EQ(to_utf8(text), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_length(text), 12u);
  std::string out = "a";
  append_utf8(out, 0xDC00);
  EXPECT_EQ(out, "a\xEF\xBF\xBD");
}

// Checks decode_utf8 against ICU on `bytes`: the same verdict and, when
// well-formed, the same text.
void expect_same_as_icu(const std::string& bytes) {
  std::u32string decoded;
  const bool ok = !decode_utf8(bytes, decoded).has_value();
  const std::optional<std::u16string> reference = icu_from_utf8(bytes);
  ASSERT_EQ(ok, reference.has_value()) << hex_bytes(bytes);
  if (ok) {
    ASSERT_EQ(to_utf16(decoded), *reference) << hex_bytes(bytes);
  }
}

TEST(Utf8, ReadsShortSequencesExactlyAsStrictlyAsIcu) {
  for (unsigned a = 0; a < 256; ++a) {
    expect_same_as_icu(std::string(1, static_cast<char>(a)));
    for (unsigned b = 0; b < 256; ++b) {
      const std::string pair{static_cast<char>(a), static_cast<char>(b)};
      // Alone, and across the line between two blocks of 32 bytes, after a
      // lead byte, and after a lead and a continuation byte.
      for (const std::string_view before :
           {"", "0123456789abcdefghijklmnopqrstu", "0123456789abcdefghijklmnopqrst\xE4",
            "0123456789abcdefghijklmnopqrs\xF0\x9F"}) {
        expect_same_as_icu(std::string(before) + pair);
      }
    }
  }
  // Three-byte leads with every second byte; four-byte leads (and the unused
  // 0xF5..0xF7) with every second byte, each followed by continuation bytes at
  // their ends and by bytes that are none.
  const unsigned later[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (unsigned lead = 0xE0; lead <= 0xF7; ++lead) {
    for (unsigned second = 0; second < 256; ++second) {
      for (const unsigned third : later) {
        const std::string prefix{static_cast<char>(lead), static_cast<char>(second),
                                 static_cast<char>(third)};
        expect_same_as_icu(prefix);
        if (lead >= 0xF0) {
          for (const unsigned fourth : later) {
            expect_same_as_icu(prefix + static_cast<char>(fourth));
          }
        }
      }
    }
  }
}

TEST(Utf8, ReportsTheFirstIllFormedSequenceAndWhy) {
  const struct {
    std::string_view bytes;
    Utf8Fault fault;
    std::size_t offset;
  } cases[] = {
      {"\x80", Utf8Fault::kStrayContinuation, 0},
      {"a\xBF", Utf8Fault::kStrayContinuation, 1},
      {"\xC3\xA9\xA9", Utf8Fault::kStrayContinuation, 2},  // one continuation too many
      {"\xC0\x80", Utf8Fault::kUnusedByte, 0},             // overlong U+0000
      {"\xC1\xBF", Utf8Fault::kUnusedByte, 0},
      {"\xF5\x80\x80\x80", Utf8Fault::kUnusedByte, 0},
      {"\xC3\xA9\xFF", Utf8Fault::kUnusedByte, 2},
      {"\xC3", Utf8Fault::kCutShort, 0},
      {"ab\xE4\xB8", Utf8Fault::kCutShort, 2},
      {"\xE4\xB8"
       "a",
       Utf8Fault::kCutShort, 0},
      {"\xF0\x9F\x98", Utf8Fault::kCutShort, 0},
      {"\xF0\x9F\x98\xC3\xA9", Utf8Fault::kCutShort, 0},
      {"\xE0\x80\x80", Utf8Fault::kOverlong, 0},
      {"\xE0\x9F\xBF", Utf8Fault::kOverlong, 0},
      {"\xF0\x80\x80\x80", Utf8Fault::kOverlong, 0},
      {"\xF0\x8F\xBF\xBF", Utf8Fault::kOverlong, 0},
      {"\xED\xA0\x80", Utf8Fault::kSurrogate, 0},
      {"x\xED\xBF\xBF", Utf8Fault::kSurrogate, 1},
      {"\xF4\x90\x80\x80", Utf8Fault::kAboveMaximum, 0},
      {"\xF4\xBF\xBF\xBF", Utf8Fault::kAboveMaximum, 0},
  };
  std::set<std::string_view> phrases;
  for (const auto& [bytes, fault, offset] : cases) {
    SCOPED_TRACE(hex_bytes(bytes));
    std::u32string out;
    const std::optional<Utf8Failure> failure = decode_utf8(bytes, out);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->fault, fault);
    EXPECT_EQ(failure->offset, offset);
    phrases.insert(describe(fault));
  }
  EXPECT_EQ(phrases.size(), 6u);  // one phrase per fault, all distinct
}

// Well-formed UTF-8 of exactly `size` bytes, with sequences of every length
// and at the edges of their ranges, and its text.
struct Sample {
  std::string bytes;
  std::u32string text;
};
Sample well_formed(std::size_t size) {
  static constexpr struct {
    std::string_view bytes;
    char32_t value;
  } kSequences[] = {
      {"\xC3\xA9", 0xE9},
      {"\xE4\xB8\xAD", 0x4E2D},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"a", U'a'},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"\xDF\xBF", 0x7FF},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\x7F", 0x7F},
      {"\xE0\xA0\x80", 0x800},
      {"\xED\x9F\xBF", 0xD7FF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xC2\x80", 0x80},
  };
  Sample sample;
  for (std::size_t k = 0; sample.bytes.size() < size; ++k) {
    const auto& [bytes, value] = kSequences[k % std::size(kSequences)];
    if (bytes.size() <= size - sample.bytes.size()) {
      sample.bytes += bytes;
      sample.text += value;
    } else {
      sample.bytes += 'z';
      sample.text += U'z';
    }
  }
  return sample;
}

TEST(Utf8, ReadsLongWellFormedInputsOfEveryLength) {
  // Blocks of 32 bytes with sequences cut by their ends, and the bytes left
  // after the last whole block.
  for (std::size_t size = 0; size <= 200; ++size) {
    const Sample sample = well_formed(size);
    SCOPED_TRACE(hex_bytes(sample.bytes));
    std::u32string out = U"x";  // decoding appends
    ASSERT_FALSE(decode_utf8(sample.bytes, out).has_value());
    EXPECT_EQ(out, U"x" + sample.text);
    // After blocks of ASCII that end at every place.
    const Sample rest = well_formed(50);
    out.clear();
    ASSERT_FALSE(decode_utf8(std::string(size, 'q') + rest.bytes, out).has_value());
    EXPECT_EQ(out, std::u32string(size, U'q') + rest.text);
  }
}

// `size` bytes of four-byte sequences, then ASCII for what is left: far fewer
// code points than bytes.
Sample four_byte_sequences(std::size_t size) {
  Sample sample;
  for (std::size_t k = 0; k < size / 4; ++k) {
    sample.bytes += "\xF0\x9F\x98\x80";
    sample.text += U'\U0001F600';
  }
  sample.bytes.append(size % 4, 'q');
  sample.text.append(size % 4, U'q');
  return sample;
}

TEST(Utf8, ReadsEachWidthAtEveryPlaceOfLongInputs) {
  // Every width at the edges of its range, at every place of the first
  // blocks of 64 bytes and across their ends, among ASCII, sequences of every
  // length, or four-byte sequences alone (which fill the result's room long
  // before they run out of bytes).
  const struct {
    std::string_view bytes;
    char32_t value;
  } sequences[] = {
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  const auto ascii = [](std::size_t size) {
    return Sample{std::string(size, 'q'), std::u32string(size, U'q')};
  };
  for (Sample (*const filler)(std::size_t) : {+ascii, &well_formed, &four_byte_sequences}) {
    const Sample after = filler(150);
    for (const auto& [bytes, value] : sequences) {
      for (std::size_t at = 0; at <= 200; ++at) {
        const Sample before = filler(at);
        const std::string input = before.bytes + std::string(bytes) + after.bytes;
        SCOPED_TRACE(hex_bytes(input));
        std::u32string out = U"x";  // decoding appends
        ASSERT_FALSE(decode_utf8(input, out).has_value());
        ASSERT_EQ(out, U"x" + before.text + value + after.text);
      }
    }
  }
}

TEST(Utf8, FindsEachFaultWhereverItStandsInALongInput) {
  const struct {
    std::string_view bytes;
    Utf8Fault fault;
    std::size_t offset;  // of the bad sequence in `bytes`
  } faults[] = {
      {"\x80", Utf8Fault::kStrayContinuation, 0},
      {"\xBF", Utf8Fault::kStrayContinuation, 0},
      {"\xC3\xA9\xA9", Utf8Fault::kStrayContinuation, 2},
      {"\xF0\x9F\x98\x80\x80", Utf8Fault::kStrayContinuation, 4},
      {"\xC0\x80", Utf8Fault::kUnusedByte, 0},
      {"\xC1\xBF", Utf8Fault::kUnusedByte, 0},
      {"\xF5\x80\x80\x80", Utf8Fault::kUnusedByte, 0},
      {"\xF8\x88\x80\x80\x80", Utf8Fault::kUnusedByte, 0},
      {"\xFF", Utf8Fault::kUnusedByte, 0},
      {"\xC3", Utf8Fault::kCutShort, 0},
      {"\xE4\xB8", Utf8Fault::kCutShort, 0},
      {"\xE4", Utf8Fault::kCutShort, 0},
      {"\xF0\x9F\x98", Utf8Fault::kCutShort, 0},
      {"\xF0\x9F", Utf8Fault::kCutShort, 0},
      {"\xE0\x80\x80", Utf8Fault::kOverlong, 0},
      {"\xE0\x9F\xBF", Utf8Fault::kOverlong, 0},
      {"\xF0\x80\x80\x80", Utf8Fault::kOverlong, 0},
      {"\xF0\x8F\xBF\xBF", Utf8Fault::kOverlong, 0},
      {"\xED\xA0\x80", Utf8Fault::kSurrogate, 0},
      {"\xED\xBF\xBF", Utf8Fault::kSurrogate, 0},
      {"\xF4\x90\x80\x80", Utf8Fault::kAboveMaximum, 0},
      {"\xF4\xBF\xBF\xBF", Utf8Fault::kAboveMaximum, 0},
  };
  // Each fault at every place of the first blocks of 32 bytes, after
  // well-formed bytes that end just there, and followed by more of them, by
  // ASCII or by the end of the input.
  const std::string mixed = well_formed(70).bytes;
  const std::string ascii(70, 'q');
  for (const auto& [bytes, fault, offset] : faults) {
    for (std::size_t at = 0; at <= 100; ++at) {
      for (const std::string_view rest :
           {std::string_view(mixed), std::string_view(ascii), std::string_view()}) {
        const std::string input = well_formed(at).bytes + std::string(bytes) + std::string(rest);
        SCOPED_TRACE(hex_bytes(input));
        std::u32string out;
        const std::optional<Utf8Failure> failure = decode_utf8(input, out);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->fault, fault);
        EXPECT_EQ(failure->offset, at + offset);
        EXPECT_FALSE(icu_from_utf8(input).has_value());
      }
    }
  }
}

TEST(Utf8, ReadsTheEdgesOfEachRange) {
  const struct {
    std::string_view bytes;
    char32_t value;
  } cases[] = {
      {std::string_view("\0", 1), 0},
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& [bytes, value] : cases) {
    SCOPED_TRACE(hex_bytes(bytes));
    std::u32string out = U"x";  // decoding appends
    EXPECT_FALSE(decode_utf8(bytes, out).has_value());
    EXPECT_EQ(out, std::u32string({U'x', value}));
  }
}

}  // namespace
}  // namespace scrivane
