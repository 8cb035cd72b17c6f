// Morse codec (Recommendation ITU-R M.1677-1).

#include "codecs/morse.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "codecs/text.h"

namespace scrivane {
namespace {

constexpr std::size_t kLongestCode = 5;

// A code of n symbols read as the number 1 followed by n bits, dash = 1 and
// dot = 0, first symbol first: "." is 0b10, "-." is 0b110. Every code of up to
// five symbols gets its own slot below 64. Returns 0, which is no slot of a
// code, for anything that is no such code.
constexpr std::size_t code_slot(std::u32string_view code) noexcept {
  if (code.empty() || code.size() > kLongestCode) {
    return 0;
  }
  std::size_t slot = 1;
  for (const char32_t symbol : code) {
    if (symbol == U'.') {
      slot = slot << 1;
    } else if (symbol == U'-') {
      slot = (slot << 1) | 1;
    } else {
      return 0;
    }
  }
  return slot;
}

constexpr std::size_t kSlots = std::size_t{1} << (kLongestCode + 1);

// The decoding side of MORSE_CODE_DICT: slot -> character, 0 for no entry.
// Built from the table in table order, keeping the first entry for a code.
constexpr std::array<char32_t, kSlots> make_decode_table() {
  std::array<char32_t, kSlots> table{};
  for (const MorseEntry& entry : MORSE_CODE_DICT) {
    const std::size_t slot = code_slot(entry.code);
    if (slot != 0 && table[slot] == 0) {
      table[slot] = entry.key;
    }
  }
  return table;
}

constexpr std::array<char32_t, kSlots> kDecodeTable = make_decode_table();

static_assert(MORSE_CODE_DICT[0].key == U'A' && MORSE_CODE_DICT[25].key == U'Z' &&
                  MORSE_CODE_DICT[26].key == U'0' && MORSE_CODE_DICT[35].key == U'9',
              "the group table relies on the table order A-Z, 0-9");

// ---------------------------------------------------------------------------
// Encoding

// What one character of the text writes: its group (or the groups of its
// upper case), each followed by the space that separates it from the next,
// in a block of eight that is copied whole. What follows the groups in the
// block is overwritten by the next character's groups.
constexpr std::size_t kGroupBlock = 8;

// One cache line each, so that the block never straddles two.
struct alignas(64) Group {
  // The groups, or for a character whose groups do not fit in the block
  // (length above kGroupBlock), its upper case: the code points first, their
  // count last.
  std::array<char32_t, kGroupBlock> symbols;
  char32_t key;          // the character of the text this is the group of
  std::uint32_t length;  // characters written, separating spaces included
};

constexpr Group make_ascii_group(char32_t c) {
  Group group{};
  group.symbols.fill(U' ');
  group.key = c;
  const char32_t upper = c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c;
  std::u32string_view code;
  if (upper >= U'A' && upper <= U'Z') {
    code = MORSE_CODE_DICT[upper - U'A'].code;
  } else if (upper >= U'0' && upper <= U'9') {
    code = MORSE_CODE_DICT[26 + (upper - U'0')].code;
  }
  if (!code.empty()) {
    for (std::size_t i = 0; i < code.size(); ++i) {
      group.symbols[i] = code[i];
    }
    group.length = static_cast<std::uint32_t>(code.size() + 1);
  } else {
    group.symbols[0] = upper == U' ' ? U'/' : upper;
    group.length = 2;
  }
  return group;
}

// Small letters share the group of their capital, the space is "/", and
// every other ASCII character is its own group.
constexpr std::array<Group, 128> kAsciiGroups = [] {
  std::array<Group, 128> groups{};
  for (char32_t c = 0; c < 128; ++c) {
    groups[c] = make_ascii_group(c);
  }
  return groups;
}();

// Characters written for each ASCII character, its separating space included.
constexpr std::array<std::uint8_t, 128> kAsciiLengths = [] {
  std::array<std::uint8_t, 128> lengths{};
  for (std::size_t c = 0; c < 128; ++c) {
    lengths[c] = static_cast<std::uint8_t>(kAsciiGroups[c].length);
  }
  return lengths;
}();

constexpr bool is_scalar_value(char32_t c) noexcept {
  return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// Without an early exit, so that the compiler makes vector code of it.
bool is_ascii(std::u32string_view text) noexcept {
  char32_t all = 0;
  for (const char32_t c : text) {
    all |= c;
  }
  return all < 0x80;
}

// The full upper-case mapping of a code point is at most three code points.
constexpr std::size_t kLongestUpperCase = 3;

// The upper case of one Unicode scalar value from ICU, into `upper`; returns
// how many code points it is. Upper-casing in the root locale maps each code
// point on its own, without regard to its neighbours, so the upper case of a
// text is the upper case of its code points one by one.
std::uint32_t upper_case_of(char32_t c, char32_t* upper) {
  std::array<UChar, 2> source{};
  int32_t source_length = 1;
  if (c < 0x10000) {
    source[0] = static_cast<UChar>(c);
  } else {
    source[0] = static_cast<UChar>(0xD7C0 + (c >> 10));
    source[1] = static_cast<UChar>(0xDC00 | (c & 0x3FF));
    source_length = 2;
  }
  std::array<UChar, 2 * kLongestUpperCase> target{};
  UErrorCode error = U_ZERO_ERROR;
  // The empty locale is ICU's root locale: the default case conversion with
  // no language rules.
  const int32_t length = u_strToUpper(target.data(), static_cast<int32_t>(target.size()),
                                      source.data(), source_length, "", &error);
  if (U_FAILURE(error)) {
    throw std::bad_alloc();  // a longer mapping than Unicode has, or no memory
  }
  std::uint32_t size = 0;
  for (int32_t i = 0; i < length; ++i) {
    const char32_t unit = target[static_cast<std::size_t>(i)];
    char32_t u = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
      u = 0x10000 + ((unit - 0xD800) << 10) + (target[static_cast<std::size_t>(i) + 1] - 0xDC00);
      ++i;
    }
    if (size == kLongestUpperCase) {
      throw std::bad_alloc();
    }
    upper[size++] = u;
  }
  return size;
}

// The groups of every character of a text that is not all ASCII, in a cache
// filled from ICU on first sight: a text uses few distinct characters, and
// ICU costs far more per call than a look-up. A character's first place in
// the cache is its own value for ASCII and a hash of it above, found with
// arithmetic alone, with no branch on whether it is ASCII; the ASCII groups
// are there from the start. A character pushed out of its first place goes
// to its second, so that two characters of a text that share a first place
// do not send each other back to ICU again and again.
class Groups {
 public:
  Groups() : entries_(kCacheSlots) {
    std::copy(kAsciiGroups.begin(), kAsciiGroups.end(), entries_.begin());
  }

  [[gnu::always_inline]] const Group& of(char32_t c) { return at(first_place(c), c); }

  // The places, to read a first place without a call; a look-up may change
  // what any of them holds, but not where they are.
  [[nodiscard]] const Group* entries() const noexcept { return entries_.data(); }

  // The same with `place`, first_place(c), worked out beforehand.
  [[gnu::always_inline]] const Group& at(std::uint32_t place, char32_t c) {
    const Group& group = entries_[place];
    // Places above ASCII start out keyed 0, and 0 always finds its own.
    if (group.key != c) [[unlikely]] {
      return miss(c);
    }
    return group;
  }

  // 2^11 entries of one cache line, 128 KiB: glibc maps fresh pages for the
  // first of these only, and then raises its threshold for that above this
  // size, so later texts take it from memory already freed.
  static constexpr unsigned kCacheBits = 11;
  static constexpr std::size_t kCacheSlots = std::size_t{1} << kCacheBits;
  static constexpr std::uint32_t kMix = 0x9E3779B1u;

  // `c` itself below U+0080, where c >> 7 is 0.
  static std::uint32_t first_place(char32_t c) noexcept {
    return (c ^ (((c >> 7) * kMix) >> (32 - kCacheBits))) & (kCacheSlots - 1);
  }

 private:
  static std::uint32_t second_place(char32_t c) noexcept {
    return (c * 0x85EBCA77u) >> (32 - kCacheBits);
  }

  // A character not in its first place: found in its second, or filled into
  // its first, whose character moves to its own second place.
  [[gnu::noinline]] const Group& miss(char32_t c) {
    const Group& second = entries_[second_place(c)];
    if (second.key == c) {
      return second;
    }
    Group& first = entries_[first_place(c)];
    if (first.length != 0) {  // not a place that was never filled
      entries_[second_place(first.key)] = first;
    }
    fill(first, c);
    return first;
  }

  static void fill(Group& group, char32_t c) {
    if (c < 0x80) {
      group = kAsciiGroups[c];
      return;
    }
    std::array<char32_t, kLongestUpperCase> upper{};
    std::uint32_t upper_size = 1;
    if (is_scalar_value(c)) {
      upper_size = upper_case_of(c, upper.data());
    } else {
      upper[0] = c;  // UTF-16 cannot hold it: it passes through, as to_upper passes it.
    }
    group.key = c;
    group.symbols.fill(U' ');
    group.length = 0;
    for (std::uint32_t i = 0; i < upper_size; ++i) {
      const char32_t u = upper[i];
      group.length += u < 0x80 ? kAsciiGroups[u].length : 2;
    }
    if (group.length > kGroupBlock) {
      std::copy_n(upper.begin(), upper_size, group.symbols.begin());
      group.symbols.back() = upper_size;
      return;
    }
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < upper_size; ++i) {
      const char32_t u = upper[i];
      if (u < 0x80) {
        std::copy_n(kAsciiGroups[u].symbols.begin(), kAsciiGroups[u].length, &group.symbols[at]);
        at += kAsciiGroups[u].length;
      } else {
        group.symbols[at] = u;
        at += 2;
      }
    }
  }

  std::vector<Group> entries_;
};

// Writes `group` at `p`, the whole block at once: `p` has at least
// kGroupBlock - 1 characters of room past the group's own.
inline char32_t* put(char32_t* p, const Group& group) noexcept {
  std::memcpy(p, group.symbols.data(), sizeof group.symbols);
  return p + group.length;
}

// The same for a character whose groups do not fit in one block: its upper
// case, character by character.
[[gnu::noinline]] char32_t* put_long(char32_t* p, const Group& group) noexcept {
  for (std::uint32_t i = 0; i < group.symbols.back(); ++i) {
    const char32_t u = group.symbols[i];
    if (u < 0x80) {
      p = put(p, kAsciiGroups[u]);
    } else {
      p[0] = u;
      p[1] = U' ';
      p += 2;
    }
  }
  return p;
}

// The length of the Morse form of an all-ASCII text, separating spaces
// included.
std::size_t ascii_length(std::u32string_view text) noexcept {
  // Four sums, so that the additions do not wait on one another.
  std::array<std::size_t, 4> sums{};
  const char32_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    sums[0] += kAsciiLengths[p[i]];
    sums[1] += kAsciiLengths[p[i + 1]];
    sums[2] += kAsciiLengths[p[i + 2]];
    sums[3] += kAsciiLengths[p[i + 3]];
  }
  for (; i < n; ++i) {
    sums[0] += kAsciiLengths[p[i]];
  }
  return sums[0] + sums[1] + sums[2] + sums[3];
}

// The groups are put together a chunk of the text at a time in a small
// buffer that stays in the cache, with blocks copied whole and overlapping,
// and appended to the result from there: the result is written once, front
// to back, and never filled beforehand.
constexpr std::size_t kChunk = 128;
// A character writes at most three groups of five symbols, each with its
// space, and the last block copied runs up to kGroupBlock - 1 past them.
constexpr std::size_t kChunkRoom = kChunk * kLongestUpperCase * (kLongestCode + 1) + kGroupBlock;

// ---------------------------------------------------------------------------
// Decoding

// What an ASCII character is inside a Morse token: a dot, a dash, white space
// that ends the token, or anything else, which makes the token no code.
constexpr std::uint8_t kDot = 0;
constexpr std::uint8_t kDash = 1;
constexpr std::uint8_t kOther = 2;
constexpr std::uint8_t kSeparator = 4;

const std::array<std::uint8_t, 128> kSymbolKinds = [] {
  std::array<std::uint8_t, 128> kinds{};
  for (char32_t c = 0; c < 128; ++c) {
    kinds[c] = c == U'.' ? kDot : c == U'-' ? kDash : is_white_space(c) ? kSeparator : kOther;
  }
  return kinds;
}();

// Tokens read from bit masks get their symbols lowest bit first, and at most
// six of them are looked at: the index of a token is 1 followed by the dash
// bits of its first min(n, 6) symbols, the first symbol lowest, or 0 when
// one of those is neither dot nor dash. Codes of six or more symbols land in
// 64..127, where the table holds nothing; index 1, no code of any length,
// is where a token that is exactly "/" is sent.
constexpr std::size_t kBlockIndices = 2 * kSlots;

constexpr std::array<char32_t, kBlockIndices> make_block_table() {
  std::array<char32_t, kBlockIndices> table{};
  for (std::size_t slot = 2; slot < kSlots; ++slot) {
    std::size_t length = 0;
    while ((slot >> (length + 1)) != 0) {
      ++length;
    }
    std::size_t reversed = 1;
    for (std::size_t i = 0; i < length; ++i) {
      reversed = (reversed << 1) | ((slot >> i) & 1);
    }
    table[slot] = kDecodeTable[reversed];
  }
  table[1] = U' ';
  return table;
}

constexpr std::array<char32_t, kBlockIndices> kBlockTable = make_block_table();

constexpr std::size_t kBlock = 64;

// Bit i of each mask tells what the character at p[i] of a block is.
struct Masks {
  std::uint64_t separators;
  std::uint64_t dots;
  std::uint64_t dashes;
  std::uint64_t slashes;
};

[[maybe_unused]] Masks scalar_masks(const char32_t* p) noexcept {
  Masks masks{0, 0, 0, 0};
  for (unsigned i = 0; i < kBlock; ++i) {
    const char32_t c = p[i];
    masks.separators |= std::uint64_t{is_white_space(c)} << i;
    masks.dots |= std::uint64_t{c == U'.'} << i;
    masks.dashes |= std::uint64_t{c == U'-'} << i;
    masks.slashes |= std::uint64_t{c == U'/'} << i;
  }
  return masks;
}

#if defined(__SSE2__)
// Four characters at a time. White space below U+0080 is U+0009..U+000D and
// U+001C..U+0020; characters from U+0080 up, where the other white space
// lives, are looked at one by one.
[[maybe_unused]] Masks sse2_masks(const char32_t* p) noexcept {
  Masks masks{0, 0, 0, 0};
  const __m128i dot = _mm_set1_epi32(U'.');
  const __m128i dash = _mm_set1_epi32(U'-');
  const __m128i slash = _mm_set1_epi32(U'/');
  std::uint64_t above_ascii = 0;
  for (unsigned i = 0; i < kBlock; i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Values from 2^31 up compare as negative: never white space here, and
    // caught as above ASCII.
    const __m128i low_space = _mm_and_si128(_mm_cmpgt_epi32(c, _mm_set1_epi32(0x08)),
                                            _mm_cmplt_epi32(c, _mm_set1_epi32(0x0E)));
    const __m128i high_space = _mm_and_si128(_mm_cmpgt_epi32(c, _mm_set1_epi32(0x1B)),
                                             _mm_cmplt_epi32(c, _mm_set1_epi32(0x21)));
    const __m128i ascii = _mm_and_si128(_mm_cmpgt_epi32(c, _mm_set1_epi32(-1)),
                                        _mm_cmplt_epi32(c, _mm_set1_epi32(0x80)));
    const auto bits = [](__m128i lanes) {
      return static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(lanes)));
    };
    masks.separators |= bits(_mm_or_si128(low_space, high_space)) << i;
    masks.dots |= bits(_mm_cmpeq_epi32(c, dot)) << i;
    masks.dashes |= bits(_mm_cmpeq_epi32(c, dash)) << i;
    masks.slashes |= bits(_mm_cmpeq_epi32(c, slash)) << i;
    above_ascii |= (bits(ascii) ^ 0xF) << i;
  }
  for (; above_ascii != 0; above_ascii &= above_ascii - 1) {
    const auto i = static_cast<unsigned>(std::countr_zero(above_ascii));
    masks.separators |= std::uint64_t{is_white_space(p[i])} << i;
  }
  return masks;
}
#endif

// Reads the tokens that end within the block of 64 characters that `masks`
// describe, writing their keys to `o` and moving it on; the block starts at
// a token or at white space, never inside a token. Returns how many
// characters it has read: up to the start of a token that runs on past the
// block, or 0 when one token fills it all. A token gives its key or nothing,
// and no branch depends on which.
[[gnu::always_inline]] inline std::size_t read_block(const Masks& masks, char32_t*& o) noexcept {
  const std::uint64_t words = ~masks.separators;
  if (masks.separators == 0) {
    return 0;
  }
  std::uint64_t complete = words;
  std::size_t read = kBlock;
  if ((words >> 63) != 0) {
    // The last token may run on: it is read with the next block.
    read = kBlock - static_cast<std::size_t>(std::countl_zero(masks.separators));
    complete &= (std::uint64_t{1} << read) - 1;
  }
  std::uint64_t starts = complete & ~(complete << 1);
  std::uint64_t ends = complete & ~(complete >> 1);
  const std::uint64_t others = ~(masks.separators | masks.dots | masks.dashes);
  for (int n = std::popcount(starts); n > 0; --n) {
    const auto start = static_cast<unsigned>(std::countr_zero(starts));
    const auto last = static_cast<unsigned>(std::countr_zero(ends));
    starts &= starts - 1;
    ends &= ends - 1;
    const unsigned size = last - start + 1;
    const unsigned seen = std::min(size, 6u);
    const std::uint64_t mask = (std::uint64_t{1} << seen) - 1;
    // All ones when the symbols seen are dots and dashes, else 0.
    const std::uint64_t code = 0 - std::uint64_t{((others >> start) & mask) == 0};
    std::uint64_t index = ((std::uint64_t{1} << seen) | ((masks.dashes >> start) & mask)) & code;
    index |= std::uint64_t{size == 1} & (masks.slashes >> start);
    const char32_t key = kBlockTable[index];
    *o = key;
    o += key != 0 ? 1 : 0;
  }
  return read;
}

// Reads one token or one run of white space at `p`, the plain way, writing
// the key of a token to `o`.
const char32_t* read_token(const char32_t* p, const char32_t* end, char32_t*& o) noexcept {
  if (is_white_space(*p)) {
    return p + 1;
  }
  // A token, read as a slot as long as it is dots and dashes; the symbols
  // are told apart without a branch, which dots and dashes in no
  // foreseeable order would defeat.
  const char32_t* const start = p;
  std::size_t slot = 1;
  unsigned others = 0;
  for (; p != end; ++p) {
    const char32_t c = *p;
    if (c < 0x80) {
      const std::uint8_t kind = kSymbolKinds[c];
      if (kind == kSeparator) {
        break;
      }
      slot = ((slot << 1) | (kind & kDash)) & (2 * kSlots - 1);
      others |= kind & kOther;
    } else if (is_white_space(c)) {
      break;
    } else {
      others = kOther;
    }
  }
  const std::size_t size = static_cast<std::size_t>(p - start);
  if (others != 0 || size > kLongestCode) {
    slot = 0;  // no code: the table holds nothing there
  }
  const char32_t key = size == 1 && *start == U'/' ? U' ' : kDecodeTable[slot];
  *o = key;
  o += key != 0 ? 1 : 0;
  return p;
}

// The keys of the tokens, gathered in a small buffer that stays in the cache
// and appended to the result from there: the result is written once, front
// to back, and never filled beforehand. There is room past `kKeyRoom` for a
// whole block's keys, stored in one go.
constexpr std::size_t kKeyRoom = 1024;

struct KeyBuffer {
  // Left unset: every key is written before it is read.
  std::array<char32_t, kKeyRoom + kBlock> keys;
  char32_t* o = keys.data();
  std::u32string& out;

  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  explicit KeyBuffer(std::u32string& result) noexcept : out(result) {}
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  ~KeyBuffer() = default;

  void make_room() {
    if (o >= keys.data() + kKeyRoom) {
      flush();
    }
  }
  void flush() {
    out.append(keys.data(), o);
    o = keys.data();
  }
};

template <Masks (*block_masks)(const char32_t*)>
[[gnu::always_inline]] inline void read_text(const char32_t* p, const char32_t* end,
                                             std::u32string& out) {
  KeyBuffer buffer(out);
  while (p != end) {
    buffer.make_room();
    if (static_cast<std::size_t>(end - p) >= kBlock) {
      const std::size_t read = read_block(block_masks(p), buffer.o);
      if (read != 0) {
        p += read;
        continue;
      }
      // One token fills all 64: read it the plain way.
    }
    p = read_token(p, end, buffer.o);
  }
  buffer.flush();
}

#if defined(__SSE2__)
void read_text_portable(const char32_t* p, const char32_t* end, std::u32string& out) {
  read_text<sse2_masks>(p, end, out);
}
#else
void read_text_portable(const char32_t* p, const char32_t* end, std::u32string& out) {
  read_text<scalar_masks>(p, end, out);
}
#endif

#if defined(SCRIVANE_X86_KERNELS)
#define SCRIVANE_MORSE_AVX2 1

#define SCRIVANE_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// Bytes from `lowest` to `lowest + count - 1`.
SCRIVANE_AVX2 inline __m256i in_range8(__m256i b, char lowest, char count) noexcept {
  const __m256i t = _mm256_sub_epi8(b, _mm256_set1_epi8(lowest));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(static_cast<char>(count - 1))), t);
}

SCRIVANE_AVX2 inline __m256i equal16(__m256i w, int value) noexcept {
  return _mm256_cmpeq_epi16(w, _mm256_set1_epi16(static_cast<short>(value)));
}

// The white space above ASCII among sixteen 16-bit lanes.
SCRIVANE_AVX2 inline __m256i high_space16(__m256i w) noexcept {
  const __m256i t = _mm256_sub_epi16(w, _mm256_set1_epi16(0x2000));
  const __m256i spaces = _mm256_cmpeq_epi16(_mm256_min_epu16(t, _mm256_set1_epi16(0x0A)), t);
  const __m256i separators =
      equal16(_mm256_and_si256(w, _mm256_set1_epi16(static_cast<short>(0xFFFE))), 0x2028);
  return _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(equal16(w, 0x85), equal16(w, 0xA0)),
                                         _mm256_or_si256(equal16(w, 0x1680), spaces)),
                         _mm256_or_si256(_mm256_or_si256(separators, equal16(w, 0x202F)),
                                         _mm256_or_si256(equal16(w, 0x205F), equal16(w, 0x3000))));
}

SCRIVANE_AVX2 inline std::uint64_t bits8(__m256i lanes) noexcept {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)));
}

SCRIVANE_AVX2 inline __m256i load8(const char32_t* q) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// 32 characters at a time, narrowed to bytes with saturation: ASCII keeps its
// value, everything above it becomes 0x7F or 0x80, which are neither symbols
// nor white space. Where a block holds such bytes, the white space above
// ASCII (all of it below U+3001, so it survives the first narrowing to 16
// bits intact) is looked for in the 16-bit lanes.
SCRIVANE_AVX2 Masks avx2_masks(const char32_t* p) noexcept {
  // packs works within 128-bit halves; this puts the 32 bytes back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  Masks masks{0, 0, 0, 0};
  for (std::size_t half = 0; half < 2; ++half) {
    const char32_t* const q = p + 32 * half;
    const __m256i w0 = _mm256_packs_epi32(load8(q), load8(q + 8));
    const __m256i w1 = _mm256_packs_epi32(load8(q + 16), load8(q + 24));
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(w0, w1), order);
    __m256i separators = _mm256_or_si256(in_range8(b, 0x09, 5), in_range8(b, 0x1C, 5));
    const __m256i wide = _mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(0x7F)),
                                         _mm256_cmpeq_epi8(b, _mm256_set1_epi8(-0x80)));
    if (_mm256_testz_si256(wide, wide) == 0) {
      const __m256i high = _mm256_packs_epi16(high_space16(w0), high_space16(w1));
      separators = _mm256_or_si256(separators, _mm256_permutevar8x32_epi32(high, order));
    }
    const unsigned shift = 32 * half;
    masks.separators |= bits8(separators) << shift;
    masks.dots |= bits8(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('.'))) << shift;
    masks.dashes |= bits8(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('-'))) << shift;
    masks.slashes |= bits8(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('/'))) << shift;
  }
  return masks;
}

SCRIVANE_AVX2 void read_text_avx2(const char32_t* p, const char32_t* end, std::u32string& out) {
  read_text<avx2_masks>(p, end, out);
}

#define SCRIVANE_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2")))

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
SCRIVANE_AVX512 inline __mmask32 high_space16(__m512i c, __m512i table) noexcept {
  const __mmask32 spaces = _mm512_cmplt_epu16_mask(_mm512_sub_epi16(c, _mm512_set1_epi16(0x2000)),
                                                   _mm512_set1_epi16(11));
  // The masked forms, with every lane on: GCC warns of the plain ones' unset
  // pass-through operand.
  const __m512i place = _mm512_maskz_srli_epi16(
      ~0u, _mm512_mullo_epi16(c, _mm512_set1_epi16(static_cast<short>(kSpaceMix))), kSpaceShift);
  return spaces | _mm512_cmpeq_epi16_mask(_mm512_maskz_permutexvar_epi16(~0u, place, table), c);
}

SCRIVANE_AVX512 inline __m512i widen(__m128i b) noexcept {
  // The masked form, with every lane on: GCC warns of the plain one's unset
  // pass-through operand.
  return _mm512_maskz_cvtepu8_epi32(0xFFFF, b);
}

// The 16 characters at `p` whose bits are set in the low 16 of `in_text`;
// nothing is read past them.
SCRIVANE_AVX512 inline __m512i load16(const char32_t* p, std::uint64_t in_text) noexcept {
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
  std::array<char, kKeyRoom + kBlock> bytes;
  std::array<char32_t, kKeyRoom + kBlock> keys;
  std::u32string& out;

  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  explicit ByteKeyBuffer(std::u32string& result) noexcept : out(result) {}
  ByteKeyBuffer(const ByteKeyBuffer&) = delete;
  ByteKeyBuffer& operator=(const ByteKeyBuffer&) = delete;
  ~ByteKeyBuffer() = default;

  SCRIVANE_AVX512 void flush(std::size_t count) {
    for (std::size_t i = 0; i < count; i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
      _mm512_storeu_si512(keys.data() + i, widen(b));
    }
    out.append(keys.data(), count);
  }
};

// Bytes from `lowest` to `lowest + count - 1`.
SCRIVANE_AVX512 inline std::uint64_t in_range8(__m512i b, char lowest, char count) noexcept {
  return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(b, _mm512_set1_epi8(lowest)),
                                _mm512_set1_epi8(count));
}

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
SCRIVANE_AVX512 inline __mmask32 maybe_high_space16(__m512i c) noexcept {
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
SCRIVANE_AVX512 Masks reversed_masks(const char32_t* p, std::size_t count,
                                     __m512i reverse) noexcept {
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
  const __m512i b =
      _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, reverse, _mm512_packus_epi16(low, high));
  Masks masks{};
  masks.separators = in_range8(b, 0x09, 5) | in_range8(b, 0x1C, 5) | past_text;
  if (_mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(0x80))) != 0) {
    masks.separators |= _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(static_cast<char>(0x85))) |
                        _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(static_cast<char>(0xA0)));
    if ((maybe_high_space16(low) | maybe_high_space16(high)) != 0) [[unlikely]] {
      // The same narrowing and order for the white space found in 16 bits.
      const __m512i table = _mm512_loadu_si512(kHighSpaces.data());
      const __m512i spaces = _mm512_packs_epi16(_mm512_movm_epi16(high_space16(low, table)),
                                                _mm512_movm_epi16(high_space16(high, table)));
      masks.separators |=
          _mm512_movepi8_mask(_mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, reverse, spaces));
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
  SCRIVANE_AVX512 explicit Window(std::uint64_t before) noexcept
      : from_before(up(_mm512_set1_epi64(static_cast<long long>(before)))) {}

  // The window of a block with the mask `now`, and the part of it that
  // the next block's window needs.
  SCRIVANE_AVX512 __m512i next(std::uint64_t now) noexcept {
    const __m512i start = _mm512_set1_epi64(0x0001020304050607);
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>(now));
    // Two shifts rather than one funnel shift (vpshrdvq), which clang 14
    // gets wrong here once it optimizes.
    const __m512i bits =
        _mm512_or_si512(_mm512_maskz_srlv_epi64(0xFF, mask, shifts()), from_before);
    from_before = up(mask);
    return _mm512_maskz_multishift_epi64_epi8(~std::uint64_t{0}, start, bits);
  }

 private:
  SCRIVANE_AVX512 static __m512i shifts() noexcept {
    return _mm512_setr_epi64(56, 48, 40, 32, 24, 16, 8, 0);
  }
  SCRIVANE_AVX512 static __m512i up(__m512i mask) noexcept {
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
SCRIVANE_AVX512 void read_text_avx512(const char32_t* p, const char32_t* end, std::u32string& out) {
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
        _mm512_maskz_srli_epi16(~0u, _mm512_ternarylogic_epi32(dashes, token, mark, 0xEA), 1);
    const std::uint64_t no_code = _mm512_test_epi8_mask(other_window.next(others), token);
    // A token that is exactly "/": a slash just before, white space before that.
    const std::uint64_t slash =
        _mm512_test_epi8_mask(slash_window.next(now.slashes), _mm512_set1_epi8(2)) &
        _mm512_test_epi8_mask(separators, _mm512_set1_epi8(4));
    const __m512i keys =
        _mm512_permutex2var_epi8(low, _mm512_mask_mov_epi8(index, slash, one), high);
    const std::uint64_t emit = ends & (~no_code | slash) & _mm512_test_epi8_mask(keys, keys);
    _mm512_storeu_si512(buffer.bytes.data() + count, _mm512_maskz_compress_epi8(emit, keys));
    count += static_cast<std::size_t>(std::popcount(emit));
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

#endif

}  // namespace

namespace {

std::u32string decode_with(std::u32string_view text, KernelFamily kernel) {
  std::u32string out;
  // A letter's group is two symbols or more and a space, so this is room for
  // the letters of most texts; the result grows when the groups are shorter.
  // (Room for the most there can be, half as many as characters, would make
  // the peak twice the result for most texts.)
  out.reserve(text.size() / 3 + 16);
  const char32_t* const p = text.data();
  const char32_t* const end = p + text.size();
  switch (kernel) {
#if defined(SCRIVANE_MORSE_AVX2)
    case KernelFamily::avx512:
      read_text_avx512(p, end, out);
      break;
    case KernelFamily::avx2:
      read_text_avx2(p, end, out);
      break;
#endif
    default:
      read_text_portable(p, end, out);
      break;
  }
  return out;
}

#if defined(SCRIVANE_MORSE_AVX2)
SCRIVANE_AVX512 inline __mmask16 is(__m512i v, int x) noexcept {
  return _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32(x));
}

// Whether the upper case of each of the 16 characters above ASCII in `c`
// might be other than one character above ASCII, as for "ß", "ı" or "ﬁ":
// the pages U+0100..U+01FF, U+1E00..U+1FFF and U+FB00..U+FBFF, and the few
// such characters elsewhere in the BMP. Every other character above ASCII
// writes itself or its upper case and a space.
SCRIVANE_AVX512 inline __mmask16 may_write_more(__m512i c) noexcept {
  const __m512i page = _mm512_maskz_srli_epi32(0xFFFF, c, 8);
  return is(page, 0x01) | is(page, 0x1E) | is(page, 0x1F) | is(page, 0xFB) | is(c, 0xDF) |
         is(c, 0x390) | is(c, 0x3B0) | is(c, 0x587);
}

// The length of the encoded text, separating spaces included, 64 characters
// a step: the ASCII ones through a byte table, the ones above ASCII as the
// NUL they are narrowed to (which writes two characters, as every character
// above ASCII does unless its upper case says otherwise), and so are the
// places past the end of the text; what differs from that is counted after,
// through `groups`, made on the first character above ASCII, for the
// characters that may_write_more picks. Should Unicode give some other
// character an upper case of more than one character, or in ASCII, this
// comes out short and the result grows as it is written.
SCRIVANE_AVX512 std::size_t encoded_length_avx512(std::u32string_view text,
                                                  std::optional<Groups>& groups) {
  const __m512i low = _mm512_loadu_si512(kAsciiLengths.data());
  const __m512i high = _mm512_loadu_si512(kAsciiLengths.data() + 64);
  const __m512i ascii = _mm512_set1_epi32(0x7F);
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m512i sums = _mm512_setzero_si512();
  std::size_t others = 0;  // what the characters above ASCII write beyond two each
  const char32_t* p = text.data();
  const char32_t* const end = p + text.size();
  for (; p < end; p += kBlock) {
    const auto left = static_cast<std::size_t>(end - p);
    const std::uint64_t in_text =
        left >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    std::uint64_t wide = 0;
    std::uint64_t more = 0;
    __m512i lanes[4];  // NOLINT(cppcoreguidelines-init-variables): each is loaded below
    for (std::size_t i = 0; i < 4; ++i) {
      const __m512i c = load16(p + 16 * i, in_text >> (16 * i));
      const __mmask16 above = _mm512_cmpgt_epu32_mask(c, ascii);
      wide |= std::uint64_t{above} << (16 * i);
      more |= std::uint64_t{static_cast<__mmask16>(above & may_write_more(c))} << (16 * i);
      lanes[i] = _mm512_mask_mov_epi32(c, above, _mm512_setzero_si512());
    }
    const __m512i b = _mm512_maskz_permutexvar_epi32(
        0xFFFF, order,
        _mm512_packus_epi16(_mm512_packus_epi32(lanes[0], lanes[1]),
                            _mm512_packus_epi32(lanes[2], lanes[3])));
    const __m512i lengths = _mm512_permutex2var_epi8(low, b, high);
    sums = _mm512_add_epi64(sums, _mm512_sad_epu8(lengths, _mm512_setzero_si512()));
    if (wide != 0) {
      if (!groups) {
        groups.emplace();
      }
      for (; more != 0; more &= more - 1) {
        others += groups->of(p[std::countr_zero(more)]).length - 2;
      }
    }
  }
  const auto blocks = (text.size() + kBlock - 1) / kBlock;
  const std::size_t past_end = blocks * kBlock - text.size();
  std::array<std::uint64_t, 8> parts{};
  _mm512_storeu_si512(parts.data(), sums);
  std::size_t length = others;
  for (const std::uint64_t part : parts) {
    length += part;
  }
  return length - kAsciiLengths[0] * past_end;
}
#endif

// The length of the encoded text, separating spaces included; `groups` is
// made when the text is not all ASCII.
std::size_t encoded_length(std::u32string_view text, std::optional<Groups>& groups,
                           KernelFamily kernel) {
#if defined(SCRIVANE_MORSE_AVX2)
  if (kernel == KernelFamily::avx512) {
    return encoded_length_avx512(text, groups);
  }
#endif
  if (is_ascii(text)) {
    return ascii_length(text);
  }
  groups.emplace();
  std::size_t length = 0;
  for (const char32_t c : text) {
    length += groups->of(c).length;
  }
  return length;
}

// Appends the groups of `text` to `out`; `groups` is null when the text is
// all ASCII.
[[gnu::always_inline]] inline void write_groups(std::u32string_view text, Groups* groups,
                                                std::u32string& out) {
  std::array<char32_t, kChunkRoom> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const char32_t* const end = text.data() + text.size();
  for (const char32_t* c = text.data(); c != end;) {
    const char32_t* const chunk_end = c + std::min<std::size_t>(kChunk, end - c);
    char32_t* p = buffer.data();
    if (groups == nullptr) {
      for (; c != chunk_end; ++c) {
        p = put(p, kAsciiGroups[*c]);
      }
    } else {
      for (; c != chunk_end; ++c) {
        const Group& group = groups->of(*c);
        p = group.length <= kGroupBlock ? put(p, group) : put_long(p, group);
      }
    }
    out.append(buffer.data(), p);
  }
}

void write_groups_portable(std::u32string_view text, Groups* groups, std::u32string& out) {
  write_groups(text, groups, out);
}

#if defined(SCRIVANE_MORSE_AVX2)
// The same with each block of eight copied in one 32-byte store.
SCRIVANE_AVX2 void write_groups_avx2(std::u32string_view text, Groups* groups,
                                     std::u32string& out) {
  write_groups(text, groups, out);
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

SCRIVANE_AVX512 inline ByteLookup load_lookup(const std::array<std::uint8_t, 128>& table) noexcept {
  return {_mm512_loadu_si512(table.data()), _mm512_loadu_si512(table.data() + 64)};
}

SCRIVANE_AVX512 inline __m512i look_up(const ByteLookup& table, __m512i index) noexcept {
  return _mm512_permutex2var_epi8(table.low, index, table.high);
}

// Writes the groups of the 64 ASCII characters at `c` to `p`, eight
// characters a step: each gets eight bytes, its symbols and its space
// first, then the bytes of the groups are packed together, widened to code
// points and stored 48 at a time, the most that eight groups can be.
// Returns the end of what it wrote; it stores up to 48 characters past it.
SCRIVANE_AVX512 char32_t* put_ascii_block(const char32_t* c, char32_t* p) noexcept {
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m512i all = _mm512_maskz_permutexvar_epi32(
      0xFFFF, order,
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
    const __m512i chars = _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, which, all);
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
    p += std::popcount(keep);
  }
  return p;
}

// write_groups for an all-ASCII text, 64 characters a step.
SCRIVANE_AVX512 void write_ascii_avx512(std::u32string_view text, std::u32string& out) {
  static_assert(kChunkRoom >= kChunk * (kLongestCode + 1) + 48);
  std::array<char32_t, kChunkRoom> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const char32_t* const end = text.data() + text.size();
  for (const char32_t* c = text.data(); c != end;) {
    const char32_t* const chunk_end = c + std::min<std::size_t>(kChunk, end - c);
    char32_t* p = buffer.data();
    for (; chunk_end - c >= static_cast<std::ptrdiff_t>(kBlock); c += kBlock) {
      p = put_ascii_block(c, p);
    }
    for (; c != chunk_end; ++c) {
      p = put(p, kAsciiGroups[*c]);
    }
    out.append(buffer.data(), p);
  }
}

// The same again, with the first places in the cache of a chunk's
// characters worked out sixteen at a time beforehand.
SCRIVANE_AVX512 void write_groups_avx512(std::u32string_view text, Groups* groups,
                                         std::u32string& out) {
  if (groups == nullptr) {
    write_ascii_avx512(text, out);
    return;
  }
  std::array<char32_t, kChunkRoom> buffer;   // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::array<std::uint32_t, kChunk> places;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const __m512i mix = _mm512_set1_epi32(static_cast<int>(Groups::kMix));
  const __m512i last = _mm512_set1_epi32(static_cast<int>(Groups::kCacheSlots - 1));
  const Group* const entries = groups->entries();
  const char32_t* const end = text.data() + text.size();
  for (const char32_t* c = text.data(); c != end;) {
    const std::size_t size = std::min<std::size_t>(kChunk, end - c);
    for (std::size_t i = 0; i < size; i += 16) {
      const std::uint64_t in_chunk = size - i >= 16 ? 0xFFFF : (std::uint64_t{1} << (size - i)) - 1;
      const __m512i v = load16(c + i, in_chunk);
      const __m512i mixed = _mm512_maskz_srli_epi32(
          0xFFFF, _mm512_mullo_epi32(_mm512_maskz_srli_epi32(0xFFFF, v, 7), mix),
          32 - Groups::kCacheBits);
      _mm512_storeu_si512(places.data() + i, _mm512_and_si512(_mm512_xor_si512(v, mixed), last));
    }
    char32_t* p = buffer.data();
    for (std::size_t i = 0; i < size; ++i) {
      const Group* group = entries + places[i];
      if (group->key != c[i] || group->length > kGroupBlock) [[unlikely]] {
        const Group& found = groups->at(places[i], c[i]);
        p = found.length <= kGroupBlock ? put(p, found) : put_long(p, found);
        continue;
      }
      p = put(p, *group);
    }
    c += size;
    out.append(buffer.data(), p);
  }
}
#endif

}  // namespace

namespace {

std::u32string encode_with(std::u32string_view text, KernelFamily kernel) {
  if (text.empty()) {
    return {};
  }
  std::optional<Groups> groups;
  std::u32string out;
  // Every group with its space; the last space is cut off at the end.
  out.reserve(encoded_length(text, groups, kernel));
  Groups* const cache = groups ? &*groups : nullptr;
#if defined(SCRIVANE_MORSE_AVX2)
  if (kernel == KernelFamily::avx512) {
    write_groups_avx512(text, cache, out);
  } else if (kernel == KernelFamily::avx2) {
    write_groups_avx2(text, cache, out);
  } else {
    write_groups_portable(text, cache, out);
  }
#else
  write_groups_portable(text, cache, out);
#endif
  out.pop_back();
  return out;
}

}  // namespace

std::u32string portable::morse_encode(std::u32string_view text) {
  return encode_with(text, KernelFamily::portable);
}
std::u32string portable::morse_decode(std::u32string_view text) {
  return decode_with(text, KernelFamily::portable);
}

#if defined(SCRIVANE_MORSE_AVX2)
std::u32string avx2::morse_encode(std::u32string_view text) {
  return encode_with(text, KernelFamily::avx2);
}
std::u32string avx2::morse_decode(std::u32string_view text) {
  return decode_with(text, KernelFamily::avx2);
}
std::u32string avx512::morse_encode(std::u32string_view text) {
  return encode_with(text, KernelFamily::avx512);
}
std::u32string avx512::morse_decode(std::u32string_view text) {
  return decode_with(text, KernelFamily::avx512);
}
#endif

std::u32string morse_encode(std::u32string_view text) {
  return codec_kernels().morse_encode(text);
}

std::u32string morse_decode(std::u32string_view text) {
  return codec_kernels().morse_decode(text);
}

}  // namespace scrivane
