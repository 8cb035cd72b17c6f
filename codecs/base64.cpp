// Base64 (RFC 4648, section 4, with padding) over the UTF-8 form (RFC 3629)
// of the text.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#if defined(SCRIVANE_X86_KERNELS)
#include <immintrin.h>
#endif

#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "codecs/utf8.h"

namespace scrivane {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What an ASCII character means to the decoder: a letter of the alphabet
// (0..63), the padding, or nothing (ignored).
constexpr std::uint8_t kPadding = 64;
constexpr std::uint8_t kIgnored = 65;
constexpr std::array<std::uint8_t, 128> make_decode_table() {
  std::array<std::uint8_t, 128> table{};
  table.fill(kIgnored);
  for (std::uint8_t i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
  table['='] = kPadding;
  return table;
}
constexpr std::array<std::uint8_t, 128> kDecodeTable = make_decode_table();

// Characters outside ASCII are ignored: their UTF-8 bytes are all above 0x7F,
// and no such byte is a letter of the alphabet or "=".
constexpr std::uint8_t classify(char32_t c) noexcept {
  return c < 128 ? kDecodeTable[c] : kIgnored;
}

#if defined(SCRIVANE_X86_KERNELS)

// Decodes the 32 characters at `text`, eight whole groups, into 24 bytes at
// `out`, if all of them are letters, and returns 32; `out` needs room for 32
// bytes. Otherwise returns the index of the first character that is no letter
// and writes nothing. The characters are narrowed to bytes with saturation,
// so that none above 0xFF can pass for a letter; each byte is then told a
// letter or not by two nibble look-ups (Mula and Lemire, "Faster Base64
// Encoding and Decoding Using AVX2 Instructions", 2018), and its value is
// the byte plus an offset picked by its high nibble.
__attribute__((target("avx2"), always_inline)) inline unsigned decode_block_avx2(
    const char32_t* text, char* out) noexcept {
  const auto* const in = reinterpret_cast<const __m256i*>(text);
  const __m256i first = _mm256_packus_epi32(_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1));
  const __m256i second =
      _mm256_packus_epi32(_mm256_loadu_si256(in + 2), _mm256_loadu_si256(in + 3));
  // The packs work within each 128-bit half; the permutation puts the four
  // characters of each 32-bit piece back in order.
  const __m256i chars = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second),
                                                    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));

  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
  const __m256i low = _mm256_and_si256(chars, nibble);
  // A bit for each range of characters by their low nibble, and one for
  // each by their high nibble; a letter shares no bit between the two.
  const __m256i by_low = _mm256_shuffle_epi8(
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A),
      low);
  const __m256i by_high = _mm256_shuffle_epi8(
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10),
      high);
  const auto letters = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_and_si256(by_low, by_high), _mm256_setzero_si256())));
  if (letters != 0xFFFF'FFFF) {
    return static_cast<unsigned>(std::countr_one(letters));
  }
  // "/" shares its high nibble with "+" and takes the next offset.
  const __m256i slash = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'));
  const __m256i offsets = _mm256_shuffle_epi8(
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                       0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0),
      _mm256_add_epi8(high, slash));
  const __m256i values = _mm256_add_epi8(chars, offsets);
  // Four 6-bit values to one 24-bit group: pairs to 12 bits, then pairs of
  // those to 24, then the three bytes of each group in order, high first.
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x0140'0140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x0001'1000));
  const __m256i bytes = _mm256_shuffle_epi8(
      groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                               2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(out),
      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)));
  return 32;
}

// Decodes blocks of 32 letters from the start of `text`, which holds `size`
// characters, for as long as they are all letters and leave 8 characters
// after them, into 24 bytes each at `out`, and returns how many characters it
// read; `out` needs room for 8 bytes beyond those. Sets `other` to the index
// of the first character in `text` that is no letter, or to what it returns
// if it ran out of blocks first.
__attribute__((target("avx2"))) std::size_t decode_letter_blocks(const char32_t* text,
                                                                 std::size_t size, char* out,
                                                                 std::size_t& other) noexcept {
  std::size_t read = 0;
  while (size - read >= 40) {
    const unsigned letters = decode_block_avx2(text + read, out);
    if (letters < 32) {
      other = read + letters;
      return read;
    }
    read += 32;
    out += 24;
  }
  other = read;
  return read;
}

#endif  // defined(SCRIVANE_X86_KERNELS)

// The index in `text`, which decodes without a Base64 error, of the first
// letter of the group that gave byte `offset` of the data. A group of four
// letters gives three bytes, a padded one of two or three letters one or two.
// Only for messages.
std::size_t group_of_byte(std::u32string_view text, std::size_t offset) {
  std::size_t bytes = 0;
  std::size_t letters = 0;
  std::size_t padding = 0;
  std::size_t group_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t value = classify(text[i]);
    if (value == kIgnored) {
      continue;
    }
    if (value == kPadding) {
      ++padding;
    } else if (letters++ == 0) {
      group_start = i;
    }
    if (letters + padding == 4) {
      bytes += letters - 1;
      if (offset < bytes) {
        return group_start;
      }
      letters = 0;
      padding = 0;
    }
  }
  return group_start;
}

std::string character_position(std::size_t index) {
  return "at character " + std::to_string(index + 1);
}

// The failures of the Base64 layer. Positions are counted in characters of
// the input text, from 1.

[[noreturn]] void fail_early_padding(std::size_t index) {
  throw ConversionError("\"=\" " + character_position(index) +
                        " comes before its group has two letters");
}

[[noreturn]] void fail_letter_after_padding(char32_t letter, std::size_t index) {
  throw ConversionError(std::string("letter \"") + static_cast<char>(letter) + "\" " +
                        character_position(index) + " follows \"=\" inside its group");
}

[[noreturn]] void fail_incomplete(std::u32string_view text, std::size_t group_start,
                                  std::size_t letters) {
  // The group as the decoder saw it: its letters and any "=" after them.
  std::string group;
  for (std::size_t i = group_start; i < text.size() && group.size() < 4; ++i) {
    if (classify(text[i]) != kIgnored) {
      group += static_cast<char>(text[i]);
    }
  }
  std::string message =
      "incomplete final group \"" + group + "\" " + character_position(group_start) + ": ";
  switch (letters) {
    case 1:
      message += "a single letter cannot end the data";
      break;
    case 2:
      message += "two letters need \"==\" padding";
      break;
    default:
      message += "three letters need \"=\" padding";
      break;
  }
  throw ConversionError(message);
}

[[noreturn]] void fail_utf8(std::u32string_view text, std::string_view bytes,
                            const Utf8Failure& failure) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(bytes[failure.offset]);
  const std::size_t group_start = group_of_byte(text, failure.offset);
  std::string message = "byte 0x";
  message += kHexDigits[byte >> 4];
  message += kHexDigits[byte & 0xF];
  message += " at offset " + std::to_string(failure.offset) + " of the decoded data (group " +
             character_position(group_start) + ") is not valid UTF-8: ";
  message += describe(failure.fault);
  throw ConversionError(message);
}

// Every 12 bits of the data are two letters: one look-up instead of two.
using LetterPair = std::array<char32_t, 2>;
constexpr std::array<LetterPair, 4096> make_pair_table() {
  std::array<LetterPair, 4096> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {static_cast<unsigned char>(kAlphabet[i >> 6]),
                static_cast<unsigned char>(kAlphabet[i & 0x3F])};
  }
  return table;
}
constexpr std::array<LetterPair, 4096> kPairTable = make_pair_table();

// Writes the letters of `groups` whole groups of three bytes from `bytes` at
// `out`, four per group, and returns the end of what it wrote.
char32_t* encode_groups(const unsigned char* bytes, std::size_t groups, char32_t* out) noexcept {
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint32_t bits =
        (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | std::uint32_t{bytes[2]};
    std::memcpy(out, kPairTable[bits >> 12].data(), sizeof(LetterPair));
    std::memcpy(out + 2, kPairTable[bits & 0xFFF].data(), sizeof(LetterPair));
    bytes += 3;
    out += 4;
  }
  return out;
}

constexpr std::size_t kRun = 16;

// Writes the UTF-8 form of the `kRun` characters at `c` at `out`, as
// `write_utf8` would, and returns the end of what it wrote; `out` needs three
// bytes of room beyond that end. Each character's bytes are worked out as one
// word in the order they are stored, without a branch on its length, in a loop
// that turns into vector code; the words are then stored one after another,
// each advancing by its length.
unsigned char* write_utf8_block(const char32_t* c, unsigned char* out) noexcept {
  std::uint32_t words[kRun];
  std::uint32_t lengths[kRun];
  for (std::size_t k = 0; k < kRun; ++k) {
    // Conditions as all-ones or all-zero masks rather than branches.
    const auto mask = [](bool condition) { return 0u - static_cast<std::uint32_t>(condition); };
    std::uint32_t v = c[k];
    const std::uint32_t no_scalar = mask(v - 0xD800 < 0x800) | mask(v > 0x10FFFF);
    v ^= (v ^ 0xFFFD) & no_scalar;
    const std::uint32_t b0 = 0x80 | (v & 0x3F);
    const std::uint32_t b1 = 0x80 | ((v >> 6) & 0x3F);
    const std::uint32_t b2 = 0x80 | ((v >> 12) & 0x3F);
    // First byte lowest: the order of the bytes in memory on a little-endian
    // machine.
    const std::uint32_t two = (0xC0 | (v >> 6)) | (b0 << 8);
    const std::uint32_t three = (0xE0 | (v >> 12)) | (b1 << 8) | (b0 << 16);
    const std::uint32_t four = (0xF0 | (v >> 18)) | (b2 << 8) | (b1 << 16) | (b0 << 24);
    const std::uint32_t from_two = mask(v >= 0x80);
    const std::uint32_t from_three = mask(v >= 0x800);
    const std::uint32_t from_four = mask(v >= 0x10000);
    std::uint32_t word = v;
    word ^= (word ^ two) & from_two;
    word ^= (word ^ three) & from_three;
    word ^= (word ^ four) & from_four;
    words[k] = word;
    lengths[k] = 1 + (from_two & 1) + (from_three & 1) + (from_four & 1);
  }
  for (std::size_t k = 0; k < kRun; ++k) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, &words[k], sizeof words[k]);
    } else {
      for (std::size_t b = 0; b < 4; ++b) {
        out[b] = static_cast<unsigned char>(words[k] >> (8 * b));
      }
    }
    out += lengths[k];
  }
  return out;
}

}  // namespace

std::u32string portable::base64_encode(std::u32string_view text) {
  std::u32string out((utf8_length(text) + 2) / 3 * 4, U'=');
  char32_t* p = out.data();
  // The text goes to UTF-8 a chunk at a time into `buffer`, and the whole
  // groups of three bytes in it are encoded; the one or two bytes left over
  // move to the front for the next chunk. Runs of ASCII are narrowed sixteen
  // characters at a time.
  constexpr std::size_t kChunk = 512;
  unsigned char buffer[2 + kChunk * 4 + 3];
  std::size_t held = 0;
  const char32_t* c = text.data();
  const char32_t* const end = c + text.size();
  while (c != end) {
    const char32_t* const stop =
        c + std::min<std::size_t>(kChunk, static_cast<std::size_t>(end - c));
    unsigned char* q = buffer + held;
    // Sixteen characters at a time: narrowed when all are ASCII, one by one
    // otherwise; the last few of the text one by one.
    while (stop - c >= static_cast<std::ptrdiff_t>(kRun)) {
      char32_t any = 0;
      for (std::size_t k = 0; k < kRun; ++k) {
        any |= c[k];
      }
      if (any < 0x80) {
        for (std::size_t k = 0; k < kRun; ++k) {
          q[k] = static_cast<unsigned char>(c[k]);
        }
        q += kRun;
      } else {
        q = write_utf8_block(c, q);
      }
      c += kRun;
    }
    while (c != stop) {
      q = reinterpret_cast<unsigned char*>(write_utf8(reinterpret_cast<char*>(q), *c++));
    }
    const auto bytes = static_cast<std::size_t>(q - buffer);
    const std::size_t groups = bytes / 3;
    p = encode_groups(buffer, groups, p);
    held = bytes - groups * 3;
    for (std::size_t k = 0; k < held; ++k) {
      buffer[k] = buffer[groups * 3 + k];
    }
  }
  // One or two bytes left make a final group of two or three letters; the
  // "=" that pad it are in place already.
  if (held == 1) {
    const std::uint32_t bits = std::uint32_t{buffer[0]} << 16;
    p[0] = static_cast<unsigned char>(kAlphabet[bits >> 18]);
    p[1] = static_cast<unsigned char>(kAlphabet[(bits >> 12) & 0x3F]);
  } else if (held == 2) {
    const std::uint32_t bits = (std::uint32_t{buffer[0]} << 16) | (buffer[1] << 8);
    p[0] = static_cast<unsigned char>(kAlphabet[bits >> 18]);
    p[1] = static_cast<unsigned char>(kAlphabet[(bits >> 12) & 0x3F]);
    p[2] = static_cast<unsigned char>(kAlphabet[(bits >> 6) & 0x3F]);
  }
  return out;
}

namespace {

// Decoding with or without the AVX2 blocks of letters, and with the given
// UTF-8 reader.
std::u32string decode(std::u32string_view text, [[maybe_unused]] bool avx2,
                      std::optional<Utf8Failure> (*decode_utf8)(std::string_view,
                                                                std::u32string&)) {
  // At most three bytes for every four characters, and two for a final
  // padded group of fewer; written through `b`, uninitialised until then.
  const std::unique_ptr<char[]> buffer =
      std::make_unique_for_overwrite<char[]>(text.size() / 4 * 3 + 3);
  char* b = buffer.get();

  // The group being read: its letters so far, their bits, where it starts,
  // and how many "=" follow its letters.
  std::size_t letters = 0;
  std::uint32_t bits = 0;
  std::size_t group_start = 0;
  std::size_t padding = 0;

  const std::size_t size = text.size();
#if defined(SCRIVANE_X86_KERNELS)
  // After a block that was not all letters, the plain reading goes on up to
  // here.
  std::size_t vector_from = 0;
#endif
  for (std::size_t i = 0; i < size; ++i) {
#if defined(SCRIVANE_X86_KERNELS)
    // Blocks of 32 letters at the start of a group, the common case, are 24
    // bytes at once. A block with anything else in it is read the plain way
    // up to and including the first such character.
    if (avx2 && letters == 0 && i >= vector_from && size - i >= 40) {
      std::size_t other = 0;
      const std::size_t read = decode_letter_blocks(text.data() + i, size - i, b, other);
      b += read / 4 * 3;
      vector_from = i + other + 1;
      i += read;
    }
#endif
    // Four letters in a row at the start of a group, the common case, are
    // three bytes at once.
    if (letters == 0 && size - i >= 4) {
      const std::uint32_t a = classify(text[i]);
      const std::uint32_t b2 = classify(text[i + 1]);
      const std::uint32_t c = classify(text[i + 2]);
      const std::uint32_t d = classify(text[i + 3]);
      if ((a | b2 | c | d) < 64) {
        const std::uint32_t group = (a << 18) | (b2 << 12) | (c << 6) | d;
        b[0] = static_cast<char>(group >> 16);
        b[1] = static_cast<char>((group >> 8) & 0xFF);
        b[2] = static_cast<char>(group & 0xFF);
        b += 3;
        i += 3;
        continue;
      }
    }
    const std::uint8_t value = classify(text[i]);
    if (value == kIgnored) {
      continue;
    }
    if (value == kPadding) {
      // Only the last one or two characters of a group can be "=" (RFC 4648,
      // section 4), so at least two letters come first.
      if (letters < 2) {
        fail_early_padding(i);
      }
      ++padding;
      if (letters + padding == 4) {
        // Two letters carry one byte, three carry two; the bits left over
        // below them are dropped.
        *b++ = static_cast<char>(bits >> (letters == 2 ? 4 : 10));
        if (letters == 3) {
          *b++ = static_cast<char>((bits >> 2) & 0xFF);
        }
        // Base64 joined from several encodings: the next letter starts a
        // new piece, read as if it began the text.
        letters = 0;
        bits = 0;
        padding = 0;
      }
      continue;
    }
    if (padding != 0) {
      fail_letter_after_padding(text[i], i);
    }
    if (letters == 0) {
      group_start = i;
    }
    bits = (bits << 6) | value;
    if (++letters == 4) {
      b[0] = static_cast<char>(bits >> 16);
      b[1] = static_cast<char>((bits >> 8) & 0xFF);
      b[2] = static_cast<char>(bits & 0xFF);
      b += 3;
      letters = 0;
      bits = 0;
    }
  }
  if (letters != 0) {
    fail_incomplete(text, group_start, letters);
  }
  const std::string_view bytes(buffer.get(), static_cast<std::size_t>(b - buffer.get()));

  std::u32string out;
  if (const std::optional<Utf8Failure> failure = decode_utf8(bytes, out)) {
    fail_utf8(text, bytes, *failure);
  }
  return out;
}

}  // namespace

std::u32string portable::base64_decode(std::u32string_view text) {
  return decode(text, false, portable::decode_utf8);
}

#if defined(SCRIVANE_X86_KERNELS)
std::u32string avx2::base64_decode(std::u32string_view text) {
  return decode(text, true, avx2::decode_utf8);
}

std::u32string avx512::base64_decode(std::u32string_view text) {
  return decode(text, true, avx512::decode_utf8);
}
#endif

std::u32string base64_encode(std::u32string_view text) {
  return codec_kernels().base64_encode(text);
}

std::u32string base64_decode(std::u32string_view text) {
  return codec_kernels().base64_decode(text);
}

}  // namespace scrivane
