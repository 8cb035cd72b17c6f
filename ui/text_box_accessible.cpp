// What assistive tools read of a TextBox: an editable text with its label as
// name, read and edited through the toolkit's text interfaces. Offsets there
// count UTF-16 units, as in every other Qt widget; the box's text stays
// exact on the way (CR LF, U+2028 and the rest as they are).

#include <algorithm>
#include <cstdint>
#include <string>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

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
  explicit TextBoxAccessible(TextBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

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
      return to_qstring(box().text());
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
    *start = units(std::min(box().cursorPosition(), box().anchorPosition()));
    *end = units(std::max(box().cursorPosition(), box().anchorPosition()));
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

  int cursorPosition() const override { return units(box().cursorPosition()); }

  void setCursorPosition(int offset) override { box().setCursorPosition(position(offset)); }

  QString text(int start, int end) const override {
    const Position from = position(start);
    const Position to = std::max(from, position(end));
    return to_qstring(box().textStore().range(from, to));
  }

  int characterCount() const override {
    return static_cast<int>(store().size() + store().supplementary_count());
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
    return units(box().positionAt(local));
  }

  void scrollToSubstring(int start, int end) override {
    // Moves the caret there, which brings it into view.
    box().setSelection(position(start), position(end));
  }

  QString attributes(int offset, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    (void)offset;
    return {};
  }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    const auto [from, to] = unit_at(position(std::clamp(offset, 0, characterCount())), type);
    return range(from, to, start, end);
  }

  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    const auto [at_from, at_to] = unit_at(position(std::clamp(offset, 0, characterCount())), type);
    (void)at_to;
    if (at_from <= 0 || type == QAccessible::NoBoundary) {
      *start = *end = -1;
      return {};
    }
    const auto [from, to] = unit_at(at_from - 1, type);
    return range(from, std::min(to, at_from), start, end);
  }

  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    const auto [at_from, at_to] = unit_at(position(std::clamp(offset, 0, characterCount())), type);
    (void)at_from;
    if (at_to >= store().size() || type == QAccessible::NoBoundary) {
      *start = *end = -1;
      return {};
    }
    const auto [from, to] = unit_at(at_to, type);
    return range(std::max(from, at_to), to, start, end);
  }

  // ---- QAccessibleEditableTextInterface ----------------------------------

  void deleteText(int start, int end) override {
    const Position from = position(start);
    box().replaceText(from, position(end) - from, {});
  }

  void insertText(int offset, const QString& text) override {
    box().replaceText(position(offset), 0, to_text(text));
  }

  void replaceText(int start, int end, const QString& text) override {
    const Position from = position(start);
    box().replaceText(from, position(end) - from, to_text(text));
  }

 private:
  TextBox& box() const { return *static_cast<TextBox*>(widget()); }
  const TextStore& store() const { return box().textStore(); }
  int units(Position at) const { return static_cast<int>(store().utf16_offset(at)); }
  Position position(int offset) const { return store().from_utf16_offset(offset); }

  QString range(Position from, Position to, int* start, int* end) const {
    *start = units(from);
    *end = units(to);
    return to_qstring(box().textStore().range(from, to));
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
      case QAccessible::LineBoundary: {
        // A visual line; the last one of a paragraph with its line break.
        auto [begin, end] = box().lineAround(at);
        if (end == paragraph.content_end) {
          end = paragraph.end;
        }
        return {begin, end};
      }
      case QAccessible::CharBoundary:
      case QAccessible::WordBoundary:
      case QAccessible::SentenceBoundary:
        break;
    }
    if (at >= paragraph.content_end) {
      // On a line break, which is a unit of its own.
      return {paragraph.content_end, std::max(paragraph.end, std::min(at + 1, size))};
    }
    const Position from = std::max(paragraph.begin, at - kWindow);
    const Position to = std::min(paragraph.content_end, at + kWindow);
    const QString window = to_qstring(box().textStore().range(from, to));
    const auto finder_type = type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                             : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                 : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(finder_type, window);
    const auto window_units = [&](Position p) {
      return static_cast<qsizetype>(text.utf16_offset(p) - text.utf16_offset(from));
    };
    const auto window_position = [&](qsizetype unit) {
      Position p = from;
      qsizetype count = 0;
      const std::u32string_view all = box().text();
      while (count < unit && p < to) {
        // Two units for a character above U+FFFF; one for anything else,
        // a value past U+10FFFF too, which is shown as U+FFFD.
        const char32_t c = all[static_cast<std::size_t>(p)];
        count += c > 0xFFFF && c <= 0x10FFFF ? 2 : 1;
        ++p;
      }
      return p;
    };
    finder.setPosition(window_units(at));
    // A word runs from its start to the start of the next, the white space
    // after it included, as AT-SPI counts words (its WORD_START boundary,
    // which screen readers ask for): so a screen reader presents Ctrl+Right
    // by the word the caret passed over, not by an empty one.
    const QTextBoundaryFinder::BoundaryReasons edges =
        type == QAccessible::WordBoundary
            ? QTextBoundaryFinder::BoundaryReasons(QTextBoundaryFinder::StartOfItem)
            : QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    const auto item_edge = [&] { return (finder.boundaryReasons() & edges) != 0; };
    if (!(finder.isAtBoundary() && item_edge()) || type == QAccessible::CharBoundary) {
      if (!finder.isAtBoundary() || type != QAccessible::CharBoundary) {
        while (finder.toPreviousBoundary() > 0 && !item_edge()) {
        }
      }
    }
    const qsizetype begin = std::max<qsizetype>(0, finder.position());
    while (finder.toNextBoundary() >= 0 && finder.position() < window.size() && !item_edge()) {
    }
    const qsizetype end = finder.position() < 0 ? window.size() : finder.position();
    return {window_position(begin), window_position(end)};
  }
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
