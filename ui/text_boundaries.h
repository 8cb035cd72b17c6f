// Where the caret can stand in a text and where its words are, as a
// QTextCursor finds them: between grapheme clusters, a line break (CR LF
// too) counting as one character, words as the toolkit's word boundaries
// give them. Each answer reads a bounded window of the text around the
// position asked about, so it costs the same in a text of any length.

#ifndef SCRIVANE_UI_TEXT_BOUNDARIES_H_
#define SCRIVANE_UI_TEXT_BOUNDARIES_H_

#include <utility>

#include "ui/text_store.h"

namespace scrivane {

// The next caret position after `at` (before it when `forward` is false):
// the next grapheme boundary, or over the line break from the end of a
// paragraph to the start of the next one.
[[nodiscard]] Position next_character(const TextStore& store, Position at, bool forward);

// The next word start after `at`, or the previous one before it, as
// Ctrl+Right and Ctrl+Left move; from the end of a paragraph the next move
// goes over the line break and no further, and so does the previous move
// from its start.
[[nodiscard]] Position next_word(const TextStore& store, Position at, bool forward);

// The word that a double click at `at` selects, as [begin, end), as
// QTextCursor::select(QTextCursor::WordUnderCursor) selects it; empty in
// an empty paragraph.
[[nodiscard]] std::pair<Position, Position> word_around(const TextStore& store, Position at);

// `at` itself when a caret may stand there, else the nearest position
// before it where one may (never between CR and LF, nor inside a cluster).
[[nodiscard]] Position caret_boundary_at_or_before(const TextStore& store, Position at);

}  // namespace scrivane

#endif  // SCRIVANE_UI_TEXT_BOUNDARIES_H_
