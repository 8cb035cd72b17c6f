// The text store on long texts: what one key costs where it is typed, and
// what the look-ups the box and the accessibility interface make cost.
//
//   BM_Key/<shape>/<code points>/<start|middle|end>
//       one code point typed at that place, again and again, as a user types
//       (the text grows by one each time). binary: digits and spaces without
//       a line break, as a Binary result; lines: words in lines of 80.
//   BM_FirstKey/binary/<code points>/<start|middle|end>
//       the first key typed after the text was set, at that place.
//   BM_PasteOverAll/binary/<code points>
//       a short text put over the whole text and the whole text given back
//       (a paste over everything and its Undo), as the box does it: what
//       was removed, shared, given back to the store.
//   BM_Utf16Offset/<code points>/<astral every N>
//       utf16_offset and from_utf16_offset of a random position, in a text
//       holding a character above U+FFFF every N code points (0: one, at
//       the start).
//   BM_ParagraphAt/lines/<code points>
//       paragraph_at and paragraph of a random position.
//   BM_KeyThenParagraphAt/lines/<code points>
//       one key typed at the start, then the paragraph of the middle.
//   BM_Scan/<text>/<way>
//       indexing 10M code points of a result: `three-passes`, the scan the
//       store ran before (a count per block, then a pass per kind of thing
//       found), kept here as the baseline; `portable` and `avx2`, the one
//       pass in each family of loops. <text>: binary, base64, morse and hex
//       (encodings of mixed), mixed (Latin, Cyrillic, Greek, CJK, Hebrew,
//       Arabic, emoji, lines of about 70), prose (English in lines of 80).
//   BM_SetText/<text>[/vouched]
//       set_text of that text, the scan and the indexes' blocks: the widest
//       family; `vouched` with what its encoder knows (TextFacts).
//   BM_FreePrevious/<text>
//       freeing the blocks set_text gives back for that text, which the box
//       does after the paint.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "ui/text_scan.h"
#include "ui/text_store.h"

namespace scrivane {
namespace {

enum class Shape { kBinary, kLines };

// Texts are built on first use, outside any timed loop, and kept for the run.
const std::u32string& text_of(Shape shape, std::int64_t size, std::int64_t astral_every = -1) {
  static std::map<std::tuple<Shape, std::int64_t, std::int64_t>, std::u32string> cache;
  auto [it, added] = cache.try_emplace({shape, size, astral_every});
  if (!added) {
    return it->second;
  }
  std::u32string& text = it->second;
  text.reserve(static_cast<std::size_t>(size));
  std::mt19937 random(1);
  if (shape == Shape::kBinary) {
    for (std::int64_t i = 0; i < size; ++i) {
      text += i % 9 == 8 ? U' ' : static_cast<char32_t>(U'0' + (random() & 1));
    }
  } else {
    const std::u32string_view words[] = {U"the", U"quick", U"brown", U"fox", U"jumps", U"over"};
    std::int64_t line = 0;
    while (static_cast<std::int64_t>(text.size()) < size) {
      const std::u32string_view word = words[random() % 6];
      if (line + static_cast<std::int64_t>(word.size()) + 1 > 80) {
        text += U'\n';
        line = 0;
      }
      text += word;
      text += U' ';
      line += static_cast<std::int64_t>(word.size()) + 1;
    }
    text.resize(static_cast<std::size_t>(size));
  }
  if (astral_every == 0) {
    text[0] = U'\U0001F600';
  } else if (astral_every > 0) {
    for (std::int64_t i = astral_every / 2; i < size; i += astral_every) {
      text[static_cast<std::size_t>(i)] = U'\U0001F600';
    }
  }
  return text;
}

const char* shape_name(Shape shape) {
  return shape == Shape::kBinary ? "binary" : "lines";
}

Position place(int where, Position size) {
  return where == 0 ? 0 : where == 1 ? size / 2 : size;
}

void BM_Key(benchmark::State& state, Shape shape, std::int64_t size, int where) {
  TextStore store;
  store.set_text(text_of(shape, size));
  // The first key, which cuts a piece, is not what this case measures.
  store.replace(place(where, store.size()), 0, U"a");
  for (auto _ : state) {
    store.replace(place(where, store.size()), 0, U"a");
    benchmark::DoNotOptimize(store.paragraph_count());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FirstKey(benchmark::State& state, std::int64_t size, int where) {
  for (auto _ : state) {
    state.PauseTiming();
    TextStore store;
    store.set_text(text_of(Shape::kBinary, size));
    state.ResumeTiming();
    store.replace(place(where, store.size()), 0, U"a");
    benchmark::DoNotOptimize(store.size());
    state.PauseTiming();
    // Freed here, not when `store` goes at the end of the iteration (a
    // moved-into empty string would keep its block).
    store.set_text({});
    state.ResumeTiming();
  }
}

void BM_PasteOverAll(benchmark::State& state, std::int64_t size) {
  TextStore store;
  store.set_text(text_of(Shape::kBinary, size));
  for (auto _ : state) {
    const SharedText removed = store.replace(0, store.size(), U"pasted over everything");
    const SharedText pasted = store.replace_shared(0, store.size(), removed);
    benchmark::DoNotOptimize(pasted.size());
  }
  if (store.size() != size || store.piece_count() != 1) {
    state.SkipWithError("the text did not come back whole");
  }
}

void BM_Utf16Offset(benchmark::State& state, std::int64_t size, std::int64_t astral_every) {
  TextStore store;
  store.set_text(text_of(Shape::kLines, size, astral_every));
  std::mt19937_64 random(2);
  const std::int64_t units = store.utf16_offset(store.size());
  for (auto _ : state) {
    const auto at = static_cast<Position>(random() % static_cast<std::uint64_t>(size));
    benchmark::DoNotOptimize(store.utf16_offset(at));
    benchmark::DoNotOptimize(store.from_utf16_offset(
        static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(units))));
  }
}

void BM_ParagraphAt(benchmark::State& state, std::int64_t size) {
  TextStore store;
  store.set_text(text_of(Shape::kLines, size));
  std::mt19937_64 random(3);
  for (auto _ : state) {
    const auto at = static_cast<Position>(random() % static_cast<std::uint64_t>(size));
    benchmark::DoNotOptimize(store.paragraph(store.paragraph_at(at)));
  }
}

void BM_KeyThenParagraphAt(benchmark::State& state, std::int64_t size) {
  TextStore store;
  store.set_text(text_of(Shape::kLines, size));
  store.replace(0, 0, U"a");
  for (auto _ : state) {
    store.replace(0, 0, U"a");
    benchmark::DoNotOptimize(store.paragraph(store.paragraph_at(store.size() / 2)));
  }
}

// ---- indexing a new text ----------------------------------------------------

// Mixed scripts in lines of about 70 code points, LF and now and then CR LF.
std::u32string mixed_text(std::size_t size) {
  const std::u32string_view words[] = {
      U"the", U"quick", U"быстрый", U"λόγος", U"中文字", U"עברית",       U"عربي",
      U"😀👍",  U"123",   U"fox,",    U"über",  U"日本",   U"\U0001D400x", U"-",
  };
  std::mt19937 random(7);
  std::u32string text;
  text.reserve(size + 16);
  std::size_t line = 0;
  while (text.size() < size) {
    const std::u32string_view word = words[random() % std::size(words)];
    if (line + word.size() > 70) {
      text += random() % 8 == 0 ? U"\r\n" : U"\n";
      line = 0;
    }
    text += word;
    text += U' ';
    line += word.size() + 1;
  }
  text.resize(size);
  return text;
}

enum class Result { kBinary, kBase64, kMorse, kHex, kMixed, kProse };

const char* result_name(Result result) {
  constexpr const char* names[] = {"binary", "base64", "morse", "hex", "mixed", "prose"};
  return names[static_cast<int>(result)];
}

// `size` code points of the result: an encoding of mixed text, cut to size.
const std::u32string& result_of(Result result, std::size_t size) {
  static std::map<std::pair<Result, std::size_t>, std::u32string> cache;
  auto [it, added] = cache.try_emplace({result, size});
  if (!added) {
    return it->second;
  }
  std::u32string& text = it->second;
  const std::u32string input = mixed_text(result == Result::kMixed ? size : size / 2);
  switch (result) {
    case Result::kBinary:
      text = binary_encode(input);
      break;
    case Result::kBase64:
      text = base64_encode(input);
      break;
    case Result::kMorse:
      text = morse_encode(input);
      break;
    case Result::kHex:
      text = hexadecimal_encode(input);
      break;
    case Result::kMixed:
      text = input;
      break;
    case Result::kProse:
      text = text_of(Shape::kLines, static_cast<std::int64_t>(size));
      break;
  }
  while (text.size() < size) {
    text += std::u32string(text).substr(0, size - text.size());
  }
  text.resize(size);
  return text;
}

// The scan set_text ran before the one pass: per block of 4096, the counts
// of breaks, astral code points and letters (vector code, chosen when the
// program loads), then a pass over the block for each kind it holds.
struct BlockCounts {
  std::uint32_t breaks = 0;
  std::uint32_t supplementary = 0;
  std::uint32_t maybe_strong = 0;
};

#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
BlockCounts
block_counts(const char32_t* text, std::size_t count) noexcept {
  std::uint32_t breaks = 0;
  std::uint32_t supplementary = 0;
  std::uint32_t maybe_strong = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t c = text[i];
    breaks += static_cast<std::uint32_t>(c - 0x0A < 4) | static_cast<std::uint32_t>(c == 0x85) |
              static_cast<std::uint32_t>((c | 1) == 0x2029);
    supplementary += static_cast<std::uint32_t>(c - 0x10000 < 0x100000);
    maybe_strong +=
        static_cast<std::uint32_t>(c >= 0x80) | static_cast<std::uint32_t>((c | 0x20) - 0x61 < 26);
  }
  return {breaks, supplementary, maybe_strong};
}

TextScan three_passes(std::u32string_view text) {
  constexpr std::size_t kBlock = 4096;
  const std::size_t size = text.size();
  const char32_t* const data = text.data();
  TextScan scan;
  std::size_t neutral_from = 0;
  for (std::size_t block = 0; block < size; block += kBlock) {
    const std::size_t end = std::min(size, block + kBlock);
    const BlockCounts counts = block_counts(data + block, end - block);
    if (counts.breaks != 0) {
      for (std::size_t at = block; at < end; ++at) {
        if (is_line_break(data[at]) &&
            !(data[at] == U'\r' && at + 1 < size && data[at + 1] == U'\n')) {
          scan.paragraph_starts.push_back(static_cast<Position>(at + 1));
        }
      }
    }
    if (counts.supplementary != 0) {
      for (std::size_t at = block; at < end; ++at) {
        if (is_supplementary(data[at])) {
          scan.supplementary.push_back(static_cast<Position>(at));
        }
      }
    }
    if (counts.maybe_strong != 0) {
      for (std::size_t at = block; at < end; ++at) {
        if (!may_be_strong(data[at])) {
          continue;
        }
        if (at - neutral_from >= static_cast<std::size_t>(TextStore::kShortestNeutralRun)) {
          scan.neutral_runs.push_back(static_cast<Position>(neutral_from));
          scan.neutral_runs.push_back(static_cast<Position>(at));
        }
        neutral_from = at + 1;
      }
    }
  }
  if (size - neutral_from >= static_cast<std::size_t>(TextStore::kShortestNeutralRun)) {
    scan.neutral_runs.push_back(static_cast<Position>(neutral_from));
    scan.neutral_runs.push_back(static_cast<Position>(size));
  }
  return scan;
}

void BM_Scan(benchmark::State& state, Result result, std::size_t size, int way) {
  const std::u32string& text = result_of(result, size);
  const TextScan expected = scan_text(text, kScanAll, KernelFamily::portable);
  for (auto _ : state) {
    TextScan scan =
        way < 0 ? three_passes(text) : scan_text(text, kScanAll, static_cast<KernelFamily>(way));
    benchmark::DoNotOptimize(scan.paragraph_starts.data());
    state.PauseTiming();
    if (scan != expected) {
      state.SkipWithError("the scans differ");
    }
    scan = TextScan();
    state.ResumeTiming();
  }
  state.counters["per code point"] =
      benchmark::Counter(static_cast<double>(size), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_SetText(benchmark::State& state, Result result, std::size_t size, bool vouched) {
  const std::u32string& text = result_of(result, size);
  const TextFacts facts = !vouched                    ? TextFacts{}
                          : result == Result::kBinary ? kDigitsAndSpaces
                                                      : kAsciiOnOneLine;
  if (const std::string violation = text_facts_violation(text, facts); !violation.empty()) {
    state.SkipWithError(violation.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    TextStore store;
    std::u32string copy = text;
    state.ResumeTiming();
    TextStore::Released released = store.set_text(std::move(copy), facts);
    benchmark::DoNotOptimize(store.paragraph_count());
    state.PauseTiming();
    released = {};
    store.set_text({});  // the text's block, given back and freed here
    state.ResumeTiming();
  }
  state.counters["per code point"] =
      benchmark::Counter(static_cast<double>(size), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_FreePrevious(benchmark::State& state, Result result, std::size_t size) {
  const std::u32string& text = result_of(result, size);
  for (auto _ : state) {
    state.PauseTiming();
    TextStore store;
    store.set_text(std::u32string(text));
    TextStore::Released released = store.set_text(U"next");
    state.ResumeTiming();
    released = {};
    benchmark::DoNotOptimize(released.text.size());
  }
}

constexpr std::int64_t k10M = 10'000'000;
constexpr std::int64_t k100M = 100'000'000;

void register_all() {
  for (const Shape shape : {Shape::kBinary, Shape::kLines}) {
    for (const std::int64_t size : {k10M, k100M}) {
      if (shape == Shape::kLines && size == k100M) {
        continue;
      }
      for (const int where : {0, 1, 2}) {
        const std::string name = std::string("BM_Key/") + shape_name(shape) + "/" +
                                 std::to_string(size) + "/" +
                                 (where == 0   ? "start"
                                  : where == 1 ? "middle"
                                               : "end");
        benchmark::RegisterBenchmark(name.c_str(), BM_Key, shape, size, where)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.5);
      }
    }
  }
  for (const std::int64_t size : {k10M, k100M}) {
    for (const int where : {0, 1, 2}) {
      const std::string name = "BM_FirstKey/binary/" + std::to_string(size) + "/" +
                               (where == 0   ? "start"
                                : where == 1 ? "middle"
                                             : "end");
      benchmark::RegisterBenchmark(name.c_str(), BM_FirstKey, size, where)
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("BM_PasteOverAll/binary/" + std::to_string(size)).c_str(),
                                 BM_PasteOverAll, size)
        ->Unit(benchmark::kMicrosecond);
  }
  for (const std::int64_t every : {0, 100, 10'000}) {
    benchmark::RegisterBenchmark(
        ("BM_Utf16Offset/" + std::to_string(k10M) + "/" + std::to_string(every)).c_str(),
        BM_Utf16Offset, k10M, every)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark(("BM_ParagraphAt/lines/" + std::to_string(k10M)).c_str(),
                               BM_ParagraphAt, k10M)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("BM_KeyThenParagraphAt/lines/" + std::to_string(k10M)).c_str(),
                               BM_KeyThenParagraphAt, k10M)
      ->Unit(benchmark::kMicrosecond);
  constexpr std::size_t kScanned = k10M;
  for (const Result result : {Result::kBinary, Result::kBase64, Result::kMorse, Result::kHex,
                              Result::kMixed, Result::kProse}) {
    const std::string name = result_name(result);
    benchmark::RegisterBenchmark(("BM_Scan/" + name + "/three-passes").c_str(), BM_Scan, result,
                                 kScanned, -1)
        ->Unit(benchmark::kMillisecond);
    for (const KernelFamily family : available_kernel_families()) {
      if (family == KernelFamily::avx512) {
        continue;  // the scan runs AVX2 there
      }
      benchmark::RegisterBenchmark(
          ("BM_Scan/" + name + "/" + std::string(kernel_family_name(family))).c_str(), BM_Scan,
          result, kScanned, static_cast<int>(family))
          ->Unit(benchmark::kMillisecond);
    }
    // A fixed number of rounds: each copies the text first, untimed, which
    // would otherwise be repeated until the timed part adds up.
    benchmark::RegisterBenchmark(("BM_SetText/" + name).c_str(), BM_SetText, result, kScanned,
                                 false)
        ->Iterations(30)
        ->Unit(benchmark::kMillisecond);
    if (result == Result::kBinary || result == Result::kHex || result == Result::kBase64) {
      benchmark::RegisterBenchmark(("BM_SetText/" + name + "/vouched").c_str(), BM_SetText, result,
                                   kScanned, true)
          ->Iterations(30)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("BM_FreePrevious/" + name).c_str(), BM_FreePrevious, result,
                                 kScanned)
        ->Iterations(30)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace scrivane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  scrivane::register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
