// ROT13 and Caesar, sixteen code points a step.

#include "codecs/kernels.h"
#include "codecs/x86/avx512/simd.h"

namespace scrivane::avx512 {
namespace {

// The letters of `v` moved forward by `places`; the steps of the plain
// definition with the 0x20 bit set, which maps each capital onto its small
// letter and nothing else onto a small letter.
inline Lanes move(Lanes v, unsigned places) noexcept {
  const Lanes place = _mm512_sub_epi32(_mm512_or_si512(v, splat(0x20)), splat(U'a'));
  const __mmask16 letter = _mm512_cmplt_epu32_mask(place, splat(26));
  const __mmask16 wraps = _mm512_mask_cmpge_epu32_mask(letter, place, splat(26 - places));
  const Lanes moved = _mm512_mask_add_epi32(v, letter, v, splat(places));
  return _mm512_mask_sub_epi32(moved, wraps, moved, splat(26));
}

}  // namespace

void move_letters(const char32_t* text, std::size_t size, char32_t* out, unsigned places) {
  std::size_t i = 0;
  for (; i + 2 * kLanes <= size; i += 2 * kLanes) {
    const Lanes a = _mm512_loadu_si512(text + i);
    const Lanes b = _mm512_loadu_si512(text + i + kLanes);
    _mm512_storeu_si512(out + i, move(a, places));
    _mm512_storeu_si512(out + i + kLanes, move(b, places));
  }
  for (; i < size; i += kLanes) {
    const __mmask16 mask = first_lanes(size - i);
    const Lanes v = _mm512_maskz_loadu_epi32(mask, text + i);
    _mm512_mask_storeu_epi32(out + i, mask, move(v, places));
  }
}

}  // namespace scrivane::avx512
