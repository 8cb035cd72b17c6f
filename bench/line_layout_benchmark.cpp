// The text box's line layout on its own, on one paragraph of 10 million code
// points of each shape a result or a paste takes: the line starts to the end
// (what Ctrl+End and a resize need), and the work after one key typed at the
// paragraph's start and at its end (the edit, and the lines the view needs).
// Run offscreen: QT_QPA_PLATFORM=offscreen scrivane_line_layout_benchmark

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <benchmark/benchmark.h>

#include "ui/line_layout.h"
#include "ui/text_store.h"

namespace {

using scrivane::LineLayout;
using scrivane::Position;
using scrivane::TextStore;

constexpr std::size_t kLength = 10'000'000;
constexpr int kColumns = 80;

enum Shape { kBinary, kBase64, kMorse, kHexadecimal, kCjk, kMixed, kSpaces, kMarks };

const char* const kShapeNames[] = {"Binary", "Base64", "Morse",  "Hexadecimal",
                                   "CJK",    "mixed",  "spaces", "combining marks"};

// One paragraph of about kLength code points of `shape`.
std::u32string paragraph_of(Shape shape) {
  std::mt19937 random(static_cast<unsigned>(shape) + 1);
  std::u32string text;
  text.reserve(kLength + 16);
  static const std::u32string_view base64 =
      U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static const std::u32string_view hex = U"0123456789ABCDEF";
  static const std::u32string_view mixed =
      U"Grazie mille! \u00C8 cos\u00EC. \u0391\u03B8\u03AE\u03BD\u03B1 \u4E2D\u6587\u5B57 "
      U"\U0001F600\U0001F44D\U0001F3FD e\u0301 \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628 ";
  switch (shape) {
    case kSpaces:
      return std::u32string(kLength, U' ');
    case kMarks:
      // One letter with a million combining marks.
      text.push_back(U'a');
      text.append(1'000'000, U'\u0301');
      return text;
    default:
      break;
  }
  while (text.size() < kLength) {
    switch (shape) {
      case kBinary:
        for (int i = 0; i < 8; ++i) {
          text += random() % 2 ? U'1' : U'0';
        }
        text += U' ';
        break;
      case kBase64:
        text += base64[random() % 64];
        break;
      case kMorse:
        for (int i = 0, n = 1 + static_cast<int>(random() % 5); i < n; ++i) {
          text += random() % 2 ? U'.' : U'-';
        }
        text += random() % 6 == 0 ? U" / " : U" ";
        break;
      case kHexadecimal:
        text += hex[random() % 16];
        text += hex[random() % 16];
        text += U' ';
        break;
      case kCjk:
        text += static_cast<char32_t>(0x4E00 + random() % 0x5000);
        break;
      default:
        text += mixed;
        break;
    }
  }
  text.resize(kLength);
  return text;
}

// The paragraphs, made once.
const TextStore& store_of(Shape shape) {
  static std::vector<std::unique_ptr<TextStore>> stores(8);
  auto& store = stores[static_cast<std::size_t>(shape)];
  if (!store) {
    store = std::make_unique<TextStore>();
    store->set_text(paragraph_of(shape));
    store->make_room(64);
  }
  return *store;
}

void set_up(LineLayout& layout) {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  layout.set_font(font);
  layout.set_width(kColumns * QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')));
}

Position paragraph_length(const TextStore& store) {
  const scrivane::Paragraph p = store.paragraph(0);
  return p.content_end - p.begin;
}

// Every line start of the paragraph, from none known.
void BM_LineStartsToTheEnd(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const TextStore& store = store_of(shape);
  LineLayout layout;
  set_up(layout);
  std::size_t lines = 0;
  for (auto _ : state) {
    set_up(layout);  // as a resize does
    lines = layout.line_starts(store, 0, paragraph_length(store)).size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(state.iterations() * store.size());
  state.SetLabel(kShapeNames[shape]);
}

// One key typed at `at` (then taken back, untimed), with the lines around
// it that the view then shows; all lines were known before.
void key_at(benchmark::State& state, bool at_end) {
  const auto shape = static_cast<Shape>(state.range(0));
  TextStore store;
  store.set_text(std::u32string(store_of(shape).text()));
  store.make_room(64);
  LineLayout layout;
  set_up(layout);
  static_cast<void>(layout.line_starts(store, 0, paragraph_length(store)));
  for (auto _ : state) {
    const Position at = at_end ? store.size() : 0;
    state.PauseTiming();
    store.replace(at, 0, U"x");
    state.ResumeTiming();
    layout.edited(store, at, U"", 1);
    benchmark::DoNotOptimize(layout.line_starts(store, 0, at + 1).size());
    state.PauseTiming();
    store.replace(at, 1, U"");
    layout.edited(store, at, U"x", 0);
    static_cast<void>(layout.line_starts(store, 0, at + 1));
    state.ResumeTiming();
  }
  state.SetLabel(kShapeNames[shape]);
}

void BM_KeyAtTheStart(benchmark::State& state) {
  key_at(state, false);
}

void BM_KeyAtTheEnd(benchmark::State& state) {
  key_at(state, true);
}

void shapes(benchmark::internal::Benchmark* benchmark) {
  for (int shape = kBinary; shape <= kMarks; ++shape) {
    benchmark->Arg(shape);
  }
}

BENCHMARK(BM_LineStartsToTheEnd)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeyAtTheStart)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KeyAtTheEnd)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
