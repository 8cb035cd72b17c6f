// The text scan with AVX2: 32 code points at a time, as four vectors of
// eight. Each test is a compare per vector; the four results make one 32-bit
// mask, and the matches are read from it lowest first (tzcnt), so that a
// stretch without any costs the compares alone. Built with -mavx2 -mbmi
// -mlzcnt; calls nothing but intrinsics and its own functions.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "ui/text_scan_kernel.h"

namespace scrivane::text_scan::avx2 {
namespace {

#include "ui/text_scan_steps.h"

// x <= limit for each unsigned lane, as all ones or zero.
__m256i at_most(__m256i x, std::uint32_t limit) noexcept {
  return _mm256_cmpeq_epi32(_mm256_min_epu32(x, _mm256_set1_epi32(static_cast<int>(limit))), x);
}

std::uint32_t lanes(__m256i mask) noexcept {
  return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// The line breaks among eight code points: LF, VT, FF, CR (one range), NEL,
// and U+2028 and U+2029 (equal but for the lowest bit).
__m256i line_breaks(__m256i c) noexcept {
  const __m256i controls = at_most(_mm256_sub_epi32(c, _mm256_set1_epi32(0x0A)), 3);
  const __m256i nel = _mm256_cmpeq_epi32(c, _mm256_set1_epi32(0x85));
  const __m256i separators =
      _mm256_cmpeq_epi32(_mm256_or_si256(c, _mm256_set1_epi32(1)), _mm256_set1_epi32(0x2029));
  return _mm256_or_si256(_mm256_or_si256(controls, nel), separators);
}

__m256i supplementary(__m256i c) noexcept {
  return at_most(_mm256_sub_epi32(c, _mm256_set1_epi32(0x10000)), 0xFFFFF);
}

// The code points that cannot be strong: ASCII but its letters. Their
// complement is the mask wanted; it is taken on the bits.
__m256i neutral(__m256i c) noexcept {
  const __m256i ascii = at_most(c, 0x7F);
  const __m256i letter = at_most(
      _mm256_sub_epi32(_mm256_or_si256(c, _mm256_set1_epi32(0x20)), _mm256_set1_epi32(0x61)), 25);
  return _mm256_andnot_si256(letter, ascii);
}

template <unsigned Parts>
struct VectorLoop {
  static void run(const char32_t* text, std::size_t size, std::size_t from, std::size_t to,
                  BlockFindings& found) noexcept {
    std::size_t at = from;
    for (; at + 32 <= to; at += 32) {
      const auto* const block = reinterpret_cast<const __m256i*>(text + at);
      const __m256i c0 = _mm256_loadu_si256(block);
      const __m256i c1 = _mm256_loadu_si256(block + 1);
      const __m256i c2 = _mm256_loadu_si256(block + 2);
      const __m256i c3 = _mm256_loadu_si256(block + 3);
      if constexpr ((Parts & scrivane::kScanLineBreaks) != 0) {
        const __m256i b0 = line_breaks(c0);
        const __m256i b1 = line_breaks(c1);
        const __m256i b2 = line_breaks(c2);
        const __m256i b3 = line_breaks(c3);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3));
        std::uint32_t breaks = _mm256_testz_si256(any, any) != 0
                                   ? 0
                                   : lanes(b0) | lanes(b1) << 8 | lanes(b2) << 16 | lanes(b3) << 24;
        while (breaks != 0) {
          const std::size_t b = at + _tzcnt_u32(breaks);
          if (scan_starts_after(text, size, b)) {
            found.starts[found.start_count++] = static_cast<std::int64_t>(b + 1);
          }
          breaks = _blsr_u32(breaks);
        }
      }
      if constexpr ((Parts & scrivane::kScanSupplementary) != 0) {
        const __m256i s0 = supplementary(c0);
        const __m256i s1 = supplementary(c1);
        const __m256i s2 = supplementary(c2);
        const __m256i s3 = supplementary(c3);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(s0, s1), _mm256_or_si256(s2, s3));
        std::uint32_t astral = _mm256_testz_si256(any, any) != 0
                                   ? 0
                                   : lanes(s0) | lanes(s1) << 8 | lanes(s2) << 16 | lanes(s3) << 24;
        while (astral != 0) {
          found.supplementary[found.supplementary_count++] =
              static_cast<std::int64_t>(at + _tzcnt_u32(astral));
          astral = _blsr_u32(astral);
        }
      }
      if constexpr ((Parts & scrivane::kScanNeutralRuns) != 0) {
        // Two characters that may be strong within 32 code points leave
        // fewer than kShortestNeutralRun between them: only the stretch
        // before the first can be long enough, and the next starts after
        // the last.
        const std::uint32_t strong = ~(lanes(neutral(c0)) | lanes(neutral(c1)) << 8 |
                                       lanes(neutral(c2)) << 16 | lanes(neutral(c3)) << 24);
        if (strong != 0) {
          const auto first = static_cast<std::int64_t>(at + _tzcnt_u32(strong));
          if (first - found.neutral_from >= kShortestNeutralRun) {
            found.neutral_runs[found.neutral_run_count++] = found.neutral_from;
            found.neutral_runs[found.neutral_run_count++] = first;
          }
          found.neutral_from = static_cast<std::int64_t>(at + 32 - _lzcnt_u32(strong));
        }
      }
    }
    scan_plainly<Parts>(text, size, at, to, found);
  }
};

}  // namespace

void scan_block(const char32_t* text, std::size_t size, std::size_t from, std::size_t to,
                unsigned parts, BlockFindings& found) noexcept {
  scan_with_parts<VectorLoop>(parts, text, size, from, to, found);
}

}  // namespace scrivane::text_scan::avx2
