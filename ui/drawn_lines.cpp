#include "ui/drawn_lines.h"

#include <QTextLine>

namespace scrivane {

namespace {

// A view holds a few dozen lines; the oldest half goes when this many are
// kept.
constexpr std::size_t kMostKept = 64;

}  // namespace

DrawnLine& DrawnLines::get(const TextStore& store, const VisualLine& line, const QFont& font,
                           qreal width, const QTextOption& option) {
  for (const auto& drawn : lines_) {
    if (drawn->line.begin == line.begin && drawn->line.end == line.end) {
      return *drawn;
    }
  }
  if (lines_.size() > kMostKept) {
    lines_.erase(lines_.begin(), lines_.begin() + kMostKept / 2);
  }
  auto drawn = std::make_unique<DrawnLine>(line, store.range(line.begin, line.end));
  QTextLayout& layout = drawn->layout;
  layout.setText(drawn->shown.string());
  layout.setFont(font);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine text_line = layout.createLine();
  text_line.setLineWidth(width);
  text_line.setPosition(QPointF(0, 0));
  layout.endLayout();
  lines_.push_back(std::move(drawn));
  return *lines_.back();
}

}  // namespace scrivane
