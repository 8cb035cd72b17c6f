// The ways the Base64 encoder can take, each giving exactly what
// `base64_encode` gives: a portable one for any CPU and, on x86-64, ones
// built for AVX2 and for AVX-512, of which `base64_encode` takes the widest
// the CPU has. Declared here so
// that the tests can hold each of them against a plain encoder.

#ifndef SCRIVANE_CODECS_BASE64_ENCODE_H_
#define SCRIVANE_CODECS_BASE64_ENCODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivane {

// Any CPU: the text goes to UTF-8 a chunk at a time, then three bytes to four
// letters with a 12-bit table.
[[nodiscard]] std::u32string base64_encode_portable(std::u32string_view text);

#if defined(__x86_64__)
// Whether this CPU runs `base64_encode_avx2` (AVX2 and BMI2); asked once.
[[nodiscard]] bool base64_encode_avx2_supported() noexcept;

// `utf8_length(text)`, counted eight characters at a time. Only where
// `base64_encode_avx2_supported()`.
[[nodiscard]] std::size_t utf8_length_avx2(std::u32string_view text) noexcept;

// AVX2: eight characters at a time to UTF-8 (thirty-two at a time when all
// are ASCII), then 24 bytes at a time to 32 letters. Only where
// `base64_encode_avx2_supported()`.
[[nodiscard]] std::u32string base64_encode_avx2(std::u32string_view text);

// Whether this CPU runs `base64_encode_avx512` (AVX-512 F, BW, VL, VBMI and
// VBMI2, BMI2, POPCNT); asked once.
[[nodiscard]] bool base64_encode_avx512_supported() noexcept;

// `utf8_length(text)`, counted sixteen characters at a time. Only where
// `base64_encode_avx512_supported()`.
[[nodiscard]] std::size_t utf8_length_avx512(std::u32string_view text) noexcept;

// AVX-512: sixteen characters at a time to UTF-8 (sixty-four at a time when
// all are ASCII), then 48 bytes at a time to 64 letters. Only where
// `base64_encode_avx512_supported()`.
[[nodiscard]] std::u32string base64_encode_avx512(std::u32string_view text);
#endif

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_BASE64_ENCODE_H_
