// What of a text a box shows and where: its lines as laid out at the box's
// width, the line at the top of the view, and the geometry of carets and
// characters in the viewport. The view is anchored to the text (the
// position of its first line), not to a distance from the text's top, so
// nothing needs the height of the lines above it.

#ifndef SCRIVANE_UI_TEXT_VIEW_H_
#define SCRIVANE_UI_TEXT_VIEW_H_

#include <cstdint>
#include <optional>

#include <QPointF>
#include <QRect>

#include "ui/drawn_lines.h"
#include "ui/line_layout.h"
#include "ui/text_store.h"

class QWidget;

namespace scrivane {

// Between the frame and the text, like a plain text document's margin.
constexpr int kTextMargin = 4;

class TextView {
 public:
  // Shows `store`, laid out by `layout`, in `viewport` of `box` (whose font
  // and style it draws with).
  TextView(const TextStore& store, LineLayout& layout, const QWidget& box, const QWidget& viewport);

  // ---- geometry
  [[nodiscard]] qreal line_height() const;
  // Whole lines that fit in the viewport, at least 1.
  [[nodiscard]] int rows() const;
  [[nodiscard]] qreal text_width() const;
  // The top left of the line `row` rows below the first in view.
  [[nodiscard]] QPointF line_origin(int row) const;

  // ---- lines
  [[nodiscard]] VisualLine make_line(std::int64_t paragraph, std::size_t index) const;
  // The line that shows `at`; a position where a line wraps is shown at
  // the start of the next line.
  [[nodiscard]] VisualLine line_of(Position at) const;
  [[nodiscard]] std::optional<VisualLine> next_line(const VisualLine& line) const;
  [[nodiscard]] std::optional<VisualLine> previous_line(const VisualLine& line) const;
  // `count` lines down (up when negative) from `line`, stopping at either
  // end of the text; `moved` is how far it went.
  [[nodiscard]] VisualLine walk(VisualLine line, std::int64_t count,
                                std::int64_t* moved = nullptr) const;
  // The row of `line` counted from the top of the view (negative above
  // it), or nullopt when it is more than `limit` rows away.
  [[nodiscard]] std::optional<int> row_of(const VisualLine& line, int limit) const;
  [[nodiscard]] DrawnLine& drawn(const VisualLine& line) const;

  // ---- positions and rectangles
  // The caret's x at `at` in its line's coordinates.
  [[nodiscard]] qreal x_of(Position at) const;
  [[nodiscard]] Position position_in_line(const VisualLine& line, qreal x) const;
  // The position nearest to `point` in the viewport.
  [[nodiscard]] Position position_at(QPointF point) const;
  // Where a caret at `at` is drawn in the viewport; empty out of view.
  [[nodiscard]] QRect caret_rect(Position at) const;
  // The rectangle of the character at `at` in the viewport; empty out of
  // view or past the end.
  [[nodiscard]] QRect character_rect(Position at) const;

  // ---- the view
  [[nodiscard]] Position top() const noexcept { return top_; }
  // Scrolls by `count` lines, no further than the last line at the bottom;
  // whether the view moved.
  bool scroll_lines(std::int64_t count);
  // Scrolls as little as shows the line of `at`.
  void ensure_visible(Position at);

  // Keeps the view where it was through the replacement of `removed` code
  // points at `at` by `inserted`; the store and the layout have changed.
  void edited(Position at, Position removed, Position inserted);
  // After a new width or font: the layout has been told; lines are laid
  // out again and the view keeps its first line's start.
  void relayout();
  // A new text: the view goes to its start.
  void reset();

 private:
  const TextStore& store_;
  LineLayout& layout_;
  const QWidget& box_;
  const QWidget& viewport_;
  Position top_ = 0;
  mutable DrawnLines drawn_;
};

}  // namespace scrivane

#endif  // SCRIVANE_UI_TEXT_VIEW_H_
