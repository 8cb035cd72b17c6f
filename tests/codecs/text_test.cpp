// White space, trimming, splitting, default case conversion and diagnostic
// escaping.

#include "codecs/text.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace scrivane {
namespace {

using ::testing::ElementsAreArray;

TEST(WhiteSpace, IsUnicodeWhiteSpaceAndTheInformationSeparators) {
  // ICU's White_Space property is the reference; U+001C..U+001F are added.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool expected = u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1C && c <= 0x1F);
    ASSERT_EQ(is_white_space(c), expected) << std::hex << std::uint32_t{c};
  }
  // Neither the zero-width space, the byte order mark nor the Mongolian vowel
  // separator (White_Space until Unicode 6.3) counts.
  for (const char32_t c : {0x200B, 0xFEFF, 0x180E, 0x110000, 0x110020}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << std::uint32_t{c};
  }
}

TEST(Trim, DropsWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::u32string_view text;
    std::u32string_view trimmed;
  } cases[] = {
      {U"", U""},
      {U" \t\r\n\u001C\u00A0\u3000", U""},
      {U"abc", U"abc"},
      {U"  abc\n", U"abc"},
      {U"\u2028a b\n\nc\u2029", U"a b\n\nc"},
      {U"\u200Babc\u200B", U"\u200Babc\u200B"},  // a zero-width space is no white space
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(escape_for_diagnostic(text));
    EXPECT_EQ(trim(text), trimmed);
  }
  const std::u32string_view text = U" abc ";
  EXPECT_EQ(trim(text).data(), text.data() + 1);  // a view, no copy
}

std::vector<std::u32string> tokens_of(std::u32string_view text) {
  std::vector<std::u32string> tokens;
  for_each_token(text, [&tokens](std::u32string_view token) { tokens.emplace_back(token); });
  return tokens;
}

TEST(ForEachToken, SplitsAtEveryRunOfWhiteSpace) {
  const struct {
    std::u32string_view text;
    std::vector<std::u32string> tokens;
  } cases[] = {
      {U"", {}},
      {U" \t\n ", {}},
      {U"a", {U"a"}},
      {U"ab cd", {U"ab", U"cd"}},
      {U"  ab\t\n\r cd  ", {U"ab", U"cd"}},
      {U"a\u001Fb\u0085c\u00A0d\u3000e", {U"a", U"b", U"c", U"d", U"e"}},
      {U"a\u200Bb", {U"a\u200Bb"}},
  };
  for (const auto& [text, tokens] : cases) {
    SCOPED_TRACE(escape_for_diagnostic(text));
    EXPECT_THAT(tokens_of(text), ElementsAreArray(tokens));
  }
}

TEST(CaseConversion, UsesFullMappingsAndTheFinalSigmaRule) {
  const struct {
    std::u32string_view text;
    std::u32string_view upper;
    std::u32string_view lower;
  } cases[] = {
      {U"", U"", U""},
      {U"Hello, World! 123", U"HELLO, WORLD! 123", U"hello, world! 123"},
      {U"stra\u00DFe", U"STRASSE", U"stra\u00DFe"},   // ß -> SS, one to two
      {U"\uFB01", U"FI", U"\uFB01"},                  // ﬁ -> FI
      {U"\u0130", U"\u0130", U"i\u0307"},             // İ -> i + combining dot
      {U"\u0390", U"\u0399\u0308\u0301", U"\u0390"},  // ΐ -> three characters
      {U"\U00010428", U"\U00010400", U"\U00010428"},  // outside the BMP
      {U"\u039F\u0394\u039F\u03A3", U"\u039F\u0394\u039F\u03A3", U"\u03BF\u03B4\u03BF\u03C2"},
      {U"\u03A3", U"\u03A3", U"\u03C3"},  // Σ alone is no final
      {U"\u0391\u03A3 \u0392\u03A3!", U"\u0391\u03A3 \u0392\u03A3!", U"\u03B1\u03C2 \u03B2\u03C2!"},
      {U"\u0391\u03A3\u0391", U"\u0391\u03A3\u0391", U"\u03B1\u03C3\u03B1"},  // inside a word
      {U"\u03AC", U"\u0386", U"\u03AC"},  // Greek keeps its accents without language rules
  };
  for (const auto& [text, upper, lower] : cases) {
    SCOPED_TRACE(escape_for_diagnostic(text));
    EXPECT_EQ(to_upper(text), upper);
    EXPECT_EQ(to_lower(text), lower);
  }
}

TEST(CaseConversion, PassesValuesThatAreNoCharactersThrough) {
  // A lone surrogate between letters, and two of them that UTF-16 would read
  // as one pair: both stay as they are, and the letters around them convert.
  const std::u32string text{U'a', 0xD83D, 0xDE00, U'b', 0xDC00, 0x110000, U'\u00DF'};
  EXPECT_EQ(to_upper(text),
            (std::u32string{U'A', 0xD83D, 0xDE00, U'B', 0xDC00, 0x110000, U'S', U'S'}));
  EXPECT_EQ(to_lower(text), text);
  // The break ends the word: the sigma before it is final.
  const std::u32string sigma{0x0391, 0x03A3, 0xD800};
  EXPECT_EQ(to_lower(sigma), (std::u32string{0x03B1, 0x03C2, 0xD800}));
}

TEST(CaseConversion, NeedsNoSecondPassForLongExpandingText) {
  // Every character doubles, well past the headroom of a first guess.
  const std::u32string text(100'000, U'\u00DF');
  const std::u32string upper = to_upper(text);
  EXPECT_EQ(upper.size(), 200'000u);
  EXPECT_EQ(upper.find_first_not_of(U'S'), std::u32string::npos);
}

// Sets ICU's default locale and the C locale for one test and restores both.
class UnderLocale : public ::testing::Test {
 protected:
  void TearDown() override {
    UErrorCode error = U_ZERO_ERROR;
    uloc_setDefault(saved_icu_.c_str(), &error);
    std::setlocale(LC_ALL, saved_c_.c_str());
  }

  void use(const char* icu_locale, const char* c_locale) {
    UErrorCode error = U_ZERO_ERROR;
    uloc_setDefault(icu_locale, &error);
    ASSERT_TRUE(U_SUCCESS(error));
    ASSERT_STREQ(uloc_getDefault(), icu_locale);
    std::setlocale(LC_ALL, c_locale);  // may not be installed; ICU's default is what counts
  }

 private:
  std::string saved_icu_ = uloc_getDefault();
  std::string saved_c_ = std::setlocale(LC_ALL, nullptr);
};

TEST_F(UnderLocale, TurkishRulesDoNotApply) {
  use("tr_TR", "tr_TR.UTF-8");
  EXPECT_EQ(to_upper(U"i\u0131"), U"II");
  EXPECT_EQ(to_lower(U"I\u0130"), U"ii\u0307");
  EXPECT_EQ(to_upper(U"i\u00E9"), U"I\u00C9");  // not the ASCII shortcut alone
}

TEST_F(UnderLocale, LithuanianAndGreekRulesDoNotApply) {
  use("lt", "lt_LT.UTF-8");
  EXPECT_EQ(to_lower(U"\u00CC"), U"\u00EC");  // Lithuanian would add a dot above
  use("el", "el_GR.UTF-8");
  EXPECT_EQ(to_upper(U"\u03AC"), U"\u0386");  // Greek would drop the accent
}

TEST(EscapeForDiagnostic, EscapesWhatDoesNotPrint) {
  const struct {
    std::u32string_view text;
    std::string_view escaped;
  } cases[] = {
      {U"", ""},
      {U"plain ASCII, 0-9!", "plain ASCII, 0-9!"},
      {U"\u00E9\u4E2D\U0001F600\u0301", "\u00E9\u4E2D\U0001F600\u0301"},  // printable passes
      {U"\"\\", R"(\u{22}\u{5C})"},
      {U"a\tb\nc\rd", R"(a\u{9}b\u{A}c\u{D}d)"},
      {std::u32string_view(U"\0", 1), R"(\u{0})"},
      {U"\u001B\u007F\u0080\u009F", R"(\u{1B}\u{7F}\u{80}\u{9F})"},        // C0, DEL, C1
      {U"\u00AD\u200B\u200E\uFEFF", R"(\u{AD}\u{200B}\u{200E}\u{FEFF})"},  // format
      {U"\u00A0\u3000 ", R"(\u{A0}\u{3000} )"},  // white space other than U+0020
      {U"\u2028\u2029", R"(\u{2028}\u{2029})"},
      {U"\uE000\U0010FFFD", R"(\u{E000}\u{10FFFD})"},                // private use
      {U"\uFFFF\uFDD0\U0010FFFF", R"(\u{FFFF}\u{FDD0}\u{10FFFF})"},  // non-characters
      {U"\u0378", R"(\u{378})"},                                     // unassigned
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(escape_for_diagnostic(text), escaped);
  }
  const std::u32string beyond{0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF};
  EXPECT_EQ(escape_for_diagnostic(beyond), R"(\u{D800}\u{DFFF}\u{110000}\u{FFFFFFFF})");
}

TEST(EscapeForDiagnostic, ShowsAtMostTheGivenNumberOfCharacters) {
  EXPECT_EQ(escape_for_diagnostic(std::u32string(40, U'z')), std::string(40, 'z'));
  EXPECT_EQ(escape_for_diagnostic(std::u32string(41, U'z')), std::string(40, 'z') + "...");
  EXPECT_EQ(escape_for_diagnostic(U"abcdef", 3), "abc...");
  EXPECT_EQ(escape_for_diagnostic(U"\t\t\t\t", 2), R"(\u{9}\u{9}...)");  // an escape counts as one
  EXPECT_EQ(escape_for_diagnostic(U"ab", 0), "...");
  EXPECT_EQ(escape_for_diagnostic(U"", 0), "");

  const std::u32string huge(10'000'000, 0x0001);
  EXPECT_EQ(escape_for_diagnostic(huge).size(), 40 * 5 + 3);
}

}  // namespace
}  // namespace scrivane
