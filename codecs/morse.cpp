// Morse codec (Recommendation ITU-R M.1677-1).

#include "codecs/morse.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codecs/codecs.h"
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

// The group of an ASCII character once upper-cased, followed by the space
// that separates it from the next group, in a block of eight that is copied
// whole: small letters share the group of their capital, the space is "/",
// and everything else is its own group.
struct Group {
  std::array<char32_t, 8> symbols;
  std::size_t size;  // without the separating space
};

constexpr std::array<Group, 128> make_ascii_groups() {
  std::array<Group, 128> groups{};
  for (char32_t c = 0; c < 128; ++c) {
    Group& group = groups[c];
    group.symbols.fill(U' ');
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
      group.size = code.size();
    } else {
      group.symbols[0] = upper == U' ' ? U'/' : upper;
      group.size = 1;
    }
  }
  return groups;
}

constexpr std::array<Group, 128> kAsciiGroups = make_ascii_groups();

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

// The upper case of single code points above ASCII, from ICU, remembered in
// a small direct-mapped table: a text uses few distinct characters, and ICU
// costs far more per call than a look-up. Upper-casing in the root locale
// maps each code point on its own, without regard to its neighbours, so the
// upper case of a text is the upper case of its code points one by one.
class UpperCase {
 public:
  UpperCase() : slots_(kSlotCount) {}

  // The upper case of `c`, a Unicode scalar value at or above U+0080.
  std::u32string_view of(char32_t c) {
    Slot& slot = slots_[(c * 0x9E3779B1u) >> (32 - kSlotBits)];
    if (slot.key != c) {
      fill(slot, c);
    }
    return {slot.upper.data(), slot.size};
  }

 private:
  static constexpr unsigned kSlotBits = 12;
  static constexpr std::size_t kSlotCount = std::size_t{1} << kSlotBits;
  // Full upper-case mappings are at most three code points long.
  static constexpr std::size_t kLongest = 3;

  struct Slot {
    char32_t key = 0;  // never a key: ASCII is not looked up here
    std::size_t size = 0;
    std::array<char32_t, kLongest> upper{};
  };

  static void fill(Slot& slot, char32_t c) {
    std::array<UChar, 2> source{};
    int32_t source_length = 1;
    if (c < 0x10000) {
      source[0] = static_cast<UChar>(c);
    } else {
      source[0] = static_cast<UChar>(0xD7C0 + (c >> 10));
      source[1] = static_cast<UChar>(0xDC00 | (c & 0x3FF));
      source_length = 2;
    }
    std::array<UChar, 2 * kLongest> target{};
    UErrorCode error = U_ZERO_ERROR;
    // The empty locale is ICU's root locale: the default case conversion with
    // no language rules.
    const int32_t length = u_strToUpper(target.data(), static_cast<int32_t>(target.size()),
                                        source.data(), source_length, "", &error);
    if (U_FAILURE(error)) {
      throw std::bad_alloc();  // a longer mapping than Unicode has, or no memory
    }
    slot.key = c;
    slot.size = 0;
    for (int32_t i = 0; i < length; ++i) {
      const char32_t unit = target[static_cast<std::size_t>(i)];
      char32_t u = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
        u = 0x10000 + ((unit - 0xD800) << 10) + (target[static_cast<std::size_t>(i) + 1] - 0xDC00);
        ++i;
      }
      if (slot.size == kLongest) {
        throw std::bad_alloc();
      }
      slot.upper[slot.size++] = u;
    }
  }

  std::vector<Slot> slots_;
};

// Calls `visit(group)` for each ASCII character of the upper-cased text and
// `visit(c)` for each other code point `c`, in order. `upper` is needed only
// when `text` is not all ASCII.
template <typename Visit>
void for_each_group(std::u32string_view text, bool ascii, UpperCase* upper, Visit& visit) {
  if (ascii) {
    for (const char32_t c : text) {
      visit(kAsciiGroups[c]);
    }
    return;
  }
  for (const char32_t c : text) {
    if (c < 0x80) {
      visit(kAsciiGroups[c]);
    } else if (!is_scalar_value(c)) {
      // UTF-16 cannot hold it: it passes through, as to_upper passes it.
      visit(c);
    } else {
      for (const char32_t u : upper->of(c)) {
        if (u < 0x80) {
          visit(kAsciiGroups[u]);
        } else {
          visit(u);
        }
      }
    }
  }
}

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

struct GroupCounter {
  std::size_t length = 0;  // every group with its separating space
  void operator()(const Group& group) noexcept { length += group.size + 1; }
  void operator()(char32_t) noexcept { length += 2; }
};

struct GroupWriter {
  char32_t* p;
  char32_t* end;
  void operator()(const Group& group) noexcept {
    if (end - p >= static_cast<std::ptrdiff_t>(group.symbols.size())) {
      // The whole block at once, padding included: what follows the group
      // and its space is overwritten by the next group.
      std::memcpy(p, group.symbols.data(), sizeof group.symbols);
    } else {
      std::memcpy(p, group.symbols.data(), (group.size + 1) * sizeof(char32_t));
    }
    p += group.size + 1;
  }
  void operator()(char32_t c) noexcept {
    p[0] = c;
    p[1] = U' ';
    p += 2;
  }
};

}  // namespace

std::u32string morse_encode(std::u32string_view text) {
  if (text.empty()) {
    return {};
  }
  const bool ascii = is_ascii(text);
  std::unique_ptr<UpperCase> upper;
  if (!ascii) {
    upper = std::make_unique<UpperCase>();
  }
  GroupCounter counter;
  for_each_group(text, ascii, upper.get(), counter);
  // Room for a space after every group; the last one is cut off below.
  std::u32string out(counter.length, U' ');
  GroupWriter writer{out.data(), out.data() + out.size()};
  for_each_group(text, ascii, upper.get(), writer);
  out.pop_back();
  return out;
}

// The decoding table again, indexed by a code of n symbols read as the
// number 1 followed by n bits with the first symbol lowest: the order in
// which read_block finds the symbols in its masks.
constexpr std::array<char32_t, kSlots> make_reversed_decode_table() {
  std::array<char32_t, kSlots> table{};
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
  return table;
}

constexpr std::array<char32_t, kSlots> kReversedDecodeTable = make_reversed_decode_table();

// Bit i of each mask tells what the character at p[i] is.
struct Masks {
  std::uint64_t separators;
  std::uint64_t dots;
  std::uint64_t dashes;
};

Masks scalar_masks(const char32_t* p) noexcept {
  Masks masks{0, 0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    const char32_t c = p[i];
    const std::uint8_t kind =
        c < 0x80 ? kSymbolKinds[c] : (is_white_space(c) ? kSeparator : kOther);
    masks.separators |= std::uint64_t{kind == kSeparator} << i;
    masks.dots |= std::uint64_t{kind == kDot} << i;
    masks.dashes |= std::uint64_t{kind == kDash} << i;
  }
  return masks;
}

#if defined(__SSE2__)
// The same four characters at a time. White space below U+0080 is
// U+0009..U+000D and U+001C..U+0020; characters from U+0080 up, where the
// other white space lives, are looked at one by one.
Masks block_masks(const char32_t* p) noexcept {
  Masks masks{0, 0, 0};
  const __m128i dot = _mm_set1_epi32(U'.');
  const __m128i dash = _mm_set1_epi32(U'-');
  std::uint64_t above_ascii = 0;
  for (unsigned i = 0; i < 64; i += 4) {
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
    above_ascii |= (bits(ascii) ^ 0xF) << i;
  }
  // The few characters from U+0080 up: white space or not, one by one.
  for (; above_ascii != 0; above_ascii &= above_ascii - 1) {
    const auto i = static_cast<unsigned>(std::countr_zero(above_ascii));
    masks.separators |= std::uint64_t{is_white_space(p[i])} << i;
  }
  return masks;
}
#else
Masks block_masks(const char32_t* p) noexcept {
  return scalar_masks(p);
}
#endif

// Reads the tokens that end within the 64 characters at `p`, writing their
// keys to `o` and moving it on. Returns how many characters it has read: up
// to the start of a token that runs on past the 64, or 0 when one token fills
// all 64.
std::size_t read_block(const char32_t* p, char32_t*& o) noexcept {
  const Masks masks = block_masks(p);
  const std::uint64_t others = ~(masks.separators | masks.dots | masks.dashes);
  unsigned at = 0;
  while (at < 64) {
    const std::uint64_t tokens = ~masks.separators >> at;
    if (tokens == 0) {
      return 64;  // white space to the end
    }
    const unsigned start = at + static_cast<unsigned>(std::countr_zero(tokens));
    const std::uint64_t after = masks.separators >> start;
    if (after == 0) {
      return start;  // the token runs on past the 64
    }
    const auto size = static_cast<unsigned>(std::countr_zero(after));
    const std::uint64_t mask = (std::uint64_t{1} << size) - 1;
    const bool code = size <= kLongestCode && ((others >> start) & mask) == 0;
    const std::size_t slot =
        code ? (std::size_t{1} << size) | static_cast<std::size_t>((masks.dashes >> start) & mask)
             : 0;
    const char32_t key = size == 1 && p[start] == U'/' ? U' ' : kReversedDecodeTable[slot];
    *o = key;
    o += key != 0 ? 1 : 0;
    at = start + size;
  }
  return 64;
}

std::u32string morse_decode(std::u32string_view text) {
  // A typical group is two or three symbols and a space; the result grows
  // when the groups are shorter.
  std::u32string out(text.size() / 4 + 16, U'\0');
  char32_t* o = out.data();
  char32_t* o_end = o + out.size();
  const char32_t* p = text.data();
  const char32_t* const end = p + text.size();
  while (p != end) {
    if (end - p >= 64) {
      // 64 characters at once, as bit masks, one bit per character: the
      // tokens that end inside them are read from the masks alone.
      if (o_end - o < 32) {  // at most 32 tokens end in 64 characters
        const std::size_t used = static_cast<std::size_t>(o - out.data());
        out.resize(out.size() * 2 + 32);
        o = out.data() + used;
        o_end = out.data() + out.size();
      }
      const std::size_t read = read_block(p, o);
      if (read != 0) {
        p += read;
        continue;
      }
      // One token fills all 64: the loop below reads it.
    }
    if (is_white_space(*p)) {
      ++p;
      continue;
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
        slot = (slot << 1) | (kind & kDash);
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
    if (o == o_end) {
      const std::size_t used = out.size();
      out.resize(used * 2);
      o = out.data() + used;
      o_end = out.data() + out.size();
    }
    *o = key;
    o += key != 0 ? 1 : 0;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace scrivane
