// The AVX-512 family's steps: the loops built for the AVX2 family's
// instructions and AVX-512 F, BW, VL, CD, VBMI and VBMI2 in the other files of
// this directory, which codecs/x86/avx512/implementation.cpp drives.
// Declarations only, on plain pointers and the codecs' shared data, so that
// nothing here is compiled again for another instruction set.

#ifndef SCRIVANE_CODECS_X86_AVX512_STEPS_H_
#define SCRIVANE_CODECS_X86_AVX512_STEPS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/morse_tables.h"
#include "codecs/number.h"

namespace scrivane::avx512 {

// ROT13 and Caesar: the `size` code points at `text` written at `out`, each
// ASCII letter moved forward by `places`.
void move_letters(const char32_t* text, std::size_t size, char32_t* out, unsigned places) noexcept;

namespace number {

// Writes the tokens of the code points from `text` to `end` as bytes at
// `out`, each followed by a space, and returns the end of the last space.
// `out` needs room for 64 bytes more than the tokens take.
[[nodiscard]] unsigned char* write_token_bytes(const char32_t* text, const char32_t* end,
                                               unsigned char* out, unsigned radix) noexcept;

// The `size` bytes at `bytes` as a text, each byte the code point it is.
[[nodiscard]] std::u32string text_of_bytes(const unsigned char* bytes, std::size_t size);

// As scrivane::avx2::number::read_hexadecimal_tokens, 64 characters a step.
[[nodiscard]] scrivane::number::ReadProgress read_hexadecimal_tokens(
    const char32_t* p, const char32_t* end, char32_t* q, const char32_t* limit) noexcept;

}  // namespace number

namespace base64 {

// The steps of scrivane::base64::EncoderSteps.
std::size_t utf8_length(const char32_t* text, std::size_t size) noexcept;
unsigned char* write_utf8_until(const char32_t** text, const char32_t* end, unsigned char* q,
                                const unsigned char* limit) noexcept;
std::size_t make_letters(const unsigned char* bytes, std::size_t size, char32_t* letters) noexcept;

}  // namespace base64

namespace morse {

// The length of the Morse form of the `size` characters at `text`,
// separating spaces included. `above_ascii` is called for each block of 64
// characters that has any above ASCII, with the bits of those whose group
// may be other than one character and a space; it returns what their groups
// write beyond two characters each.
std::size_t encoded_length(const char32_t* text, std::size_t size,
                           std::size_t (*above_ascii)(void* context, const char32_t* block,
                                                      std::uint64_t more),
                           void* context);

void write_groups(const char32_t* text, std::size_t size,
                  const scrivane::morse::GroupLookup* groups, scrivane::morse::Sink sink);
char32_t* put_groups(const char32_t** text, const char32_t* end,
                     const scrivane::morse::GroupLookup* groups, char32_t* out,
                     const char32_t* room);
void read_keys(const char32_t* p, const char32_t* end, scrivane::morse::Sink sink);

}  // namespace morse

namespace utf8 {

[[nodiscard]] std::size_t count_code_points(const unsigned char* data, std::size_t size) noexcept;
void widen(const unsigned char* data, std::size_t size, char32_t* out,
           std::size_t code_points) noexcept;

}  // namespace utf8

}  // namespace scrivane::avx512

#endif  // SCRIVANE_CODECS_X86_AVX512_STEPS_H_
