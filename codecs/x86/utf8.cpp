// The strict UTF-8 reader of the x86-64 families: their steps check and widen
// well-formed input; the plain reader says what is wrong with the rest.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/kernels.h"
#include "codecs/result_text.h"
#include "codecs/x86/drivers.h"
#include "codecs/x86/utf8.h"

namespace scrivane::x86 {

std::optional<Utf8Failure> decode_utf8(std::string_view bytes, std::u32string& out,
                                       const Utf8Steps& steps) {
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t code_points = steps.count_code_points(data, bytes.size());
  if (code_points == utf8::kIllFormed) {
    return portable::decode_utf8(bytes, out);
  }
  append_written(out, code_points, [&](char32_t* first, std::size_t) noexcept {
    steps.widen(data, bytes.size(), first, code_points);
    return code_points;
  });
  return std::nullopt;
}

}  // namespace scrivane::x86
