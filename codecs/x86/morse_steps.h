// The scalar steps of the Morse kernels, written once and included inside
// each instruction set's namespace of codecs/x86/, so that each kernel has
// its own copy, built for its own instructions, with internal linkage. The
// namespace that includes this provides popcount, countl_zero and
// countr_zero.

#include "codecs/white_space.h"

// The group of `c` from the encoder's cache.
inline const Group& group_of(const GroupLookup& groups, char32_t c) {
  const std::uint32_t place = first_place(c);
  const Group& group = groups.entries[place];
  return group.key == c ? group : groups.find(groups.cache, place, c);
}

// Writes `group` at `p`, the whole block at once: `p` has at least
// kGroupBlock - 1 characters of room past the group's own.
char32_t* put(char32_t* p, const Group& group) noexcept {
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

// Appends the groups of `size` characters at `text` to `out`; `groups` is null when the text is
// all ASCII.
[[gnu::always_inline]] inline void write_groups_of(const char32_t* text, std::size_t size,
                                                   const GroupLookup* groups, Sink out) {
  char32_t buffer[kChunkRoom];  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const char32_t* const end = text + size;
  for (const char32_t* c = text; c != end;) {
    const char32_t* const chunk_end = c + (end - c < std::ptrdiff_t{kChunk} ? end - c : kChunk);
    char32_t* p = buffer;
    if (groups == nullptr) {
      for (; c != chunk_end; ++c) {
        p = put(p, kAsciiGroups[*c]);
      }
    } else {
      for (; c != chunk_end; ++c) {
        const Group& group = group_of(*groups, *c);
        p = group.length <= kGroupBlock ? put(p, group) : put_long(p, group);
      }
    }
    out.append(out.result, buffer, static_cast<std::size_t>(p - buffer));
  }
}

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
    read = kBlock - static_cast<std::size_t>(countl_zero(masks.separators));
    complete &= (std::uint64_t{1} << read) - 1;
  }
  std::uint64_t starts = complete & ~(complete << 1);
  std::uint64_t ends = complete & ~(complete >> 1);
  const std::uint64_t others = ~(masks.separators | masks.dots | masks.dashes);
  for (int n = popcount(starts); n > 0; --n) {
    const auto start = static_cast<unsigned>(countr_zero(starts));
    const auto last = static_cast<unsigned>(countr_zero(ends));
    starts &= starts - 1;
    ends &= ends - 1;
    const unsigned size = last - start + 1;
    const unsigned seen = size < 6 ? size : 6;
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

struct KeyBuffer {
  // Left unset: every key is written before it is read.
  char32_t keys[kKeyRoom + kBlock];
  char32_t* o = keys;
  Sink out;

  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  explicit KeyBuffer(Sink result) noexcept : out(result) {}
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  ~KeyBuffer() = default;

  void make_room() {
    if (o >= keys + kKeyRoom) {
      flush();
    }
  }
  void flush() {
    out.append(out.result, keys, static_cast<std::size_t>(o - keys));
    o = keys;
  }
};

template <Masks (*block_masks)(const char32_t*)>
[[gnu::always_inline]] inline void read_text(const char32_t* p, const char32_t* end, Sink out) {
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
