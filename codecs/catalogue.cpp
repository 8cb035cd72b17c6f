// The method catalogue and the dispatch by method name.

#include <array>
#include <span>
#include <string>

#include "codecs/codecs.h"
#include "codecs/text.h"

namespace scrivane {
namespace {

using Codec = std::u32string (*)(std::u32string_view);

struct Method {
  std::u32string_view name;
  Codec encode;
  Codec decode;
};

// The six methods in the order of the method boxes. Caesar runs with its
// default shift; no codec gets any other argument.
/* clang-format off */
constexpr std::array<Method, 6> kCatalogue{{
    {U"Binary",      binary_encode,      binary_decode},
    {U"Hexadecimal", hexadecimal_encode, hexadecimal_decode},
    {U"ROT13",       rot13_encode,       rot13_decode},
    {U"Morse",       morse_encode,       morse_decode},
    {U"Base64",      base64_encode,      base64_decode},
    {U"Caesar",      [](std::u32string_view text) { return caesar_encode(text); },
                     [](std::u32string_view text) { return caesar_decode(text); }},
}};
/* clang-format on */

// The row named exactly `name` (case-sensitive, code point by code point), or
// null.
const Method* find_method(std::u32string_view name) noexcept {
  for (const Method& method : kCatalogue) {
    if (method.name == name) {
      return &method;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const std::u32string> method_names() {
  static const std::array<std::u32string, kCatalogue.size()> names = [] {
    std::array<std::u32string, kCatalogue.size()> result;
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
      result[i] = std::u32string(kCatalogue[i].name);
    }
    return result;
  }();
  return names;
}

std::u32string encode_dispatch(std::u32string_view method, std::u32string_view text) {
  if (const Method* row = find_method(method)) {
    return row->encode(text);
  }
  return to_upper(text);
}

std::u32string decode_dispatch(std::u32string_view method, std::u32string_view text) {
  if (const Method* row = find_method(method)) {
    return row->decode(text);
  }
  return to_lower(text);
}

}  // namespace scrivane
