// ROT13 and Caesar, sixteen code points a step.

#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/x86/avx512/simd.h"
#include "codecs/x86/avx512/steps.h"

namespace scrivane::avx512 {
namespace {

#include "codecs/x86/rotation_step.h"

}  // namespace

[[gnu::flatten]] std::u32string move_letters(std::u32string_view text, unsigned places) {
  return mapped_text(text.data(), text.data() + text.size(), Move{places});
}

}  // namespace scrivane::avx512
