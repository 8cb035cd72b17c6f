// The x86-64 kernels of the strict UTF-8 reader, and the tables they share.
// Both read in two passes: one checks the whole input and counts its code
// points, a second widens it with no checks left to make. Ill-formed input
// goes to the plain reader instead, which finds the first bad sequence and
// says why.

#ifndef SCRIVANE_CODECS_X86_UTF8_H_
#define SCRIVANE_CODECS_X86_UTF8_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace scrivane::utf8 {

// Well-formedness by nibble look-ups (Keiser and Lemire, "Validating UTF-8
// in less than one instruction per byte", 2021). Each byte is looked at with
// the byte before it: the high and the low nibble of the one before and the
// high nibble of this one each select the faults that the pair could show,
// one bit per fault, and a fault is there when all three agree. The bit 0x80
// marks two continuation bytes in a row, which is a fault unless a three- or
// four-byte lead stands two or three bytes back.
constexpr std::uint8_t kTooShort = 1 << 0;      // lead, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0, then 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4, then 90..BF; F5..FF, then 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED, then A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1, then continuation
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF, then 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0, then 80..8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;
constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;

using NibbleTable = std::array<std::uint8_t, 16>;

// By the high nibble of the byte before.
constexpr NibbleTable kBeforeHigh = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoContinuations,
    kTwoContinuations,
    kTwoContinuations,
    kTwoContinuations,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};
// By the low nibble of the byte before.
constexpr NibbleTable kBeforeLow = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge,
    kLarge | kSurrogate,
    kLarge,
    kLarge,
};
// By the high nibble of this byte.
constexpr std::uint8_t kAfter8 = kTooLong | kOverlong2 | kTwoContinuations;
constexpr NibbleTable kThisHigh = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kAfter8 | kOverlong3 | kTooLarge1000 | kOverlong4,
    kAfter8 | kOverlong3 | kTooLarge,
    kAfter8 | kSurrogate | kTooLarge,
    kAfter8 | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
};

// By the high nibble of a byte, if it leads a sequence: the bits of it that
// belong to the value, and how far right the bits of the whole sequence
// (gathered below) are to be shifted. Continuation bytes start nothing; their
// lanes are dropped.
constexpr NibbleTable kLeadBits = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                                   0,    0,    0,    0,    0x1F, 0x1F, 0x0F, 0x07};
constexpr NibbleTable kValueShift = {18, 18, 18, 18, 18, 18, 18, 18, 0, 0, 0, 0, 12, 12, 6, 0};

// For each set of eight lanes (one bit each), the lanes in the set, lowest
// first, one index per byte.
constexpr std::array<std::uint64_t, 256> make_compress_table() {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t set = 0; set < table.size(); ++set) {
    std::uint64_t lanes = 0;
    unsigned at = 0;
    for (std::uint64_t lane = 0; lane < 8; ++lane) {
      if (((set >> lane) & 1) != 0) {
        lanes |= lane << at;
        at += 8;
      }
    }
    table[set] = lanes;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kCompress = make_compress_table();

// What count_code_points returns for ill-formed input.
inline constexpr std::size_t kIllFormed = ~std::size_t{0};

}  // namespace scrivane::utf8

#endif  // SCRIVANE_CODECS_X86_UTF8_H_
