// Morse with AVX-512: tokens read 64 characters a step, all at once, and
// the groups of ASCII text written 64 characters a step.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/morse_tables.h"
#include "codecs/x86/avx512/simd.h"
#include "codecs/x86/avx512/steps.h"

namespace scrivane::avx512::morse {

using namespace scrivane::morse;  // NOLINT(google-build-using-namespace): the codec's shared data

namespace {

#include "codecs/x86/morse_steps.h"

// The white space above ASCII other than U+2000..U+200A, found by a
// perfect hash of the 16-bit value into 32 places: (c * 0x132 mod 2^16) >> 11.
constexpr std::uint16_t kSpaceMix = 0x132;
constexpr std::uint16_t kSpaceShift = 11;

constexpr std::uint16_t space_place(std::uint16_t c) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(c * kSpaceMix) >> kSpaceShift);
}

constexpr std::array<std::uint16_t, 8> kSpacesAboveAscii = {0x85,   0xA0,   0x1680, 0x2028,
                                                            0x2029, 0x202F, 0x205F, 0x3000};

constexpr std::array<std::uint16_t, 32> kHighSpaces = [] {
  // Places no white space hashes to hold one that hashes elsewhere, so that
  // nothing matches them.
  std::array<std::uint16_t, 32> table{};
  table.fill(kSpacesAboveAscii[0]);
  for (const std::uint16_t c : kSpacesAboveAscii) {
    table[space_place(c)] = c;
  }
  return table;
}();

static_assert(std::ranges::all_of(kSpacesAboveAscii,
                                  [](std::uint16_t c) { return kHighSpaces[space_place(c)] == c; }),
              "the hash puts every white space character above ASCII in a place of its own");

// The white space above ASCII among 32 16-bit lanes: all of it is below
// U+3001, so it comes through narrowing to 16 bits with saturation intact.
inline __mmask32 high_space16(__m512i c, __m512i table) noexcept {
  const __mmask32 spaces = _mm512_cmplt_epu16_mask(_mm512_sub_epi16(c, _mm512_set1_epi16(0x2000)),
                                                   _mm512_set1_epi16(11));
  const __m512i place = _mm512_maskz_srli_epi16(
      kAll32, _mm512_mullo_epi16(c, _mm512_set1_epi16(static_cast<short>(kSpaceMix))), kSpaceShift);
  return spaces | _mm512_cmpeq_epi16_mask(_mm512_maskz_permutexvar_epi16(kAll32, place, table), c);
}

inline __m512i widen(__m128i b) noexcept {
  return _mm512_maskz_cvtepu8_epi32(kAll16, b);
}

// The 16 characters at `p` whose bits are set in the low 16 of `in_text`;
// nothing is read past them.
inline __m512i load16(const char32_t* p, std::uint64_t in_text) noexcept {
  return _mm512_maskz_loadu_epi32(static_cast<__mmask16>(in_text), p);
}

// The keys of the AVX-512 decoder, gathered as bytes, 64 stored at once
// whatever number of them a block has, and widened to code points sixteen
// at a time in a second small buffer only when the first is full: one store
// a block, and the widening done in long runs. Both stay in the cache.
struct ByteKeyBuffer {
  // Left unset: every key is written before it is read; the widening reads
  // up to fifteen bytes past the last key and writes as many code points
  // past it, which nothing reads.
  char bytes[kKeyRoom + kBlock];
  char32_t keys[kKeyRoom + kBlock];
  Sink out;

  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  explicit ByteKeyBuffer(Sink result) noexcept : out(result) {}
  ByteKeyBuffer(const ByteKeyBuffer&) = delete;
  ByteKeyBuffer& operator=(const ByteKeyBuffer&) = delete;
  ~ByteKeyBuffer() = default;

  void flush(std::size_t count) {
    for (std::size_t i = 0; i < count; i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      _mm512_storeu_si512(keys + i, widen(b));
    }
    out.append(out.result, keys, count);
  }
};

// Byte j of this permutation picks character 63 - j of a block from the
// bytes that packus leaves it in: packus narrows within each 128-bit quarter,
// so quarter q ends up with characters 4q..4q+3 of each run of sixteen.
constexpr std::array<std::uint8_t, kBlock> kReversed = [] {
  std::array<std::uint8_t, kBlock> order{};
  for (std::size_t j = 0; j < kBlock; ++j) {
    const std::size_t c = kBlock - 1 - j;
    order[j] = static_cast<std::uint8_t>((16 * ((c % 16) / 4)) + (4 * (c / 16)) + (c % 4));
  }
  return order;
}();

// The 16-bit lanes that may hold white space above U+00FF: U+1680..U+3000.
inline __mmask32 maybe_high_space16(__m512i c) noexcept {
  return _mm512_cmplt_epu16_mask(_mm512_sub_epi16(c, _mm512_set1_epi16(0x1680)),
                                 _mm512_set1_epi16(0x3000 - 0x1680 + 1));
}

// The masks of the 64 characters from `p`, last character first: bit k
// tells of p[63 - k]. Of the 64, the first `count` are the text's; the
// others count as white space, which ends the text's last token.
//
// packus narrows with signed saturation: ASCII keeps its value, U+0080 to
// U+00FF too, U+0100..U+7FFF become 0xFF and everything above 0, which are
// neither symbols nor white space. Only where a 16-bit lane is in the range
// of the white space above U+00FF is it looked for there.
Masks reversed_masks(const char32_t* p, std::size_t count, __m512i reverse) noexcept {
  const std::uint64_t in_text =
      count >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  const std::uint64_t past_text = count >= kBlock ? 0 : ~std::uint64_t{0} >> count;
  __m512i low;
  __m512i high;
  if (count >= kBlock) [[likely]] {
    // A whole block of the text: plain loads, with no mask to set up.
    const auto* const q = reinterpret_cast<const __m512i*>(p);
    low = _mm512_packus_epi32(_mm512_loadu_si512(q), _mm512_loadu_si512(q + 1));
    high = _mm512_packus_epi32(_mm512_loadu_si512(q + 2), _mm512_loadu_si512(q + 3));
  } else {
    low = _mm512_packus_epi32(load16(p, in_text), load16(p + 16, in_text >> 16));
    high = _mm512_packus_epi32(load16(p + 32, in_text >> 32), load16(p + 48, in_text >> 48));
  }
  const __m512i b = _mm512_maskz_permutexvar_epi8(kAll64, reverse, _mm512_packus_epi16(low, high));
  Masks masks{};
  masks.separators = ascii_white_space(b) | past_text;
  if (_mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0x80))) != 0) {
    masks.separators |= _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(static_cast<char>(0x85))) |
                        _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(static_cast<char>(0xA0)));
    if ((maybe_high_space16(low) | maybe_high_space16(high)) != 0) [[unlikely]] {
      // The same narrowing and order for the white space found in 16 bits.
      const __m512i table = _mm512_loadu_si512(kHighSpaces.data());
      const __m512i spaces = _mm512_packs_epi16(_mm512_movm_epi16(high_space16(low, table)),
                                                _mm512_movm_epi16(high_space16(high, table)));
      masks.separators |=
          _mm512_movepi8_mask(_mm512_maskz_permutexvar_epi8(kAll64, reverse, spaces));
    }
  }
  masks.dots = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8('.'));
  masks.dashes = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8('-'));
  masks.slashes = _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8('/'));
  return masks;
}

// The decoding table as bytes, with the first symbol highest as in
// code_slot, 64..127 (six symbols) empty and 1 standing for "/"; in two
// halves of 64 for a two-register look-up.
struct ByteTable {
  std::array<char, 64> low;
  std::array<char, 64> high;
};

constexpr ByteTable kByteTable = [] {
  ByteTable table{};
  for (std::size_t i = 0; i < 64; ++i) {
    table.low[i] = static_cast<char>(kDecodeTable[i]);
  }
  table.low[1] = ' ';
  return table;
}();

// For each character i of a block, a byte of what a mask of it (reversed,
// as from reversed_masks) and the same mask of the block before say of the
// characters i, i - 1, ..., i - 7: bit t of byte i tells of character
// i - t. Each 64-bit lane of the result picks its eight bytes out of the
// 64 bits that start eight places below its own characters: the lane's bits
// of this block's mask, shifted down, and those of the block before,
// shifted up, which a block works out once for the block after it.
struct Window {
  __m512i from_before;  // the part of the block before

  // A window whose block before has the mask `before`.
  explicit Window(std::uint64_t before) noexcept
      : from_before(up(_mm512_set1_epi64(static_cast<long long>(before)))) {}

  // The window of a block with the mask `now`, and the part of it that
  // the next block's window needs.
  __m512i next(std::uint64_t now) noexcept {
    const __m512i start = _mm512_set1_epi64(0x0001020304050607);
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>(now));
    // Two shifts rather than one funnel shift (vpshrdvq), which a compiler
    // has been seen to get wrong here once it optimizes.
    const __m512i bits =
        _mm512_or_si512(_mm512_maskz_srlv_epi64(0xFF, mask, shifts()), from_before);
    from_before = up(mask);
    return _mm512_maskz_multishift_epi64_epi8(kAll64, start, bits);
  }

 private:
  static __m512i shifts() noexcept { return _mm512_setr_epi64(56, 48, 40, 32, 24, 16, 8, 0); }
  static __m512i up(__m512i mask) noexcept {
    // By 64 in the last lane, which leaves nothing.
    return _mm512_maskz_sllv_epi64(0xFF, mask, _mm512_sub_epi64(_mm512_set1_epi64(64), shifts()));
  }
};

// A token is read at the white space that ends it, every character of the
// block at once, from a byte of each of the masks for it and the seven
// characters before it (`window`). The lowest white space before it, or
// the seventh place back when there is none, marks where the token starts:
// the dash bits below that mark, with the mark itself as the leading 1,
// are the token's slot in code_slot's order, doubled. Six symbols or more
// land in 64..127, where the table holds nothing, and a token with any
// character other than a dot or a dash gives nothing either, unless it is
// exactly "/". The keys of the tokens that have one are packed together
// and widened to code points. The text is read in blocks of 64 from its
// start, with a last block past its end, all white space, that ends the
// last token.
void read_text(const char32_t* p, const char32_t* end, Sink out) {
  const __m512i low = _mm512_loadu_si512(kByteTable.low.data());
  const __m512i high = _mm512_loadu_si512(kByteTable.high.data());
  const __m512i reverse = _mm512_loadu_si512(kReversed.data());
  const __m512i one = _mm512_set1_epi8(1);
  // Before the text: white space.
  Window separator_window(~std::uint64_t{0});
  Window dash_window(0);
  Window other_window(0);
  Window slash_window(0);
  ByteKeyBuffer buffer(out);
  std::size_t count = 0;
  for (;;) {
    const auto left = static_cast<std::size_t>(end - p);
    const Masks now = reversed_masks(p, left, reverse);
    const std::uint64_t others = ~(now.separators | now.dots | now.dashes);
    const __m512i separators = separator_window.next(now.separators);
    const __m512i dashes = dash_window.next(now.dashes);
    // White space here and none just before it.
    const std::uint64_t ends =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(separators, _mm512_set1_epi8(3)), one);
    // (separators & 0xFE) | 0x80, and its lowest bit.
    const __m512i marks = _mm512_ternarylogic_epi32(
        separators, _mm512_set1_epi8(~1), _mm512_set1_epi8(static_cast<char>(0x80)), 0xEA);
    const __m512i mark = _mm512_and_si512(marks, _mm512_sub_epi8(_mm512_setzero_si512(), marks));
    const __m512i token = _mm512_sub_epi8(mark, one);
    // (dashes & token) | mark, halved: bit 0 of the next byte lands in bit
    // 7, which the look-up does not read.
    const __m512i index =
        _mm512_maskz_srli_epi16(kAll32, _mm512_ternarylogic_epi32(dashes, token, mark, 0xEA), 1);
    const std::uint64_t no_code = _mm512_test_epi8_mask(other_window.next(others), token);
    // A token that is exactly "/": a slash just before, white space before that.
    const std::uint64_t slash =
        _mm512_test_epi8_mask(slash_window.next(now.slashes), _mm512_set1_epi8(2)) &
        _mm512_test_epi8_mask(separators, _mm512_set1_epi8(4));
    const __m512i keys =
        _mm512_permutex2var_epi8(low, _mm512_mask_mov_epi8(index, slash, one), high);
    const std::uint64_t emit = ends & (~no_code | slash) & _mm512_test_epi8_mask(keys, keys);
    _mm512_storeu_si512(buffer.bytes + count, _mm512_maskz_compress_epi8(emit, keys));
    count += static_cast<std::size_t>(popcount(emit));
    if (count >= kKeyRoom) {
      buffer.flush(count);
      count = 0;
    }
    if (left < kBlock) {
      break;
    }
    p += kBlock;
  }
  buffer.flush(count);
}

inline __mmask16 is(__m512i v, int x) noexcept {
  return _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32(x));
}

// Whether the upper case of each of the 16 characters above ASCII in `c`
// might be other than one character above ASCII, as for "ß", "ı" or "ﬁ":
// the pages U+0100..U+01FF, U+1E00..U+1FFF and U+FB00..U+FBFF, and the few
// such characters elsewhere in the BMP. Every other character above ASCII
// writes itself or its upper case and a space.
inline __mmask16 may_write_more(__m512i c) noexcept {
  const __m512i page = _mm512_maskz_srli_epi32(kAll16, c, 8);
  return is(page, 0x01) | is(page, 0x1E) | is(page, 0x1F) | is(page, 0xFB) | is(c, 0xDF) |
         is(c, 0x390) | is(c, 0x3B0) | is(c, 0x587);
}

// The length of the encoded text, separating spaces included, 64 characters
// a step: the ASCII ones through a byte table, the ones above ASCII as the
// NUL they are narrowed to (which writes two characters, as every character
// above ASCII does unless its upper case says otherwise), and so are the
// places past the end of the text; what differs from that is counted after,
// by `above_ascii`, for the characters that may_write_more picks. Should Unicode give some other
// character an upper case of more than one character, or in ASCII, this
// comes out short and the result grows as it is written.
std::size_t length_of(const char32_t* text, std::size_t size,
                      std::size_t (*above_ascii)(void*, const char32_t*, std::uint64_t),
                      void* context) {
  const __m512i low = _mm512_loadu_si512(kAsciiLengths.data());
  const __m512i high = _mm512_loadu_si512(kAsciiLengths.data() + 64);
  const __m512i ascii = _mm512_set1_epi32(0x7F);
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m512i sums = _mm512_setzero_si512();
  std::size_t others = 0;  // what the characters above ASCII write beyond two each
  const char32_t* p = text;
  const char32_t* const end = p + size;
  for (; p < end; p += kBlock) {
    const auto left = static_cast<std::size_t>(end - p);
    const std::uint64_t in_text =
        left >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    std::uint64_t wide = 0;
    std::uint64_t more = 0;
    __m512i lanes[4];  // NOLINT(cppcoreguidelines-init-variables): each is loaded below
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 4; ++i) {
      const __m512i c = load16(p + 16 * i, in_text >> (16 * i));
      const __mmask16 above = _mm512_cmpgt_epu32_mask(c, ascii);
      wide |= std::uint64_t{above} << (16 * i);
      more |= std::uint64_t{static_cast<__mmask16>(above & may_write_more(c))} << (16 * i);
      lanes[i] = _mm512_mask_mov_epi32(c, above, _mm512_setzero_si512());
    }
    const __m512i b = _mm512_maskz_permutexvar_epi32(
        kAll16, order,
        _mm512_packus_epi16(_mm512_packus_epi32(lanes[0], lanes[1]),
                            _mm512_packus_epi32(lanes[2], lanes[3])));
    const __m512i lengths = _mm512_permutex2var_epi8(low, b, high);
    sums = _mm512_add_epi64(sums, _mm512_sad_epu8(lengths, _mm512_setzero_si512()));
    if (wide != 0) {
      others += above_ascii(context, p, more);
    }
  }
  const auto blocks = (size + kBlock - 1) / kBlock;
  const std::size_t past_end = blocks * kBlock - size;
  alignas(64) std::uint64_t parts[8];
  _mm512_storeu_si512(parts, sums);
  std::size_t length = others;
  for (const std::uint64_t part : parts) {
    length += part;
  }
  return length - kAsciiLengths[0] * past_end;
}

// The ASCII groups of kAsciiGroups as bytes, for a two-register look-up
// of 128 entries each: symbol t of a group is a dash where bit t of
// `dashes` is set and `other` where it is not, which is a dot for a letter
// or digit, "/" for the space and the character itself for the rest; the
// symbols are followed by the space, `length` characters in all.
struct AsciiGroupBytes {
  std::array<std::uint8_t, 128> dashes;
  std::array<std::uint8_t, 128> other;
  std::array<std::uint8_t, 128> length;
};

constexpr AsciiGroupBytes kAsciiGroupBytes = [] {
  AsciiGroupBytes bytes{};
  for (std::size_t c = 0; c < 128; ++c) {
    const Group& group = kAsciiGroups[c];
    bytes.length[c] = static_cast<std::uint8_t>(group.length);
    bytes.other[c] = '.';
    for (std::size_t t = 0; t + 1 < group.length; ++t) {
      if (group.symbols[t] == U'-') {
        bytes.dashes[c] = static_cast<std::uint8_t>(bytes.dashes[c] | (1u << t));
      } else {
        bytes.other[c] = static_cast<std::uint8_t>(group.symbols[t]);
      }
    }
  }
  return bytes;
}();

static_assert(
    [] {
      for (std::size_t c = 0; c < 128; ++c) {
        const Group& group = kAsciiGroups[c];
        for (std::size_t t = 0; t + 1 < group.length; ++t) {
          const bool dash = ((kAsciiGroupBytes.dashes[c] >> t) & 1) != 0;
          if (group.symbols[t] != (dash ? U'-' : char32_t{kAsciiGroupBytes.other[c]})) {
            return false;
          }
        }
      }
      return true;
    }(),
    "every ASCII group is dashes and one other symbol");

// A table of 128 bytes in two registers.
struct ByteLookup {
  __m512i low;
  __m512i high;
};

inline ByteLookup load_lookup(const std::array<std::uint8_t, 128>& table) noexcept {
  return {_mm512_loadu_si512(table.data()), _mm512_loadu_si512(table.data() + 64)};
}

inline __m512i look_up(const ByteLookup& table, __m512i index) noexcept {
  return _mm512_permutex2var_epi8(table.low, index, table.high);
}

// Writes the groups of the 64 ASCII characters at `c` to `p`, eight
// characters a step: each gets eight bytes, its symbols and its space
// first, then the bytes of the groups are packed together, widened to code
// points and stored 48 at a time, the most that eight groups can be.
// Returns the end of what it wrote; it stores up to 48 characters past it.
char32_t* put_ascii_block(const char32_t* c, char32_t* p) noexcept {
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m512i all = _mm512_maskz_permutexvar_epi32(
      kAll16, order,
      _mm512_packus_epi16(_mm512_packus_epi32(load16(c, 0xFFFF), load16(c + 16, 0xFFFF)),
                          _mm512_packus_epi32(load16(c + 32, 0xFFFF), load16(c + 48, 0xFFFF))));
  const ByteLookup dashes = load_lookup(kAsciiGroupBytes.dashes);
  const ByteLookup other = load_lookup(kAsciiGroupBytes.other);
  const ByteLookup length = load_lookup(kAsciiGroupBytes.length);
  // Byte j of a step: character j / 8 of the step's eight, place j % 8 in
  // its group.
  const __m512i place = _mm512_set1_epi64(0x0706050403020100);
  const __m512i next_place = _mm512_set1_epi64(0x0807060504030201);
  const __m512i place_bit = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201));
  __m512i which = _mm512_setr_epi64(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303,
                                    0x0404040404040404, 0x0505050505050505, 0x0606060606060606,
                                    0x0707070707070707);
  for (unsigned step = 0; step < 8; ++step) {
    const __m512i chars = _mm512_maskz_permutexvar_epi8(kAll64, which, all);
    which = _mm512_add_epi8(which, _mm512_set1_epi8(8));
    const __m512i lengths = look_up(length, chars);
    __m512i symbols =
        _mm512_mask_blend_epi8(_mm512_test_epi8_mask(look_up(dashes, chars), place_bit),
                               look_up(other, chars), _mm512_set1_epi8('-'));
    symbols = _mm512_mask_mov_epi8(symbols, _mm512_cmpeq_epi8_mask(next_place, lengths),
                                   _mm512_set1_epi8(' '));
    const std::uint64_t keep = _mm512_cmplt_epu8_mask(place, lengths);
    const __m512i packed = _mm512_maskz_compress_epi8(keep, symbols);
    _mm512_storeu_si512(p, widen(_mm512_maskz_extracti32x4_epi32(0xF, packed, 0)));
    _mm512_storeu_si512(p + 16, widen(_mm512_maskz_extracti32x4_epi32(0xF, packed, 1)));
    _mm512_storeu_si512(p + 32, widen(_mm512_maskz_extracti32x4_epi32(0xF, packed, 2)));
    p += popcount(keep);
  }
  return p;
}

// Writes the groups of the `size` ASCII characters at `c`, at most a
// chunk, at `p`, 64 characters a step; returns the end of what it wrote.
char32_t* put_ascii_chunk(const char32_t* c, std::size_t size, char32_t* p) noexcept {
  static_assert(kChunkRoom >= kChunk * (kLongestCode + 1) + 48);
  const char32_t* const chunk_end = c + size;
  for (; chunk_end - c >= static_cast<std::ptrdiff_t>(kBlock); c += kBlock) {
    p = put_ascii_block(c, p);
  }
  for (; c != chunk_end; ++c) {
    p = put(p, kAsciiGroups[*c]);
  }
  return p;
}

// The same for characters of any kind, with their first places in the
// cache worked out sixteen at a time beforehand.
char32_t* put_chunk(const char32_t* c, std::size_t size, const GroupLookup& groups, char32_t* p) {
  std::uint32_t places[kChunk];  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const __m512i mix = _mm512_set1_epi32(static_cast<int>(kMix));
  const __m512i last = _mm512_set1_epi32(static_cast<int>(kCacheSlots - 1));
  const Group* const entries = groups.entries;
  for (std::size_t i = 0; i < size; i += 16) {
    const std::uint64_t in_chunk = size - i >= 16 ? 0xFFFF : (std::uint64_t{1} << (size - i)) - 1;
    const __m512i v = load16(c + i, in_chunk);
    const __m512i mixed = _mm512_maskz_srli_epi32(
        kAll16, _mm512_mullo_epi32(_mm512_maskz_srli_epi32(kAll16, v, 7), mix), 32 - kCacheBits);
    _mm512_storeu_si512(places + i, _mm512_and_si512(_mm512_xor_si512(v, mixed), last));
  }
  const auto put_one = [&](std::size_t i) {
    const Group* group = entries + places[i];
    if (group->key != c[i] || group->length > kGroupBlock) [[unlikely]] {
      const Group& found = group->key == c[i] ? *group : groups.find(groups.cache, places[i], c[i]);
      p = found.length <= kGroupBlock ? put(p, found) : put_long(p, found);
      return;
    }
    p = put(p, *group);
  };
  std::size_t i = 0;
  for (; i + kBatch <= size; i += kBatch) {
    // A look-up that misses may move the groups of the cache, so that a
    // batch with one is written a character at a time.
    std::array<const Group*, kBatch> batch{};
    bool found = true;
#pragma GCC unroll 8
    for (std::size_t k = 0; k < kBatch; ++k) {
      batch[k] = entries + places[i + k];
      found &= (batch[k]->key == c[i + k]) & (batch[k]->length <= kGroupBlock);
    }
    if (found) [[likely]] {
      p = put_batch(p, batch);
      continue;
    }
    for (std::size_t k = 0; k < kBatch; ++k) {
      put_one(i + k);
    }
  }
  for (; i < size; ++i) {
    put_one(i);
  }
  return p;
}

// The groups of the characters from `c` on, a chunk at a time, at `p`,
// for as long as `room - p` leaves kChunkRoom; `c` moves past them.
char32_t* put_chunks(const char32_t*& c, const char32_t* end, const GroupLookup* groups,
                     char32_t* p, const char32_t* room) {
  while (c != end && room - p >= static_cast<std::ptrdiff_t>(kChunkRoom)) {
    const auto size = static_cast<std::size_t>(end - c < std::ptrdiff_t{kChunk} ? end - c : kChunk);
    p = groups == nullptr ? put_ascii_chunk(c, size, p) : put_chunk(c, size, *groups, p);
    c += size;
  }
  return p;
}

}  // namespace

std::size_t encoded_length(const char32_t* text, std::size_t size,
                           std::size_t (*above_ascii)(void* context, const char32_t* block,
                                                      std::uint64_t more),
                           void* context) {
  return length_of(text, size, above_ascii, context);
}

char32_t* put_groups(const char32_t** text, const char32_t* end, const GroupLookup* groups,
                     char32_t* out, const char32_t* room) {
  return put_chunks(*text, end, groups, out, room);
}

void write_groups(const char32_t* text, std::size_t size, const GroupLookup* groups, Sink sink) {
  // A chunk at a time into a buffer, and from there to the result.
  char32_t buffer[kChunkRoom];  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const char32_t* const end = text + size;
  for (const char32_t* c = text; c != end;) {
    const char32_t* const written = put_chunks(c, end, groups, buffer, buffer + kChunkRoom);
    sink.append(sink.result, buffer, static_cast<std::size_t>(written - buffer));
  }
}

void read_keys(const char32_t* p, const char32_t* end, Sink sink) {
  read_text(p, end, sink);
}

}  // namespace scrivane::avx512::morse
