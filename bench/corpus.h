// Inputs for the benchmarks: deterministic texts of a given size, built from
// a fixed word list so that every run and every build sees the same bytes.
//
// Two kinds of text:
//   - prose: ASCII words, punctuation and a line break about every 72
//     characters, like a pasted paragraph of English;
//   - mixed: the same shape, but about 30% of the code points are outside
//     ASCII (accented Latin, Greek, CJK and emoji), so that every codec's
//     non-ASCII path is on the clock.

#ifndef SCRIVANE_BENCH_CORPUS_H_
#define SCRIVANE_BENCH_CORPUS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrivane::bench {

enum class Corpus { prose, mixed };

inline constexpr std::array<Corpus, 2> kCorpora = {Corpus::prose, Corpus::mixed};

inline std::string_view corpus_name(Corpus corpus) {
  return corpus == Corpus::prose ? "prose" : "mixed";
}

namespace detail {

/* clang-format off */
inline constexpr std::array<std::u32string_view, 32> kAsciiWords = {
    U"the", U"quick", U"brown", U"fox", U"jumps", U"over", U"lazy", U"dog",
    U"and", U"then", U"writes", U"a", U"letter", U"to", U"its", U"friend",
    U"in", U"Rome", U"about", U"Code", U"numbers", U"of", U"1984", U"or",
    U"42", U"which", U"were", U"Never", U"sent", U"by", U"post", U"yet",
};

// Words of which most or all code points are outside ASCII.
inline constexpr std::array<std::u32string_view, 24> kOtherWords = {
    U"café", U"naïve", U"Straße", U"señor", U"Ålesund", U"crème", U"Øre", U"façade",
    U"λόγος", U"ΑΘΗΝΑ", U"φως", U"ψυχή", U"Σοφία", U"ναός",
    U"漢字", U"東京", U"中文", U"日本語", U"文字",
    U"😀", U"🚀", U"🎉", U"👍🏽", U"🌍",
};

inline constexpr std::array<std::u32string_view, 6> kPunctuation = {
    U",", U".", U";", U"!", U"?", U" -",
};
/* clang-format on */

// A small xorshift generator: the same sequence on every platform.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

}  // namespace detail

// A text of exactly `code_points` code points of the given kind.
inline std::u32string make_text(Corpus corpus, std::size_t code_points) {
  detail::Random random{corpus == Corpus::prose ? 0x9E3779B97F4A7C15u : 0xD1B54A32D192ED03u};
  std::u32string text;
  text.reserve(code_points + 16);
  std::size_t line_length = 0;
  std::size_t non_ascii = 0;
  while (text.size() < code_points) {
    // Mixed text keeps its share of non-ASCII code points near 30% by
    // choosing the next word's kind from the share so far.
    const bool other = corpus == Corpus::mixed && non_ascii * 10 < text.size() * 3;
    const std::u32string_view word =
        other ? detail::kOtherWords[random.below(detail::kOtherWords.size())]
              : detail::kAsciiWords[random.below(detail::kAsciiWords.size())];
    for (char32_t c : word) {
      non_ascii += c > 0x7F ? 1 : 0;
    }
    text += word;
    line_length += word.size();
    if (random.below(8) == 0) {
      text += detail::kPunctuation[random.below(detail::kPunctuation.size())];
    }
    if (line_length > 72) {
      text += U'\n';
      line_length = 0;
    } else {
      text += U' ';
      ++line_length;
    }
  }
  text.resize(code_points);
  return text;
}

// Single paragraphs of one shape each, for the text box's benchmark: the
// results the encoders give (printable ASCII in a fixed-pitch font), texts
// that need shaping, and the extremes a text box must survive. None holds a
// line break.
enum class Shape { binary, base64, morse, hexadecimal, cjk, mixed_scripts, spaces, combining };

struct ShapeRow {
  Shape shape;
  std::string_view name;
  // What "a text of this shape" means by default, in code points: the
  // combining marks come on one letter, a million of them.
  std::size_t default_code_points;
};

/* clang-format off */
inline constexpr std::array<ShapeRow, 8> kShapes = {{
    {Shape::binary,        "Binary",        10'000'000},
    {Shape::base64,        "Base64",        10'000'000},
    {Shape::morse,         "Morse",         10'000'000},
    {Shape::hexadecimal,   "Hexadecimal",   10'000'000},
    {Shape::cjk,           "CJK",           10'000'000},
    {Shape::mixed_scripts, "mixed_scripts", 10'000'000},
    {Shape::spaces,        "spaces",        10'000'000},
    {Shape::combining,     "combining",      1'000'001},
}};
/* clang-format on */

namespace detail {

/* clang-format off */
// Words of the scripts a paragraph of mixed scripts adds to the corpus's
// own: Cyrillic, Arabic and Hebrew (right to left), Devanagari and Thai
// (clusters of several code points).
inline constexpr std::array<std::u32string_view, 10> kScriptWords = {
    U"слово", U"Москва", U"كتاب", U"مرحبا", U"שלום", U"עולם",
    U"नमस्ते", U"हिन्दी", U"ภาษาไทย", U"สวัสดี",
};
inline constexpr std::array<std::u32string_view, 36> kMorseCodes = {
    U".-", U"-...", U"-.-.", U"-..", U".", U"..-.", U"--.", U"....", U"..", U".---", U"-.-",
    U".-..", U"--", U"-.", U"---", U".--.", U"--.-", U".-.", U"...", U"-", U"..-", U"...-",
    U".--", U"-..-", U"-.--", U"--..", U"-----", U".----", U"..---", U"...--", U"....-",
    U".....", U"-....", U"--...", U"---..", U"----.",
};
/* clang-format on */

inline constexpr std::u32string_view kBase64Alphabet =
    U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::u32string_view kHexDigits = U"0123456789ABCDEF";

}  // namespace detail

// One paragraph of exactly `code_points` code points of `shape` (for
// combining: one letter and code_points - 1 marks), the same on every run.
inline std::u32string make_paragraph(Shape shape, std::size_t code_points) {
  detail::Random random{0x2545F4914F6CDD1Du + static_cast<std::uint64_t>(shape)};
  std::u32string text;
  text.reserve(code_points + 16);
  switch (shape) {
    case Shape::binary:
      // Bytes as the Binary encoder writes them: eight digits and a space.
      while (text.size() < code_points) {
        const std::size_t byte = random.below(256);
        for (int bit = 7; bit >= 0; --bit) {
          text += ((byte >> bit) & 1) != 0 ? U'1' : U'0';
        }
        text += U' ';
      }
      break;
    case Shape::base64:
      while (text.size() < code_points) {
        text += detail::kBase64Alphabet[random.below(64)];
      }
      break;
    case Shape::morse:
      // Letters and digits with a space after each, a slash between words.
      while (text.size() < code_points) {
        text += detail::kMorseCodes[random.below(detail::kMorseCodes.size())];
        text += random.below(6) == 0 ? U" / " : U" ";
      }
      break;
    case Shape::hexadecimal:
      while (text.size() < code_points) {
        text += detail::kHexDigits[random.below(16)];
        text += detail::kHexDigits[random.below(16)];
        text += U' ';
      }
      break;
    case Shape::cjk:
      // CJK Unified Ideographs, U+4E00 to U+9FFF, with no space between.
      while (text.size() < code_points) {
        text += static_cast<char32_t>(0x4E00 + random.below(0x5200));
      }
      break;
    case Shape::mixed_scripts:
      while (text.size() < code_points) {
        const std::size_t kind = random.below(4);
        text += kind == 0   ? detail::kOtherWords[random.below(detail::kOtherWords.size())]
                : kind == 1 ? detail::kScriptWords[random.below(detail::kScriptWords.size())]
                            : detail::kAsciiWords[random.below(detail::kAsciiWords.size())];
        text += U' ';
      }
      break;
    case Shape::spaces:
      text.assign(code_points, U' ');
      break;
    case Shape::combining:
      // 'a' and then the combining diacritical marks U+0300 to U+036F in
      // turn: one grapheme cluster.
      text += U'a';
      while (text.size() < code_points) {
        text += static_cast<char32_t>(0x0300 + (text.size() % 0x70));
      }
      break;
  }
  text.resize(code_points);
  return text;
}

}  // namespace scrivane::bench

#endif  // SCRIVANE_BENCH_CORPUS_H_
