// Unicode helpers shared by the codecs and the window: white space, trimming,
// splitting, default case conversion, UTF-8, and escaping for diagnostics.

#ifndef SCRIVANE_CODECS_TEXT_H_
#define SCRIVANE_CODECS_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivane {

// White space: the Unicode White_Space characters together with the four
// information separators U+001C..U+001F.
[[nodiscard]] bool is_white_space(char32_t c) noexcept;

// `text` without white space at either end.
[[nodiscard]] std::u32string_view trim(std::u32string_view text) noexcept;

// Calls `visit(token)` for each maximal run of non-white-space in `text`, in
// order; white space only between tokens, never inside one.
template <typename Visit>
void for_each_token(std::u32string_view text, Visit&& visit);

// Unicode default case conversion, root locale, full mappings; lower-casing
// applies the final-sigma rule.
[[nodiscard]] std::u32string to_upper(std::u32string_view text);
[[nodiscard]] std::u32string to_lower(std::u32string_view text);

// `text` as one printable line of UTF-8 for a diagnostic: control, format and
// other non-printing characters (and backslash) written as \u{...}, and
// shortened with "..." to at most `max_code_points` shown characters.
[[nodiscard]] std::string escape_for_diagnostic(std::u32string_view text,
                                                std::size_t max_code_points = 40);

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_TEXT_H_
