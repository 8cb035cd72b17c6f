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

}  // namespace scrivane::bench

#endif  // SCRIVANE_BENCH_CORPUS_H_
