// ROT13 and Caesar, sixteen code points a step.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/x86/avx512/simd.h"
#include "codecs/x86/avx512/steps.h"

namespace scrivane::avx512 {
namespace {

#include "codecs/x86/rotation_step.h"

}  // namespace

void move_letters(const char32_t* text, std::size_t size, char32_t* out, unsigned places) noexcept {
  const Move move{places};
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = move(text[i]);
  }
}

}  // namespace scrivane::avx512
