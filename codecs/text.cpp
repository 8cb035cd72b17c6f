#include "codecs/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "codecs/utf8.h"

namespace scrivane {
namespace {

constexpr bool is_scalar_value(char32_t c) noexcept {
  return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

bool is_ascii(std::u32string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

// The ICU case mapping functions, u_strToUpper and u_strToLower, share this
// signature.
using CaseMapping = int32_t (*)(UChar* dest, int32_t dest_capacity, const UChar* src,
                                int32_t src_length, const char* locale, UErrorCode* error);

// Appends `segment`, which holds Unicode scalar values only, to `out` as
// UTF-16.
void append_utf16(std::u16string& out, std::u32string_view segment) {
  for (const char32_t c : segment) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
}

// Appends well-formed UTF-16 to `out` as code points.
void append_utf32(std::u32string& out, std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      out.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(unit);
    }
  }
}

// Maps one run of scalar values through ICU and appends the result to `out`.
// `source` and `target` are scratch buffers, reused from run to run.
void map_segment(CaseMapping mapping, std::u32string_view segment, std::u16string& source,
                 std::u16string& target, std::u32string& out) {
  source.clear();
  append_utf16(source, segment);
  if (source.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    throw std::length_error("text too long for case conversion");
  }
  const auto source_length = static_cast<int32_t>(source.size());
  // Most text keeps its length; a little headroom covers a few expansions
  // such as "ß" -> "SS" without a second call.
  target.resize(source.size() + source.size() / 16 + 16);
  for (;;) {
    UErrorCode error = U_ZERO_ERROR;
    // The empty locale is ICU's root locale: the default case conversion with
    // no language rules. A null locale would pick up ICU's default locale.
    const int32_t length = mapping(target.data(), static_cast<int32_t>(target.size()),
                                   source.data(), source_length, "", &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      target.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(error)) {
      // Only a lack of memory makes ICU fail on well-formed input.
      throw std::bad_alloc();
    }
    append_utf32(out, std::u16string_view(target.data(), static_cast<std::size_t>(length)));
    return;
  }
}

// Default case conversion through `mapping`; `ascii` is the same mapping for
// ASCII, where no character changes length or depends on its neighbours.
std::u32string convert_case(std::u32string_view text, CaseMapping mapping,
                            char32_t (*ascii)(char32_t)) {
  std::u32string out;
  if (is_ascii(text)) {
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(), ascii);
    return out;
  }
  out.reserve(text.size());
  std::u16string source;
  std::u16string target;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_scalar_value(text[i])) {
      // UTF-16 cannot hold it (and two lone surrogates would pair up), so it
      // passes through and splits the text like a character without case.
      out.push_back(text[i]);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_scalar_value(text[end])) {
      ++end;
    }
    map_segment(mapping, text.substr(i, end - i), source, target, out);
    i = end;
  }
  return out;
}

char32_t ascii_upper(char32_t c) {
  return c - U'a' < 26 ? c - (U'a' - U'A') : c;
}
char32_t ascii_lower(char32_t c) {
  return c - U'A' < 26 ? c + (U'a' - U'A') : c;
}

// Whether a diagnostic shows `c` as an escape rather than as itself.
bool needs_escape(char32_t c) {
  if (c == U'\\' || c == U'"') {
    return true;
  }
  if (c >= 0x20 && c < 0x7F) {
    return false;
  }
  if (c > 0x10FFFF) {
    return true;
  }
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SPACE_SEPARATOR:  // U+0020 never gets here
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:  // also the non-characters such as U+FFFF
      return true;
    default:
      return false;
  }
}

void append_escape(std::string& out, char32_t c) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  out += "\\u{";
  int shift = 28;
  while (shift > 0 && ((c >> shift) & 0xF) == 0) {
    shift -= 4;
  }
  for (; shift >= 0; shift -= 4) {
    out += kHexDigits[(c >> shift) & 0xF];
  }
  out += '}';
}

}  // namespace

std::u32string_view trim(std::u32string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_white_space(text[begin])) {
    ++begin;
  }
  while (end > begin && is_white_space(text[end - 1])) {
    --end;
  }
  return text.substr(begin, end - begin);
}

std::u32string to_upper(std::u32string_view text) {
  return convert_case(text, u_strToUpper, ascii_upper);
}

std::u32string to_lower(std::u32string_view text) {
  return convert_case(text, u_strToLower, ascii_lower);
}

std::string escape_for_diagnostic(std::u32string_view text, std::size_t max_code_points) {
  const std::size_t shown = std::min(text.size(), max_code_points);
  std::string out;
  out.reserve(shown + 3);
  for (const char32_t c : text.substr(0, shown)) {
    if (needs_escape(c)) {
      append_escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  if (shown < text.size()) {
    out += "...";
  }
  return out;
}

}  // namespace scrivane
