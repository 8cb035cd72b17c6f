// The Base64 encoder built for AVX2 (with BMI2), which `base64_encode` takes
// on x86-64 CPUs that have them but not the AVX-512 that
// codecs/base64_encode_avx512.cpp needs: the steps of the loop in
// codecs/base64_encode_loop.h, eight characters or eight groups of three
// bytes at a time. The functions carry their own target, so the rest of the
// program stays built for any x86-64.

#if defined(SCRIVANE_X86_KERNELS)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/base64_encode_loop.h"
#include "codecs/kernels.h"
#include "codecs/utf8.h"

#define SCRIVANE_AVX2 __attribute__((target("avx2,bmi2")))
#define SCRIVANE_AVX2_INLINE __attribute__((target("avx2,bmi2"), always_inline)) inline

namespace scrivane {
namespace {

using base64_encoding::encode_group;

// Eight characters become eight words of UTF-8, one a 32-bit lane with the
// first byte lowest, and each half of four words is then packed together by
// one byte shuffle. The shuffle depends on the four lengths, 1 to 4: its
// key holds each length less one in two bits, the first word's lowest.
struct Compaction {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
  std::array<std::uint8_t, 256> length{};
};

constexpr Compaction make_compaction() {
  Compaction table;
  for (std::size_t key = 0; key < 256; ++key) {
    std::size_t at = 0;
    for (std::size_t word = 0; word < 4; ++word) {
      const std::size_t bytes = 1 + ((key >> (2 * word)) & 3);
      for (std::size_t b = 0; b < bytes; ++b) {
        table.shuffle[key][at++] = static_cast<std::uint8_t>(4 * word + b);
      }
    }
    table.length[key] = static_cast<std::uint8_t>(at);
    while (at < 16) {
      table.shuffle[key][at++] = 0x80;  // a zero byte, written past the end
    }
  }
  return table;
}

constexpr Compaction kCompaction = make_compaction();

// One bit of a lane mask in every other bit, the first lane's lowest.
SCRIVANE_AVX2_INLINE unsigned mask_bits(__m256i mask) {
  return _pdep_u32(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask))), 0x5555);
}

// Writes the UTF-8 form of the eight characters at `c` at `out`, as
// `write_utf8` would, and returns the end of what it wrote; it writes up to
// 32 bytes, however few it keeps.
SCRIVANE_AVX2_INLINE unsigned char* write_utf8_eight(const char32_t* c, unsigned char* out) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));

  // Values that are no scalar value, surrogates and those above U+10FFFF,
  // become U+FFFD; compared without sign, through the unsigned minimum and
  // maximum.
  const __m256i from_surrogate = _mm256_sub_epi32(v, _mm256_set1_epi32(0xD800));
  const __m256i surrogate = _mm256_cmpeq_epi32(
      _mm256_min_epu32(from_surrogate, _mm256_set1_epi32(0x7FF)), from_surrogate);
  const __m256i too_big = _mm256_cmpeq_epi32(_mm256_max_epu32(v, _mm256_set1_epi32(0x110000)), v);
  v = _mm256_blendv_epi8(v, _mm256_set1_epi32(0xFFFD), _mm256_or_si256(surrogate, too_big));

  // All ones where a character needs at least two, three or four bytes.
  const __m256i two = _mm256_cmpgt_epi32(v, _mm256_set1_epi32(0x7F));
  const __m256i three = _mm256_cmpgt_epi32(v, _mm256_set1_epi32(0x7FF));
  const __m256i four = _mm256_cmpgt_epi32(v, _mm256_set1_epi32(0xFFFF));
  // Minus the length less one: 0, -1, -2 or -3.
  const __m256i minus_extra = _mm256_add_epi32(_mm256_add_epi32(two, three), four);

  // The groups of six bits, one a byte, the lowest group lowest. Shifted up
  // so that the character's last group is the top byte, then reversed, they
  // are its bytes in the order they are stored; the marks of the lead and
  // continuation bytes come from a table by length, and an ASCII character
  // is its own byte.
  const __m256i groups = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(0x3F)),
                      _mm256_and_si256(_mm256_slli_epi32(v, 2), _mm256_set1_epi32(0x3F00))),
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(v, 4), _mm256_set1_epi32(0x3F0000)),
                      _mm256_and_si256(_mm256_slli_epi32(v, 6), _mm256_set1_epi32(0x07000000))));
  const __m256i shift = _mm256_add_epi32(_mm256_set1_epi32(24), _mm256_slli_epi32(minus_extra, 3));
  const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                           2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i bytes = _mm256_shuffle_epi8(_mm256_sllv_epi32(groups, shift), reverse);
  // Indexed by the low three bits of `minus_extra`: 0 for one byte, 7 for
  // two, 6 for three, 5 for four.
  const __m256i marks = _mm256_setr_epi32(0, 0, 0, 0, 0, static_cast<int>(0x808080F0),
                                          static_cast<int>(0x008080E0), 0x000080C0);
  const __m256i words =
      _mm256_or_si256(_mm256_or_si256(bytes, _mm256_permutevar8x32_epi32(marks, minus_extra)),
                      _mm256_andnot_si256(two, v));

  // The shuffle keys of the two halves, the low one in bits 0..7: the masks
  // spread to two bits a character and added up give each length less one.
  const unsigned keys = mask_bits(two) + mask_bits(three) + mask_bits(four);
  const unsigned low_key = keys & 0xFF;
  const unsigned high_key = keys >> 8;

  const __m128i low = _mm_shuffle_epi8(
      _mm256_castsi256_si128(words),
      _mm_load_si128(reinterpret_cast<const __m128i*>(kCompaction.shuffle[low_key].data())));
  const __m128i high = _mm_shuffle_epi8(
      _mm256_extracti128_si256(words, 1),
      _mm_load_si128(reinterpret_cast<const __m128i*>(kCompaction.shuffle[high_key].data())));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
  out += kCompaction.length[low_key];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), high);
  return out + kCompaction.length[high_key];
}

// Writes the UTF-8 form of the thirty-two characters at `c` at `out` and
// returns its end: narrowed to bytes at once when all are ASCII, eight at a
// time otherwise.
SCRIVANE_AVX2_INLINE unsigned char* write_utf8_thirty_two(const char32_t* c, unsigned char* out) {
  const auto* const in = reinterpret_cast<const __m256i*>(c);
  const __m256i a = _mm256_loadu_si256(in);
  const __m256i b = _mm256_loadu_si256(in + 1);
  const __m256i d = _mm256_loadu_si256(in + 2);
  const __m256i e = _mm256_loadu_si256(in + 3);
  const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(d, e));
  if (_mm256_testz_si256(any, _mm256_set1_epi32(~0x7F)) != 0) {
    // Packing works within each half of the registers: the four-byte runs
    // come out as a0-3 b0-3 d0-3 e0-3 a4-7 b4-7 d4-7 e4-7 and are put back
    // in order.
    const __m256i narrow =
        _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(d, e));
    const __m256i ordered =
        _mm256_permutevar8x32_epi32(narrow, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ordered);
    return out + 32;
  }
  out = write_utf8_eight(c, out);
  out = write_utf8_eight(c + 8, out);
  out = write_utf8_eight(c + 16, out);
  return write_utf8_eight(c + 24, out);
}

// Writes the 32 letters of the 24 bytes at `bytes` at `out`; reads the four
// bytes before them and the four after them too.
//
// The bytes are spread so that each 32-bit lane holds one group of three,
// the six-bit values are moved into place with two multiplications, and
// each value becomes its letter by adding an offset that depends only on its
// range (A-Z, a-z, 0-9, "+", "/"), looked up by a byte shuffle. The letters
// are then widened to 32 bits.
SCRIVANE_AVX2_INLINE void encode_twenty_four(const unsigned char* bytes, char32_t* out) {
  const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes - 4));
  // The low half takes bytes 0..11 (at 4..15 of the load), the high half
  // bytes 12..23 (at 0..11 of its half); each lane gets b, a, c, b of its
  // group a, b, c.
  const __m256i spread = _mm256_shuffle_epi8(
      loaded, _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, 1, 0, 2, 1,
                               4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m256i first_and_third = _mm256_mulhi_epu16(
      _mm256_and_si256(spread, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
  const __m256i second_and_fourth = _mm256_mullo_epi16(
      _mm256_and_si256(spread, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
  const __m256i values = _mm256_or_si256(first_and_third, second_and_fourth);

  // 0..25 take offset 0, 26..51 offset 1, 52..61 offsets 2..11 (all the
  // same), 62 offset 12 and 63 offset 13.
  const __m256i range = _mm256_sub_epi8(_mm256_subs_epu8(values, _mm256_set1_epi8(51)),
                                        _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
  const __m256i offsets =
      _mm256_setr_epi8('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0, 'A',
                       'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0);
  const __m256i letters = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));

  const __m128i low = _mm256_castsi256_si128(letters);
  const __m128i high = _mm256_extracti128_si256(letters, 1);
  auto* const to = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(to, _mm256_cvtepu8_epi32(low));
  _mm256_storeu_si256(to + 1, _mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)));
  _mm256_storeu_si256(to + 2, _mm256_cvtepu8_epi32(high));
  _mm256_storeu_si256(to + 3, _mm256_cvtepu8_epi32(_mm_srli_si128(high, 8)));
}

}  // namespace

SCRIVANE_AVX2 std::size_t avx2::utf8_length(std::u32string_view text) noexcept {
  // One byte for each character, and one more for each at least U+0080, at
  // least U+0800, and in U+10000..U+10FFFF (a value above is written as
  // U+FFFD, three bytes). With the sign bit flipped, comparisons with sign
  // order the values as comparisons without sign would.
  const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000));
  const __m256i above_one = _mm256_set1_epi32(static_cast<int>(0x7F ^ 0x80000000));
  const __m256i above_two = _mm256_set1_epi32(static_cast<int>(0x7FF ^ 0x80000000));
  const __m256i above_three = _mm256_set1_epi32(static_cast<int>(0xFFFF ^ 0x80000000));
  const __m256i above_maximum = _mm256_set1_epi32(static_cast<int>(0x10FFFF ^ 0x80000000));

  std::size_t length = text.size();
  const char32_t* c = text.data();
  const char32_t* const end = c + text.size();
  while (end - c >= 16) {
    // Each 32-bit lane counts at most six a step; a run of 2^24 steps stays
    // far below overflow.
    const std::size_t steps =
        std::min<std::size_t>(static_cast<std::size_t>(end - c) / 16, 1 << 24);
    const char32_t* const run_end = c + steps * 16;
    __m256i extra = _mm256_setzero_si256();
    for (; c != run_end; c += 16) {
      for (std::size_t half = 0; half < 2; ++half) {
        const __m256i v = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 8 * half)), sign);
        const __m256i four = _mm256_andnot_si256(_mm256_cmpgt_epi32(v, above_maximum),
                                                 _mm256_cmpgt_epi32(v, above_three));
        extra = _mm256_sub_epi32(extra, _mm256_cmpgt_epi32(v, above_one));
        extra = _mm256_sub_epi32(extra, _mm256_cmpgt_epi32(v, above_two));
        extra = _mm256_sub_epi32(extra, four);
      }
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), extra);
    for (const std::uint32_t lane : lanes) {
      length += lane;
    }
  }
  for (; c != end; ++c) {
    length += (*c >= 0x80) + (*c >= 0x800) + (*c >= 0x10000 && *c <= 0x10FFFF);
  }
  return length;
}

namespace {

// The steps of the shared loop.
struct Avx2Steps {
  SCRIVANE_AVX2 static std::size_t utf8_length(std::u32string_view text) {
    return avx2::utf8_length(text);
  }

  // A step adds at most 128 bytes (32 characters), and the last characters
  // of the text at most 124; the last store of a step writes up to 12 bytes
  // past what it keeps.
  SCRIVANE_AVX2 static unsigned char* write_utf8_until(const char32_t*& from,
                                                       const char32_t* const end, unsigned char* q,
                                                       const unsigned char* const limit) {
    // A copy, which the compiler can keep in a register: the bytes written
    // could otherwise be the pointer itself.
    const char32_t* c = from;
    while (q < limit && end - c >= 32) {
      q = write_utf8_thirty_two(c, q);
      c += 32;
    }
    if (q < limit) {
      // Fewer than thirty-two characters are left.
      while (end - c >= 8) {
        q = write_utf8_eight(c, q);
        c += 8;
      }
      while (c != end) {
        q = reinterpret_cast<unsigned char*>(write_utf8(reinterpret_cast<char*>(q), *c++));
      }
    }
    from = c;
    return q;
  }

  // 24 bytes at a time while the load after them stays within `size`, the
  // rest one group at a time.
  SCRIVANE_AVX2 static std::size_t append_letters(const unsigned char* bytes, std::size_t size,
                                                  char32_t* letters, std::u32string& out) {
    const std::size_t groups = size / 3;
    const unsigned char* p = bytes;
    char32_t* l = letters;
    for (; bytes + size - p >= 28; p += 24, l += 32) {
      encode_twenty_four(p, l);
    }
    for (; p != bytes + 3 * groups; p += 3, l += 4) {
      encode_group(p, l);
    }
    out.append(letters, l);
    return 3 * groups;
  }
};

}  // namespace

std::u32string avx2::base64_encode(std::u32string_view text) {
  return base64_encoding::encode<Avx2Steps>(text);
}

}  // namespace scrivane

#endif  // defined(__x86_64__)
