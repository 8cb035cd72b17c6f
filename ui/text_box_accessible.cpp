// What assistive tools read of a TextBox: an editable text with its label as
// name, read and edited through the toolkit's text interfaces.
//
// The text is given one code point for one, controls replaced by visible
// stand-ins (see accessible_text.h); line breaks stay as they are. Offsets
// count what the platform's accessibility layer counts: characters (code
// points) over AT-SPI, the bridge of X11 and Wayland desktops, as its Text
// interface defines them and Orca reads them; UTF-16 units elsewhere, as in
// every other Qt widget. Text units are found in a bounded window around
// the offset, and no question reads the text from its start.

#include <algorithm>
#include <cstdint>
#include <string>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QWheelEvent>

#include "ui/accessible_text.h"
#include "ui/qt_text.h"
#include "ui/text_box.h"
#include "ui/text_store.h"

namespace scrivane {

namespace {

// Text units around an offset are looked for in this many code points
// either side of it.
constexpr Position kWindow = 1024;

}  // namespace

class TextBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
 public:
  explicit TextBoxAccessible(TextBox* box)
      : QAccessibleWidget(box, QAccessible::EditableText),
        counts_code_points_(accessible_offsets_count_code_points()) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) {
      return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::EditableTextInterface) {
      return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text which) const override {
    if (which == QAccessible::Value) {
      return to_accessible_qstring(store().range(0, store().size()));
    }
    return QAccessibleWidget::text(which);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  // ---- QAccessibleTextInterface ------------------------------------------

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || box().cursorPosition() == box().anchorPosition()) {
      return;
    }
    *start = offset_of(std::min(box().cursorPosition(), box().anchorPosition()));
    *end = offset_of(std::max(box().cursorPosition(), box().anchorPosition()));
  }

  int selectionCount() const override {
    return box().cursorPosition() != box().anchorPosition() ? 1 : 0;
  }

  void addSelection(int start, int end) override { setSelection(0, start, end); }

  void removeSelection(int index) override {
    if (index == 0) {
      box().setCursorPosition(box().cursorPosition());
    }
  }

  void setSelection(int index, int start, int end) override {
    if (index == 0) {
      box().setSelection(position(start), position(end));
    }
  }

  int cursorPosition() const override { return offset_of(box().cursorPosition()); }

  void setCursorPosition(int offset) override { box().setCursorPosition(position(offset)); }

  // A range given end first, as screen readers ask for a word read right to
  // left, is the same range.
  QString text(int start, int end) const override {
    const auto [from, to] = std::minmax({position(start), position(end)});
    return to_accessible_qstring(store().range(from, to));
  }

  int characterCount() const override {
    return static_cast<int>(counts_code_points_ ? store().size()
                                                : store().size() + store().supplementary_count());
  }

  QRect characterRect(int offset) const override {
    const QRect rect = box().characterRect(position(offset));
    if (rect.isEmpty()) {
      return {};
    }
    return QRect(box().viewport()->mapToGlobal(rect.topLeft()), rect.size());
  }

  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = box().viewport()->mapFromGlobal(point);
    if (!box().viewport()->rect().contains(local)) {
      return -1;
    }
    return offset_of(box().positionAt(local));
  }

  // Scrolls the view as the mouse wheel does, so that the caret and the
  // selection stay where the user left them.
  void scrollToSubstring(int start, int end) override {
    (void)end;
    const Position target = position(start);
    QWidget& viewport = *box().viewport();
    const int lines_per_notch = std::max(1, QApplication::wheelScrollLines());
    // Each round scrolls by the paragraphs between the top line and the
    // target, at least one line, doubling the step while the target stays
    // on the same side; a few dozen rounds reach any line of any text.
    std::int64_t step = 0;
    int side = 0;
    for (int round = 0; round < 64 && box().characterRect(target).isEmpty(); ++round) {
      const Position top = box().positionAt(QPoint(0, 0));
      const int now = target < top ? -1 : 1;
      const std::int64_t paragraphs =
          std::abs(store().paragraph_at(target) - store().paragraph_at(top));
      step = now == side ? std::max(step * 2, paragraphs) : std::max<std::int64_t>(1, paragraphs);
      side = now;
      const std::int64_t lines = std::min<std::int64_t>(step, 1 << 20);
      const QPoint delta(0, static_cast<int>(-now * lines * 120 / lines_per_notch));
      QWheelEvent wheel(QPointF(1, 1), viewport.mapToGlobal(QPointF(1, 1)), QPoint(), delta,
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(&viewport, &wheel);
      if (box().positionAt(QPoint(0, 0)) == top) {
        break;  // at the first or the last line
      }
    }
  }

  QString attributes(int offset, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    (void)offset;
    return {};
  }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    const auto [from, to] = unit_at(position(offset), type);
    return range(from, to, start, end);
  }

  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    const auto [at_from, at_to] = unit_at(position(offset), type);
    (void)at_to;
    if (at_from <= 0 || type == QAccessible::NoBoundary) {
      return none(start, end);
    }
    const auto [from, to] = unit_at(at_from - 1, type);
    if (from >= to && type != QAccessible::LineBoundary) {
      return none(start, end);
    }
    return range(from, std::min(to, at_from), start, end);
  }

  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    const TextStore& text = store();
    const auto [at_from, at_to] = unit_at(position(offset), type);
    Position next = at_to;
    switch (type) {
      case QAccessible::NoBoundary:
        return none(start, end);
      case QAccessible::LineBoundary:
      case QAccessible::ParagraphBoundary: {
        // The next line starts after the line break that ends this one.
        const Paragraph paragraph = text.paragraph(text.paragraph_at(at_from));
        if (next >= paragraph.content_end) {
          if (paragraph.end == paragraph.content_end) {
            return none(start, end);
          }
          next = paragraph.end;
        }
        break;
      }
      case QAccessible::WordBoundary:
      case QAccessible::SentenceBoundary: {
        // The next one starts after the white space and line breaks that
        // follow this one.
        const Position limit = std::min(text.size(), next + kWindow);
        while (next < limit && (is_line_break(text.at(next)) || QChar::isSpace(text.at(next)))) {
          ++next;
        }
        break;
      }
      case QAccessible::CharBoundary:
        break;
    }
    const bool lines = type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary;
    if (next >= text.size() && !lines) {
      return none(start, end);
    }
    const auto [from, to] = unit_at(next, type);
    if (from >= to && !lines) {
      return none(start, end);
    }
    return range(std::max(from, at_to), to, start, end);
  }

  // ---- QAccessibleEditableTextInterface ----------------------------------

  void deleteText(int start, int end) override {
    const auto [from, to] = std::minmax({position(start), position(end)});
    box().replaceText(from, to - from, {});
  }

  void insertText(int offset, const QString& text) override {
    box().replaceText(position(offset), 0, to_text(text));
  }

  void replaceText(int start, int end, const QString& text) override {
    const auto [from, to] = std::minmax({position(start), position(end)});
    box().replaceText(from, to - from, to_text(text));
  }

 private:
  TextBox& box() const { return *static_cast<TextBox*>(widget()); }
  const TextStore& store() const { return box().textStore(); }

  // The platform's offset of `at`.
  int offset_of(Position at) const {
    return static_cast<int>(counts_code_points_ ? at : store().utf16_offset(at));
  }
  // The position of the platform's `offset`, clamped to the text; a UTF-16
  // offset between the two halves of a surrogate pair is the position of
  // the character they make.
  Position position(int offset) const {
    const TextStore& text = store();
    if (counts_code_points_ || text.supplementary_count() == 0) {
      return std::clamp<Position>(offset, 0, text.size());
    }
    Position at = text.from_utf16_offset(std::max(offset, 0));
    if (at > 0 && text.utf16_offset(at) > offset) {
      --at;
    }
    return at;
  }

  QString range(Position from, Position to, int* start, int* end) const {
    *start = offset_of(from);
    *end = offset_of(to);
    return to_accessible_qstring(store().range(from, to));
  }
  static QString none(int* start, int* end) {
    *start = *end = -1;
    return {};
  }

  // The unit of kind `type` around `at`, as [begin, end).
  std::pair<Position, Position> unit_at(Position at, QAccessible::TextBoundaryType type) const {
    const TextStore& text = store();
    const Position size = text.size();
    at = std::clamp<Position>(at, 0, size);
    const Paragraph paragraph = text.paragraph(text.paragraph_at(at));
    switch (type) {
      case QAccessible::NoBoundary:
        return {0, size};
      case QAccessible::ParagraphBoundary:
        return {paragraph.begin, paragraph.end};
      case QAccessible::LineBoundary:
        // A visual line without its line break, as a QPlainTextEdit gives it.
        return box().lineAround(at);
      case QAccessible::CharBoundary:
        if (at >= paragraph.content_end) {
          // A line break, CR LF too, is one character.
          return {paragraph.content_end, paragraph.end};
        }
        break;
      case QAccessible::WordBoundary:
      case QAccessible::SentenceBoundary:
        break;
    }
    const Position from = std::max(paragraph.begin, at - kWindow);
    const Position to = std::min(paragraph.content_end, at + kWindow);
    const std::u32string_view window = text.range(from, to);
    const std::int64_t inside = std::min(at, to) - from;
    TextSpan span;
    switch (type) {
      case QAccessible::CharBoundary:
        span = grapheme_at(window, inside);
        break;
      case QAccessible::WordBoundary:
        span = word_at(window, inside, to == paragraph.content_end);
        break;
      default:
        span = sentence_at(window, inside);
        // A sentence ended by a line separator includes it (UAX #29, SB4),
        // as in a QPlainTextEdit, whose paragraphs hold U+2028.
        if (from + span.end == paragraph.content_end && paragraph.end > paragraph.content_end &&
            text.at(paragraph.content_end) == U'\u2028') {
          return {from + span.begin, paragraph.end};
        }
        break;
    }
    return {from + span.begin, from + span.end};
  }

  bool counts_code_points_;
};

namespace {

QAccessibleInterface* text_box_interface(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("scrivane::TextBox") && object != nullptr &&
      object->isWidgetType()) {
    return new TextBoxAccessible(static_cast<TextBox*>(object));
  }
  return nullptr;
}

}  // namespace

void install_text_box_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(text_box_interface);
    return true;
  }();
  (void)installed;
}

}  // namespace scrivane
