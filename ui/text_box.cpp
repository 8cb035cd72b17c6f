#include "ui/text_box.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBasicTimer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QTextLayout>
#include <QTextLine>
#include <QWheelEvent>

#include "ui/line_layout.h"
#include "ui/qt_text.h"

namespace scrivane {

namespace {

// Like a plain text document's margin inside the frame.
constexpr int kMargin = 4;

// A text of this many code points and more gets room to grow by as many
// when it is set, up to texts of the longest length (a copy of 64 MB).
constexpr std::size_t kRoomFrom = std::size_t{1} << 16;
constexpr std::size_t kRoomUpTo = std::size_t{1} << 24;
// How long after it is set such a text gets its room.
constexpr int kRoomDelayMs = 200;

// The surrounding text that input methods and word moves are given: this
// many code points either side of the caret, within its paragraph.
constexpr Position kContext = 512;

// One line on screen: [begin, end) of paragraph `paragraph`, absolute
// positions, without the paragraph's line break; `index` is the line's
// number in its paragraph.
struct VisualLine {
  std::int64_t paragraph = 0;
  std::size_t index = 0;
  Position begin = 0;
  Position end = 0;
  bool last_in_paragraph = true;
};

// One step of the undo history: `removed` at `at` was replaced by
// `inserted`.
struct Edit {
  enum class Kind { other, typing, backspace, deletion };
  Position at = 0;
  std::u32string removed;
  std::u32string inserted;
  Position cursor_before = 0;
  Position anchor_before = 0;
  Kind kind = Kind::other;
};

// How the code of a control is drawn: two hexadecimal digits of a smaller
// font in a thin rounded frame, over the blank two columns the control
// takes in the line.
class ControlBoxes {
 public:
  explicit ControlBoxes(const QFont& font) {
    const QFontMetricsF metrics(font);
    // The digits' middle at the middle of the capitals around them.
    centre_ = metrics.ascent() - metrics.capHeight() / 2;
    line_height_ =
        std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading()));
    // The frame keeps half a pixel from the edges of the two columns, and
    // the digits half a pixel from the frame.
    const qreal room = 2 * metrics.horizontalAdvance(QLatin1Char('0')) - 2 * (0.5 + 1 + 0.5);
    // Small digits of the general font read better than those of a
    // fixed-pitch font, whose zero often has a dot or a slash that makes it
    // an eight at this size; a condensed face where the family has one.
    small_ = QGuiApplication::font();
    small_.setStretch(QFont::Condensed);
    small_.setPixelSize(100);
    const QFontMetricsF reference(small_);
    qreal widest = 0;
    for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
      widest = std::max(widest, reference.horizontalAdvance(digit));
    }
    const qreal size =
        std::min(0.6 * line_height_ / (reference.capHeight() / 100), room / (2 * widest / 100));
    small_.setPixelSize(std::max(1, static_cast<int>(size)));
    cap_height_ = QFontMetricsF(small_).capHeight();
  }

  // Draws the controls of `shown` laid out in `line` at `origin`, those in
  // [selected_from, selected_to) in `selected_colour`. Units from
  // `shift_at` on stand `shift` units further on (after text being composed).
  void draw(QPainter& painter, const QTextLine& line, QPointF origin, const DisplayText& shown,
            QColor colour, QColor selected_colour, Position selected_from, Position selected_to,
            int shift_at = 0, int shift = 0) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(small_);
    const qreal pad = std::max<qreal>(2, std::round(cap_height_ * 0.25));
    const qreal height = std::min(std::round(cap_height_ + 2 * pad), line_height_ - 1);
    const qreal top = std::clamp(std::round(origin.y() + centre_ - height / 2), origin.y(),
                                 origin.y() + line_height_ - 1 - height);
    for (const DisplayText::Boxed& boxed : shown.boxed()) {
      int from = shown.to_units(boxed.index);
      int to = from + 2;
      if (from >= shift_at) {
        from += shift;
        to += shift;
      }
      const qreal x1 = line.cursorToX(&from);
      const qreal x2 = line.cursorToX(&to);
      const qreal left = origin.x() + std::min(x1, x2);
      const qreal width = std::abs(x2 - x1);
      const bool selected = boxed.index >= selected_from && boxed.index < selected_to;
      QColor pen = selected ? selected_colour : colour;
      const QRectF frame(std::round(left) + 1, top + 0.5, std::round(width) - 2, height - 1);
      QColor muted = pen;
      muted.setAlphaF(0.6F * pen.alphaF());
      painter.setPen(QPen(muted, 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(frame.adjusted(0.5, 0, -0.5, 0), 2, 2);
      painter.setPen(pen);
      const QString code = QStringLiteral("%1")
                               .arg(static_cast<uint>(boxed.code), 2, 16, QLatin1Char('0'))
                               .toUpper();
      const QFontMetricsF metrics(small_);
      painter.drawText(QPointF(left + (width - metrics.horizontalAdvance(code)) / 2,
                               top + height / 2 + cap_height_ / 2),
                       code);
    }
    painter.restore();
  }

 private:
  QFont small_;
  qreal centre_ = 0;
  qreal line_height_ = 0;
  qreal cap_height_ = 0;
};

}  // namespace

struct TextBox::Private {
  explicit Private(TextBox& box) : q(box) {}

  TextBox& q;
  TextStore store;
  mutable LineLayout layout;
  Position cursor = 0;
  Position anchor = 0;
  // The start of the first line in view: the view is anchored to the text,
  // not to a distance from its top.
  Position top = 0;
  // Where Up and Down aim for, in pixels from the line's start; -1 after a
  // move that sets no aim.
  qreal aim_x = -1;

  std::vector<Edit> undo_stack;
  std::size_t undo_done = 0;  // edits [0, undo_done) are done
  bool merge_allowed = false;

  QString preedit;
  int preedit_cursor = 0;

  QBasicTimer blink;
  bool caret_shown = true;
  QBasicTimer room_timer;

  // Mouse state.
  bool selecting = false;
  bool may_drag = false;
  QPoint press_point;
  QElapsedTimer since_double_click;
  QPoint double_click_point;
  std::pair<Position, Position> word_selected{-1, -1};  // held while dragging after a double click
  std::pair<Position, Position> line_selected{-1, -1};
  std::optional<Position> drop_at;
  qreal wheel_rest = 0;

  // Lines laid out for drawing, kept until the text, font or width changes.
  struct ShownLine {
    VisualLine line;
    DisplayText shown;
    QTextLayout layout;
    ShownLine(const VisualLine& l, std::u32string_view text) : line(l), shown(text) {}
  };
  mutable std::vector<std::unique_ptr<ShownLine>> shown_lines;

  // ---- geometry ---------------------------------------------------------

  [[nodiscard]] qreal line_height() const {
    const QFontMetricsF metrics(q.font());
    return std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading()));
  }
  [[nodiscard]] int rows() const {
    return std::max(1, static_cast<int>((q.viewport()->height() - 2 * kMargin) / line_height()));
  }
  [[nodiscard]] qreal text_width() const {
    return std::max<qreal>(1, q.viewport()->width() - 2 * kMargin);
  }

  // ---- lines --------------------------------------------------------------

  [[nodiscard]] std::u32string_view paragraph_text(const Paragraph& p) const {
    return store.range(p.begin, p.content_end);
  }

  VisualLine make_line(std::int64_t paragraph, std::size_t index) const {
    const Paragraph p = store.paragraph(paragraph);
    const std::vector<Position>* starts = &layout.line_starts(store, paragraph, 0);
    if (index >= starts->size()) {
      starts = &layout.line_starts(store, paragraph, p.content_end - p.begin);
    }
    index = std::min(index, starts->size() - 1);
    // The line's end is the next line's start: make sure it is known.
    starts = &layout.line_starts(store, paragraph, (*starts)[index]);
    VisualLine line;
    line.paragraph = paragraph;
    line.index = index;
    line.begin = p.begin + (*starts)[index];
    line.last_in_paragraph = index + 1 >= starts->size();
    line.end = line.last_in_paragraph ? p.content_end : p.begin + (*starts)[index + 1];
    return line;
  }

  // The line that shows `at`; a position where a line wraps is shown at the
  // start of the next line.
  VisualLine line_of(Position at) const {
    at = std::clamp<Position>(at, 0, store.size());
    const std::int64_t paragraph = store.paragraph_at(at);
    const Paragraph p = store.paragraph(paragraph);
    const Position relative = std::min(at, p.content_end) - p.begin;
    const std::vector<Position>& starts = layout.line_starts(store, paragraph, relative);
    const auto it = std::upper_bound(starts.begin(), starts.end(), relative);
    return make_line(paragraph, static_cast<std::size_t>(it - starts.begin()) - 1);
  }

  std::optional<VisualLine> next_line(const VisualLine& line) const {
    if (!line.last_in_paragraph) {
      return make_line(line.paragraph, line.index + 1);
    }
    if (line.paragraph + 1 < store.paragraph_count()) {
      return make_line(line.paragraph + 1, 0);
    }
    return std::nullopt;
  }

  std::optional<VisualLine> previous_line(const VisualLine& line) const {
    if (line.index > 0) {
      return make_line(line.paragraph, line.index - 1);
    }
    if (line.paragraph == 0) {
      return std::nullopt;
    }
    const Paragraph p = store.paragraph(line.paragraph - 1);
    const std::vector<Position>& starts =
        layout.line_starts(store, line.paragraph - 1, p.content_end - p.begin);
    return make_line(line.paragraph - 1, starts.size() - 1);
  }

  // Walks `count` lines down (or up, when negative) from `line`, stopping at
  // either end of the text; `moved` is how far it went.
  VisualLine walk(VisualLine line, std::int64_t count, std::int64_t* moved = nullptr) const {
    std::int64_t done = 0;
    for (; done < count; ++done) {
      const auto next = next_line(line);
      if (!next) {
        break;
      }
      line = *next;
    }
    for (; done > count; --done) {
      const auto previous = previous_line(line);
      if (!previous) {
        break;
      }
      line = *previous;
    }
    if (moved != nullptr) {
      *moved = done;
    }
    return line;
  }

  ShownLine& shown_line(const VisualLine& line) const {
    for (const auto& shown : shown_lines) {
      if (shown->line.begin == line.begin && shown->line.end == line.end) {
        return *shown;
      }
    }
    if (shown_lines.size() > 64) {
      shown_lines.erase(shown_lines.begin(), shown_lines.begin() + 32);
    }
    auto shown = std::make_unique<ShownLine>(line, store.range(line.begin, line.end));
    QTextLayout& text_layout = shown->layout;
    text_layout.setText(shown->shown.string());
    text_layout.setFont(q.font());
    QTextOption option = layout.line_option(layout.direction(store, line.paragraph));
    text_layout.setTextOption(option);
    text_layout.setCacheEnabled(true);
    text_layout.beginLayout();
    QTextLine text_line = text_layout.createLine();
    text_line.setLineWidth(text_width());
    text_line.setPosition(QPointF(0, 0));
    text_layout.endLayout();
    shown_lines.push_back(std::move(shown));
    return *shown_lines.back();
  }

  void forget_shown_lines() { shown_lines.clear(); }

  // The row of `line` counted from the top of the view (negative above it),
  // or nullopt when it is more than `limit` rows away.
  std::optional<int> row_of(const VisualLine& line, int limit) const {
    VisualLine at = line_of(top);
    if (line.begin >= at.begin) {
      for (int row = 0; row <= limit; ++row) {
        if (at.begin == line.begin) {
          return row;
        }
        const auto next = next_line(at);
        if (!next) {
          break;
        }
        at = *next;
      }
    } else {
      for (int row = 0; row >= -limit; --row) {
        if (at.begin == line.begin) {
          return row;
        }
        const auto previous = previous_line(at);
        if (!previous) {
          break;
        }
        at = *previous;
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] QPointF line_origin(int row) const {
    return QPointF(kMargin, kMargin + row * line_height());
  }

  // Where a caret at `at` is drawn, in the viewport's coordinates; empty
  // when that is out of view.
  [[nodiscard]] QRect caret_rect(Position at) const {
    const VisualLine line = line_of(at);
    const auto row = row_of(line, rows() + 1);
    if (!row) {
      return {};
    }
    const QPointF origin = line_origin(*row);
    const int width = q.style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, &q);
    return QRectF(origin.x() + x_of(at), origin.y(), std::max(1, width), line_height())
        .toAlignedRect();
  }

  // The caret's x in its line, in the line's coordinates.
  qreal x_of(Position at) const {
    const VisualLine line = line_of(at);
    ShownLine& shown = shown_line(line);
    int units = shown.shown.to_units(std::min(at, line.end) - line.begin);
    return shown.layout.lineAt(0).cursorToX(&units);
  }

  Position position_in_line(const VisualLine& line, qreal x) const {
    ShownLine& shown = shown_line(line);
    const QTextLine text_line = shown.layout.lineAt(0);
    const int units = text_line.xToCursor(x);
    Position at = line.begin + shown.shown.to_index(units);
    if (shown.shown.to_units(at - line.begin) != units) {
      // Inside a control's box: before it or after it, whichever edge of
      // the box is nearer.
      int before = shown.shown.to_units(at - line.begin);
      int after = shown.shown.to_units(at + 1 - line.begin);
      if (std::abs(text_line.cursorToX(&after) - x) < std::abs(text_line.cursorToX(&before) - x)) {
        ++at;
      }
    }
    if (!line.last_in_paragraph && at >= line.end) {
      // The end of a wrapped line is the next line's start; stay before the
      // space the line broke at.
      at = line.end;
      if (line.end > line.begin && store.at(line.end - 1) == U' ') {
        --at;
      }
    }
    return at;
  }

  Position position_at(QPointF point) const {
    const int row = static_cast<int>(std::floor((point.y() - kMargin) / line_height()));
    const VisualLine line = walk(line_of(top), row);
    return position_in_line(line, point.x() - kMargin);
  }

  // ---- scrolling ----------------------------------------------------------

  void scroll_lines(std::int64_t count) {
    VisualLine first = walk(line_of(top), count);
    if (count > 0) {
      // Scrolls no further than the last line at the bottom.
      std::int64_t below = 0;
      walk(first, rows() - 1, &below);
      if (below < rows() - 1) {
        first = walk(first, below - (rows() - 1));
        if (first.begin < top) {
          first = line_of(top);
        }
      }
    }
    if (first.begin != top) {
      top = first.begin;
      q.viewport()->update();
    }
  }

  void ensure_cursor_visible() {
    const VisualLine line = line_of(cursor);
    const int visible = rows();
    const VisualLine first = line_of(top);
    top = first.begin;
    if (line.begin < first.begin) {
      top = line.begin;
      return;
    }
    if (row_of(line, visible - 1).has_value()) {
      return;
    }
    top = walk(line, -(visible - 1)).begin;
  }

  // ---- moves --------------------------------------------------------------

  // A QTextLayout over the paragraph text around `at`, for the toolkit's
  // grapheme and word boundaries; `origin` is the absolute position of its
  // first code point.
  struct Context {
    DisplayText shown;
    Position origin;
    Position end;
    QTextLayout layout;
    Context(std::u32string_view text, Position o, Position e) : shown(text), origin(o), end(e) {}
  };

  std::unique_ptr<Context> context_around(Position at) const {
    const std::int64_t paragraph = store.paragraph_at(at);
    const Paragraph p = store.paragraph(paragraph);
    const Position begin = std::max(p.begin, at - kContext);
    const Position end = std::min(p.content_end, std::max(at, begin) + kContext);
    auto context = std::make_unique<Context>(store.range(begin, end), begin, end);
    context->layout.setText(context->shown.string());
    context->layout.setFont(q.font());
    return context;
  }

  // The next (or previous) grapheme boundary or word start from `at`, the
  // way QTextCursor moves; a line break counts as one character, CR LF too.
  Position step(Position at, bool forward, QTextLayout::CursorMode mode) const {
    const std::int64_t paragraph = store.paragraph_at(at);
    const Paragraph p = store.paragraph(paragraph);
    if (forward) {
      if (at >= p.content_end) {
        return p.end;  // over the line break to the next paragraph
      }
    } else if (at <= p.begin) {
      if (paragraph == 0) {
        return 0;
      }
      Position previous = store.paragraph(paragraph - 1).content_end;
      if (mode == QTextLayout::SkipWords) {
        // Moving back a word from a paragraph's start goes over the line
        // break and then on as within the paragraph before.
        return previous == store.paragraph(paragraph - 1).begin ? previous
                                                                : step(previous, false, mode);
      }
      return previous;
    }
    Position position = at;
    for (;;) {
      const auto context = context_around(position);
      const int units = context->shown.to_units(position - context->origin);
      const int next = forward ? context->layout.nextCursorPosition(units, mode)
                               : context->layout.previousCursorPosition(units, mode);
      // Never between the two units of a control's box.
      const Position result = context->origin + (forward ? context->shown.to_index_up(next)
                                                         : context->shown.to_index(next));
      // A boundary at the edge of the context may only be where it was cut.
      const bool at_cut = forward ? (result == context->end && result < p.content_end)
                                  : (result == context->origin && result > p.begin);
      if (!at_cut || result == position) {
        return result;
      }
      position = result;
    }
  }

  Position word_boundary(Position at, bool forward) const {
    return step(at, forward, QTextLayout::SkipWords);
  }

  // Moves the caret, keeping the anchor when `keep_anchor`.
  void move_to(Position at, bool keep_anchor, bool keep_aim = false) {
    at = std::clamp<Position>(at, 0, store.size());
    const Position old_cursor = cursor;
    const Position old_anchor = anchor;
    cursor = at;
    if (!keep_anchor) {
      anchor = at;
    }
    if (!keep_aim) {
      aim_x = -1;
    }
    merge_allowed = false;
    after_move(old_cursor, old_anchor);
  }

  void after_move(Position old_cursor, Position old_anchor) {
    ensure_cursor_visible();
    restart_blink();
    q.viewport()->update();
    if (cursor != old_cursor) {
      emit q.cursorPositionChanged();
      notify_caret();
    }
    if ((cursor != anchor || old_cursor != old_anchor) &&
        (cursor != old_cursor || anchor != old_anchor)) {
      emit q.selectionChanged();
      notify_selection();
    }
  }

  // ---- editing ------------------------------------------------------------

  // Replaces [at, at + count) with `inserted`, leaves the caret at
  // `new_cursor`, and records the step for undo unless `record` is false.
  void replace(Position at, Position count, std::u32string_view inserted, Position new_cursor,
               Edit::Kind kind, bool record = true) {
    std::u32string removed(store.range(at, at + count));
    const Position old_cursor = cursor;
    const Position old_anchor = anchor;
    store.replace(at, count, inserted);
    layout.edited(store, at, removed, static_cast<Position>(inserted.size()));
    forget_shown_lines();

    const Position delta = static_cast<Position>(inserted.size()) - count;
    if (top > at) {
      top = top >= at + count ? top + delta : at;
    }
    notify_text(at, removed, inserted);
    if (record) {
      record_edit(at, std::move(removed), inserted, old_cursor, old_anchor, kind);
    }
    cursor = anchor = std::clamp<Position>(new_cursor, 0, store.size());
    aim_x = -1;
    after_move(old_cursor, old_anchor);
    emit q.textChanged();
  }

  void record_edit(Position at, std::u32string removed, std::u32string_view inserted,
                   Position cursor_before, Position anchor_before, Edit::Kind kind) {
    undo_stack.resize(undo_done);
    if (merge_allowed && kind != Edit::Kind::other && !undo_stack.empty()) {
      Edit& last = undo_stack.back();
      // Typing goes on where it stopped; Backspace takes the code point before
      // what it took last; Delete the one at the same place.
      if (kind == last.kind && kind == Edit::Kind::typing && removed.empty() &&
          last.at + static_cast<Position>(last.inserted.size()) == at) {
        last.inserted.append(inserted);
        merge_allowed = true;
        return;
      }
      if (kind == last.kind && kind == Edit::Kind::backspace && inserted.empty() &&
          at + static_cast<Position>(removed.size()) == last.at) {
        last.removed.insert(0, removed);
        last.at = at;
        return;
      }
      if (kind == last.kind && kind == Edit::Kind::deletion && inserted.empty() && at == last.at) {
        last.removed.append(removed);
        return;
      }
    }
    Edit edit;
    edit.at = at;
    edit.removed = std::move(removed);
    edit.inserted = std::u32string(inserted);
    edit.cursor_before = cursor_before;
    edit.anchor_before = anchor_before;
    edit.kind = kind;
    undo_stack.push_back(std::move(edit));
    undo_done = undo_stack.size();
  }

  void edit_selection(std::u32string_view inserted, Edit::Kind kind) {
    const Position begin = std::min(cursor, anchor);
    const Position end = std::max(cursor, anchor);
    const bool had_selection = begin != end;
    replace(begin, end - begin, inserted, begin + static_cast<Position>(inserted.size()),
            had_selection ? Edit::Kind::other : kind);
    merge_allowed = kind != Edit::Kind::other && !had_selection;
  }

  void undo() {
    if (undo_done == 0) {
      return;
    }
    // The caret goes after what came back, as in a QTextDocument.
    const Edit& edit = undo_stack[--undo_done];
    replace(edit.at, static_cast<Position>(edit.inserted.size()), edit.removed,
            edit.at + static_cast<Position>(edit.removed.size()), Edit::Kind::other, false);
    merge_allowed = false;
  }

  void redo() {
    if (undo_done >= undo_stack.size()) {
      return;
    }
    const Edit& edit = undo_stack[undo_done++];
    replace(edit.at, static_cast<Position>(edit.removed.size()), edit.inserted,
            edit.at + static_cast<Position>(edit.inserted.size()), Edit::Kind::other, false);
    merge_allowed = false;
  }

  // ---- clipboard ----------------------------------------------------------

  [[nodiscard]] std::u32string_view selected() const {
    const Position begin = std::min(cursor, anchor);
    return store.range(begin, std::max(cursor, anchor));
  }

  static QMimeData* mime_data(std::u32string_view text) {
    auto* const data = new QMimeData;
    data->setText(to_qstring(text));
    return data;
  }

  void set_primary_selection() const {
    QClipboard* const clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && cursor != anchor) {
      clipboard->setMimeData(mime_data(selected()), QClipboard::Selection);
    }
  }

  void paste_from(QClipboard::Mode mode) {
    const QMimeData* const data = QGuiApplication::clipboard()->mimeData(mode);
    if (data == nullptr || !data->hasText()) {
      return;
    }
    edit_selection(to_text(data->text()), Edit::Kind::other);
  }

  // ---- caret --------------------------------------------------------------

  void restart_blink() {
    caret_shown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (q.hasFocus() && flash > 0) {
      blink.start(flash / 2, &q);
    } else {
      blink.stop();
    }
  }

  // ---- accessibility ------------------------------------------------------

  // Tells screen readers that `removed` at `at` became `inserted`.
  void notify_text(Position at, std::u32string_view removed, std::u32string_view inserted) {
    if (!QAccessible::isActive()) {
      return;
    }
    const auto offset = static_cast<int>(store.utf16_offset(at));
    if (!removed.empty() && !inserted.empty()) {
      QAccessibleTextUpdateEvent event(&q, offset, to_qstring(removed), to_qstring(inserted));
      QAccessible::updateAccessibility(&event);
    } else if (!removed.empty()) {
      QAccessibleTextRemoveEvent event(&q, offset, to_qstring(removed));
      QAccessible::updateAccessibility(&event);
    } else if (!inserted.empty()) {
      QAccessibleTextInsertEvent event(&q, offset, to_qstring(inserted));
      QAccessible::updateAccessibility(&event);
    }
  }

  void notify_caret() {
    if (!QAccessible::isActive()) {
      return;
    }
    QAccessibleTextCursorEvent event(&q, static_cast<int>(store.utf16_offset(cursor)));
    QAccessible::updateAccessibility(&event);
  }

  void notify_selection() {
    if (!QAccessible::isActive()) {
      return;
    }
    const Position begin = std::min(cursor, anchor);
    const Position end = std::max(cursor, anchor);
    QAccessibleTextSelectionEvent event(&q, static_cast<int>(store.utf16_offset(begin)),
                                        static_cast<int>(store.utf16_offset(end)));
    event.setCursorPosition(static_cast<int>(store.utf16_offset(cursor)));
    QAccessible::updateAccessibility(&event);
  }

  // ---- keys ---------------------------------------------------------------

  bool handle_key(QKeyEvent* event);
  bool paragraph_is_rtl(Position at) const {
    return layout.direction(store, store.paragraph_at(at)) == Qt::RightToLeft;
  }
  void move_vertically(int lines, bool keep_anchor);
  void page(int direction, bool keep_anchor);
};

// Page Up and Down move the caret as QPlainTextEdit does: line by line until
// it has gone at least the height of the view, then back by one line unless
// it reached the end of the text; the view scrolls by its lines.
void TextBox::Private::page(int direction, bool keep_anchor) {
  if (aim_x < 0) {
    aim_x = x_of(cursor);
  }
  const qreal height = q.viewport()->height();
  VisualLine line = line_of(cursor);
  std::int64_t moved_lines = 0;
  bool moved = false;
  do {
    const auto next = direction > 0 ? next_line(line) : previous_line(line);
    moved = next.has_value();
    if (moved) {
      line = *next;
      ++moved_lines;
    }
  } while (moved && static_cast<qreal>(moved_lines - 1) * line_height() < height);
  if (moved) {
    line = direction > 0 ? *previous_line(line) : *next_line(line);
  }
  scroll_lines(static_cast<std::int64_t>(direction) * rows());
  move_to(position_in_line(line, aim_x), keep_anchor, /*keep_aim=*/true);
}

// Moves the caret `lines` lines down (up when negative), keeping its aim.
void TextBox::Private::move_vertically(int lines, bool keep_anchor) {
  if (aim_x < 0) {
    aim_x = x_of(cursor);
  }
  const VisualLine from = line_of(cursor);
  std::int64_t moved = 0;
  const VisualLine to = walk(from, lines, &moved);
  Position at = cursor;
  if (moved != 0) {
    at = position_in_line(to, aim_x);
  }
  move_to(at, keep_anchor, /*keep_aim=*/true);
}

bool TextBox::Private::handle_key(QKeyEvent* event) {
  const auto matches = [event](QKeySequence::StandardKey key) { return event->matches(key); };
  const bool rtl = paragraph_is_rtl(cursor);
  const Position begin = std::min(cursor, anchor);
  const Position end = std::max(cursor, anchor);

  // Left and Right are logical moves whose sense follows the paragraph's
  // direction, as in a QTextDocument.
  const auto character_move = [&](bool right, bool keep) {
    const bool forward = right != rtl;
    if (!keep && cursor != anchor) {
      move_to(forward ? end : begin, false);
    } else {
      move_to(step(cursor, forward, QTextLayout::SkipCharacters), keep);
    }
  };
  const auto word_move = [&](bool right, bool keep) {
    move_to(word_boundary(cursor, right != rtl), keep);
  };

  if (matches(QKeySequence::MoveToNextChar) || matches(QKeySequence::SelectNextChar)) {
    character_move(true, matches(QKeySequence::SelectNextChar));
  } else if (matches(QKeySequence::MoveToPreviousChar) ||
             matches(QKeySequence::SelectPreviousChar)) {
    character_move(false, matches(QKeySequence::SelectPreviousChar));
  } else if (matches(QKeySequence::MoveToNextWord) || matches(QKeySequence::SelectNextWord)) {
    word_move(true, matches(QKeySequence::SelectNextWord));
  } else if (matches(QKeySequence::MoveToPreviousWord) ||
             matches(QKeySequence::SelectPreviousWord)) {
    word_move(false, matches(QKeySequence::SelectPreviousWord));
  } else if (matches(QKeySequence::MoveToStartOfLine) || matches(QKeySequence::SelectStartOfLine)) {
    move_to(line_of(cursor).begin, matches(QKeySequence::SelectStartOfLine));
  } else if (matches(QKeySequence::MoveToEndOfLine) || matches(QKeySequence::SelectEndOfLine)) {
    const VisualLine line = line_of(cursor);
    Position at = line.end;
    if (!line.last_in_paragraph && at > line.begin && QChar::isSpace(store.at(at - 1))) {
      --at;
    }
    move_to(at, matches(QKeySequence::SelectEndOfLine));
  } else if (matches(QKeySequence::MoveToStartOfBlock) ||
             matches(QKeySequence::SelectStartOfBlock)) {
    move_to(store.paragraph(store.paragraph_at(cursor)).begin,
            matches(QKeySequence::SelectStartOfBlock));
  } else if (matches(QKeySequence::MoveToEndOfBlock) || matches(QKeySequence::SelectEndOfBlock)) {
    move_to(store.paragraph(store.paragraph_at(cursor)).content_end,
            matches(QKeySequence::SelectEndOfBlock));
  } else if (matches(QKeySequence::MoveToStartOfDocument) ||
             matches(QKeySequence::SelectStartOfDocument)) {
    move_to(0, matches(QKeySequence::SelectStartOfDocument));
  } else if (matches(QKeySequence::MoveToEndOfDocument) ||
             matches(QKeySequence::SelectEndOfDocument)) {
    move_to(store.size(), matches(QKeySequence::SelectEndOfDocument));
  } else if (matches(QKeySequence::MoveToNextLine) || matches(QKeySequence::SelectNextLine)) {
    move_vertically(1, matches(QKeySequence::SelectNextLine));
  } else if (matches(QKeySequence::MoveToPreviousLine) ||
             matches(QKeySequence::SelectPreviousLine)) {
    move_vertically(-1, matches(QKeySequence::SelectPreviousLine));
  } else if (matches(QKeySequence::MoveToNextPage) || matches(QKeySequence::SelectNextPage)) {
    page(1, matches(QKeySequence::SelectNextPage));
  } else if (matches(QKeySequence::MoveToPreviousPage) ||
             matches(QKeySequence::SelectPreviousPage)) {
    page(-1, matches(QKeySequence::SelectPreviousPage));
  } else if (matches(QKeySequence::SelectAll)) {
    q.selectAll();
  } else if (matches(QKeySequence::Copy)) {
    q.copy();
  } else if (matches(QKeySequence::Cut)) {
    q.cut();
  } else if (matches(QKeySequence::Paste)) {
    q.paste();
  } else if (matches(QKeySequence::Undo)) {
    undo();
  } else if (matches(QKeySequence::Redo)) {
    redo();
  } else if (matches(QKeySequence::Backspace) ||
             (event->key() == Qt::Key_Backspace &&
              !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))) {
    if (cursor != anchor) {
      edit_selection({}, Edit::Kind::other);
    } else if (cursor > 0) {
      // One code point, as QTextCursor::deletePreviousChar takes; CR LF,
      // which is one line break, goes whole.
      const std::u32string_view text = store.text();
      Position from = cursor - 1;
      if (from > 0 && text[static_cast<std::size_t>(from)] == U'\n' &&
          text[static_cast<std::size_t>(from - 1)] == U'\r') {
        --from;
      }
      replace(from, cursor - from, {}, from, Edit::Kind::backspace);
      merge_allowed = true;
    }
  } else if (matches(QKeySequence::Delete)) {
    if (cursor != anchor) {
      edit_selection({}, Edit::Kind::other);
    } else if (cursor < store.size()) {
      const Position to = step(cursor, true, QTextLayout::SkipCharacters);
      replace(cursor, to - cursor, {}, cursor, Edit::Kind::deletion);
      merge_allowed = true;
    }
  } else if (matches(QKeySequence::DeleteEndOfWord)) {
    if (cursor == anchor) {
      anchor = word_boundary(cursor, true);
    }
    edit_selection({}, Edit::Kind::other);
  } else if (matches(QKeySequence::DeleteStartOfWord)) {
    if (cursor == anchor) {
      anchor = word_boundary(cursor, false);
    }
    edit_selection({}, Edit::Kind::other);
  } else if (matches(QKeySequence::DeleteEndOfLine)) {
    if (cursor == anchor) {
      anchor = line_of(cursor).end;
    }
    edit_selection({}, Edit::Kind::other);
  } else if (matches(QKeySequence::InsertParagraphSeparator)) {
    edit_selection(U"\n", Edit::Kind::other);
  } else if (matches(QKeySequence::InsertLineSeparator)) {
    edit_selection(U"\u2028", Edit::Kind::other);
  } else {
    const QString typed = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Control alone makes a shortcut, not a character; with Alt it can be
    // AltGr, which types.
    const bool control = (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier);
    if (typed.isEmpty() || control || (!typed.at(0).isPrint() && typed.at(0) != u'\t') ||
        typed.at(0) == QChar(0x7F)) {
      return false;
    }
    edit_selection(to_text(typed), Edit::Kind::typing);
  }
  return true;
}

// ---- the widget ---------------------------------------------------------

TextBox::TextBox(QWidget* parent)
    : QAbstractScrollArea(parent), d_(std::make_unique<Private>(*this)) {
  install_text_box_accessibility();
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAttribute(Qt::WA_KeyCompression);
  setAcceptDrops(true);
  setInputMethodHints(Qt::ImhMultiLine);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  d_->layout.set_font(font());
  d_->layout.set_width(d_->text_width());
}

TextBox::~TextBox() = default;

std::u32string_view TextBox::text() const noexcept {
  return d_->store.text();
}

const TextStore& TextBox::textStore() const noexcept {
  return d_->store;
}

void TextBox::setText(std::u32string text) {
  const Position old_cursor = d_->cursor;
  const Position old_anchor = d_->anchor;
  // Screen readers are told what went and what came, when they listen: the
  // whole texts, as a QPlainTextEdit tells them.
  const bool announce = QAccessible::isActive();
  const QString old_text = announce ? to_qstring(d_->store.text()) : QString();
  d_->store.set_text(std::move(text));
  d_->layout.clear();
  d_->forget_shown_lines();
  d_->undo_stack.clear();
  d_->undo_done = 0;
  d_->merge_allowed = false;
  d_->cursor = d_->anchor = 0;
  d_->top = 0;
  d_->aim_x = -1;
  if (announce) {
    QAccessibleTextUpdateEvent event(this, 0, old_text, to_qstring(d_->store.text()));
    QAccessible::updateAccessibility(&event);
  }
  d_->after_move(old_cursor, old_anchor);
  emit textChanged();
  // A long result usually comes without room to grow, so the first key
  // typed into it would move it all. That move is made a moment after the
  // result has shown, before anyone types; a text too long to copy unseen
  // moves on its first edit instead.
  const std::size_t size = d_->store.text().size();
  if (size >= kRoomFrom && size <= kRoomUpTo) {
    d_->room_timer.start(kRoomDelayMs, this);
  } else {
    d_->room_timer.stop();
  }
}

Position TextBox::cursorPosition() const noexcept {
  return d_->cursor;
}

Position TextBox::anchorPosition() const noexcept {
  return d_->anchor;
}

void TextBox::setSelection(Position anchor, Position cursor) {
  const Position old_cursor = d_->cursor;
  const Position old_anchor = d_->anchor;
  d_->anchor = std::clamp<Position>(anchor, 0, d_->store.size());
  d_->cursor = std::clamp<Position>(cursor, 0, d_->store.size());
  d_->aim_x = -1;
  d_->merge_allowed = false;
  d_->after_move(old_cursor, old_anchor);
}

std::u32string_view TextBox::selectedText() const noexcept {
  return d_->selected();
}

void TextBox::insertText(std::u32string_view text) {
  d_->edit_selection(text, Edit::Kind::other);
}

void TextBox::replaceText(Position at, Position count, std::u32string_view text) {
  at = std::clamp<Position>(at, 0, d_->store.size());
  count = std::clamp<Position>(count, 0, d_->store.size() - at);
  d_->merge_allowed = false;
  d_->replace(at, count, text, at + static_cast<Position>(text.size()), Edit::Kind::other);
}

bool TextBox::isUndoAvailable() const noexcept {
  return d_->undo_done > 0;
}

bool TextBox::isRedoAvailable() const noexcept {
  return d_->undo_done < d_->undo_stack.size();
}

QSize TextBox::sizeForText(int columns, int lines) const {
  const QFontMetricsF metrics(font());
  const int width = static_cast<int>(
      std::ceil(columns * metrics.horizontalAdvance(QLatin1Char('0')) + 2 * kMargin));
  // One more pixel, as QPlainTextEdit needs before it scrolls.
  const int height = static_cast<int>(std::ceil(lines * d_->line_height() + 2 * kMargin)) + 1;
  return {width + 2 * frameWidth(), height + 2 * frameWidth()};
}

QSize TextBox::sizeHint() const {
  return sizeForText(40, 5);
}

QSize TextBox::minimumSizeHint() const {
  return sizeForText(1, 1);
}

QRect TextBox::cursorRect() const {
  return d_->caret_rect(d_->cursor);
}

QRect TextBox::characterRect(Position at) const {
  if (at < 0 || at >= d_->store.size()) {
    return {};
  }
  const VisualLine line = d_->line_of(at);
  const auto row = d_->row_of(line, d_->rows() + 1);
  if (!row) {
    return {};
  }
  const QPointF origin = d_->line_origin(*row);
  auto& shown = d_->shown_line(line);
  const QTextLine text_line = shown.layout.lineAt(0);
  const Position relative = std::min(at, line.end) - line.begin;
  int from = shown.shown.to_units(relative);
  int to = shown.shown.to_units(std::min(relative + 1, line.end - line.begin));
  const qreal x1 = text_line.cursorToX(&from);
  qreal x2 = text_line.cursorToX(&to);
  if (at >= line.end) {
    x2 = x1 + QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
  }
  return QRectF(origin.x() + std::min(x1, x2), origin.y(), std::abs(x2 - x1), d_->line_height())
      .toAlignedRect();
}

Position TextBox::positionAt(QPoint point) const {
  return d_->position_at(point);
}

std::pair<Position, Position> TextBox::lineAround(Position at) const {
  const VisualLine line = d_->line_of(at);
  return {line.begin, line.end};
}

std::pair<Position, Position> TextBox::wordAround(Position at) const {
  const Paragraph p = d_->store.paragraph(d_->store.paragraph_at(at));
  if (p.begin == p.content_end) {
    return {at, at};
  }
  const auto context = d_->context_around(std::min(at, p.content_end));
  // Selects the word at `at`, as QTextCursor::WordUnderCursor does.
  QTextLayout& layout = context->layout;
  const int units = context->shown.to_units(std::min(at, p.content_end) - context->origin);
  const QString& string = context->shown.string();
  int begin = units;
  int end = units;
  const auto is_word = [](QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; };
  if (end < string.size() && is_word(string[end])) {
    while (begin > 0 && is_word(string[begin - 1])) {
      --begin;
    }
    while (end < string.size() && is_word(string[end])) {
      ++end;
    }
  } else if (begin > 0 && is_word(string[begin - 1])) {
    while (begin > 0 && is_word(string[begin - 1])) {
      --begin;
    }
  } else if (end < string.size()) {
    end = layout.nextCursorPosition(end);
  }
  return {context->origin + context->shown.to_index(begin),
          context->origin + context->shown.to_index_up(end)};
}

QMenu* TextBox::createContextMenu(QWidget* parent) {
  auto* const menu = new QMenu(parent);
  const auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, auto slot,
                       const char* name) {
    QString label = QCoreApplication::translate("QWidgetTextControl", text);
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    if (!shortcut.isEmpty()) {
      label += QLatin1Char('\t') + shortcut;
    }
    QAction* const action = menu->addAction(label, this, slot);
    action->setEnabled(enabled);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  const bool has_selection = d_->cursor != d_->anchor;
  const QMimeData* const clipboard = QGuiApplication::clipboard()->mimeData();
  add("&Undo", QKeySequence::Undo, isUndoAvailable(), &TextBox::undo, "edit-undo");
  add("&Redo", QKeySequence::Redo, isRedoAvailable(), &TextBox::redo, "edit-redo");
  menu->addSeparator();
  add("Cu&t", QKeySequence::Cut, has_selection, &TextBox::cut, "edit-cut");
  add("&Copy", QKeySequence::Copy, has_selection, &TextBox::copy, "edit-copy");
  add("&Paste", QKeySequence::Paste, clipboard != nullptr && clipboard->hasText(), &TextBox::paste,
      "edit-paste");
  QAction* const remove = menu->addAction(
      QCoreApplication::translate("QWidgetTextControl", "Delete"), this, &TextBox::clearSelected);
  remove->setEnabled(has_selection);
  remove->setObjectName(QStringLiteral("edit-delete"));
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, !d_->store.text().empty(), &TextBox::selectAll,
      "select-all");
  return menu;
}

void TextBox::undo() {
  d_->undo();
}

void TextBox::redo() {
  d_->redo();
}

void TextBox::cut() {
  if (d_->cursor == d_->anchor) {
    return;
  }
  copy();
  d_->edit_selection({}, Edit::Kind::other);
}

void TextBox::copy() const {
  if (d_->cursor == d_->anchor) {
    return;
  }
  QGuiApplication::clipboard()->setMimeData(Private::mime_data(d_->selected()));
}

void TextBox::paste() {
  d_->paste_from(QClipboard::Clipboard);
}

void TextBox::selectAll() {
  setSelection(0, d_->store.size());
  d_->set_primary_selection();
}

void TextBox::clearSelected() {
  if (d_->cursor != d_->anchor) {
    d_->edit_selection({}, Edit::Kind::other);
  }
}

bool TextBox::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // Editing keys belong to the box, not to shortcuts of the window.
    auto* const key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    const bool text_key =
        !key->text().isEmpty() && key->text().at(0).isPrint() && !(modifiers & Qt::ControlModifier);
    if (text_key || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
        key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Undo) ||
        key->matches(QKeySequence::Redo) || key->matches(QKeySequence::SelectAll) ||
        key->matches(QKeySequence::Delete) || key->matches(QKeySequence::MoveToStartOfDocument) ||
        key->matches(QKeySequence::MoveToEndOfDocument) ||
        key->matches(QKeySequence::MoveToNextWord) ||
        key->matches(QKeySequence::MoveToPreviousWord) || key->key() == Qt::Key_Home ||
        key->key() == Qt::Key_End || key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
        key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Backspace) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void TextBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setClipRect(event->rect());
  const QPalette& palette = this->palette();
  painter.setPen(palette.color(QPalette::Text));
  const Position begin = std::min(d_->cursor, d_->anchor);
  const Position end = std::max(d_->cursor, d_->anchor);
  QTextCharFormat selected;
  selected.setBackground(palette.brush(QPalette::Highlight));
  selected.setForeground(palette.brush(QPalette::HighlightedText));
  const bool caret = hasFocus() && d_->caret_shown && isEnabled();
  const int caret_width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
  const QColor text_colour = palette.color(QPalette::Text);
  std::optional<ControlBoxes> control_boxes;  // worked out when a control is in view
  const auto boxes = [&]() -> const ControlBoxes& {
    if (!control_boxes) {
      control_boxes.emplace(font());
    }
    return *control_boxes;
  };

  VisualLine line = d_->line_of(d_->top);
  const int last_row = static_cast<int>((viewport()->height() - kMargin) / d_->line_height()) + 1;
  for (int row = 0; row <= last_row; ++row) {
    const QPointF origin = d_->line_origin(row);
    auto& shown = d_->shown_line(line);
    QList<QTextLayout::FormatRange> selections;
    Position from = 0;
    Position to = 0;
    if (begin < end && begin <= line.end && end >= line.begin) {
      from = std::max(begin, line.begin) - line.begin;
      to = std::min(end, line.end) - line.begin;
      if (to > from) {
        QTextLayout::FormatRange range;
        range.start = shown.shown.to_units(from);
        range.length = shown.shown.to_units(to) - range.start;
        range.format = selected;
        selections.append(range);
      }
    }
    const bool cursor_here = d_->cursor >= line.begin && d_->cursor <= line.end &&
                             (d_->cursor < line.end || line.last_in_paragraph);
    if (cursor_here && !d_->preedit.isEmpty()) {
      // The text being composed stands at the caret, underlined.
      const int at = shown.shown.to_units(d_->cursor - line.begin);
      QTextLayout composed(shown.shown.string(), font());
      composed.setTextOption(shown.layout.textOption());
      composed.setPreeditArea(at, d_->preedit);
      QTextCharFormat underlined;
      underlined.setFontUnderline(true);
      QTextLayout::FormatRange range{at, static_cast<int>(d_->preedit.size()), underlined};
      composed.setFormats({range});
      composed.beginLayout();
      QTextLine composed_line = composed.createLine();
      composed_line.setLineWidth(d_->text_width());
      composed.endLayout();
      composed.draw(&painter, origin);
      if (!shown.shown.boxed().empty()) {
        boxes().draw(painter, composed.lineAt(0), origin, shown.shown, text_colour, text_colour, 0,
                     0, at, static_cast<int>(d_->preedit.size()));
      }
      if (caret) {
        composed.drawCursor(&painter, origin, at + d_->preedit_cursor, caret_width);
      }
    } else {
      shown.layout.draw(&painter, origin, selections);
      if (!shown.shown.boxed().empty()) {
        boxes().draw(painter, shown.layout.lineAt(0), origin, shown.shown, text_colour,
                     palette.color(QPalette::HighlightedText), from, to);
      }
      if (cursor_here && caret) {
        shown.layout.drawCursor(&painter, origin, shown.shown.to_units(d_->cursor - line.begin),
                                caret_width);
      }
    }
    if (d_->drop_at && *d_->drop_at >= line.begin && *d_->drop_at <= line.end) {
      shown.layout.drawCursor(&painter, origin, shown.shown.to_units(*d_->drop_at - line.begin),
                              caret_width);
    }
    const auto next = d_->next_line(line);
    if (!next) {
      break;
    }
    line = *next;
  }
}

void TextBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (d_->layout.width() != d_->text_width()) {
    d_->layout.set_width(d_->text_width());
    d_->forget_shown_lines();
    d_->top = d_->line_of(d_->top).begin;
  }
}

void TextBox::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    d_->layout.set_font(font());
    d_->forget_shown_lines();
    d_->top = d_->line_of(d_->top).begin;
    updateGeometry();
  }
  viewport()->update();
}

void TextBox::keyPressEvent(QKeyEvent* event) {
  // The tab widget's own keys go on to it.
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if ((modifiers & Qt::ControlModifier) &&
      (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown ||
       event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
    event->ignore();
    return;
  }
  if (d_->handle_key(event)) {
    event->accept();
    if (event->modifiers() & Qt::ShiftModifier) {
      d_->set_primary_selection();
    }
  } else {
    event->ignore();
  }
}

void TextBox::mousePressEvent(QMouseEvent* event) {
  const Position at = d_->position_at(event->position());
  if (event->button() == Qt::LeftButton) {
    const bool triple = d_->since_double_click.isValid() &&
                        d_->since_double_click.elapsed() < QApplication::doubleClickInterval() &&
                        (event->position().toPoint() - d_->double_click_point).manhattanLength() <
                            QApplication::startDragDistance();
    d_->since_double_click.invalidate();
    d_->word_selected = {-1, -1};
    d_->line_selected = {-1, -1};
    if (triple) {
      // A third click selects the paragraph with its line break, as in a
      // QPlainTextEdit.
      const Paragraph paragraph = d_->store.paragraph(d_->store.paragraph_at(at));
      d_->line_selected = {paragraph.begin, paragraph.end};
      setSelection(paragraph.begin, paragraph.end);
      d_->selecting = true;
      return;
    }
    const Position begin = std::min(d_->cursor, d_->anchor);
    const Position end = std::max(d_->cursor, d_->anchor);
    if (!(event->modifiers() & Qt::ShiftModifier) && begin < end && at >= begin && at < end) {
      d_->may_drag = true;
      d_->press_point = event->position().toPoint();
      return;
    }
    d_->move_to(at, event->modifiers() & Qt::ShiftModifier);
    d_->selecting = true;
  } else if (event->button() == Qt::MiddleButton &&
             QGuiApplication::clipboard()->supportsSelection()) {
    d_->move_to(at, false);
    d_->paste_from(QClipboard::Selection);
  }
}

void TextBox::mouseMoveEvent(QMouseEvent* event) {
  if (d_->may_drag) {
    if ((event->position().toPoint() - d_->press_point).manhattanLength() <
        QApplication::startDragDistance()) {
      return;
    }
    d_->may_drag = false;
    auto* const drag = new QDrag(this);
    drag->setMimeData(Private::mime_data(d_->selected()));
    const Position begin = std::min(d_->cursor, d_->anchor);
    const Position end = std::max(d_->cursor, d_->anchor);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (action == Qt::MoveAction && drag->target() != viewport() && drag->target() != this) {
      d_->replace(begin, end - begin, {}, begin, Edit::Kind::other);
    }
    return;
  }
  if (!d_->selecting || !(event->buttons() & Qt::LeftButton)) {
    return;
  }
  Position at = d_->position_at(event->position());
  if (d_->word_selected.first >= 0) {
    // Dragging after a double click selects whole words.
    const auto word = wordAround(at);
    if (at < d_->word_selected.first) {
      setSelection(d_->word_selected.second, word.first);
    } else {
      setSelection(d_->word_selected.first, std::max(word.second, d_->word_selected.second));
    }
    return;
  }
  if (d_->line_selected.first >= 0) {
    // Dragging after a triple click selects whole paragraphs.
    const Paragraph paragraph = d_->store.paragraph(d_->store.paragraph_at(at));
    if (at < d_->line_selected.first) {
      setSelection(d_->line_selected.second, paragraph.begin);
    } else {
      setSelection(d_->line_selected.first, std::max(paragraph.end, d_->line_selected.second));
    }
    return;
  }
  d_->move_to(at, true);
}

void TextBox::mouseReleaseEvent(QMouseEvent* event) {
  if (d_->may_drag) {
    // A click inside the selection that was no drag puts the caret there.
    d_->may_drag = false;
    d_->move_to(d_->position_at(event->position()), false);
  }
  if (d_->selecting && event->button() == Qt::LeftButton) {
    d_->selecting = false;
    d_->set_primary_selection();
  }
}

void TextBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    mousePressEvent(event);
    return;
  }
  const auto word = wordAround(d_->position_at(event->position()));
  d_->word_selected = word;
  d_->selecting = true;
  d_->since_double_click.start();
  d_->double_click_point = event->position().toPoint();
  setSelection(word.first, word.second);
  d_->set_primary_selection();
}

void TextBox::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  if (delta.y() == 0) {
    event->ignore();
    return;
  }
  d_->wheel_rest += delta.y() * QApplication::wheelScrollLines() / 120.0;
  const auto lines = static_cast<std::int64_t>(d_->wheel_rest);
  d_->wheel_rest -= static_cast<qreal>(lines);
  if (lines != 0) {
    d_->scroll_lines(-lines);
  }
  event->accept();
}

void TextBox::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* const menu = createContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void TextBox::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  d_->restart_blink();
  viewport()->update();
}

void TextBox::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  d_->blink.stop();
  viewport()->update();
}

void TextBox::timerEvent(QTimerEvent* event) {
  if (event->timerId() == d_->room_timer.timerId()) {
    d_->room_timer.stop();
    d_->store.make_room(kRoomFrom);
    return;
  }
  if (event->timerId() == d_->blink.timerId()) {
    d_->caret_shown = !d_->caret_shown;
    viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    return;
  }
  QAbstractScrollArea::timerEvent(event);
}

void TextBox::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() || event->replacementLength() != 0) {
    if (event->replacementLength() != 0 && d_->cursor == d_->anchor) {
      // Replacement offsets count UTF-16 units from the caret.
      const std::int64_t caret = d_->store.utf16_offset(d_->cursor);
      const Position from = d_->store.from_utf16_offset(caret + event->replacementStart());
      const Position to = d_->store.from_utf16_offset(caret + event->replacementStart() +
                                                      event->replacementLength());
      d_->anchor = from;
      d_->cursor = to;
    }
    d_->edit_selection(to_text(event->commitString()), Edit::Kind::typing);
  }
  d_->preedit = event->preeditString();
  d_->preedit_cursor = static_cast<int>(d_->preedit.size());
  for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor) {
      d_->preedit_cursor = attribute.start;
    }
  }
  viewport()->update();
  event->accept();
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const {
  const TextStore& store = d_->store;
  // The surrounding text is a window of the caret's paragraph, not the
  // whole text, which can be very long.
  const auto window = [&] {
    const Paragraph p = store.paragraph(store.paragraph_at(d_->cursor));
    const Position begin = std::max(p.begin, std::min(d_->cursor, d_->anchor) - kContext);
    const Position end = std::min(p.content_end, std::max(d_->cursor, d_->anchor) + kContext);
    return std::pair{begin, end};
  };
  const auto units_between = [&](Position from, Position to) {
    return static_cast<int>(store.utf16_offset(to) - store.utf16_offset(from));
  };
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImHints:
      return static_cast<int>(inputMethodHints());
    case Qt::ImFont:
      return font();
    case Qt::ImCursorRectangle:
      return QRectF(cursorRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle:
      return QRectF(d_->caret_rect(d_->anchor).translated(viewport()->pos()));
    case Qt::ImSurroundingText: {
      const auto [begin, end] = window();
      return to_qstring(store.range(begin, end));
    }
    case Qt::ImCursorPosition:
      return units_between(window().first, d_->cursor);
    case Qt::ImAnchorPosition:
      return units_between(window().first, d_->anchor);
    case Qt::ImAbsolutePosition:
      return static_cast<qlonglong>(store.utf16_offset(d_->cursor));
    case Qt::ImCurrentSelection: {
      const auto [begin, end] = window();
      const Position from = std::clamp(std::min(d_->cursor, d_->anchor), begin, end);
      const Position to = std::clamp(std::max(d_->cursor, d_->anchor), begin, end);
      return to_qstring(store.range(from, to));
    }
    case Qt::ImTextBeforeCursor: {
      const auto [begin, end] = window();
      return to_qstring(store.range(begin, d_->cursor));
    }
    case Qt::ImTextAfterCursor: {
      const auto [begin, end] = window();
      return to_qstring(store.range(d_->cursor, end));
    }
    case Qt::ImMaximumTextLength:
      return QVariant();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TextBox::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasText()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TextBox::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasText()) {
    event->ignore();
    return;
  }
  d_->drop_at = d_->position_at(event->position());
  event->acceptProposedAction();
  viewport()->update();
}

void TextBox::dragLeaveEvent(QDragLeaveEvent* event) {
  d_->drop_at.reset();
  viewport()->update();
  event->accept();
}

void TextBox::dropEvent(QDropEvent* event) {
  d_->drop_at.reset();
  if (!event->mimeData()->hasText()) {
    event->ignore();
    return;
  }
  Position at = d_->position_at(event->position());
  const std::u32string dropped = to_text(event->mimeData()->text());
  const Position begin = std::min(d_->cursor, d_->anchor);
  const Position end = std::max(d_->cursor, d_->anchor);
  const bool own = event->source() == this || event->source() == viewport();
  if (own && at >= begin && at <= end) {
    event->ignore();  // onto itself
    viewport()->update();
    return;
  }
  if (own && event->dropAction() == Qt::MoveAction) {
    // Moving within the box: the selection goes from where it was.
    event->acceptProposedAction();
    d_->replace(begin, end - begin, {}, begin, Edit::Kind::other);
    if (at > end) {
      at -= end - begin;
    }
  } else {
    event->acceptProposedAction();
  }
  d_->replace(at, 0, dropped, at + static_cast<Position>(dropped.size()), Edit::Kind::other);
  setSelection(at, at + static_cast<Position>(dropped.size()));
}

}  // namespace scrivane
