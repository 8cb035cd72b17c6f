// What showing and editing a long result costs in Scrivane's text box,
// beside QPlainTextEdit.
//
// Timed, each from an empty box to the text painted (median of --repeat
// runs; peak memory is the rise of the process's peak resident set over the
// run's start, as in the window benchmark):
//   plain     QPlainTextEdit::setPlainText, then a repaint
//   box       TextBox::setText of the same text, then a repaint
// for the Binary forms of prose texts of --sizes characters. Then, in the box
// holding the plain text of the largest size, Ctrl+End with its repaint; in
// the box holding its Binary form, Ctrl+End with its repaint, and 100
// characters typed there one by one, each with its repaint (median and
// slowest keystroke).
//
// Usage: scrivane_text_box_benchmark [--sizes=1048576,10485760] [--repeat=3]
//                                    [--no-plain]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include "bench/corpus.h"
#include "bench/process_memory.h"
#include "codecs/codecs.h"
#include "ui/qt_text.h"
#include "ui/text_box.h"

namespace {

using scrivane::bench::reset_peak;
using scrivane::bench::status_bytes;

struct Figure {
  double ms = 0;
  double peak_mb = 0;
};

double elapsed_ms(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) * 1e-6;
}

// Median time and largest peak of `repeat` runs of clear(), then the clock
// around show() and a repaint of `widget`.
template <typename Clear, typename Show>
Figure measure(QWidget& widget, int repeat, Clear&& clear, Show&& show) {
  std::vector<double> times;
  std::size_t peak = 0;
  for (int r = 0; r < repeat; ++r) {
    clear();
    QCoreApplication::processEvents();
    widget.repaint();
    const std::size_t start = reset_peak();
    QElapsedTimer timer;
    timer.start();
    show();
    QCoreApplication::processEvents();
    widget.repaint();
    times.push_back(elapsed_ms(timer));
    peak = std::max(peak, std::max(status_bytes("VmHWM:"), start) - start);
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], static_cast<double>(peak) / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  std::vector<std::size_t> sizes = {1 << 20, 10 << 20};
  int repeat = 3;
  bool plain_too = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--sizes=", 0) == 0) {
      sizes.clear();
      std::stringstream list(arg.substr(8));
      for (std::string item; std::getline(list, item, ',');) {
        sizes.push_back(std::strtoull(item.c_str(), nullptr, 10));
      }
    } else if (arg.rfind("--repeat=", 0) == 0) {
      repeat = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg == "--no-plain") {
      plain_too = false;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  QApplication app(argc, argv);

  scrivane::TextBox box;
  box.setFixedSize(box.sizeHint());
  QPlainTextEdit plain;
  plain.setFont(box.font());
  plain.setFixedSize(box.sizeHint());
  plain.setWordWrapMode(QTextOption::WrapAnywhere);
  plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box.show();
  plain.show();
  if (!QTest::qWaitForWindowExposed(&box) || !QTest::qWaitForWindowExposed(&plain)) {
    std::fputs("the boxes were never shown\n", stderr);
    return 1;
  }

  std::printf("%-26s %10s %9s %10s %9s %9s\n", "Binary form of", "plain_ms", "plain_MB", "box_ms",
              "box_MB", "plain/box");
  std::u32string largest;
  for (const std::size_t size : sizes) {
    std::u32string text =
        scrivane::binary_encode(scrivane::bench::make_text(scrivane::bench::Corpus::prose, size));
    Figure old_box;
    if (plain_too) {
      const QString string = scrivane::to_qstring(text);
      old_box = measure(
          plain, repeat, [&] { plain.setPlainText(QString()); },
          [&] { plain.setPlainText(string); });
      plain.setPlainText(QString());
    }
    // The box takes its text by move, as the window's handlers give it;
    // the copy is made before the clock starts.
    std::u32string copy;
    const Figure new_box = measure(
        box, repeat,
        [&] {
          box.setText({});
          copy = text;
        },
        [&] { box.setText(std::move(copy)); });
    const std::string name =
        std::to_string(size >> 10) + " Ki chars (" + std::to_string(text.size() / 1000) + "k)";
    std::printf("%-26s %10.1f %9.1f %10.3f %9.1f %9.0f\n", name.c_str(), old_box.ms,
                old_box.peak_mb, new_box.ms, new_box.peak_mb,
                plain_too ? old_box.ms / new_box.ms : 0.0);
    std::fflush(stdout);
    if (text.size() > largest.size()) {
      largest = std::move(text);
    }
  }

  // Ctrl+End on the plain text of the largest size, whose lines are broken
  // by the toolkit's layout, a piece at a time.
  {
    box.setText(scrivane::bench::make_text(scrivane::bench::Corpus::prose, sizes.back()));
    box.setFocus();
    box.repaint();
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    box.repaint();
    std::printf("\nprose of %zu chars: Ctrl+End %.2f ms\n", box.text().size(),
                static_cast<double>(timer.nsecsElapsed()) * 1e-6);
  }

  // Ctrl+End on the longest line, then typing at its end. Each key is an
  // event of its own, as from a keyboard: the event loop runs between them,
  // and for half a second after the text is set, as a user looks at a
  // result before typing into it.
  box.setText(std::move(largest));
  box.setFocus();
  box.repaint();
  QTest::qWait(500);
  QElapsedTimer timer;
  timer.start();
  QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
  box.repaint();
  const double end_ms = elapsed_ms(timer);
  std::vector<double> keys;
  for (int i = 0; i < 100; ++i) {
    timer.restart();
    QTest::keyClick(&box, static_cast<Qt::Key>(Qt::Key_A + i % 26));
    box.repaint();
    keys.push_back(elapsed_ms(timer));
    QCoreApplication::processEvents();
  }
  std::sort(keys.begin(), keys.end());
  std::printf(
      "\n%zu chars on one line: Ctrl+End %.2f ms; 100 keys typed at the end: median %.3f "
      "ms, slowest %.3f ms\n",
      box.text().size(), end_ms, keys[keys.size() / 2], keys.back());
  return 0;
}
