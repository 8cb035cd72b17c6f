#include "ui/text_boundaries.h"

#include <algorithm>

#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "ui/line_layout.h"

namespace scrivane {

namespace {

// Boundaries are looked for in this many code points either side of a
// position, within its paragraph: far more than any word or cluster a
// person reads, and a cut that falls inside one is stepped over.
constexpr Position kWindow = 512;

// The paragraph text around `at` as the toolkit sees it, for its grapheme
// and word boundaries; `origin` is the position of its first code point.
struct Window {
  Position origin;
  Position end;
  DisplayText shown;
  QTextLayout layout;

  Window(const TextStore& store, Position begin, Position stop)
      : origin(begin), end(stop), shown(store.range(begin, stop)), layout(shown.string()) {}

  [[nodiscard]] int units(Position at) const { return shown.to_units(at - origin); }
};

[[nodiscard]] Window window_around(const TextStore& store, const Paragraph& p, Position at) {
  const Position begin = std::max(p.begin, at - kWindow);
  const Position end = std::min(p.content_end, std::max(at, begin) + kWindow);
  return {store, begin, end};
}

// The next boundary of `mode` from `at` inside paragraph `p`, where `at`
// is strictly inside the paragraph's content in the direction of the move.
[[nodiscard]] Position step_within(const TextStore& store, const Paragraph& p, Position at,
                                   bool forward, QTextLayout::CursorMode mode) {
  Position position = at;
  for (;;) {
    const Window window = window_around(store, p, position);
    const int units = window.units(position);
    const int next = forward ? window.layout.nextCursorPosition(units, mode)
                             : window.layout.previousCursorPosition(units, mode);
    // Never between the two units of a control's box.
    const Position result =
        window.origin + (forward ? window.shown.to_index_up(next) : window.shown.to_index(next));
    // A boundary at the edge of the window may only be where it was cut.
    const bool at_cut = forward ? (result == window.end && result < p.content_end)
                                : (result == window.origin && result > p.begin);
    if (!at_cut || result == position) {
      return result;
    }
    position = result;
  }
}

[[nodiscard]] Position step(const TextStore& store, Position at, bool forward,
                            QTextLayout::CursorMode mode) {
  at = std::clamp<Position>(at, 0, store.size());
  const std::int64_t index = store.paragraph_at(at);
  const Paragraph p = store.paragraph(index);
  if (forward && at >= p.content_end) {
    return p.end;  // over the line break to the next paragraph
  }
  if (!forward && at <= p.begin) {
    // Over the line break to the end of the paragraph before: a
    // QTextDocument counts a paragraph's end as a position of its own.
    return index == 0 ? 0 : store.paragraph(index - 1).content_end;
  }
  return step_within(store, p, at, forward, mode);
}

}  // namespace

Position next_character(const TextStore& store, Position at, bool forward) {
  return step(store, at, forward, QTextLayout::SkipCharacters);
}

Position next_word(const TextStore& store, Position at, bool forward) {
  return step(store, at, forward, QTextLayout::SkipWords);
}

std::pair<Position, Position> word_around(const TextStore& store, Position at) {
  at = std::clamp<Position>(at, 0, store.size());
  const Paragraph p = store.paragraph(store.paragraph_at(at));
  at = std::min(at, p.content_end);
  if (p.begin == p.content_end) {
    return {at, at};
  }
  // A control, drawn as its code in a box, is selected as a word of its own.
  if (at < p.content_end && is_boxed_control(store.at(at))) {
    return {at, at + 1};
  }
  const Window window = window_around(store, p, at);
  // The toolkit's own rule for the word under a position, over a document
  // that holds only the window.
  QTextDocument document(window.shown.string());
  QTextCursor cursor(&document);
  cursor.setPosition(window.units(at));
  cursor.select(QTextCursor::WordUnderCursor);
  return {window.origin + window.shown.to_index(cursor.selectionStart()),
          window.origin + window.shown.to_index_up(cursor.selectionEnd())};
}

Position caret_boundary_at_or_before(const TextStore& store, Position at) {
  at = std::clamp<Position>(at, 0, store.size());
  const Paragraph p = store.paragraph(store.paragraph_at(at));
  if (at > p.content_end) {
    return p.content_end;  // inside CR LF
  }
  if (at == p.begin || at == p.content_end) {
    return at;
  }
  const Window window = window_around(store, p, at);
  const int units = window.units(at);
  if (window.layout.isValidCursorPosition(units) &&
      window.shown.to_index(units) == at - window.origin) {
    return at;
  }
  return step_within(store, p, at, false, QTextLayout::SkipCharacters);
}

}  // namespace scrivane
