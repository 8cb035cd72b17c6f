// The window, end to end: from a click on a panel's button to its output box
// painted with the result, beside the toolkit's own cost of showing that
// result.
//
// For each direction, method and size, the real window (built by
// build_main_window, shown on the offscreen platform unless QT_QPA_PLATFORM
// says otherwise) gets the input in its input box, outside the clock. Timed:
//   window  QTest::mouseClick on the button (the handler reads the input,
//           converts and sets the output box), pending events, and a repaint
//           of the output box;
//   codec   the dispatch the handler calls, alone, on the same input: what
//           no window can do without.
// The output box starts empty. The runs alternate, and each figure is the
// median of the repetitions. The peak memory is the rise of the process's
// peak resident set (VmHWM, reset before each run through
// /proc/self/clear_refs) over the resident set at the start of the run, so
// each figure covers one conversion and what it leaves on screen, not the
// inputs built beforehand.
//
// Sizes are the input's characters on the Encoding tab; the Decoding tab
// decodes what the Encoding tab wrote for that input.
//
// Usage: scrivane_window_benchmark [--sizes=10240,102400,1048576] [--repeat=3]
//                                  [--methods=Binary,Morse] [--corpus=prose|mixed]
//                                  [--directions=encode,decode] [--breakdown]
//                                  [--json=FILE]
//
// --breakdown adds two figures per case that split the window's time: the
// handler called directly (no click), and the result set straight into the
// window's own output box (no click, no handler), each with pending events
// and the output box's repaint.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "bench/codec_table.h"
#include "bench/corpus.h"
#include "bench/process_memory.h"
#include "codecs/codecs.h"
#include "codecs/text.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/text_box.h"

namespace scrivane::bench {
namespace {

struct Options {
  std::vector<std::size_t> sizes = {10 << 10, 100 << 10, 1 << 20};
  int repeat = 3;
  std::vector<std::string> methods;
  Corpus corpus = Corpus::prose;
  std::vector<std::string> directions = {"encode", "decode"};
  bool breakdown = false;
  std::string json;
};

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream stream(list);
  for (std::string item; std::getline(stream, item, ',');) {
    if (!item.empty()) {
      items.push_back(item);
    }
  }
  return items;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&arg](const char* key) -> const char* {
      const std::string prefix = std::string("--") + key + "=";
      return arg.rfind(prefix, 0) == 0 ? arg.c_str() + prefix.size() : nullptr;
    };
    if (const char* v = value("sizes")) {
      options.sizes.clear();
      for (const std::string& s : split_list(v)) {
        options.sizes.push_back(std::strtoull(s.c_str(), nullptr, 10));
      }
    } else if (const char* v = value("repeat")) {
      options.repeat = std::max(1, std::atoi(v));
    } else if (const char* v = value("methods")) {
      options.methods = split_list(v);
    } else if (const char* v = value("corpus")) {
      options.corpus = std::string(v) == "mixed" ? Corpus::mixed : Corpus::prose;
    } else if (arg == "--breakdown") {
      options.breakdown = true;
    } else if (const char* v = value("directions")) {
      options.directions = split_list(v);
    } else if (const char* v = value("json")) {
      options.json = v;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      std::exit(2);
    }
  }
  return options;
}

struct Run {
  double seconds;
  std::size_t peak_bytes;
};

// Runs `action` with the clock and the peak memory around it, `reset`
// before, each followed by pending events and a repaint of `box`.
template <typename Reset, typename Action>
Run measure(QWidget& box, Reset&& reset, Action&& action) {
  reset();
  QCoreApplication::processEvents();
  box.repaint();
  const std::size_t start_rss = reset_peak();
  QElapsedTimer timer;
  timer.start();
  action();
  QCoreApplication::processEvents();
  box.repaint();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
  const std::size_t peak = status_bytes("VmHWM:");
  return {seconds, peak > start_rss ? peak - start_rss : 0};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Row {
  std::string name;
  double window_seconds;
  double codec_seconds;
  std::size_t window_peak;
  std::size_t codec_peak;
  std::size_t result_chars;
  bool same_pixels;
};

}  // namespace
}  // namespace scrivane::bench

int main(int argc, char** argv) {
  using namespace scrivane;
  using namespace scrivane::bench;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  const Options options = parse_options(argc, argv);
  QApplication app(argc, argv);

  const std::unique_ptr<QWidget> root = build_main_window();
  root->show();
  if (!QTest::qWaitForWindowExposed(root.get())) {
    std::fputs("the window was never shown\n", stderr);
    return 1;
  }
  auto& notebook = *root->findChild<QTabWidget*>("notebook");

  // A bare box of the same kind, which the output box must paint alike.
  TextBox bare_box;
  bare_box.setFocusPolicy(Qt::NoFocus);
  bare_box.setFixedSize(root->findChild<TextBox*>("result_text")->size());
  bare_box.show();
  if (!QTest::qWaitForWindowExposed(&bare_box)) {
    std::fputs("the bare box was never shown\n", stderr);
    return 1;
  }

  // What a click costs the toolkit by itself: a button bound to nothing,
  // pressed and released, its events processed and the button repainted.
  {
    QPushButton idle(QStringLiteral("Encode"));
    idle.show();
    if (!QTest::qWaitForWindowExposed(&idle)) {
      return 1;
    }
    std::vector<double> clicks;
    for (int r = 0; r < 21; ++r) {
      QElapsedTimer timer;
      timer.start();
      QTest::mouseClick(&idle, Qt::LeftButton);
      QCoreApplication::processEvents();
      idle.repaint();
      clicks.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-6);
    }
    std::printf("a click on a button bound to nothing: %.3f ms (median of 21)\n", median(clicks));
  }

  std::printf("%-34s %11s %11s %6s %9s %10s %10s %7s\n", "case", "window_ms", "codec_ms", "ratio",
              "extra_ms", "window_MB", "codec_MB", "pixels");
  std::vector<Row> rows;
  bool all_right = true;
  for (const bool encoding : {true, false}) {
    if (std::find(options.directions.begin(), options.directions.end(),
                  encoding ? "encode" : "decode") == options.directions.end()) {
      continue;
    }
    const char* entry_name = encoding ? "input_entry" : "decode_entry";
    const char* choice_name = encoding ? "encode_choice" : "decode_choice";
    const char* button_name = encoding ? "encode_button" : "decode_button";
    const char* output_name = encoding ? "result_text" : "decoded_text_widget";
    auto& entry = *root->findChild<TextBox*>(entry_name);
    auto& choice = *root->findChild<QComboBox*>(choice_name);
    auto& button = *root->findChild<QPushButton*>(button_name);
    auto& output = *root->findChild<TextBox*>(output_name);
    notebook.setCurrentIndex(encoding ? 0 : 1);
    const auto dispatch = encoding ? encode_dispatch : decode_dispatch;

    for (const CodecRow& codec : kCodecs) {
      if (!options.methods.empty() && std::find(options.methods.begin(), options.methods.end(),
                                                codec.name) == options.methods.end()) {
        continue;
      }
      for (const std::size_t size : options.sizes) {
        // Inputs and the expected result, outside the clock.
        // Trimmed, as the handler trims it, so that the box's content is the
        // codec's input exactly.
        const std::u32string plain(trim(make_text(options.corpus, size)));
        const std::u32string encoded = codec.encode(plain);
        const std::u32string& input = encoding ? plain : encoded;
        const std::u32string expected =
            encoding ? encoded : (codec.name == "Morse" ? morse_round_trip(plain) : plain);
        entry.setText(input);
        choice.setCurrentText(
            QString::fromUtf8(codec.name.data(), static_cast<qsizetype>(codec.name.size())));
        QCoreApplication::processEvents();

        const std::string row_name =
            std::string(encoding ? "encode/" : "decode/") + std::string(codec.name) + "/" +
            std::string(corpus_name(options.corpus)) + "/" + std::to_string(size >> 10) + "Ki";
        std::vector<double> window_times;
        std::vector<double> codec_times;
        std::vector<double> handler_times;
        std::vector<double> in_window_times;
        std::size_t window_peak = 0;
        std::size_t codec_peak = 0;
        const auto clear_output = [&output] { output.setText({}); };
        const std::u32string method = to_text(choice.currentText());
        std::u32string result;
        // One untimed round first, so that the first repetition does not pay
        // for glyph caches and first-time allocations alone.
        for (int r = -1; r < options.repeat; ++r) {
          const Run window = measure(output, clear_output,
                                     [&button] { QTest::mouseClick(&button, Qt::LeftButton); });
          const Run alone = measure(
              bare_box, [&result] { result = std::u32string(); },
              [&] { result = dispatch(method, input); });
          if (options.breakdown) {
            const Run handler = measure(output, clear_output, [&root, encoding] {
              (encoding ? encode_text : decode_text)(*root);
            });
            const Run in_window =
                measure(output, clear_output, [&output, &expected] { output.setText(expected); });
            if (r >= 0) {
              handler_times.push_back(handler.seconds);
              in_window_times.push_back(in_window.seconds);
            }
          }
          if (r < 0) {
            continue;
          }
          window_times.push_back(window.seconds);
          codec_times.push_back(alone.seconds);
          window_peak = std::max(window_peak, window.peak_bytes);
          codec_peak = std::max(codec_peak, alone.peak_bytes);
        }
        const bool codec_right = result == expected;
        result = std::u32string();

        // The window showed the right text, and showed it as a bare box does.
        const bool right = output.text() == expected && codec_right;
        all_right = all_right && right;
        bare_box.setText(expected);
        const QImage shown = output.grab().toImage();
        const QImage floor_shown = bare_box.grab().toImage();
        const bool same_pixels = shown.convertToFormat(QImage::Format_RGB32) ==
                                 floor_shown.convertToFormat(QImage::Format_RGB32);
        if (!same_pixels && qEnvironmentVariableIsSet("SCRIVANE_BENCH_IMAGES")) {
          shown.save(QString::fromStdString(row_name + "-window.png").replace('/', '_'));
          floor_shown.save(QString::fromStdString(row_name + "-floor.png").replace('/', '_'));
        }

        Row row{row_name,   median(window_times), median(codec_times), window_peak,
                codec_peak, expected.size(),      same_pixels};
        std::printf(
            "%-34s %11.2f %11.2f %6.3f %9.2f %10.1f %10.1f %7s%s\n", row.name.c_str(),
            row.window_seconds * 1e3, row.codec_seconds * 1e3,
            row.window_seconds / row.codec_seconds, (row.window_seconds - row.codec_seconds) * 1e3,
            static_cast<double>(row.window_peak) / 1e6, static_cast<double>(row.codec_peak) / 1e6,
            same_pixels ? "same" : "differ", right ? "" : "  WRONG RESULT");
        if (options.breakdown) {
          std::printf("%-34s %11.2f %11.2f  (handler alone, result into the output box)\n", "",
                      median(handler_times) * 1e3, median(in_window_times) * 1e3);
        }
        std::fflush(stdout);
        rows.push_back(row);
        entry.setText({});
        output.setText({});
        bare_box.setText({});
      }
    }
  }
  std::printf("process peak resident set: %.1f MB\n",
              static_cast<double>(status_bytes("VmHWM:")) / 1e6);

  if (!options.json.empty()) {
    // The shape of Google Benchmark's JSON, so that bench/summary.py compares
    // two runs of either kind alike.
    std::ofstream json(options.json);
    json << "{\n  \"benchmarks\": [\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      struct Entry {
        const char* kind;
        double seconds;
        std::size_t peak;
      };
      const Entry entries[] = {{"window/", row.window_seconds, row.window_peak},
                               {"codec/", row.codec_seconds, row.codec_peak}};
      for (const Entry& entry : entries) {
        json << R"(    {"name": ")" << entry.kind << row.name
             << R"(", "run_type": "iteration", "real_time": )" << entry.seconds * 1e3
             << R"(, "time_unit": "ms", "peak_bytes": )" << entry.peak
             << ", \"result_chars\": " << row.result_chars << "}"
             << (i + 1 == rows.size() && &entry == &entries[1] ? "\n" : ",\n");
      }
    }
    json << "  ]\n}\n";
  }
  return all_right ? 0 : 1;
}
