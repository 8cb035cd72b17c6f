// The text of a text box as assistive tools are given it: every code point
// one for one, so that offsets and lengths stay those of the text, with
// controls replaced by visible stand-ins; and the text units (characters,
// words, sentences) that screen readers ask for, found in a bounded window
// of one paragraph.

#ifndef SCRIVANE_UI_ACCESSIBLE_TEXT_H_
#define SCRIVANE_UI_ACCESSIBLE_TEXT_H_

#include <cstdint>
#include <string_view>

#include <QString>

#include "ui/text_store.h"

namespace scrivane {

// The stand-in for a C1 control (U+0080 to U+009F but NEL). Unicode has no
// pictures for C1 controls; the box draws each as its code in a small box,
// and U+25A1 WHITE SQUARE is that box, which speech names.
inline constexpr char32_t kC1ControlStandIn = U'\u25A1';

// What assistive tools are given for `c`. A NUL would end the string on its
// way over D-Bus, and speech reads other controls as nothing or noise, so
// each control is replaced by a character that names it: a C0 control by its
// Control Picture (U+2400 + its code: U+241B SYMBOL FOR ESCAPE), DEL by
// U+2421 SYMBOL FOR DELETE, a C1 control by kC1ControlStandIn. Tab and the
// line breaks (LF, VT, FF, CR, NEL) stay, as they shape the text.
[[nodiscard]] constexpr char32_t accessible_character(char32_t c) noexcept {
  if (c == U'\t' || is_line_break(c)) {
    return c;
  }
  if (c < 0x20) {
    return U'\u2400' + c;
  }
  if (c == 0x7F) {
    return U'\u2421';
  }
  if (c >= 0x80 && c <= 0x9F) {
    return kC1ControlStandIn;
  }
  return c;
}

// `text` in UTF-16 with each code point given as accessible_character()
// gives it; a code point above U+FFFF takes two units, as in to_qstring().
[[nodiscard]] QString to_accessible_qstring(std::u32string_view text);

// Whether the platform's accessibility bridge is AT-SPI, whose offsets
// count code points (the xcb and Wayland platforms of Linux and the BSDs);
// elsewhere they count UTF-16 units, as in every other Qt widget.
[[nodiscard]] bool accessible_offsets_count_code_points();

// The offset assistive tools are given for position `at` of `store`.
[[nodiscard]] std::int64_t accessible_offset(const TextStore& store, Position at);

// A unit of text as [begin, end), in code points from the start of the
// window it was found in.
struct TextSpan {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The grapheme cluster (UAX #29) of `window` that holds `at`, or the empty
// span at the window's end.
[[nodiscard]] TextSpan grapheme_at(std::u32string_view window, std::int64_t at);

// The word at `at` in `window`, the text of one paragraph or a piece of it,
// as QTextCursor's StartOfWord and EndOfWord find it in a QPlainTextEdit: a
// word is a run of characters that are neither white space nor the ASCII
// punctuation that QTextEngine separates words at, or a run of that
// punctuation; white space belongs to the word before it (empty before the
// first word, and after white space at the paragraph's end when
// `window_ends_paragraph`). Beyond QTextCursor, each emoji (a grapheme
// cluster that starts with an Extended_Pictographic character or a regional
// indicator) is a word of its own.
[[nodiscard]] TextSpan word_at(std::u32string_view window, std::int64_t at,
                               bool window_ends_paragraph);

// The sentence (UAX #29) at `at` in `window`, with the white space after it,
// as QAccessible::qAccessibleTextBoundaryHelper finds it.
[[nodiscard]] TextSpan sentence_at(std::u32string_view window, std::int64_t at);

}  // namespace scrivane

#endif  // SCRIVANE_UI_ACCESSIBLE_TEXT_H_
