// ROT13 and Caesar, eight code points a step.

#include "codecs/kernels.h"
#include "codecs/x86/avx2/simd.h"

namespace scrivane::avx2 {
namespace {

// The letters of `v` moved forward by `places`; the steps of the plain
// definition with the 0x20 bit set, which maps each capital onto its small
// letter and nothing else onto a small letter.
inline Lanes move(Lanes v, unsigned places) noexcept {
  const Lanes place = _mm256_sub_epi32(_mm256_or_si256(v, splat(0x20)), splat(U'a'));
  const Lanes letter = below(place, 26);
  const Lanes stays = below(place, 26 - places);  // does not pass 'z'
  const Lanes step = _mm256_blendv_epi8(splat(places - 26), splat(places), stays);
  return _mm256_add_epi32(v, _mm256_and_si256(step, letter));
}

}  // namespace

void move_letters(const char32_t* text, std::size_t size, char32_t* out, unsigned places) {
  std::size_t i = 0;
  for (; i + 2 * kLanes <= size; i += 2 * kLanes) {
    const Lanes a = load(text + i);
    const Lanes b = load(text + i + kLanes);
    store(out + i, move(a, places));
    store(out + i + kLanes, move(b, places));
  }
  for (; i < size; i += kLanes) {
    const Lanes mask = first_lanes(size - i);
    const Lanes v = _mm256_maskload_epi32(reinterpret_cast<const int*>(text + i), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out + i), mask, move(v, places));
  }
}

}  // namespace scrivane::avx2
