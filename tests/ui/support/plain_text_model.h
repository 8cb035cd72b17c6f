// What the text store's indexes must say of a text, found by reading the
// text from the start with no index at all: the model that the store's
// tests and its fuzz target hold the store to.

#ifndef SCRIVANE_TESTS_UI_SUPPORT_PLAIN_TEXT_MODEL_H_
#define SCRIVANE_TESTS_UI_SUPPORT_PLAIN_TEXT_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/text_store.h"

namespace scrivane::plain {

// The paragraphs of `text`: each ends after a line break, CR LF being one,
// and the last one at the end of the text.
inline std::vector<Paragraph> paragraphs(std::u32string_view text) {
  std::vector<Paragraph> found;
  Position begin = 0;
  const auto size = static_cast<Position>(text.size());
  for (Position at = 0; at < size; ++at) {
    const char32_t c = text[static_cast<std::size_t>(at)];
    if (!is_line_break(c)) {
      continue;
    }
    const Position content_end = at;
    if (c == U'\r' && at + 1 < size && text[static_cast<std::size_t>(at) + 1] == U'\n') {
      ++at;
    }
    found.push_back({begin, content_end, at + 1});
    begin = at + 1;
  }
  found.push_back({begin, size, size});
  return found;
}

// The UTF-16 offset of position `at` of `text`.
inline std::int64_t utf16_offset(std::u32string_view text, Position at) {
  std::int64_t units = at;
  for (Position i = 0; i < at; ++i) {
    units += is_supplementary(text[static_cast<std::size_t>(i)]) ? 1 : 0;
  }
  return units;
}

// For each position of `text` and its end, the first position from there
// on whose code point may be strong, or the text's size: read backwards.
inline std::vector<Position> first_maybe_strong_from_each(std::u32string_view text) {
  const auto size = static_cast<Position>(text.size());
  std::vector<Position> first(text.size() + 1, size);
  for (Position at = size - 1; at >= 0; --at) {
    const auto i = static_cast<std::size_t>(at);
    first[i] = may_be_strong(text[i]) ? at : first[i + 1];
  }
  return first;
}

}  // namespace scrivane::plain

#endif  // SCRIVANE_TESTS_UI_SUPPORT_PLAIN_TEXT_MODEL_H_
