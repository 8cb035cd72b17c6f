// The text store on long texts: what one key costs where it is typed, and
// what the look-ups the box and the accessibility interface make cost.
//
//   BM_Key/<shape>/<code points>/<start|middle|end>
//       one code point typed at that place, again and again, as a user types
//       (the text grows by one each time). binary: digits and spaces without
//       a line break, as a Binary result; lines: words in lines of 80.
//   BM_FirstKey/binary/<code points>/end
//       the first key typed after the text was set, room for it included.
//   BM_Utf16Offset/<code points>/<astral every N>
//       utf16_offset and from_utf16_offset of a random position, in a text
//       holding a character above U+FFFF every N code points (0: one, at
//       the start).
//   BM_ParagraphAt/lines/<code points>
//       paragraph_at and paragraph of a random position.
//   BM_KeyThenParagraphAt/lines/<code points>
//       one key typed at the start, then the paragraph of the middle.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>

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
  // The first key, which may make room, is not what this case measures.
  store.replace(place(where, store.size()), 0, U"a");
  for (auto _ : state) {
    store.replace(place(where, store.size()), 0, U"a");
    benchmark::DoNotOptimize(store.paragraph_count());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FirstKey(benchmark::State& state, std::int64_t size) {
  for (auto _ : state) {
    state.PauseTiming();
    TextStore store;
    store.set_text(text_of(Shape::kBinary, size));
    state.ResumeTiming();
    store.replace(store.size(), 0, U"a");
    benchmark::DoNotOptimize(store.size());
    state.PauseTiming();
    store = TextStore();
    state.ResumeTiming();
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
    benchmark::RegisterBenchmark(("BM_FirstKey/binary/" + std::to_string(size) + "/end").c_str(),
                                 BM_FirstKey, size)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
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
