// The text of a text box: code points exactly as they were given, with an
// index of where its paragraphs start.

#ifndef SCRIVANE_UI_TEXT_STORE_H_
#define SCRIVANE_UI_TEXT_STORE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane {

// Positions in a text are code point offsets, 64 bits wide at every length.
using Position = std::int64_t;

// Whether `c` is one of the mandatory line breaks of Unicode line breaking
// (UAX #14 classes BK, CR, LF and NL): LF, VT, FF, CR, NEL, U+2028 and U+2029.
[[nodiscard]] constexpr bool is_line_break(char32_t c) noexcept {
  return (c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

// A paragraph: the text from `begin` to `content_end`, then its line break
// up to `end` (empty for the last paragraph, two code points for CR LF).
struct Paragraph {
  Position begin = 0;
  Position content_end = 0;
  Position end = 0;
};

// A text cut into paragraphs at its line breaks. A text that ends in a line
// break has an empty last paragraph after it, where a caret can stand.
// Editing keeps the index exact, rescanning only around the edit.
class TextStore {
 public:
  // The whole text as one view, valid until the next edit. Reading the
  // whole text may cost a pass over it; the box reads bounded ranges.
  [[nodiscard]] std::u32string_view text() const noexcept { return text_; }
  [[nodiscard]] Position size() const noexcept { return static_cast<Position>(text_.size()); }
  // The code points [from, to), 0 <= from <= to <= size(), as one view,
  // valid until the next edit.
  [[nodiscard]] std::u32string_view range(Position from, Position to) const noexcept {
    return std::u32string_view(text_).substr(static_cast<std::size_t>(from),
                                             static_cast<std::size_t>(to - from));
  }
  // The code point at `index`, 0 <= index < size().
  [[nodiscard]] char32_t at(Position index) const noexcept {
    return text_[static_cast<std::size_t>(index)];
  }

  // Replaces the whole text.
  void set_text(std::u32string text);

  // Makes room for the text to grow by a tenth, and at least by `least`
  // code points, without moving again; the text stays as it is, but views
  // of it are then invalid.
  void make_room(std::size_t least);

  // Replaces the `count` code points at `at` with `inserted`; `at` and
  // `count` must lie inside the text.
  void replace(Position at, Position count, std::u32string_view inserted);

  [[nodiscard]] std::int64_t paragraph_count() const noexcept {
    return static_cast<std::int64_t>(starts_.size());
  }
  // The paragraph with index `index`, 0 <= index < paragraph_count().
  [[nodiscard]] Paragraph paragraph(std::int64_t index) const noexcept;
  // The index of the paragraph that holds `at`; a position inside a line
  // break, or right before it, belongs to the paragraph the break ends.
  [[nodiscard]] std::int64_t paragraph_at(Position at) const noexcept;

  // How many code points above U+FFFF the text holds: UTF-16 takes two units
  // for each of them.
  [[nodiscard]] std::int64_t supplementary_count() const noexcept { return supplementary_; }

  // The first position at or after `from` of a character that may be strong
  // in bidirectional text (a Latin letter or anything outside ASCII), or
  // size() when there is none: text of digits, spaces and punctuation has
  // no direction of its own.
  [[nodiscard]] Position first_maybe_strong_from(Position from) const noexcept;

  // Offsets in the text's UTF-16 form (as the accessibility interfaces and
  // input methods count), to and from code point positions. Exact, and
  // without a pass over the text when nothing needs two units.
  [[nodiscard]] std::int64_t utf16_offset(Position at) const noexcept;
  [[nodiscard]] Position from_utf16_offset(std::int64_t offset) const noexcept;

 private:
  // Adds the starts of the paragraphs that begin inside (from, to] to
  // `found`, reading the text from `from`.
  void scan_breaks(Position from, Position to, std::vector<Position>& found) const;

  std::u32string text_;
  // starts_[0] == 0; each further entry follows a line break.
  std::vector<Position> starts_{0};
  std::int64_t supplementary_ = 0;
  Position first_maybe_strong_ = 0;
};

}  // namespace scrivane

#endif  // SCRIVANE_UI_TEXT_STORE_H_
