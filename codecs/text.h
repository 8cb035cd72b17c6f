// Unicode helpers shared by the codecs and the window: white space, trimming,
// splitting, default case conversion, and escaping for diagnostics. (UTF-8
// lives in codecs/utf8.h.)
//
// Text is `std::u32string`, one element per code point. The helpers accept any
// 32-bit values, including lone surrogates and values above U+10FFFF that
// cannot come from the window but can come from a direct call; none of them
// fails or misbehaves on such values.

#ifndef SCRIVANE_CODECS_TEXT_H_
#define SCRIVANE_CODECS_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace scrivane {

#include "codecs/white_space.h"  // is_white_space

// `text` without white space at either end; a view into `text`.
[[nodiscard]] std::u32string_view trim(std::u32string_view text) noexcept;

// Calls `visit(token)` for each maximal run of non-white-space in `text`, in
// order; white space only between tokens, never inside one. The tokens are
// views into `text`. Empty or all-white text visits nothing.
//   for_each_token(U" ab\t\ncd ", f)  calls f(U"ab"), then f(U"cd")
template <typename Visit>
void for_each_token(std::u32string_view text, Visit&& visit);

// Unicode default case conversion, root locale, full mappings; lower-casing
// applies the final-sigma rule. Neither the process locale nor ICU's default
// locale has any effect:
//   to_upper(U"straße") == U"STRASSE",  to_lower(U"ΟΔΟΣ") == U"οδος"
// Values that are no Unicode scalar value (surrogates, above U+10FFFF) are
// passed through unchanged and separate the text on either side of them, as a
// character without case would.
[[nodiscard]] std::u32string to_upper(std::u32string_view text);
[[nodiscard]] std::u32string to_lower(std::u32string_view text);

// `text` as one printable line of UTF-8 for a diagnostic: control characters
// (C0, DEL, C1), format characters, white space other than U+0020, line and
// paragraph separators, private-use, unassigned and non-characters,
// surrogates, values above U+10FFFF, the backslash and the double quote are
// written as `\u{...}` (capital hex digits, no padding); everything else
// passes as it is. At most `max_code_points` characters of `text` are shown,
// each escape counting as one, followed by "..." when `text` is longer, so the
// result stays short whatever the length of `text`:
//   escape_for_diagnostic(U"a\tb\"") == "a\\u{9}b\\u{22}"
[[nodiscard]] std::string escape_for_diagnostic(std::u32string_view text,
                                                std::size_t max_code_points = 40);

// A text of one code point per element from `first` to `last`, each turned
// into one by `map`, a default-constructible function object. The string is
// allocated once and each character written once, where sizing it first
// would fill it with zeros only to overwrite them: a second pass over all the
// memory that the text takes.
//   mapped_text(bytes, bytes + n, [](unsigned char b) { return char32_t{b}; })
template <typename T, typename Map>
[[nodiscard]] std::u32string mapped_text(const T* first, const T* last, Map map);

// ---------------------------------------------------------------------------
// Inline definitions: the first sits on the hot path of every decoder.

template <typename Visit>
void for_each_token(std::u32string_view text, Visit&& visit) {
  const char32_t* p = text.data();
  const char32_t* const end = p + text.size();
  for (;;) {
    while (p != end && is_white_space(*p)) {
      ++p;
    }
    if (p == end) {
      return;
    }
    const char32_t* const start = p;
    while (p != end && !is_white_space(*p)) {
      ++p;
    }
    visit(std::u32string_view(start, static_cast<std::size_t>(p - start)));
  }
}

namespace text_internal {

// A forward iterator over elements of T that yields each one mapped; the
// string's range constructor takes it.
template <typename T, typename Map>
class Mapped {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char32_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const char32_t*;
  using reference = char32_t;

  Mapped() = default;
  Mapped(const T* at, Map map) noexcept : at_(at), map_(map) {}

  char32_t operator*() const noexcept { return map_(*at_); }
  Mapped& operator++() noexcept {
    ++at_;
    return *this;
  }
  Mapped operator++(int) noexcept {
    const Mapped before = *this;
    ++at_;
    return before;
  }
  friend bool operator==(const Mapped& a, const Mapped& b) noexcept { return a.at_ == b.at_; }

 private:
  const T* at_ = nullptr;
  Map map_{};
};

}  // namespace text_internal

template <typename T, typename Map>
std::u32string mapped_text(const T* first, const T* last, Map map) {
  using Iterator = text_internal::Mapped<T, Map>;
  return std::u32string(Iterator(first, map), Iterator(last, map));
}

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_TEXT_H_
