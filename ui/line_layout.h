// Where the paragraphs of a text box break into lines on screen, worked out
// only as far as the box needs them, and the strings the lines are drawn from.

#ifndef SCRIVANE_UI_LINE_LAYOUT_H_
#define SCRIVANE_UI_LINE_LAYOUT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <QFont>
#include <QString>
#include <QTextOption>

#include "ui/text_store.h"

namespace scrivane {

// A piece of a text as the toolkit draws it: UTF-16, with what is no
// character as U+FFFD and each control that would draw nothing (C0 but tab,
// DEL, C1) as two figure spaces, a blank two columns wide over which the box
// draws the control's code. Keeps where each code point starts.
class DisplayText {
 public:
  explicit DisplayText(std::u32string_view text);

  [[nodiscard]] const QString& string() const noexcept { return string_; }
  // UTF-16 offset of code point `index` (0 <= index <= code point count).
  [[nodiscard]] int to_units(Position index) const noexcept;
  // Code point index at UTF-16 offset `units`, rounded down inside a pair
  // or a control's two units.
  [[nodiscard]] Position to_index(int units) const noexcept;
  // The same, rounded up.
  [[nodiscard]] Position to_index_up(int units) const noexcept;

  // The code points drawn as their code in a box, in order.
  struct Boxed {
    Position index;
    char32_t code;
  };
  [[nodiscard]] const std::vector<Boxed>& boxed() const noexcept { return boxed_; }

 private:
  QString string_;
  // Empty when every code point is one unit; else offsets_[i] for each i.
  std::vector<int> offsets_;
  std::vector<Boxed> boxed_;
};

// Whether `c` is drawn as its code in a box (see DisplayText).
[[nodiscard]] constexpr bool is_boxed_control(char32_t c) noexcept {
  return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F);
}

// The line starts of the paragraphs of one text for one font and width.
// Lines wrap at a break opportunity where one fits and anywhere inside a word
// longer than the line, as QTextOption::WrapAtWordBoundaryOrAnywhere, but
// the toolkit only ever sees a bounded piece at a time, so the work is
// linear in the length of a paragraph. Runs of letters, digits and spaces in
// a font where they are all equally wide are broken without shaping.
class LineLayout {
 public:
  LineLayout();
  ~LineLayout();
  LineLayout(const LineLayout&) = delete;
  LineLayout& operator=(const LineLayout&) = delete;

  // Both clear every line start worked out so far.
  void set_font(const QFont& font);
  void set_width(qreal width);

  [[nodiscard]] const QFont& font() const noexcept { return font_; }
  [[nodiscard]] qreal width() const noexcept { return width_; }
  // The text option lines are laid out and drawn with: tab stops every 8
  // columns, no wrapping (a line string is already one line).
  [[nodiscard]] QTextOption line_option(Qt::LayoutDirection direction) const;

  // The starts of the lines of paragraph `index` of `store`, relative to
  // the paragraph, ascending, the first 0: worked out at least past `upto`
  // (relative), or to the end of the paragraph.
  const std::vector<Position>& line_starts(const TextStore& store, std::int64_t index,
                                           Position upto);
  // Whether line_starts holds every line of paragraph `index`.
  [[nodiscard]] bool complete(const TextStore& store, std::int64_t index);

  // The direction of paragraph `index`: that of its first strong character,
  // left to right when it has none. Worked out once per paragraph.
  [[nodiscard]] Qt::LayoutDirection direction(const TextStore& store, std::int64_t index);

  // Keeps what the replacement of the code points `removed` at `at` by
  // `inserted` new ones leaves valid; call right after the store changed.
  void edited(const TextStore& store, Position at, std::u32string_view removed, Position inserted);
  void clear();

  // Whether lines of plain letters, digits and spaces are being broken
  // without shaping (they were found to break the same as the toolkit's
  // own breaking for this font and width).
  [[nodiscard]] bool counts_columns() const noexcept { return columns_ > 0; }
  // For tests: the line starts of `paragraph` worked out by the toolkit
  // alone, the whole paragraph in pieces.
  [[nodiscard]] std::vector<Position> shaped_line_starts(std::u32string_view paragraph) const;

 private:
  struct Entry;

  Entry& entry_for(const TextStore& store, std::int64_t index);
  // Appends line starts to `entry` until one lies past `upto` or the
  // paragraph ends.
  void extend(Entry& entry, std::u32string_view paragraph, Position upto) const;
  // The next line start after `start` without shaping, or -1 when the text
  // there is not all letters, digits and spaces; `length` when the line
  // runs to the end. [start, counted_end) is known to hold only letters,
  // digits and spaces, and is extended as needed.
  [[nodiscard]] Position counted_next(std::u32string_view paragraph, Position start,
                                      Position& counted_end) const;
  // Lays out a piece of `paragraph` from `start`, long enough to reach
  // `upto` where that is near, and appends the starts of the lines it
  // finished; true when that reached the paragraph's end.
  bool shaped_lines(std::u32string_view paragraph, Position start, Position upto,
                    std::vector<Position>& starts) const;
  void check_column_counting();

  QFont font_;
  qreal width_ = 0;
  // Characters per line at most when breaking without shaping, 0 when not.
  Position columns_ = 0;
  // In 1/64 pixels: the advance of each counted character, the line's
  // width, and how far each character's glyph reaches past its advance.
  Position advance_ = 0;
  Position width_units_ = 0;
  std::array<Position, 128> overhang_{};
  std::vector<std::unique_ptr<Entry>> entries_;
  std::uint64_t clock_ = 0;
};

}  // namespace scrivane

#endif  // SCRIVANE_UI_LINE_LAYOUT_H_
