// What one long line costs the text box, beside a view that lays out only
// the lines it shows.
//
// QPlainTextEdit lays out a whole paragraph (block) at once when it first
// shows any of it, so a result with no line break, such as the Binary form of
// a long text, is laid out in full before its first five lines appear. The
// prototype below, LineViewport, shapes and breaks only a slice at the start
// of the paragraph that is long enough for the lines in view. With
// QTextOption::WrapAnywhere a line's end depends only on the text from its
// start, so the first lines of the slice are the first lines of the whole
// paragraph. It shows the top of the text only, as the output box does after
// its content is replaced; scrolling, selection and editing are not part of
// the prototype, and a real view would find later line starts incrementally.
//
// Timed, each from an empty box to the text painted (median of --repeat runs,
// peak resident set over the run's start as in the window benchmark):
//   text box          QPlainTextEdit::setPlainText, then repaint
//   text box, lines   the same characters cut into lines of 80 characters
//   viewport          LineViewport::set_text, then repaint
// for the Binary forms of prose texts of --sizes characters.
//
// Usage: scrivane_long_line_viewport [--sizes=10240,102400,1048576] [--repeat=3]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>

#include "bench/corpus.h"
#include "bench/process_memory.h"
#include "codecs/codecs.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"

namespace {

using scrivane::bench::reset_peak;
using scrivane::bench::status_bytes;

// Draws the first lines of one paragraph the way a QPlainTextEdit with the
// same font, margin and wrap mode draws them, laying out only those lines.
class LineViewport : public QWidget {
 public:
  LineViewport(const QFont& font, qreal margin) : font_(font), margin_(margin) {
    setFont(font_);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
  }

  void set_text(QString text) {
    text_ = std::move(text);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const qreal line_width = width() - 2 * margin_;
    const qreal bottom = height() - margin_;
    const QFontMetricsF metrics(font_);
    // Enough characters for every line in view, if each were as narrow as the
    // narrowest glyph; when the slice still runs out before the bottom, the
    // slice doubles.
    const qreal narrowest = std::max<qreal>(1.0, metrics.horizontalAdvance(QLatin1Char('i')));
    qsizetype slice =
        static_cast<qsizetype>((bottom / metrics.lineSpacing() + 2) * (line_width / narrowest + 2));
    for (;;) {
      slice = std::min(slice, text_.size());
      QTextLayout layout(QStringView(text_).first(slice).toString(), font_, this);
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAnywhere);
      layout.setTextOption(option);
      layout.setCacheEnabled(true);
      layout.beginLayout();
      qreal y = 0;
      bool filled = false;
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(line_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (y + margin_ >= bottom + line.height()) {
          filled = true;
          break;
        }
      }
      layout.endLayout();
      if (filled || slice == text_.size()) {
        painter.setPen(palette().color(QPalette::Text));
        layout.draw(&painter, QPointF(margin_, margin_));
        return;
      }
      slice *= 2;
    }
  }

 private:
  QFont font_;
  qreal margin_;
  QString text_;
};

struct Figure {
  double ms;
  double peak_mb;
};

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
    times.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-6);
    peak = std::max(peak, status_bytes("VmHWM:") - start);
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], static_cast<double>(peak) / 1e6};
}

QString in_lines(const QString& text, qsizetype length) {
  QString lines;
  lines.reserve(text.size() + text.size() / length + 1);
  for (qsizetype at = 0; at < text.size(); at += length) {
    if (at > 0) {
      lines += QLatin1Char('\n');
    }
    lines += QStringView(text).mid(at, length);
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  std::vector<std::size_t> sizes = {10 << 10, 100 << 10, 1 << 20};
  int repeat = 3;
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
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  QApplication app(argc, argv);

  // The real output box is the model for both.
  const std::unique_ptr<QWidget> window = scrivane::build_main_window();
  const auto& model = *window->findChild<QPlainTextEdit*>("result_text");
  QPlainTextEdit box;
  box.setFont(model.font());
  box.setFixedSize(model.size());
  box.setWordWrapMode(model.wordWrapMode());
  box.setHorizontalScrollBarPolicy(model.horizontalScrollBarPolicy());
  box.setVerticalScrollBarPolicy(model.verticalScrollBarPolicy());
  box.show();
  // The viewport takes the place of the box's own viewport: inside its frame.
  LineViewport viewport(model.font(), model.document()->documentMargin());
  viewport.setFixedSize(box.viewport()->size());
  viewport.show();
  if (!QTest::qWaitForWindowExposed(&box) || !QTest::qWaitForWindowExposed(&viewport)) {
    std::fputs("the boxes were never shown\n", stderr);
    return 1;
  }

  std::printf("%-24s %12s %9s %12s %9s %12s %9s %8s %7s\n", "Binary form of", "box_ms", "box_MB",
              "lines_ms", "lines_MB", "viewport_ms", "view_MB", "box/view", "pixels");
  for (const std::size_t size : sizes) {
    const QString text = scrivane::to_qstring(
        scrivane::binary_encode(scrivane::bench::make_text(scrivane::bench::Corpus::prose, size)));
    const QString lines = in_lines(text, 80);
    const Figure whole = measure(
        box, repeat, [&] { box.setPlainText(QString()); }, [&] { box.setPlainText(text); });
    // Both show the same first lines: compare what each painted.
    const QImage box_image = box.viewport()->grab().toImage();
    const Figure cut = measure(
        box, repeat, [&] { box.setPlainText(QString()); }, [&] { box.setPlainText(lines); });
    const Figure view = measure(
        viewport, repeat, [&] { viewport.set_text(QString()); }, [&] { viewport.set_text(text); });
    const bool same = box_image == viewport.grab().toImage();
    const std::string name =
        std::to_string(size >> 10) + " Ki chars (" + std::to_string(text.size() / 1000) + "k)";
    std::printf("%-24s %12.2f %9.1f %12.2f %9.1f %12.3f %9.1f %8.0f %7s\n", name.c_str(), whole.ms,
                whole.peak_mb, cut.ms, cut.peak_mb, view.ms, view.peak_mb, whole.ms / view.ms,
                same ? "same" : "differ");
    std::fflush(stdout);
  }
  return 0;
}
