// Fuzzes the dispatch by method name and the text helpers that the window
// uses around it: trimming, the case-conversion fallback and the escaping of
// a method name for a diagnostic.
//
// Input: one selector byte, then the rest. Selectors below 0x80 take a
// catalogue name; 0x80..0xBF a near miss of one (other case, a blank at
// either end, the last letter dropped); from 0xC0 the method text is the
// UTF-8-ish text up to the first zero byte. The rest is the text, UTF-8-ish.
//
// A catalogue name may fail only with a well-formed `ConversionError` (the
// kernels target holds each codec to its plain definition); anything else
// must give the Unicode default upper or lower case, computed here by ICU
// directly, and never fail. The bytes after the selector are also read as packed code
// points, for the case conversion and the escaping of every character.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "codecs/codecs.h"
#include "codecs/text.h"
#include "fuzz/fuzz_support.h"

namespace scrivane::fuzz {
namespace {

// ICU's default case conversion of a text of scalar values, root locale.
std::u32string icu_case(std::u32string_view text, bool upper) {
  std::u16string in;
  for (const char32_t c : text) {
    if (c < 0x10000) {
      in.push_back(static_cast<char16_t>(c));
    } else {
      in.push_back(static_cast<char16_t>(U16_LEAD(c)));
      in.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  const auto convert = [&](std::u16string& out) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        upper ? u_strToUpper(out.data(), static_cast<int32_t>(out.size()), in.data(),
                             static_cast<int32_t>(in.size()), "", &status)
              : u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(),
                             static_cast<int32_t>(in.size()), "", &status);
    return std::pair(length, status);
  };
  std::u16string out;
  auto [length, status] = convert(out);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length));
    std::tie(length, status) = convert(out);
  }
  FUZZ_CHECK(U_SUCCESS(status));
  out.resize(static_cast<std::size_t>(length));
  std::u32string result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (U16_IS_LEAD(out[i]) && i + 1 < out.size() && U16_IS_TRAIL(out[i + 1])) {
      result.push_back(static_cast<char32_t>(U16_GET_SUPPLEMENTARY(out[i], out[i + 1])));
      ++i;
    } else {
      result.push_back(out[i]);
    }
  }
  return result;
}

// The fallback: the case conversion of each stretch between lone
// surrogates, which pass unchanged as characters without case would.
std::u32string reference_case(std::u32string_view text, bool upper) {
  std::u32string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_surrogate(text[i])) {
      out += icu_case(text.substr(start, i - start), upper);
      if (i < text.size()) {
        out.push_back(text[i]);
      }
      start = i + 1;
    }
  }
  return out;
}

std::u32string_view reference_trim(std::u32string_view text) {
  while (!text.empty() && reference_white_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && reference_white_space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::u32string near_miss(std::u32string_view name, unsigned variant) {
  std::u32string out(name);
  switch (variant) {
    case 0:
      return to_lower(out);
    case 1:
      return to_upper(out);
    case 2:
      out.push_back(U' ');
      break;
    case 3:
      out.insert(out.begin(), U'\u00A0');
      break;
    default:
      out.pop_back();
      break;
  }
  return out;
}

void check_method(std::u32string_view method, std::u32string_view text) {
  const std::span<const std::u32string> names = method_names();
  const bool listed = std::find(names.begin(), names.end(), method) != names.end();
  const Outcome encoded = outcome_of([&] { return encode_dispatch(method, text); });
  const Outcome decoded = outcome_of([&] { return decode_dispatch(method, text); });
  if (!listed) {
    FUZZ_CHECK(encoded.result == reference_case(text, true));
    FUZZ_CHECK(decoded.result == reference_case(text, false));
  }
}

}  // namespace
}  // namespace scrivane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane;
  using namespace scrivane::fuzz;
  const std::span<const std::u32string> names = method_names();
  if (size == 0) {
    return 0;
  }

  const std::uint8_t selector = data[0];
  ++data, --size;
  std::u32string method;
  if (selector < 0x80) {
    method = names[selector % names.size()];
  } else if (selector < 0xC0) {
    const unsigned pick = selector - 0x80u;
    method = near_miss(names[pick % names.size()], pick / names.size() % 5);
  } else {
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t length = zero != nullptr ? static_cast<std::size_t>(zero - data) : size;
    method = text_from_utf8ish(data, length);
    data += length, size -= length;
  }
  const std::u32string text = text_from_utf8ish(data, size);

  // What the window does with its input box: trim, then dispatch.
  const std::u32string_view trimmed = trim(text);
  FUZZ_CHECK(trimmed == reference_trim(text));
  check_method(method, trimmed);
  check_method(method, text);

  // The same bytes as packed code points: every character equally likely,
  // for the case conversion and the escaping, which treat each alike.
  const std::u32string dense = text_from_packed(data, size);
  FUZZ_CHECK(to_upper(dense) == reference_case(dense, true));
  FUZZ_CHECK(to_lower(dense) == reference_case(dense, false));

  // What the window does with a method name in a diagnostic.
  const std::size_t shown = selector % 48;
  for (const std::u32string_view name :
       {std::u32string_view(method), std::u32string_view(text), std::u32string_view(dense)}) {
    check_printable_line(escape_for_diagnostic(name, shown), 10 * shown + 3);
    const std::string escaped = escape_for_diagnostic(name);
    check_printable_line(escaped, 10 * 40 + 3);
    // Short printable ASCII is shown as it is.
    const bool plain = name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char32_t c) {
                         return c >= 0x20 && c < 0x7F && c != U'\\' && c != U'"';
                       });
    if (plain) {
      FUZZ_CHECK(escaped == std::string(name.begin(), name.end()));
    }
  }
  return 0;
}
