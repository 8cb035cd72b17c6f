// A piece of a text as the toolkit draws it, with where each code point
// starts in the toolkit's UTF-16 string.

#ifndef SCRIVANE_UI_DISPLAY_TEXT_H_
#define SCRIVANE_UI_DISPLAY_TEXT_H_

#include <string_view>
#include <vector>

#include <QString>

#include "ui/text_store.h"

namespace scrivane {

// Whether `c` is drawn as its code in a box (see DisplayText): C0 controls
// but tab, DEL and C1 controls, which a font draws as nothing.
[[nodiscard]] constexpr bool is_boxed_control(char32_t c) noexcept {
  return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F);
}

// A piece of a text as the toolkit draws it: UTF-16, with what is no
// character as U+FFFD and each boxed control as two figure spaces, a blank
// two columns wide over which the box draws the control's code. Keeps where
// each code point starts. Every accessor takes any index: one outside the
// piece is clamped to it, so a caller's position inside a CR LF or past the
// piece's end reads the nearest end and never outside the buffer.
class DisplayText {
 public:
  DisplayText() = default;
  explicit DisplayText(std::u32string_view text);

  [[nodiscard]] const QString& string() const noexcept { return string_; }
  // How many code points the piece holds.
  [[nodiscard]] Position size() const noexcept { return size_; }
  // UTF-16 offset of code point `index`, clamped to [0, size()].
  [[nodiscard]] int to_units(Position index) const noexcept;
  // Code point index at UTF-16 offset `units` (clamped to the string),
  // rounded down inside a pair or a control's two units.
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
  Position size_ = 0;
  // Empty when every code point is one unit; else offsets_[i] for each i.
  std::vector<int> offsets_;
  std::vector<Boxed> boxed_;
};

}  // namespace scrivane

#endif  // SCRIVANE_UI_DISPLAY_TEXT_H_
