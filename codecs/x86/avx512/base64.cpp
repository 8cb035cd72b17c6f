// Base64 encoding with AVX-512 (with the byte permutes of VBMI and the byte
// compression of VBMI2): sixteen characters to UTF-8 at a time (sixty-four
// when all are ASCII), then sixteen groups of three bytes to letters at a
// time, with the lengths of the characters and the places of the letters in
// mask registers instead of shuffle tables.

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/base64_steps.h"
#include "codecs/x86/avx512/simd.h"
#include "codecs/x86/avx512/steps.h"

namespace scrivane::avx512::base64 {

using namespace scrivane::base64;  // NOLINT(google-build-using-namespace): the codec's shared data

namespace {

// The mask of the bytes of the first `n` of sixteen 32-bit lanes.
constexpr __mmask64 bytes_of_first_lanes(std::size_t n) noexcept {
  return n >= 16 ? ~__mmask64{0} : (__mmask64{1} << (4 * n)) - 1;
}

// Bit offsets of the four bytes of a 32-bit lane, given for the lane low in
// its 64 bits, for both lanes (those of the high one 32 more).
constexpr long long offsets(std::uint64_t low) noexcept {
  return static_cast<long long>(low | ((low + 0x20202020) << 32));
}

// For the letter step: each 32-bit lane takes bytes b, a, c, b of its group
// a, b, c.
constexpr std::array<std::uint8_t, 64> make_spread() {
  std::array<std::uint8_t, 64> spread{};
  for (std::size_t lane = 0; lane < 16; ++lane) {
    const auto a = static_cast<std::uint8_t>(3 * lane);
    spread[4 * lane] = a + 1;
    spread[4 * lane + 1] = a;
    spread[4 * lane + 2] = a + 2;
    spread[4 * lane + 3] = a + 1;
  }
  return spread;
}
alignas(64) constexpr std::array<std::uint8_t, 64> kSpread = make_spread();

// Writes the UTF-8 form of the first `n` (up to sixteen) characters at `c`
// at `out`, as `write_utf8` would, and returns the end of what it wrote; it
// reads only those characters, and writes 64 bytes however few it keeps.
//
// Each character's bytes are picked out of its 32-bit lane in the order they
// are stored, by a multishift that takes eight bits from any place of each
// 64 bits: for a character of L bytes, byte j takes the bits from 6 (L - 1 -
// j) on, and a byte past the end takes bits 24..31 of the lane, which are
// zero. Masked to six bits (seven in the first byte, where the bits above
// the lead byte's are zero), with the marks of lead and continuation bytes
// added, the words are compressed into the bytes that belong to them: those
// not zero, and every first byte, since an ASCII character may be U+0000.
inline unsigned char* write_utf8_sixteen(const char32_t* c, std::size_t n, unsigned char* out) {
  __m512i v = _mm512_maskz_loadu_epi32(first_lanes(n), c);

  // Values that are no scalar value, surrogates and those above U+10FFFF,
  // become U+FFFD.
  const __mmask16 no_scalar =
      _mm512_cmplt_epu32_mask(_mm512_sub_epi32(v, _mm512_set1_epi32(0xD800)),
                              _mm512_set1_epi32(0x800)) |
      _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0x10FFFF));
  v = _mm512_mask_mov_epi32(v, no_scalar, _mm512_set1_epi32(0xFFFD));

  const __mmask16 two = _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0x7F));
  const __mmask16 three = _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0x7FF));
  const __mmask16 four = _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0xFFFF));

  __m512i from = _mm512_set1_epi64(offsets(0x18181800));
  from = _mm512_mask_mov_epi32(from, two, _mm512_set1_epi64(offsets(0x18180006)));
  from = _mm512_mask_mov_epi32(from, three, _mm512_set1_epi64(offsets(0x1800060C)));
  from = _mm512_mask_mov_epi32(from, four, _mm512_set1_epi64(offsets(0x00060C12)));
  __m512i marks = _mm512_setzero_si512();
  marks = _mm512_mask_mov_epi32(marks, two, _mm512_set1_epi32(0x000080C0));
  marks = _mm512_mask_mov_epi32(marks, three, _mm512_set1_epi32(0x008080E0));
  marks = _mm512_mask_mov_epi32(marks, four, _mm512_set1_epi32(static_cast<int>(0x808080F0)));

  // (picked & bits) | marks
  const __m512i words =
      _mm512_ternarylogic_epi32(_mm512_maskz_multishift_epi64_epi8(kAll64, from, v),
                                _mm512_set1_epi32(0x3F3F3F7F), marks, 0xEA);
  const __mmask64 keep =
      (_mm512_test_epi8_mask(words, words) | 0x1111'1111'1111'1111) & bytes_of_first_lanes(n);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, words));
  return out + _mm_popcnt_u64(keep);
}

// Writes the UTF-8 form of the sixty-four characters at `c` at `out` and
// returns its end: narrowed to bytes at once when all are ASCII, sixteen at
// a time otherwise.
inline unsigned char* write_utf8_sixty_four(const char32_t* c, unsigned char* out) {
  const __m512i a = _mm512_loadu_si512(c);
  const __m512i b = _mm512_loadu_si512(c + 16);
  const __m512i d = _mm512_loadu_si512(c + 32);
  const __m512i e = _mm512_loadu_si512(c + 48);
  // a | b | d | e
  const __m512i any = _mm512_or_si512(_mm512_ternarylogic_epi32(a, b, d, 0xFE), e);
  if (_mm512_test_epi32_mask(any, _mm512_set1_epi32(~0x7F)) == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_maskz_cvtepi32_epi8(kAll16, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm512_maskz_cvtepi32_epi8(kAll16, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm512_maskz_cvtepi32_epi8(kAll16, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm512_maskz_cvtepi32_epi8(kAll16, e));
    return out + 64;
  }
  out = write_utf8_sixteen(c, 16, out);
  out = write_utf8_sixteen(c + 16, 16, out);
  out = write_utf8_sixteen(c + 32, 16, out);
  return write_utf8_sixteen(c + 48, 16, out);
}

// Writes the letters of the first `groups` (up to sixteen) groups of three
// bytes at `bytes` at `out`, four a group; reads and writes no more.
//
// A permute gives each 32-bit lane the bytes b, a, c, b of its group a, b,
// c; a multishift takes the four six-bit values out of each lane into its
// bytes (with two bits above each that the next permute ignores), and a
// permute of the alphabet turns them into letters, which are then widened
// to 32 bits.
inline void encode_groups(const unsigned char* bytes, std::size_t groups, char32_t* out) {
  const __m512i loaded = _mm512_maskz_loadu_epi8((__mmask64{1} << (3 * groups)) - 1, bytes);
  const __m512i spread =
      _mm512_maskz_permutexvar_epi8(kAll64, _mm512_loadu_si512(kSpread.data()), loaded);
  // Offsets of the values within each 32-bit lane b, a, c, b: the top six
  // bits of a, the low two of a with the top four of b, the low four of b
  // with the top two of c, the low six of c.
  const __m512i values =
      _mm512_maskz_multishift_epi64_epi8(kAll64, _mm512_set1_epi64(0x3036'242A'1016'040A), spread);
  const __m512i letters =
      _mm512_maskz_permutexvar_epi8(kAll64, values, _mm512_loadu_si512(kAlphabet));
  // Store `k` holds the letters of groups 4k..4k+3, of those there are.
  const auto lanes_of = [groups](std::size_t k) {
    const std::size_t end = groups < 4 * (k + 1) ? groups : 4 * (k + 1);
    const std::size_t start = groups < 4 * k ? groups : 4 * k;
    return first_lanes(4 * (end - start));
  };
  _mm512_mask_storeu_epi32(
      out, lanes_of(0),
      _mm512_maskz_cvtepu8_epi32(kAll16, _mm512_maskz_extracti32x4_epi32(kAll4, letters, 0)));
  _mm512_mask_storeu_epi32(
      out + 16, lanes_of(1),
      _mm512_maskz_cvtepu8_epi32(kAll16, _mm512_maskz_extracti32x4_epi32(kAll4, letters, 1)));
  _mm512_mask_storeu_epi32(
      out + 32, lanes_of(2),
      _mm512_maskz_cvtepu8_epi32(kAll16, _mm512_maskz_extracti32x4_epi32(kAll4, letters, 2)));
  _mm512_mask_storeu_epi32(
      out + 48, lanes_of(3),
      _mm512_maskz_cvtepu8_epi32(kAll16, _mm512_maskz_extracti32x4_epi32(kAll4, letters, 3)));
}

// Adds one to each 32-bit lane of `extra` for each of the first `n` (up to
// sixteen) characters at `c` that is at least U+0080, at least U+0800, and
// in U+10000..U+10FFFF: the bytes of UTF-8 beyond the first.
inline __m512i count_extra_bytes(const char32_t* c, std::size_t n, __m512i extra) {
  const __m512i v = _mm512_maskz_loadu_epi32(first_lanes(n), c);
  const __m512i minus_one = _mm512_set1_epi32(-1);
  const __mmask16 two = _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0x7F));
  const __mmask16 three = _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0x7FF));
  const __mmask16 four = _mm512_cmplt_epu32_mask(_mm512_sub_epi32(v, _mm512_set1_epi32(0x10000)),
                                                 _mm512_set1_epi32(0x100000));
  extra = _mm512_mask_sub_epi32(extra, two, extra, minus_one);
  extra = _mm512_mask_sub_epi32(extra, three, extra, minus_one);
  return _mm512_mask_sub_epi32(extra, four, extra, minus_one);
}

// The sum of the sixteen 32-bit lanes of `lanes`, without sign.
inline std::size_t sum_of_lanes(__m512i lanes) {
  alignas(64) std::uint32_t values[16];
  _mm512_store_si512(values, lanes);
  std::size_t sum = 0;
  for (const std::uint32_t value : values) {
    sum += value;
  }
  return sum;
}

}  // namespace

std::size_t utf8_length(const char32_t* text, std::size_t size) noexcept {
  // A value above U+10FFFF is written as U+FFFD, three bytes.
  std::size_t length = size;
  const char32_t* c = text;
  const char32_t* const end = c + size;
  while (end - c >= 16) {
    // Each 32-bit lane counts at most three a step; a run of 2^24 steps
    // stays far below overflow.
    const std::size_t steps = (static_cast<std::size_t>(end - c) / 16 < (std::size_t{1} << 24)
                                   ? static_cast<std::size_t>(end - c) / 16
                                   : std::size_t{1} << 24);
    __m512i extra = _mm512_setzero_si512();
    for (std::size_t step = 0; step < steps; ++step, c += 16) {
      extra = count_extra_bytes(c, 16, extra);
    }
    length += sum_of_lanes(extra);
  }
  const __m512i extra =
      count_extra_bytes(c, static_cast<std::size_t>(end - c), _mm512_setzero_si512());
  return length + sum_of_lanes(extra);
}

// A step adds at most 256 bytes (64 characters), and the last characters
// of the text at most 252; the last store of a step writes up to 64 bytes
// past what it keeps.
unsigned char* write_utf8_until(const char32_t** text, const char32_t* end, unsigned char* q,
                                const unsigned char* limit) noexcept {
  // A copy, which the compiler can keep in a register: the bytes written
  // could otherwise be the pointer itself.
  const char32_t* c = *text;
  while (q < limit && end - c >= 64) {
    q = write_utf8_sixty_four(c, q);
    c += 64;
  }
  if (q < limit) {
    // Fewer than sixty-four characters are left.
    while (c != end) {
      const std::size_t n = end - c < 16 ? static_cast<std::size_t>(end - c) : 16;
      q = write_utf8_sixteen(c, n, q);
      c += n;
    }
  }
  *text = c;
  return q;
}

std::size_t make_letters(const unsigned char* bytes, std::size_t size, char32_t* letters) noexcept {
  const std::size_t groups = size / 3;
  std::size_t g = 0;
  for (; groups - g >= 16; g += 16) {
    encode_groups(bytes + 3 * g, 16, letters + 4 * g);
  }
  if (g != groups) {
    encode_groups(bytes + 3 * g, groups - g, letters + 4 * g);
  }
  return 3 * groups;
}

}  // namespace scrivane::avx512::base64
