// Binary and Hexadecimal: every code point written as a number, one token per
// code point, and such tokens read back.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "codecs/text.h"

#if defined(SCRIVANE_X86_KERNELS)
#include <immintrin.h>
#define SCRIVANE_NUMBER_AVX2 1
#endif

namespace scrivane {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// What tells one base from the other.
struct Base {
  unsigned radix;
  unsigned bits_per_digit;
  std::size_t min_digits;
  char32_t prefix_letter;  // the letter after the "0" of the prefix, in capitals
  const char* noun;        // for "is not a ... number"
};

constexpr Base kBinary{2, 1, 8, U'B', "binary"};
constexpr Base kHexadecimal{16, 4, 2, U'X', "hexadecimal"};

// The value of an ASCII digit or letter as a digit (0-9, then a-z and A-Z as
// 10 and up), kNoDigit for any other ASCII character. Only ASCII digits are
// digits: the decimal digits of other scripts are rejected.
constexpr unsigned char kNoDigit = 0xFF;
constexpr std::array<unsigned char, 128> make_digit_values() {
  std::array<unsigned char, 128> values{};
  values.fill(kNoDigit);
  for (unsigned i = 0; i < 10; ++i) {
    values[U'0' + i] = static_cast<unsigned char>(i);
  }
  for (unsigned i = 0; i < 26; ++i) {
    values[U'a' + i] = static_cast<unsigned char>(10 + i);
    values[U'A' + i] = static_cast<unsigned char>(10 + i);
  }
  return values;
}
constexpr std::array<unsigned char, 128> kDigitValues = make_digit_values();

constexpr unsigned digit_value(char32_t c) noexcept {
  return c < 128 ? kDigitValues[c] : kNoDigit;
}

// digit_value without a branch, for loops that read many digits at once.
constexpr unsigned any_digit_value(char32_t c) noexcept {
  static_assert(kDigitValues[127] == kNoDigit);
  return kDigitValues[std::min<char32_t>(c, 127)];
}

constexpr char32_t kDigitChars[] = U"0123456789ABCDEF";

constexpr std::size_t token_length(char32_t c, const Base& base) noexcept {
  const auto width = static_cast<std::size_t>(std::bit_width(static_cast<std::uint32_t>(c)));
  const std::size_t digits = (width + base.bits_per_digit - 1) / base.bits_per_digit;
  return std::max(digits, base.min_digits);
}

// The token of every code point below U+0100, which covers ASCII and Latin-1,
// written out once: eight binary digits or two hexadecimal digits. Copying a
// token is cheaper than producing its digits one by one.
struct ByteTokens {
  std::array<std::array<char32_t, 8>, 256> binary;
  std::array<std::array<char32_t, 2>, 256> hexadecimal;
};

constexpr ByteTokens make_byte_tokens() {
  ByteTokens tokens{};
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned d = 0; d < 8; ++d) {
      tokens.binary[c][d] = kDigitChars[(c >> (7 - d)) & 1];
    }
    tokens.hexadecimal[c][0] = kDigitChars[c >> 4];
    tokens.hexadecimal[c][1] = kDigitChars[c & 0xF];
  }
  return tokens;
}

constexpr ByteTokens kByteTokens = make_byte_tokens();

// Writes the token of `c` ending just before `end`, from the last digit back;
// the zeros of the padding come out of the value itself. Into characters, or
// into the bytes from which some encoders build their result.
template <typename Char>
inline void write_digits(char32_t c, const Char* begin, Char* end, const Base& base) noexcept {
  std::uint32_t value = c;
  const std::uint32_t mask = base.radix - 1;
  for (Char* q = end; q != begin;) {
    *--q = static_cast<Char>(kDigitChars[value & mask]);
    value >>= base.bits_per_digit;
  }
}

#if defined(SCRIVANE_NUMBER_AVX2)

// The encoders below size their result a chunk at a time, just ahead of the
// tokens written into it: the zeros of a chunk are still in the cache when
// the tokens overwrite them, where sizing the whole result at once would
// send it to memory twice. They store whole registers that reach past the
// end of a token; the slack behind the chunk takes what reaches past the
// last one.
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kChunkSlack = 512;

#define SCRIVANE_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))

#define SCRIVANE_AVX512                                                            \
  __attribute__((                                                                  \
      target("avx512f,avx512bw,avx512vl,avx512cd,avx512vbmi,avx512vbmi2,avx2,bmi," \
             "bmi2,lzcnt,popcnt")))

// Sizes `out` up to kChunk characters further than `p`, where the encoder
// writes next, once fewer than kChunkSlack are sized past `p`; never beyond
// `length` and the slack, which the capacity reserved holds. Returns `p` in
// the string as it is now.
inline char32_t* size_ahead(std::u32string& out, char32_t* p, char32_t*& room, std::size_t length) {
  if (room - p < static_cast<std::ptrdiff_t>(kChunkSlack)) {
    const auto used = static_cast<std::size_t>(p - out.data());
    out.resize(std::min(used + kChunk, length) + kChunkSlack);
    p = out.data() + used;
    room = out.data() + out.size();
  }
  return p;
}

// The "0"s that the byte shuffle of hex_digit_chars_and_zeros leaves in the
// three upper bytes of a lane.
constexpr std::uint32_t kUpperZeros = 0x30303000;

// For the token of a code point with z leading zero bits, written from one
// register of eight 32-bit lanes: how far each lane shifts the code point to
// bring its digit to the low nibble (32 for the lanes past the token, which
// leaves 0); what each lane XORs into the digit looked up, the upper bytes'
// "0"s to zeros and the "0" of a lane past the token to the separating
// space; and the length of the token with its space.
struct alignas(32) HexLanes {
  std::array<std::uint32_t, 8> shift;
  std::array<std::uint32_t, 8> flip;
  std::uint32_t step;
};

constexpr std::array<HexLanes, 33> make_hex_lanes() {
  std::array<HexLanes, 33> lanes{};
  for (unsigned zeros = 0; zeros <= 32; ++zeros) {
    const unsigned w = std::max(2u, (32 - zeros + 3) / 4);
    for (unsigned i = 0; i < 8; ++i) {
      lanes[zeros].shift[i] = i < w ? 4 * (w - 1 - i) : 32;
      lanes[zeros].flip[i] = kUpperZeros | (i < w ? 0 : (U'0' ^ U' '));
    }
    lanes[zeros].step = w + 1;
  }
  return lanes;
}
constexpr std::array<HexLanes, 33> kHexLanes = make_hex_lanes();

// The same for a binary token of w digits, 9 to 23, over three registers:
// a digit is the low bit of the shifted code point plus `base`, which is "0"
// within the token and a space past it, where the shift of 32 leaves 0.
struct alignas(32) BinaryLanes {
  std::array<std::uint32_t, 24> shift;
  std::array<std::uint32_t, 24> base;
};
// The widest token that the three registers write with its space.
constexpr unsigned kBinaryVectorWidth = 23;

constexpr std::array<BinaryLanes, kBinaryVectorWidth + 1> make_binary_lanes() {
  std::array<BinaryLanes, kBinaryVectorWidth + 1> lanes{};
  for (unsigned w = 0; w <= kBinaryVectorWidth; ++w) {
    for (unsigned i = 0; i < 24; ++i) {
      lanes[w].shift[i] = i < w ? w - 1 - i : 32;
      lanes[w].base[i] = i < w ? U'0' : U' ';
    }
  }
  return lanes;
}
constexpr std::array<BinaryLanes, kBinaryVectorWidth + 1> kBinaryLanes = make_binary_lanes();

SCRIVANE_AVX2 inline __m256i load8(const void* p) noexcept {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
SCRIVANE_AVX2 inline void store8(void* p, __m256i v) noexcept {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// The registers that the hexadecimal encoder keeps at hand: the digit
// characters "0"-"9", "A"-"F" by nibble for a byte shuffle, and the nibble
// mask.
struct HexConstants {
  __m256i digit_chars;
  __m256i nibble;
};

SCRIVANE_AVX2 inline HexConstants hex_constants() noexcept {
  HexConstants k{_mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C',
                                  'D', 'E', 'F', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                  'A', 'B', 'C', 'D', 'E', 'F'),
                 _mm256_set1_epi32(0xF)};
  // Without this the compiler builds both again for every code point rather
  // than keep them in registers.
  asm("" : "+x"(k.digit_chars), "+x"(k.nibble));
  return k;
}

// The digit characters of nibbles (one to a 32-bit lane), but with "0" in
// the three upper bytes of each lane, which the shuffle looks up for their
// zero bytes: XOR with kUpperZeros clears them.
SCRIVANE_AVX2 inline __m256i hex_digit_chars_and_zeros(__m256i nibbles,
                                                       const HexConstants& k) noexcept {
  return _mm256_shuffle_epi8(k.digit_chars, nibbles);
}

// Writes the token of `c` and its space at `p` with one store of eight lanes
// (and one more for an eight-digit token) and returns the end of the space.
SCRIVANE_AVX2 inline char32_t* put_hex_token(char32_t* p, char32_t c,
                                             const HexConstants& k) noexcept {
  const HexLanes& lanes = kHexLanes[std::countl_zero(static_cast<std::uint32_t>(c))];
  const __m256i value = _mm256_set1_epi32(static_cast<int>(c));
  const __m256i nibbles =
      _mm256_and_si256(_mm256_srlv_epi32(value, load8(lanes.shift.data())), k.nibble);
  store8(p, _mm256_xor_si256(hex_digit_chars_and_zeros(nibbles, k), load8(lanes.flip.data())));
  if (c > 0xFFFFFFF) {
    p[8] = U' ';  // after an eight-digit token, past the register
  }
  return p + lanes.step;
}

// Writes the tokens of eight code points below U+0100, two digits and a
// space each, as three registers.
SCRIVANE_AVX2 inline char32_t* put_hex_byte_tokens(char32_t* p, __m256i values,
                                                   const HexConstants& k) noexcept {
  const __m256i zeros = _mm256_set1_epi32(static_cast<int>(kUpperZeros));
  const __m256i high =
      _mm256_xor_si256(hex_digit_chars_and_zeros(_mm256_srli_epi32(values, 4), k), zeros);
  const __m256i low =
      _mm256_xor_si256(hex_digit_chars_and_zeros(_mm256_and_si256(values, k.nibble), k), zeros);
  const __m256i spaces = _mm256_set1_epi32(U' ');
  // Lanes: high, low, space, high, low, space, ... over 24 lanes.
  const __m256i first = _mm256_blend_epi32(
      _mm256_blend_epi32(
          _mm256_permutevar8x32_epi32(high, _mm256_setr_epi32(0, 0, 0, 1, 0, 0, 2, 0)),
          _mm256_permutevar8x32_epi32(low, _mm256_setr_epi32(0, 0, 0, 0, 1, 0, 0, 2)), 0b10010010),
      spaces, 0b00100100);
  const __m256i second = _mm256_blend_epi32(
      _mm256_blend_epi32(
          _mm256_permutevar8x32_epi32(high, _mm256_setr_epi32(0, 3, 0, 0, 4, 0, 0, 5)),
          _mm256_permutevar8x32_epi32(low, _mm256_setr_epi32(0, 0, 3, 0, 0, 4, 0, 0)), 0b00100100),
      spaces, 0b01001001);
  const __m256i third = _mm256_blend_epi32(
      _mm256_blend_epi32(
          _mm256_permutevar8x32_epi32(high, _mm256_setr_epi32(0, 0, 6, 0, 0, 7, 0, 0)),
          _mm256_permutevar8x32_epi32(low, _mm256_setr_epi32(5, 0, 0, 6, 0, 0, 7, 0)), 0b01001001),
      spaces, 0b10010010);
  store8(p, first);
  store8(p + 8, second);
  store8(p + 16, third);
  return p + 24;
}

// Writes the binary token of `c` and its space at `p`: one table entry for a
// code point below U+0100, three registers up to 23 digits, digit by digit
// beyond. Returns the end of the space.
SCRIVANE_AVX2 inline char32_t* put_binary_token(char32_t* p, char32_t c) noexcept {
  if (c < 256) {
    store8(p, load8(kByteTokens.binary[c].data()));
    p[8] = U' ';
    return p + 9;
  }
  const auto w = static_cast<unsigned>(std::bit_width(static_cast<std::uint32_t>(c)));
  if (w > kBinaryVectorWidth) {
    write_digits(c, p, p + w, kBinary);
    p[w] = U' ';
    return p + w + 1;
  }
  const BinaryLanes& lanes = kBinaryLanes[w];
  const __m256i value = _mm256_set1_epi32(static_cast<int>(c));
  const __m256i one = _mm256_set1_epi32(1);
  for (std::size_t r = 0; r < 3; ++r) {
    const __m256i bits =
        _mm256_and_si256(_mm256_srlv_epi32(value, load8(&lanes.shift[8 * r])), one);
    store8(p + 8 * r, _mm256_add_epi32(bits, load8(&lanes.base[8 * r])));
  }
  return p + w + 1;
}

// The bit width of each lane, for values below 2^24, from the exponent of
// the lane converted to a float, which is exact below 2^24; for 0 it is 0.
SCRIVANE_AVX2 inline __m256i bit_widths_below_2_24(__m256i values) noexcept {
  const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(values)), 23);
  // 1.0f has the biased exponent 127, and 0.0f has 0.
  return _mm256_max_epi32(_mm256_sub_epi32(exponent, _mm256_set1_epi32(126)),
                          _mm256_setzero_si256());
}

// The length of the encoded text: the tokens' digits and the spaces between.
template <const Base& base>
SCRIVANE_AVX2 std::size_t encoded_length_avx2(std::u32string_view text) noexcept {
  std::size_t length = text.size() - 1;  // the separating spaces
  const char32_t* in = text.data();
  const char32_t* const end = in + text.size();
  const __m256i min_digits = _mm256_set1_epi32(static_cast<int>(base.min_digits));
  const __m256i beyond = _mm256_set1_epi32(~0xFFFFFF);
  while (end - in >= 8) {
    // Lane sums of at most 33 digits for up to 2^20 blocks stay far below 2^32.
    __m256i sums = _mm256_setzero_si256();
    const char32_t* const stop =
        in + std::min<std::ptrdiff_t>((end - in) & ~std::ptrdiff_t{7}, 8 << 20);
    for (; in != stop; in += 8) {
      const __m256i values = load8(in);
      __m256i digits;
      if (_mm256_testz_si256(values, beyond) != 0) {
        const __m256i bits = bit_widths_below_2_24(values);
        digits = base.radix == 16
                     ? _mm256_srli_epi32(_mm256_add_epi32(bits, _mm256_set1_epi32(3)), 2)
                     : bits;
      } else {
        alignas(32) std::uint32_t widths[8];
        for (unsigned i = 0; i < 8; ++i) {
          const auto bits =
              static_cast<unsigned>(std::bit_width(static_cast<std::uint32_t>(in[i])));
          widths[i] = (bits + base.bits_per_digit - 1) / base.bits_per_digit;
        }
        digits = _mm256_load_si256(reinterpret_cast<const __m256i*>(widths));
      }
      sums = _mm256_add_epi32(sums, _mm256_max_epu32(digits, min_digits));
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    for (const std::uint32_t lane : lanes) {
      length += lane;
    }
  }
  for (; in != end; ++in) {
    length += token_length(*in, base);
  }
  return length;
}

template <const Base& base>
SCRIVANE_AVX2 std::u32string encode_avx2(std::u32string_view text) {
  const std::size_t length = encoded_length_avx2<base>(text);
  std::u32string out;
  out.reserve(length + kChunkSlack);
  char32_t* p = out.data();
  char32_t* room = p;  // the end of the part of the result sized so far
  const char32_t* in = text.data();
  const char32_t* const end = in + text.size();
  const __m256i above_byte = _mm256_set1_epi32(~0xFF);
  const HexConstants hex = hex_constants();
  while (end - in >= 8) {
    p = size_ahead(out, p, room, length);
    // No call in here, so that the constants stay in registers.
    for (; end - in >= 8 && room - p >= static_cast<std::ptrdiff_t>(kChunkSlack); in += 8) {
      const __m256i values = load8(in);
      if constexpr (base.radix == 16) {
        if (_mm256_testz_si256(values, above_byte) != 0) {
          p = put_hex_byte_tokens(p, values, hex);
          continue;
        }
        for (unsigned i = 0; i < 8; ++i) {
          p = put_hex_token(p, in[i], hex);
        }
      } else {
        for (unsigned i = 0; i < 8; ++i) {
          p = put_binary_token(p, in[i]);
        }
      }
    }
  }
  {
    const auto used = static_cast<std::size_t>(p - out.data());
    out.resize(length + kChunkSlack);
    p = out.data() + used;
  }
  for (; in != end; ++in) {
    p = base.radix == 16 ? put_hex_token(p, *in, hex) : put_binary_token(p, *in);
  }
  // Every token has its space after it; the last one's is not the result's.
  out.resize(length);
  return out;
}

// Hexadecimal tokens with AVX-512, written first as bytes, one to a
// character, and then widened into the result as it is built.
//
// A byte's token is cheap to make: each code point of a block of eight gets
// the eight bytes of a 64-bit lane, bytes 0-5 its six lowest nibbles from the
// highest down (one multishift picks them all) and byte 6 a space; one
// compress keeps each token's significant digits (at least two) and its space,
// which leaves the eight tokens one after the other at the front of the
// register for one store. The result is then built from the bytes, which
// allocates it once and writes each character once, without the zeros with
// which sizing it would fill it first.

// Each byte of the tokens as the character it is.
constexpr auto kWidenByte = [](unsigned char b) noexcept { return char32_t{b}; };

// Writes the token of `c` and its space as bytes at `b`, for a code point
// that a vector step does not take (2^24 or above for Hexadecimal, 2^31 or
// above for Binary) or one of the last few; returns the end of the space.
inline unsigned char* put_token_bytes(unsigned char* b, char32_t c, const Base& base) noexcept {
  const std::size_t digits = token_length(c, base);
  write_digits(c, b, b + digits, base);
  b[digits] = ' ';
  return b + digits + 1;
}

// The same operations with a mask of all lanes and without one are the same
// instruction, but GCC 12 warns about the undefined register with which its
// headers build the ones without.
constexpr __mmask8 kAllLanes8 = 0xFF;
constexpr __mmask16 kAllLanes16 = 0xFFFF;
constexpr __mmask64 kAllBytes = ~__mmask64{0};

// Builds the result of a byte encoder: `step.put` writes the tokens of eight
// code points as bytes, each with its space, for blocks that `step.takes`;
// the code points of other blocks and of the last few take put_token_bytes.
// Flattened, so that the steps and the string's copying loop are compiled
// here, with these extensions, rather than called.
template <const Base& base, typename Step>
SCRIVANE_AVX512 __attribute__((flatten)) std::u32string encode_bytes_avx512(
    std::u32string_view text, const Step& step) {
  // The bytes hold the result exactly, with the last token's space, and
  // 64 more for the whole register that the last compress stores. Sized by
  // the length rather than by the most that each code point could take, the
  // bytes are a quarter of the result, so that freeing them with the result
  // leaves the allocator little to give back to the system each time.
  const std::size_t length = encoded_length_avx2<base>(text);
  const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(length + 1 + 64);
  unsigned char* b = bytes.get();
  const char32_t* in = text.data();
  const char32_t* const end = in + text.size();
  for (; end - in >= 8; in += 8) {
    const __m256i values = load8(in);
    if (!step.takes(values)) {
      for (unsigned i = 0; i < 8; ++i) {
        b = put_token_bytes(b, in[i], base);
      }
      continue;
    }
    b = step.put(values, b);
  }
  for (; in != end; ++in) {
    b = put_token_bytes(b, *in, base);
  }
  // Every token has its space after it; the last one's is not the result's.
  return mapped_text(bytes.get(), bytes.get() + length, kWidenByte);
}

// The hexadecimal step, for code points below 2^24.
struct HexByteTokens {
  SCRIVANE_AVX512 HexByteTokens() noexcept
      : nibble_starts(_mm512_set1_epi64(0x0000'0004'080C'1014)),
        digit_chars(_mm512_maskz_broadcast_i32x4(
            kAllLanes16, _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                       'C', 'D', 'E', 'F'))),
        spaces(_mm512_set1_epi8(' ')),
        beyond(_mm256_set1_epi32(~0xFFFFFF)),
        six(_mm256_set1_epi32(6)),
        two(_mm256_set1_epi32(2)),
        seven_lanes(_mm256_set1_epi32(0x7F)) {}

  SCRIVANE_AVX512 bool takes(__m256i values) const noexcept {
    return _mm256_testz_si256(values, beyond) != 0;
  }

  SCRIVANE_AVX512 unsigned char* put(__m256i values, unsigned char* b) const noexcept {
    // A code point with z leading zero bits has 8 - z / 4 digits, but at
    // least two: the first min(z / 4, 6) - 2 of its six nibble bytes are not
    // kept.
    const __m256i quarters = _mm256_srli_epi32(_mm256_lzcnt_epi32(values), 2);
    const __m256i skipped = _mm256_sub_epi32(_mm256_min_epu32(quarters, six), two);
    const __m256i kept_lanes =
        _mm256_and_si256(_mm256_sllv_epi32(seven_lanes, skipped), seven_lanes);
    // A byte of bytes kept for each code point, code point 0 lowest.
    const auto kept = static_cast<__mmask64>(
        _mm_cvtsi128_si64(_mm256_maskz_cvtepi32_epi8(kAllLanes8, kept_lanes)));
    const __m512i nibbles = _mm512_maskz_multishift_epi64_epi8(
        kAllBytes, nibble_starts, _mm512_maskz_cvtepu32_epi64(kAllLanes8, values));
    const __m512i chars = _mm512_mask_permutexvar_epi8(spaces, kNibbleBytes, nibbles, digit_chars);
    _mm512_storeu_si512(b, _mm512_maskz_compress_epi8(kept, chars));
    return b + std::popcount(kept);
  }

  static constexpr __mmask64 kNibbleBytes = 0x3F3F'3F3F'3F3F'3F3F;
  // For each 64-bit lane: where its bytes 0-5 start in the code point, the
  // six nibbles from the 20th bit down.
  __m512i nibble_starts;
  // The digit characters by nibble, four times over, so that the look-up
  // may ignore the two bits above the nibble that the multishift brings.
  __m512i digit_chars;
  __m512i spaces;
  __m256i beyond;
  __m256i six;
  __m256i two;
  __m256i seven_lanes;
};

SCRIVANE_AVX512 std::u32string hexadecimal_encode_avx512(std::u32string_view text) {
  return encode_bytes_avx512<kHexadecimal>(text, HexByteTokens());
}

// Binary tokens with AVX-512, written as bytes and widened into the result in
// the same way. Each code point below 2^31 gets 32 bytes of a register, two
// code points to a register: bytes 0-30 its bits 30 down to 0 (one multishift
// brings each bit to the bottom of its byte) and byte 31 a space. A token
// is the last 8 to 31 of those bytes, so one compress keeps both tokens of
// a register, each with its space.
struct BinaryByteTokens {
  SCRIVANE_AVX512 BinaryByteTokens() noexcept
      : bit_starts(_mm512_set_epi8(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                   18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 0, 0, 1, 2,
                                   3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                   21, 22, 23, 24, 25, 26, 27, 28, 29, 30)),
        low_bits(_mm512_mask_blend_epi8(0x8000'0000'8000'0000, _mm512_set1_epi8(1),
                                        _mm512_setzero_si512())),
        zeros(_mm512_mask_blend_epi8(0x8000'0000'8000'0000, _mm512_set1_epi8('0'),
                                     _mm512_set1_epi8(' '))),
        pairs{_mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1),
              _mm512_setr_epi32(2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3),
              _mm512_setr_epi32(4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5),
              _mm512_setr_epi32(6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7)},
        top_bit(_mm256_set1_epi32(static_cast<int>(0x80000000u))),
        all_ones(_mm256_set1_epi32(-1)),
        one(_mm256_set1_epi32(1)),
        most_skipped(_mm256_set1_epi32(23)) {}

  SCRIVANE_AVX512 bool takes(__m256i values) const noexcept {
    return _mm256_testz_si256(values, top_bit) != 0;
  }

  SCRIVANE_AVX512 unsigned char* put(__m256i values, unsigned char* b) const noexcept {
    // A code point with z leading zero bits, at least one here, has 32 - z
    // digits, but at least eight: the first min(z - 1, 23) of its 31 bit
    // bytes are not kept.
    const __m256i skipped =
        _mm256_min_epu32(_mm256_sub_epi32(_mm256_lzcnt_epi32(values), one), most_skipped);
    alignas(32) std::array<std::uint64_t, 4> kept{};
    _mm256_store_si256(reinterpret_cast<__m256i*>(kept.data()),
                       _mm256_sllv_epi32(all_ones, skipped));
    const __m512i wide = _mm512_castsi256_si512(values);
    for (unsigned r = 0; r < 4; ++r) {
      const __m512i bits = _mm512_maskz_multishift_epi64_epi8(
          kAllBytes, bit_starts, _mm512_maskz_permutexvar_epi32(kAllLanes16, pairs[r], wide));
      // (bits AND low_bits) OR zeros
      const __m512i chars = _mm512_ternarylogic_epi32(bits, low_bits, zeros, 0xEA);
      _mm512_storeu_si512(b, _mm512_maskz_compress_epi8(kept[r], chars));
      b += std::popcount(kept[r]);
    }
    return b;
  }

  // Byte i of each half of a register reads bit 30 - i.
  __m512i bit_starts;
  // A digit is its byte's low bit OR "0"; byte 31 of each half is the space.
  __m512i low_bits;
  __m512i zeros;
  __m512i pairs[4];
  __m256i top_bit;
  __m256i all_ones;
  __m256i one;
  __m256i most_skipped;
};

SCRIVANE_AVX512 std::u32string binary_encode_avx512(std::u32string_view text) {
  return encode_bytes_avx512<kBinary>(text, BinaryByteTokens());
}

// Reading hexadecimal tokens with AVX2.
//
// A window of 32 characters is narrowed to bytes (a character above U+00FF
// becomes 0x00 or 0xFF, neither a digit nor white space) and classed as
// hexadecimal digits, white space below U+0021, or anything else. The window
// moves on by 24 characters whatever it holds, so that the next window's
// loads never wait for this one's tokens to be found. It reads every token
// that starts in its first 24 characters:
//   - eight of the encoder's two-digit tokens, each with white space after
//     it, with shuffles alone;
//   - otherwise tokens of up to eight digits, whose values are worked out
//     for all 24 places at once and then moved together by a permute.
// Anything else in the window (a sign, a prefix, an underscore, other white
// space, any other character), a token of more than eight digits or a value
// that is no character stops the vector reader after the last token it has
// read; the exact reader takes the next one.
constexpr unsigned kPatience = 7;

// Where a vector token reader stopped: the next character it did not read,
// and the next place of the result.
struct ReadProgress {
  const char32_t* p;
  char32_t* q;
};

// For each set of the lanes 0-7 (a bit each), the lanes in the set, lowest
// first, three bits each: the order of a permute that moves them to the front.
constexpr std::array<std::uint32_t, 256> make_compress_orders() {
  std::array<std::uint32_t, 256> orders{};
  for (unsigned set = 0; set < 256; ++set) {
    unsigned at = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((set >> lane) & 1) {
        orders[set] |= lane << (3 * at++);
      }
    }
  }
  return orders;
}
constexpr std::array<std::uint32_t, 256> kCompressOrders = make_compress_orders();

SCRIVANE_AVX2 inline __m256i compress_order(unsigned set) noexcept {
  return _mm256_and_si256(
      _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(kCompressOrders[set])),
                        _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21)),
      _mm256_set1_epi32(7));
}

// The top 32 bits of the four 64-bit lanes of `near`, then of `far`.
SCRIVANE_AVX2 inline __m256i eight_digits_from(__m256i near, __m256i far) noexcept {
  const __m256 tops = _mm256_shuffle_ps(_mm256_castsi256_ps(near), _mm256_castsi256_ps(far),
                                        _MM_SHUFFLE(3, 1, 3, 1));
  return _mm256_permute4x64_epi64(_mm256_castps_si256(tops), _MM_SHUFFLE(3, 1, 2, 0));
}

// The value of the token that starts at each lane: the top n nibbles of its
// eight digits, n being the number of trailing zeros of `not_digits` (the
// white space from the lane on, 1 to 8 digits away for a lane that starts a
// token; anything for another lane, whose value is not used).
SCRIVANE_AVX2 inline __m256i token_values(__m256i eight_digits, __m256i not_digits) noexcept {
  // The lowest set bit, a power of two, is exact as a float: its exponent
  // is 127 more than the count.
  const __m256i lowest =
      _mm256_and_si256(not_digits, _mm256_sub_epi32(_mm256_setzero_si256(), not_digits));
  const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(lowest)), 23);
  // 32 - 4n = 32 - 4 * (exponent - 127) = 540 - 4 * exponent.
  const __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(540), _mm256_slli_epi32(exponent, 2));
  return _mm256_srlv_epi32(eight_digits, shift);
}

// Bit n set when lane n is above U+10FFFF or a surrogate.
SCRIVANE_AVX2 inline unsigned no_character(__m256i values) noexcept {
  const __m256i above =
      _mm256_cmpeq_epi32(_mm256_max_epu32(values, _mm256_set1_epi32(0x110000)), values);
  const __m256i offset = _mm256_sub_epi32(values, _mm256_set1_epi32(0xD800));
  const __m256i surrogate =
      _mm256_cmpeq_epi32(_mm256_min_epu32(offset, _mm256_set1_epi32(0x7FF)), offset);
  return static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(above, surrogate))));
}

// Bits 0-23: the digits and the white space of eight two-digit tokens.
constexpr std::uint32_t kPairDigits = 0b011'011'011'011'011'011'011'011;
constexpr std::uint32_t kPairWhite = 0b100'100'100'100'100'100'100'100;

struct HexWindow {
  std::uint32_t digits;  // bit n: character n is a hexadecimal digit
  std::uint32_t white;   // bit n: character n is white space below U+0021
  __m256i bytes;         // digit values, in the order that the packs leave
};

SCRIVANE_AVX2 inline __m256i in_range_u8(__m256i v, char low, char count) noexcept {
  const __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(static_cast<char>(count - 1))),
                           offset);
}

SCRIVANE_AVX2 inline HexWindow classify_hex_window(const char32_t* p) noexcept {
  // Saturating packs: a value above 0xFF ends as 0x00 or 0xFF. The bytes
  // come out as groups of four characters in the order 0, 8, 16, 24, 4, 12,
  // 20, 28 (in units of characters); the reader's permutes sort them.
  const __m256i words_low = _mm256_packus_epi32(load8(p), load8(p + 8));
  const __m256i words_high = _mm256_packus_epi32(load8(p + 16), load8(p + 24));
  const __m256i chars = _mm256_packus_epi16(words_low, words_high);
  const __m256i decimal = _mm256_sub_epi8(chars, _mm256_set1_epi8('0'));
  const __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i is_decimal = in_range_u8(chars, '0', 10);
  const __m256i is_letter = in_range_u8(_mm256_or_si256(chars, _mm256_set1_epi8(0x20)), 'a', 6);
  const __m256i is_white =
      _mm256_or_si256(in_range_u8(chars, 0x09, 5), in_range_u8(chars, 0x1C, 5));
  const __m256i values = _mm256_and_si256(
      _mm256_blendv_epi8(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), decimal, is_decimal),
      _mm256_set1_epi8(0x0F));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  return {static_cast<std::uint32_t>(_mm256_movemask_epi8(
              _mm256_permutevar8x32_epi32(_mm256_or_si256(is_decimal, is_letter), order))),
          static_cast<std::uint32_t>(
              _mm256_movemask_epi8(_mm256_permutevar8x32_epi32(is_white, order))),
          values};
}

SCRIVANE_AVX2 ReadProgress read_hex_tokens_avx2(const char32_t* p, const char32_t* end, char32_t* q,
                                                const char32_t* limit) noexcept {
  const char32_t* resume = p;  // the end of the last token read
  std::uint32_t inside = 0;    // 1 when the window starts inside a token already read
  unsigned patience = 0;       // windows to go before the next test for two-digit tokens
  // The last window that read tokens: where its last token ends is worked
  // out once the loop is done.
  const char32_t* resume_window = p;
  std::uint32_t resume_starts = 0;
  std::uint32_t resume_digits = 0;
  while (end - p >= 32 && limit - q >= 8) {
    const HexWindow window = classify_hex_window(p);
    const std::uint32_t digits = window.digits;
    if ((digits | window.white) != 0xFFFFFFFF) {
      break;
    }
    // In text of other tokens the test for eight two-digit tokens mostly
    // fails, and a branch that goes both ways costs more than it saves: after
    // a failure it waits for a few windows.
    const bool pairs = patience == 0 && inside == 0 && (digits & 0xFFFFFF) == kPairDigits &&
                       (window.white & 0xFFFFFF) == kPairWhite;
    patience = patience == 0 ? kPatience : patience - 1;
    if (pairs) {
      patience = 0;
      // Characters 0-11 and 12-23 to the two halves, then the two digits of
      // each token to one 32-bit lane, the first digit times 16.
      const __m256i halves =
          _mm256_permutevar8x32_epi32(window.bytes, _mm256_setr_epi32(0, 4, 1, 7, 5, 2, 6, 7));
      const __m256i digit_pairs = _mm256_shuffle_epi8(
          halves, _mm256_setr_epi8(0, 1, -1, -1, 3, 4, -1, -1, 6, 7, -1, -1, 9, 10, -1, -1, 0, 1,
                                   -1, -1, 3, 4, -1, -1, 6, 7, -1, -1, 9, 10, -1, -1));
      store8(q, _mm256_maddubs_epi16(digit_pairs, _mm256_set1_epi16(0x0110)));
      q += 8;
      p += 24;
      resume = p;
      resume_starts = 0;
      continue;
    }
    // A token that starts in characters 0-23 is read here when it has at
    // most eight digits: it then ends by character 30 and has its white
    // space by character 31.
    const std::uint32_t pairs_of_digits = digits & (digits >> 1);
    const std::uint32_t fours = pairs_of_digits & (pairs_of_digits >> 2);
    const std::uint32_t nines = fours & (fours >> 4) & (digits >> 8);
    const std::uint32_t starts = digits & ~((digits << 1) | inside) & 0xFFFFFF;
    if ((nines & 0xFFFFFF) != 0 || limit - q < 24) {
      break;
    }
    // For every character s of 0-23 at once: the eight digit values from s
    // on, s's in the top nibble; the number of digits from s to the next
    // white space; and from these the value of a token that starts at s.
    const __m256i sorted =
        _mm256_permutevar8x32_epi32(window.bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i nibble_pairs = _mm256_maddubs_epi16(sorted, _mm256_set1_epi16(0x0110));
    const __m256i packed = _mm256_packus_epi16(nibble_pairs, nibble_pairs);
    const std::uint64_t first = __builtin_bswap64(
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(packed))));
    const std::uint64_t second = __builtin_bswap64(
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_extracti128_si256(packed, 1))));
    const std::uint64_t middle = (first << 32) | (second >> 32);  // characters 8-23
    const __m256i second_words = _mm256_set1_epi64x(static_cast<long long>(second));
    const __m256i near_shifts = _mm256_setr_epi64x(0, 4, 8, 12);
    const __m256i far_shifts = _mm256_setr_epi64x(16, 20, 24, 28);
    const __m256i first_words = _mm256_set1_epi64x(static_cast<long long>(first));
    const __m256i middle_words = _mm256_set1_epi64x(static_cast<long long>(middle));
    const __m256i digits_low = eight_digits_from(_mm256_sllv_epi64(first_words, near_shifts),
                                                 _mm256_sllv_epi64(first_words, far_shifts));
    const __m256i digits_high = eight_digits_from(_mm256_sllv_epi64(middle_words, near_shifts),
                                                  _mm256_sllv_epi64(middle_words, far_shifts));
    const __m256i digits_last = eight_digits_from(_mm256_sllv_epi64(second_words, near_shifts),
                                                  _mm256_sllv_epi64(second_words, far_shifts));
    const __m256i not_digits = _mm256_set1_epi32(static_cast<int>(~digits));
    const __m256i values_low = token_values(
        digits_low, _mm256_srlv_epi32(not_digits, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256i values_high = token_values(
        digits_high,
        _mm256_srlv_epi32(not_digits, _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15)));
    const __m256i values_last = token_values(
        digits_last,
        _mm256_srlv_epi32(not_digits, _mm256_setr_epi32(16, 17, 18, 19, 20, 21, 22, 23)));
    // A value above U+10FFFF or a surrogate: the exact reader says why.
    if (((no_character(values_low) | (no_character(values_high) << 8) |
          (no_character(values_last) << 16)) &
         starts) != 0) {
      break;
    }
    // The values of the characters that start tokens, one after another.
    const unsigned low_starts = starts & 0xFF;
    const unsigned high_starts = (starts >> 8) & 0xFF;
    const unsigned last_starts = starts >> 16;
    store8(q, _mm256_permutevar8x32_epi32(values_low, compress_order(low_starts)));
    q += std::popcount(low_starts);
    store8(q, _mm256_permutevar8x32_epi32(values_high, compress_order(high_starts)));
    q += std::popcount(high_starts);
    store8(q, _mm256_permutevar8x32_epi32(values_last, compress_order(last_starts)));
    q += std::popcount(last_starts);
    if (starts != 0) {
      resume_window = p;
      resume_starts = starts;
      resume_digits = digits;
    }
    inside = (digits >> 23) & 1;
    p += 24;
  }
  if (resume_starts != 0) {
    // After the last digit of the last token that window read, which lies
    // within the window.
    const auto last = static_cast<unsigned>(31 - std::countl_zero(resume_starts));
    resume = std::max(resume, resume_window + last + std::countr_zero(~resume_digits >> last));
  }
  return {resume, q};
}

// Reading hexadecimal tokens with AVX-512.
//
// A window of 64 characters is narrowed to bytes by saturating packs (a
// character above U+00FF becomes 0x00 or 0xFF) and looked up in a table of
// the 128 ASCII characters: a digit gives its value, white space below
// U+0021 kHexWhiteClass, anything else kHexOtherClass; a byte above 0x7F is
// never a digit nor white space. The tokens of a window are then read all at
// once, sixteen to a register:
//   - each place i gets the byte of the digits at i - 1 and i, the one at
//     i - 1 zero when it is white space;
//   - the places of the tokens' first and last digits are compressed into
//     the first bytes of two registers;
//   - a token's value is the bytes at its last digit and 2, 4 and 6 places
//     before it, those that lie within the token, as the four bytes of a
//     32-bit lane from the lowest, which one byte permute gathers.
// While the window holds digits and white space alone and no token of more
// than eight digits, it reads every token that starts in its first 56
// characters, which ends and has its white space within the window, and
// moves on by 56 characters: where the next window lies never waits for
// this one's tokens. Otherwise one window reads the tokens that end before
// the first character of another kind or the first run of nine digits and
// moves on to the white space after the last of them; a window that reads
// no token stops the reader where it is. A token whose value is above
// U+10FFFF or a surrogate stops it at that token. The exact reader takes
// the next token.
constexpr __mmask64 kAllLanes64 = ~__mmask64{0};
constexpr unsigned char kHexWhiteClass = 0x10;
constexpr unsigned char kHexOtherClass = 0x20;
constexpr std::ptrdiff_t kHexStride = 56;
constexpr std::uint64_t kHexStrideStarts = (std::uint64_t{1} << kHexStride) - 1;

constexpr std::array<unsigned char, 128> make_hex_classes() {
  std::array<unsigned char, 128> classes{};
  for (unsigned c = 0; c < 128; ++c) {
    const unsigned digit = kDigitValues[c];
    const bool white = (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
    classes[c] = digit < 16 ? static_cast<unsigned char>(digit)
                 : white    ? kHexWhiteClass
                            : kHexOtherClass;
  }
  return classes;
}
alignas(64) constexpr std::array<unsigned char, 128> kHexClasses = make_hex_classes();

// Byte patterns of the reader: the places 0-63; each place's previous one;
// for token lane k (of 16) and its byte j, the token 16r + k of round r and
// the distance 2j back from its last digit.
struct HexPlaces {
  std::array<unsigned char, 64> identity;
  std::array<unsigned char, 64> previous;
  std::array<std::array<unsigned char, 64>, 2> spread;
  std::array<unsigned char, 64> back;
};

constexpr HexPlaces make_hex_places() {
  HexPlaces places{};
  for (unsigned i = 0; i < 64; ++i) {
    places.identity[i] = static_cast<unsigned char>(i);
    places.previous[i] = static_cast<unsigned char>((i + 63) % 64);
    places.spread[0][i] = static_cast<unsigned char>(i / 4);
    places.spread[1][i] = static_cast<unsigned char>(16 + i / 4);
    places.back[i] = static_cast<unsigned char>(2 * (i % 4));
  }
  return places;
}
alignas(64) constexpr HexPlaces kHexPlaces = make_hex_places();

#define SCRIVANE_AVX512_VBMI \
  __attribute__((target(     \
      "avx512f,avx512bw,avx512vl,avx512cd,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,lzcnt,popcnt")))

// The registers that the reader keeps at hand.
struct HexReaderConstants {
  __m512i classes_low;  // kHexClasses of the characters 0-63
  __m512i classes_high;
  __m512i identity;
  __m512i previous;
  __m512i spread[2];
  __m512i back;
  __m512i order;  // sorts the four-character groups that the packs leave
  __m512i white_class;
  __m512i sixteen;
  __m512i max_code_point;
  __m512i first_surrogate;
  __m512i surrogates;
};

SCRIVANE_AVX512_VBMI inline __m512i load_bytes(const unsigned char* p) noexcept {
  return _mm512_load_si512(p);
}

SCRIVANE_AVX512_VBMI inline HexReaderConstants hex_reader_constants() noexcept {
  const auto bytes = load_bytes;
  HexReaderConstants k{bytes(kHexClasses.data()),
                       bytes(kHexClasses.data() + 64),
                       bytes(kHexPlaces.identity.data()),
                       bytes(kHexPlaces.previous.data()),
                       {bytes(kHexPlaces.spread[0].data()), bytes(kHexPlaces.spread[1].data())},
                       bytes(kHexPlaces.back.data()),
                       // The packs leave groups of four characters in the order 0, 4, 8, 12
                       // of the first quarter of each input, then 1, 5, 9, 13, ...
                       _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15),
                       _mm512_set1_epi8(static_cast<char>(kHexWhiteClass)),
                       _mm512_set1_epi8(16),
                       _mm512_set1_epi32(static_cast<int>(kMaxCodePoint)),
                       _mm512_set1_epi32(0xD800),
                       _mm512_set1_epi32(0x800)};
  // Kept in registers, as hex_constants does for its own.
  asm("" : "+v"(k.classes_low), "+v"(k.classes_high), "+v"(k.identity), "+v"(k.previous));
  asm("" : "+v"(k.spread[0]), "+v"(k.spread[1]), "+v"(k.back), "+v"(k.order));
  asm("" : "+v"(k.white_class), "+v"(k.sixteen), "+v"(k.max_code_point));
  asm("" : "+v"(k.first_surrogate), "+v"(k.surrogates));
  return k;
}

struct HexWideWindow {
  __m512i classes;        // a class of kHexClasses per character
  __mmask64 digit_lanes;  // the characters of a digit's class
  std::uint64_t digits;   // bit n: character n is a hexadecimal digit
  std::uint64_t white;    // bit n: character n is white space below U+0021
  std::uint64_t nines;    // bit n: characters n to n + 8 are digits
};

SCRIVANE_AVX512_VBMI inline HexWideWindow classify_hex_wide_window(
    const char32_t* p, const HexReaderConstants& k) noexcept {
  const __m512i words_low = _mm512_packus_epi32(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 16));
  const __m512i words_high =
      _mm512_packus_epi32(_mm512_loadu_si512(p + 32), _mm512_loadu_si512(p + 48));
  const __m512i chars = _mm512_maskz_permutexvar_epi32(kAllLanes16, k.order,
                                                       _mm512_packus_epi16(words_low, words_high));
  HexWideWindow w{};
  w.classes = _mm512_permutex2var_epi8(k.classes_low, chars, k.classes_high);
  const std::uint64_t high = _mm512_movepi8_mask(chars);
  w.digit_lanes = _mm512_cmplt_epu8_mask(w.classes, k.sixteen);
  w.digits = w.digit_lanes & ~high;
  w.white = _mm512_cmpeq_epi8_mask(w.classes, k.white_class) & ~high;
  const std::uint64_t pairs = w.digits & (w.digits >> 1);
  const std::uint64_t fours = pairs & (pairs >> 2);
  w.nines = fours & (fours >> 4) & (w.digits >> 8);
  return w;
}

// Writes the values of the tokens of `w` that start at `starts` and end at
// `ends`, the first with the first, at most 32 of them and each of eight
// digits at most, to 32 places at `q` whatever their number. Returns a bit
// for each token that is no character, token 0 lowest.
SCRIVANE_AVX512_VBMI inline std::uint32_t put_hex_wide_tokens(
    char32_t* q, const HexWideWindow& w, std::uint64_t starts, std::uint64_t ends,
    const HexReaderConstants& k) noexcept {
  const __m512i nibbles = _mm512_maskz_mov_epi8(w.digit_lanes, w.classes);
  const __m512i before = _mm512_maskz_permutexvar_epi8(~std::uint64_t{1}, k.previous, nibbles);
  const __m512i digit_pairs = _mm512_or_si512(_mm512_slli_epi16(before, 4), nibbles);
  const __m512i last_places = _mm512_maskz_compress_epi8(ends, k.identity);
  const __m512i first_places = _mm512_maskz_compress_epi8(starts, k.identity);
  std::uint32_t bad = 0;
  for (std::size_t r = 0; r < 2; ++r) {
    const __m512i at = _mm512_sub_epi8(
        _mm512_maskz_permutexvar_epi8(kAllLanes64, k.spread[r], last_places), k.back);
    const __mmask64 within = _mm512_cmpge_epi8_mask(
        at, _mm512_maskz_permutexvar_epi8(kAllLanes64, k.spread[r], first_places));
    const __m512i values = _mm512_maskz_permutexvar_epi8(within, at, digit_pairs);
    const __mmask16 no_character =
        _mm512_cmpgt_epu32_mask(values, k.max_code_point) |
        _mm512_cmplt_epu32_mask(_mm512_sub_epi32(values, k.first_surrogate), k.surrogates);
    bad |= std::uint32_t{no_character} << (16 * r);
    _mm512_storeu_si512(q + 16 * r, values);
  }
  return bad;
}

// The bits below the lowest set bit of `x`, all of them when it is zero.
constexpr std::uint64_t below_lowest(std::uint64_t x) noexcept {
  return (x & (0 - x)) - 1;
}

// The first `count` bits, count being 0 to 32.
constexpr std::uint32_t first_bits(unsigned count) noexcept {
  return static_cast<std::uint32_t>((std::uint64_t{1} << count) - 1);
}

SCRIVANE_AVX512_VBMI ReadProgress read_hex_tokens_avx512(const char32_t* p, const char32_t* end,
                                                         char32_t* q,
                                                         const char32_t* limit) noexcept {
  const HexReaderConstants k = hex_reader_constants();
  // 1 when the window starts inside a token that the one before read.
  std::uint64_t inside = 0;
  while (end - p >= 64 && limit - q >= 32) {
    const HexWideWindow w = classify_hex_wide_window(p, k);
    if ((w.digits | w.white) == ~std::uint64_t{0} && (w.nines & kHexStrideStarts) == 0) {
      const std::uint64_t starts = w.digits & ~((w.digits << 1) | inside) & kHexStrideStarts;
      const std::uint64_t all_ends = w.digits & ~(w.digits >> 1);
      const std::uint64_t ends = all_ends & (all_ends - inside);
      const auto count = static_cast<unsigned>(std::popcount(starts));
      const std::uint32_t bad = put_hex_wide_tokens(q, w, starts, ends, k) & first_bits(count);
      if (bad != 0) {
        // Stop at the first token that is no character, after those before.
        const auto index = static_cast<unsigned>(std::countr_zero(bad));
        return {p + std::countr_zero(_pdep_u64(std::uint64_t{1} << index, starts)), q + index};
      }
      q += count;
      inside = (w.digits >> (kHexStride - 1)) & (w.digits >> kHexStride) & 1;
      p += kHexStride;
      continue;
    }
    if (inside != 0) {
      // Past the rest of a token already read, and again from there.
      p += std::countr_zero(~w.digits);
      inside = 0;
      continue;
    }
    // The tokens that end before the first character of another kind, with
    // their white space, and before the first run of nine digits.
    const std::uint64_t ends = w.digits & ~(w.digits >> 1) &
                               (below_lowest(~(w.digits | w.white)) >> 1) & below_lowest(w.nines);
    if (ends == 0) {
      if ((w.digits | ~w.white) == 0) {
        p += 64;  // white space alone
        continue;
      }
      break;
    }
    const std::uint64_t starts = w.digits & ~(w.digits << 1);
    const auto count = static_cast<unsigned>(std::popcount(ends));
    const std::uint32_t bad = put_hex_wide_tokens(q, w, starts, ends, k) & first_bits(count);
    if (bad != 0) {
      const auto index = static_cast<unsigned>(std::countr_zero(bad));
      return {p + std::countr_zero(_pdep_u64(std::uint64_t{1} << index, starts)), q + index};
    }
    q += count;
    p += 64 - std::countl_zero(ends);
  }
  if (inside != 0) {
    // The rest of a token already read.
    while (p != end && digit_value(*p) < 16) {
      ++p;
    }
  }
  return {p, q};
}

// The Binary reader works on windows of 64 characters, classified at once
// into bit masks with character 0 in the top bit: its digits "0" and "1",
// its "1"s and its spaces. Reading from the top, a token is the run of digit
// bits at the top of the digit mask shifted by the window's place, and its
// value is the same run of the "1" mask: the first digit is the highest.
// It reads the tokens that the encoder writes, 8 to 21 digits each followed
// by a space, as long as their values are characters. Anything else (a
// token that is no such run, white space other than a space, any other
// character) stops it before that token; the exact reader takes it.
struct BinaryWindow {
  std::uint64_t digits;
  std::uint64_t ones;
  std::uint64_t spaces;
};

// The masks of 32 characters, character 0 in bit 31.
struct BinaryMasks {
  std::uint32_t digits;
  std::uint32_t ones;
  std::uint32_t spaces;
};

SCRIVANE_AVX2 inline BinaryMasks classify_binary_chars(const char32_t* p) noexcept {
  // Saturating packs: a value above 0xFF ends as 0x00 or 0xFF, neither of
  // which is a digit or a space. The bytes come out as groups of four
  // characters in the order 0, 8, 16, 24, 4, 12, 20, 28; the permute puts
  // the groups last to first and the shuffle each group's bytes last to
  // first, so that character 0 lands in the top byte.
  const __m256i words_low = _mm256_packus_epi32(load8(p), load8(p + 8));
  const __m256i words_high = _mm256_packus_epi32(load8(p + 16), load8(p + 24));
  const __m256i packed = _mm256_packus_epi16(words_low, words_high);
  const __m256i reversed = _mm256_shuffle_epi8(
      _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(7, 3, 6, 2, 5, 1, 4, 0)),
      _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                       11, 10, 9, 8, 15, 14, 13, 12));
  const __m256i zeros = _mm256_cmpeq_epi8(reversed, _mm256_set1_epi8('0'));
  const __m256i ones = _mm256_cmpeq_epi8(reversed, _mm256_set1_epi8('1'));
  const __m256i spaces = _mm256_cmpeq_epi8(reversed, _mm256_set1_epi8(' '));
  return {static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(zeros, ones))),
          static_cast<std::uint32_t>(_mm256_movemask_epi8(ones)),
          static_cast<std::uint32_t>(_mm256_movemask_epi8(spaces))};
}

SCRIVANE_AVX2 inline BinaryWindow classify_binary_window(const char32_t* p) noexcept {
  const BinaryMasks first = classify_binary_chars(p);
  const BinaryMasks second = classify_binary_chars(p + 32);
  const auto join = [](std::uint32_t high, std::uint32_t low) {
    return (std::uint64_t{high} << 32) | low;
  };
  return {join(first.digits, second.digits), join(first.ones, second.ones),
          join(first.spaces, second.spaces)};
}

// The most tokens a window holds: nine characters each at the least.
constexpr std::ptrdiff_t kBinaryWindowTokens = 64 / 9;

// Reads tokens from `p`, which starts a token, into `q`; returns where the
// exact reader goes on, the start of a token or the end of the text.
SCRIVANE_AVX2 ReadProgress read_binary_tokens_avx2(const char32_t* p, const char32_t* end,
                                                   char32_t* q, const char32_t* limit) noexcept {
  while (end - p >= 64 && limit - q >= kBinaryWindowTokens) {
    const BinaryWindow window = classify_binary_window(p);
    unsigned at = 0;  // the start of the next token within the window
    while (at < 64) {
      const std::uint64_t digits = window.digits << at;
      const auto length = static_cast<unsigned>(std::countl_zero(~digits));
      // A token must end in the window and have its space there too.
      if (at + length >= 64) {
        break;
      }
      const unsigned after = at + length;
      if (length < kBinary.min_digits || length > 21 ||
          ((window.spaces >> (63 - after)) & 1) == 0) {
        return {p + at, q};
      }
      const auto value = static_cast<char32_t>((window.ones << at) >> (64 - length));
      if (value > kMaxCodePoint || (value >= 0xD800 && value <= 0xDFFF)) {
        return {p + at, q};
      }
      *q++ = value;
      at = after + 1;
    }
    if (at == 0) {
      return {p, q};  // a token longer than a window
    }
    p += at;
  }
  return {p, q};
}

#endif  // SCRIVANE_NUMBER_AVX2

// The base is a template argument, so that its divisions and masks are
// constants of the loops below.
template <const Base& base>
std::u32string encode(std::u32string_view text, KernelFamily kernel) {
  if (text.empty()) {
    return {};
  }
#if defined(SCRIVANE_NUMBER_AVX2)
  if constexpr (base.radix == 16) {
    if (kernel == KernelFamily::avx512) {
      return hexadecimal_encode_avx512(text);
    }
  }
  if constexpr (base.radix == 2) {
    if (kernel == KernelFamily::avx512) {
      return binary_encode_avx512(text);
    }
  }
  if (kernel != KernelFamily::portable) {
    return encode_avx2<base>(text);
  }
#endif
  // When every code point is below U+0100, as in ASCII and Latin-1 text,
  // every token has the minimum number of digits; one cheap pass tells.
  std::uint32_t all_bits = 0;
  for (const char32_t c : text) {
    all_bits |= c;
  }
  std::size_t length = text.size() - 1;  // the separating spaces
  if (all_bits < 256) {
    length += text.size() * base.min_digits;
  } else {
    for (const char32_t c : text) {
      if constexpr (base.radix == 16) {
        // Branch-free, so that it turns into vector code: one more digit for
        // each power of 16 that the value reaches past two digits.
        length += 2 + (c > 0xFF) + (c > 0xFFF) + (c > 0xFFFF) + (c > 0xFFFFF) + (c > 0xFFFFFF) +
                  (c > 0xFFFFFFF);
      } else {
        length += c < 256 ? base.min_digits : token_length(c, base);
      }
    }
  }
  std::u32string out(length, U' ');
  char32_t* p = out.data();
  constexpr bool binary = base.radix == 2;
  for (const char32_t c : text) {
    if (c < 256) {
      // A whole token from the table; the separating space after it is in
      // place already.
      if constexpr (binary) {
        std::memcpy(p, kByteTokens.binary[c].data(), sizeof kByteTokens.binary[c]);
        p += 9;
      } else {
        std::memcpy(p, kByteTokens.hexadecimal[c].data(), sizeof kByteTokens.hexadecimal[c]);
        p += 3;
      }
      continue;
    }
    char32_t* const end = p + token_length(c, base);
    write_digits(c, p, end, base);
    p = end + 1;  // past the separating space, already in place
  }
  return out;
}

// A token read as a numeral of the base.
struct Numeral {
  bool well_formed;
  bool negative;
  // The value, but any value above U+10FFFF is held as U+10FFFF + 1, so that
  // long tokens cannot overflow.
  std::uint32_t value;
};

// Reads a token of the form: an optional sign "+" or "-"; an optional prefix
// "0" followed by the base's letter in either case; one or more digits of the
// base, with single underscores allowed between two digits and between the
// prefix and the first digit; nothing else.
Numeral read_numeral(std::u32string_view token, const Base& base) noexcept {
  Numeral numeral{false, false, 0};
  std::size_t i = 0;
  const std::size_t size = token.size();
  if (i < size && (token[i] == U'+' || token[i] == U'-')) {
    numeral.negative = token[i] == U'-';
    ++i;
  }
  if (size - i >= 2 && token[i] == U'0' &&
      (token[i + 1] == base.prefix_letter || token[i + 1] == base.prefix_letter + (U'a' - U'A'))) {
    i += 2;
    if (i < size && token[i] == U'_') {
      ++i;
    }
  }
  bool after_digit = false;  // an underscore needs a digit right before it and after it
  std::uint32_t value = 0;
  for (; i < size; ++i) {
    const char32_t c = token[i];
    if (c == U'_') {
      if (!after_digit) {
        return numeral;
      }
      after_digit = false;
      continue;
    }
    const unsigned digit = digit_value(c);
    if (digit >= base.radix) {
      return numeral;
    }
    // `value` is at most U+10FFFF + 1 here, so this cannot overflow.
    value = std::min<std::uint32_t>(value * base.radix + digit, kMaxCodePoint + 1);
    after_digit = true;
  }
  numeral.well_formed = after_digit;
  numeral.value = value;
  return numeral;
}

std::size_t count_tokens(std::u32string_view text) {
  std::size_t count = 0;
  for_each_token(text, [&count](std::u32string_view) { ++count; });
  return count;
}

// Throws the ConversionError for `token`, a token of `text`, whose reading
// failed for `reason`. The tokens are counted only here, so that reading them
// needs no count.
[[noreturn]] void fail(std::u32string_view text, std::u32string_view token,
                       std::string_view reason) {
  const auto token_begin = static_cast<std::size_t>(token.data() - text.data());
  const std::size_t index = count_tokens(text.substr(0, token_begin)) + 1;
  const std::size_t total = index + count_tokens(text.substr(token_begin + token.size()));
  std::string message = "token ";
  message += std::to_string(index);
  message += " of ";
  message += std::to_string(total);
  message += ", \"";
  message += escape_for_diagnostic(token);
  message += "\", ";
  message += reason;
  throw ConversionError(message);
}

// Reads the token at `p` if it has the form that the encoder writes for a
// code point below U+0100: exactly eight binary or two hexadecimal digits,
// followed by white space or the end of the text. Returns its value, or -1
// when the token has any other form and needs the full numeral reader.
template <const Base& base>
inline std::int32_t read_byte_token(const char32_t* p, const char32_t* end) noexcept {
  constexpr std::size_t digits = base.min_digits;
  const auto left = static_cast<std::size_t>(end - p);
  if (left < digits || (left > digits && p[digits] != U' ' && !is_white_space(p[digits]))) {
    return -1;
  }
  if constexpr (base.radix == 2) {
    // Eight digits, two to a 64-bit word: after taking away '0' from each,
    // every 32-bit half must be 0 or 1.
    std::uint64_t words[4];
    std::memcpy(words, p, sizeof words);
    constexpr std::uint64_t kZeros = 0x0000'0030'0000'0030;
    std::uint64_t bad = 0;
    std::uint32_t value = 0;
    for (std::uint64_t word : words) {
      word ^= kZeros;
      bad |= word & ~std::uint64_t{0x0000'0001'0000'0001};
      // The first digit of a word is its low half on a little-endian machine
      // and its high half on a big-endian one.
      const std::uint32_t first = static_cast<std::uint32_t>(
          std::endian::native == std::endian::little ? word & 1 : word >> 32);
      const std::uint32_t second = static_cast<std::uint32_t>(
          std::endian::native == std::endian::little ? word >> 32 : word & 1);
      value = (value << 2) | (first << 1) | second;
    }
    return bad != 0 ? -1 : static_cast<std::int32_t>(value);
  } else {
    const unsigned high = digit_value(p[0]);
    const unsigned low = digit_value(p[1]);
    return (high | low) >= 16 ? -1 : static_cast<std::int32_t>((high << 4) | low);
  }
}

template <const Base& base>
std::u32string decode(std::u32string_view text, KernelFamily kernel) {
  // Near exact for what the encoder writes: a typical Binary token is eight
  // digits, a typical Hexadecimal token two, each with a space. Shorter
  // tokens make it grow as a string grows.
  std::u32string out(text.size() / (base.min_digits + 1) + 1, U'\0');
  char32_t* q = out.data();
  char32_t* limit = q + out.size();
  const auto put = [&out, &q, &limit](char32_t c) {
    if (q == limit) {
      const auto used = static_cast<std::size_t>(q - out.data());
      out.resize(2 * out.size());
      q = out.data() + used;
      limit = out.data() + out.size();
    }
    *q++ = c;
  };
  const char32_t* p = text.data();
  const char32_t* const end = p + text.size();
#if defined(SCRIVANE_NUMBER_AVX2)
  const bool avx2 = kernel != KernelFamily::portable;
  const bool avx512 = kernel == KernelFamily::avx512;
  const char32_t* avx512_from = p;  // where the AVX-512 reader is tried next
#else
  (void)kernel;
#endif
  for (;;) {
#if defined(SCRIVANE_NUMBER_AVX2)
    // Here `p` starts the text or follows white space or a token, where the
    // vector reader can start. It stops before anything it does not read
    // itself, and the exact reader below takes the next token.
    if constexpr (base.radix == 16) {
      if (avx512 && p >= avx512_from) {
        const ReadProgress progress = read_hex_tokens_avx512(p, end, q, limit);
        if (progress.p == p) {
          // Its first token is one for the exact reader: a text of such
          // tokens is read faster without a window for every one.
          avx512_from = p + std::min<std::ptrdiff_t>(64, end - p);
        }
        p = progress.p;
        q = progress.q;
      }
      // The AVX2 reader's shorter windows take what is left at the end.
      if (avx2 && (!avx512 || end - p < 64)) {
        const ReadProgress progress = read_hex_tokens_avx2(p, end, q, limit);
        p = progress.p;
        q = progress.q;
      }
    }
#endif
    while (p != end && (*p == U' ' || is_white_space(*p))) {
      ++p;
    }
    if (p == end) {
      break;
    }
#if defined(SCRIVANE_NUMBER_AVX2)
    if constexpr (base.radix == 2) {
      // Here `p` starts a token.
      if (avx2) {
        const ReadProgress progress = read_binary_tokens_avx2(p, end, q, limit);
        p = progress.p;
        q = progress.q;
        if (p == end) {
          break;
        }
        if (is_white_space(*p)) {
          continue;  // more white space after a token's space
        }
      }
    }
#endif
    if constexpr (base.radix == 16) {
      // Four of the encoder's own tokens for ASCII and Latin-1 at a time,
      // each two digits and a space, as long as the text goes on so.
      while (end - p >= 12 && limit - q >= 4) {
        if (((p[2] ^ U' ') | (p[5] ^ U' ') | (p[8] ^ U' ') | (p[11] ^ U' ')) != 0) {
          break;
        }
        const unsigned d[8] = {any_digit_value(p[0]), any_digit_value(p[1]), any_digit_value(p[3]),
                               any_digit_value(p[4]), any_digit_value(p[6]), any_digit_value(p[7]),
                               any_digit_value(p[9]), any_digit_value(p[10])};
        if ((d[0] | d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7]) >= 16) {
          break;
        }
        q[0] = (d[0] << 4) | d[1];
        q[1] = (d[2] << 4) | d[3];
        q[2] = (d[4] << 4) | d[5];
        q[3] = (d[6] << 4) | d[7];
        q += 4;
        p += 12;
      }
      if (p == end) {
        break;
      }
      if (is_white_space(*p)) {
        continue;
      }
    }
    // The encoder's own tokens for ASCII and Latin-1 take the short way; a
    // value below U+0100 is always a character.
    if (const std::int32_t value = read_byte_token<base>(p, end); value >= 0) {
      put(static_cast<char32_t>(value));
      p += base.min_digits;
      continue;
    }
    const char32_t* const start = p;
    while (p != end && !is_white_space(*p)) {
      ++p;
    }
    const std::u32string_view token(start, static_cast<std::size_t>(p - start));
    const Numeral numeral = read_numeral(token, base);
    if (!numeral.well_formed) {
      fail(text, token, std::string("is not a ") + base.noun + " number");
    }
    if (numeral.negative && numeral.value != 0) {
      fail(text, token, "is below zero");
    }
    if (numeral.value > kMaxCodePoint) {
      fail(text, token, "is above U+10FFFF");
    }
    if (numeral.value >= 0xD800 && numeral.value <= 0xDFFF) {
      fail(text, token, "is a surrogate code point, not a character");
    }
    put(numeral.value);
  }
  out.resize(static_cast<std::size_t>(q - out.data()));
  return out;
}

}  // namespace

std::u32string portable::binary_encode(std::u32string_view text) {
  return encode<kBinary>(text, KernelFamily::portable);
}
std::u32string portable::binary_decode(std::u32string_view text) {
  return decode<kBinary>(text, KernelFamily::portable);
}
std::u32string portable::hexadecimal_encode(std::u32string_view text) {
  return encode<kHexadecimal>(text, KernelFamily::portable);
}
std::u32string portable::hexadecimal_decode(std::u32string_view text) {
  return decode<kHexadecimal>(text, KernelFamily::portable);
}

#if defined(SCRIVANE_NUMBER_AVX2)
std::u32string avx2::binary_encode(std::u32string_view text) {
  return encode<kBinary>(text, KernelFamily::avx2);
}
std::u32string avx2::binary_decode(std::u32string_view text) {
  return decode<kBinary>(text, KernelFamily::avx2);
}
std::u32string avx2::hexadecimal_encode(std::u32string_view text) {
  return encode<kHexadecimal>(text, KernelFamily::avx2);
}
std::u32string avx2::hexadecimal_decode(std::u32string_view text) {
  return decode<kHexadecimal>(text, KernelFamily::avx2);
}
std::u32string avx512::binary_encode(std::u32string_view text) {
  return encode<kBinary>(text, KernelFamily::avx512);
}
std::u32string avx512::binary_decode(std::u32string_view text) {
  return decode<kBinary>(text, KernelFamily::avx512);
}
std::u32string avx512::hexadecimal_encode(std::u32string_view text) {
  return encode<kHexadecimal>(text, KernelFamily::avx512);
}
std::u32string avx512::hexadecimal_decode(std::u32string_view text) {
  return decode<kHexadecimal>(text, KernelFamily::avx512);
}
#endif

std::u32string binary_encode(std::u32string_view text) {
  return codec_kernels().binary_encode(text);
}
std::u32string binary_decode(std::u32string_view text) {
  return codec_kernels().binary_decode(text);
}
std::u32string hexadecimal_encode(std::u32string_view text) {
  return codec_kernels().hexadecimal_encode(text);
}
std::u32string hexadecimal_decode(std::u32string_view text) {
  return codec_kernels().hexadecimal_decode(text);
}

}  // namespace scrivane
