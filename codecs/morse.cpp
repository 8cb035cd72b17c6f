// Morse codec (Recommendation ITU-R M.1677-1).

#include "codecs/morse.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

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

// The entry of MORSE_CODE_DICT for `c`, if `c` is one of its keys.
const MorseEntry* find_entry(char32_t c) noexcept {
  if (c >= U'A' && c <= U'Z') {
    return &MORSE_CODE_DICT[c - U'A'];
  }
  if (c >= U'0' && c <= U'9') {
    return &MORSE_CODE_DICT[26 + (c - U'0')];
  }
  return nullptr;
}

static_assert(MORSE_CODE_DICT[0].key == U'A' && MORSE_CODE_DICT[25].key == U'Z' &&
                  MORSE_CODE_DICT[26].key == U'0' && MORSE_CODE_DICT[35].key == U'9',
              "find_entry relies on the table order A-Z, 0-9");

constexpr std::size_t group_length(char32_t c) noexcept {
  if (c == U' ') {
    return 1;  // "/"
  }
  const MorseEntry* entry = find_entry(c);
  return entry != nullptr ? entry->code.size() : 1;
}

}  // namespace

std::u32string morse_encode(std::u32string_view text) {
  const std::u32string upper = to_upper(text);
  if (upper.empty()) {
    return {};
  }
  std::size_t length = upper.size() - 1;  // the separating spaces
  for (const char32_t c : upper) {
    length += group_length(c);
  }
  std::u32string out(length, U' ');
  char32_t* p = out.data();
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (i != 0) {
      ++p;  // past the separating space, already in place
    }
    const char32_t c = upper[i];
    if (c == U' ') {
      *p++ = U'/';
    } else if (const MorseEntry* entry = find_entry(c)) {
      p = std::copy(entry->code.begin(), entry->code.end(), p);
    } else {
      *p++ = c;
    }
  }
  return out;
}

std::u32string morse_decode(std::u32string_view text) {
  std::u32string out;
  // A typical group is two or three symbols and a space.
  out.reserve(text.size() / 4 + 1);
  for_each_token(text, [&out](std::u32string_view token) {
    if (token.size() == 1 && token[0] == U'/') {
      out.push_back(U' ');
    } else if (const char32_t c = kDecodeTable[code_slot(token)]; c != 0) {
      out.push_back(c);
    }
  });
  return out;
}

}  // namespace scrivane
