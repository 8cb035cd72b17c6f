// Binary and Hexadecimal with AVX-512: tokens written as bytes eight code
// points a step, and Hexadecimal tokens read 64 characters a step.

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/number.h"
#include "codecs/x86/avx512/simd.h"
#include "codecs/x86/avx512/steps.h"

namespace scrivane::avx512::number {

using namespace scrivane::number;  // NOLINT(google-build-using-namespace): the codec's shared data

namespace {

#include "codecs/x86/number_steps.h"

// Writes the token of `c` ending just before `end`, from the last digit back.
void write_digits(char32_t c, const unsigned char* begin, unsigned char* end,
                  const Base& base) noexcept {
  std::uint32_t value = c;
  const std::uint32_t mask = base.radix - 1;
  for (unsigned char* q = end; q != begin;) {
    *--q = static_cast<unsigned char>(kDigitChars[value & mask]);
    value >>= base.bits_per_digit;
  }
}

// Hexadecimal tokens with AVX-512, written first as bytes, one to a
// character, and then widened into the result as it is built.
//
// A byte's token is cheap to make: each code point of a block of eight gets
// the eight bytes of a 64-bit lane, bytes 0-5 its six lowest nibbles from the
// highest down (one multishift picks them all) and byte 6 a space; one
// compress keeps each token's significant digits (at least two) and its space,
// which leaves the eight tokens one after the other at the front of the
// register for one store.

// Writes the token of `c` and its space as bytes at `b`, for a code point
// that a vector step does not take (2^24 or above for Hexadecimal, 2^31 or
// above for Binary) or one of the last few; returns the end of the space.
inline unsigned char* put_token_bytes(unsigned char* b, char32_t c, const Base& base) noexcept {
  const std::size_t digits = token_length(c, base);
  write_digits(c, b, b + digits, base);
  b[digits] = ' ';
  return b + digits + 1;
}

// Writes the tokens of the code points from `in` to `end` as bytes at `b`:
// `step.put` writes those of eight code points, each with its space, for
// blocks that `step.takes`; the code points of other blocks and of the last
// few take put_token_bytes.
template <const Base& base, typename Step>
unsigned char* write_token_bytes(const char32_t* in, const char32_t* end, unsigned char* b,
                                 const Step& step) noexcept {
  for (; end - in >= 8; in += 8) {
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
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
  return b;
}

// The hexadecimal step, for code points below 2^24.
struct HexByteTokens {
  HexByteTokens() noexcept
      : nibble_starts(_mm512_set1_epi64(0x0000'0004'080C'1014)),
        digit_chars(_mm512_maskz_broadcast_i32x4(
            kAll16, _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C',
                                  'D', 'E', 'F'))),
        spaces(_mm512_set1_epi8(' ')),
        beyond(_mm256_set1_epi32(~0xFFFFFF)),
        six(_mm256_set1_epi32(6)),
        two(_mm256_set1_epi32(2)),
        seven_lanes(_mm256_set1_epi32(0x7F)) {}

  bool takes(__m256i values) const noexcept { return _mm256_testz_si256(values, beyond) != 0; }

  unsigned char* put(__m256i values, unsigned char* b) const noexcept {
    // A code point with z leading zero bits has 8 - z / 4 digits, but at
    // least two: the first min(z / 4, 6) - 2 of its six nibble bytes are not
    // kept.
    const __m256i quarters = _mm256_srli_epi32(_mm256_lzcnt_epi32(values), 2);
    const __m256i skipped = _mm256_sub_epi32(_mm256_min_epu32(quarters, six), two);
    const __m256i kept_lanes =
        _mm256_and_si256(_mm256_sllv_epi32(seven_lanes, skipped), seven_lanes);
    // A byte of bytes kept for each code point, code point 0 lowest.
    const auto kept =
        static_cast<__mmask64>(_mm_cvtsi128_si64(_mm256_maskz_cvtepi32_epi8(kAll8, kept_lanes)));
    const __m512i nibbles = _mm512_maskz_multishift_epi64_epi8(
        kAll64, nibble_starts, _mm512_maskz_cvtepu32_epi64(kAll8, values));
    const __m512i chars = _mm512_mask_permutexvar_epi8(spaces, kNibbleBytes, nibbles, digit_chars);
    _mm512_storeu_si512(b, _mm512_maskz_compress_epi8(kept, chars));
    return b + popcount(kept);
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

// Binary tokens with AVX-512, written as bytes and widened into the result in
// the same way. Each code point below 2^31 gets 32 bytes of a register, two
// code points to a register: bytes 0-30 its bits 30 down to 0 (one multishift
// brings each bit to the bottom of its byte) and byte 31 a space. A token
// is the last 8 to 31 of those bytes, so one compress keeps both tokens of
// a register, each with its space.
struct BinaryByteTokens {
  BinaryByteTokens() noexcept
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

  bool takes(__m256i values) const noexcept { return _mm256_testz_si256(values, top_bit) != 0; }

  unsigned char* put(__m256i values, unsigned char* b) const noexcept {
    // A code point with z leading zero bits, at least one here, has 32 - z
    // digits, but at least eight: the first min(z - 1, 23) of its 31 bit
    // bytes are not kept.
    const __m256i skipped =
        _mm256_min_epu32(_mm256_sub_epi32(_mm256_lzcnt_epi32(values), one), most_skipped);
    alignas(32) std::array<std::uint64_t, 4> kept{};
    _mm256_store_si256(reinterpret_cast<__m256i*>(kept.data()),
                       _mm256_sllv_epi32(all_ones, skipped));
    const __m512i wide = _mm512_castsi256_si512(values);
#pragma GCC unroll 8
    for (unsigned r = 0; r < 4; ++r) {
      const __m512i bits = _mm512_maskz_multishift_epi64_epi8(
          kAll64, bit_starts, _mm512_maskz_permutexvar_epi32(kAll16, pairs[r], wide));
      // (bits AND low_bits) OR zeros
      const __m512i chars = _mm512_ternarylogic_epi32(bits, low_bits, zeros, 0xEA);
      _mm512_storeu_si512(b, _mm512_maskz_compress_epi8(kept[r], chars));
      b += popcount(kept[r]);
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

inline __m512i load_bytes(const unsigned char* p) noexcept {
  return _mm512_load_si512(p);
}

inline HexReaderConstants hex_reader_constants() noexcept {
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

inline HexWideWindow classify_hex_wide_window(const char32_t* p,
                                              const HexReaderConstants& k) noexcept {
  const __m512i words_low = _mm512_packus_epi32(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 16));
  const __m512i words_high =
      _mm512_packus_epi32(_mm512_loadu_si512(p + 32), _mm512_loadu_si512(p + 48));
  const __m512i chars =
      _mm512_maskz_permutexvar_epi32(kAll16, k.order, _mm512_packus_epi16(words_low, words_high));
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
inline std::uint32_t put_hex_wide_tokens(char32_t* q, const HexWideWindow& w, std::uint64_t starts,
                                         std::uint64_t ends, const HexReaderConstants& k) noexcept {
  const __m512i nibbles = _mm512_maskz_mov_epi8(w.digit_lanes, w.classes);
  const __m512i before = _mm512_maskz_permutexvar_epi8(~std::uint64_t{1}, k.previous, nibbles);
  const __m512i digit_pairs = _mm512_or_si512(_mm512_slli_epi16(before, 4), nibbles);
  const __m512i last_places = _mm512_maskz_compress_epi8(ends, k.identity);
  const __m512i first_places = _mm512_maskz_compress_epi8(starts, k.identity);
  std::uint32_t bad = 0;
#pragma GCC unroll 8
  for (std::size_t r = 0; r < 2; ++r) {
    const __m512i at =
        _mm512_sub_epi8(_mm512_maskz_permutexvar_epi8(kAll64, k.spread[r], last_places), k.back);
    const __mmask64 within = _mm512_cmpge_epi8_mask(
        at, _mm512_maskz_permutexvar_epi8(kAll64, k.spread[r], first_places));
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

ReadProgress read_hex_tokens(const char32_t* p, const char32_t* end, char32_t* q,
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
      const auto count = static_cast<unsigned>(popcount(starts));
      const std::uint32_t bad = put_hex_wide_tokens(q, w, starts, ends, k) & first_bits(count);
      if (bad != 0) {
        // Stop at the first token that is no character, after those before.
        const auto index = static_cast<unsigned>(countr_zero(bad));
        return {p + countr_zero(_pdep_u64(std::uint64_t{1} << index, starts)), q + index};
      }
      q += count;
      inside = (w.digits >> (kHexStride - 1)) & (w.digits >> kHexStride) & 1;
      p += kHexStride;
      continue;
    }
    if (inside != 0) {
      // Past the rest of a token already read, and again from there.
      p += countr_zero(~w.digits);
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
    const auto count = static_cast<unsigned>(popcount(ends));
    const std::uint32_t bad = put_hex_wide_tokens(q, w, starts, ends, k) & first_bits(count);
    if (bad != 0) {
      const auto index = static_cast<unsigned>(countr_zero(bad));
      return {p + countr_zero(_pdep_u64(std::uint64_t{1} << index, starts)), q + index};
    }
    q += count;
    p += 64 - countl_zero(ends);
  }
  if (inside != 0) {
    // The rest of a token already read.
    while (p != end && digit_value(*p) < 16) {
      ++p;
    }
  }
  return {p, q};
}

}  // namespace

unsigned char* write_token_bytes(const char32_t* text, const char32_t* end, unsigned char* out,
                                 unsigned radix) noexcept {
  return radix == 2 ? write_token_bytes<kBinary>(text, end, out, BinaryByteTokens())
                    : write_token_bytes<kHexadecimal>(text, end, out, HexByteTokens());
}

[[gnu::flatten]] std::u32string text_of_bytes(const unsigned char* bytes, std::size_t size) {
  struct Widen {
    char32_t operator()(unsigned char b) const noexcept { return b; }
  };
  return mapped_text(bytes, bytes + size, Widen{});
}

ReadProgress read_hexadecimal_tokens(const char32_t* p, const char32_t* end, char32_t* q,
                                     const char32_t* limit) noexcept {
  return read_hex_tokens(p, end, q, limit);
}

}  // namespace scrivane::avx512::number
