// Scrivane's codecs: six text encodings, their catalogue and the dispatch by
// method name.
//
// Text is a sequence of Unicode code points, held as `std::u32string` with one
// element per code point. Every function here is pure: it reads only its
// arguments and the catalogue, and returns a new text owned by the caller.
// The library depends on the standard library and ICU only.
//
// Failures are `ConversionError`, thrown only by the decoders of Binary,
// Hexadecimal and Base64 (and passed on unchanged by the dispatch). A failed
// conversion delivers no partial result. The message is one line of UTF-8 that
// names the fault and where it stands, with any input echoed in it escaped and
// shortened, e.g. `token 3 of 7, "zz", is not a hexadecimal number`.

#ifndef SCRIVANE_CODECS_CODECS_H_
#define SCRIVANE_CODECS_CODECS_H_

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace scrivane {

// The one failure type of the codecs; `what()` is the diagnostic text.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Binary and Hexadecimal: one token per code point.
//
// Encoding writes each code point's value in base 2 (at least 8 digits) or
// base 16 (at least 2 digits, capitals), zero-padded on the left and never
// cut, tokens joined by single spaces:
//   binary_encode(U"abc")      == U"01100001 01100010 01100011"
//   hexadecimal_encode(U"中")  == U"4E2D"
//
// Decoding splits at runs of white space and reads each token as a numeral of
// the base: an optional sign, an optional prefix of the base's own kind ("0b"
// or "0B" for base 2, "0x" or "0X" for base 16), then one or more digits
// (either case in base 16), with single underscores allowed between two
// digits and between the prefix and the first digit. Only the ASCII digits
// 0-9 count as decimal digits; other scripts' digits are rejected. The value
// must lie in 0..U+10FFFF ("-0" is 0) and must not be a surrogate
// (U+D800..U+DFFF): such a value is no character. The first token that fails
// throws `ConversionError` naming the token, its position and the reason:
//   token 3 of 7, "zz", is not a hexadecimal number
//   token 1 of 1, "2", is not a binary number
//   token 1 of 1, "-1", is below zero
//   token 2 of 2, "110000", is above U+10FFFF
//   token 1 of 1, "D800", is a surrogate code point, not a character
// ---------------------------------------------------------------------------
[[nodiscard]] std::u32string binary_encode(std::u32string_view text);
[[nodiscard]] std::u32string binary_decode(std::u32string_view text);
[[nodiscard]] std::u32string hexadecimal_encode(std::u32string_view text);
[[nodiscard]] std::u32string hexadecimal_decode(std::u32string_view text);

// ---------------------------------------------------------------------------
// ROT13 and Caesar: the 26 ASCII letters moved along the alphabet, case kept;
// every other code point is left where it is. Never fail.
//
// `rot13_char` moves one code point by 13. Caesar encoding moves by `shift`
// and decoding by minus `shift`, with a floored modulo, so any shift works,
// negative or huge, INT64_MIN included:
//   caesar_encode(U"xyz") == U"abc",  caesar_decode(U"abc") == U"xyz"
// ---------------------------------------------------------------------------
[[nodiscard]] char32_t rot13_char(char32_t c);
[[nodiscard]] std::u32string rot13_encode(std::u32string_view text);
[[nodiscard]] std::u32string rot13_decode(std::u32string_view text);
[[nodiscard]] std::u32string caesar_encode(std::u32string_view text, std::int64_t shift = 3);
[[nodiscard]] std::u32string caesar_decode(std::u32string_view text, std::int64_t shift = 3);

// ---------------------------------------------------------------------------
// Morse (ITU-R M.1677-1): letters and digits only. Never fail.
//
// Encoding upper-cases the text (Unicode default case conversion, full
// mappings), then writes one group per code point: the code of a letter or
// digit, "/" for a space U+0020, or the code point itself; groups are joined
// by single spaces:
//   morse_encode(U"ab c") == U".- -... / -.-."
// Decoding splits at runs of white space; "/" gives a space, a code gives its
// capital letter or digit, and anything else is dropped silently.
// ---------------------------------------------------------------------------
[[nodiscard]] std::u32string morse_encode(std::u32string_view text);
[[nodiscard]] std::u32string morse_decode(std::u32string_view text);

// ---------------------------------------------------------------------------
// Base64 (RFC 4648, section 4, padded) over the UTF-8 form (RFC 3629) of the
// text:
//   base64_encode(U"abc") == U"YWJj",  base64_encode(U"é") == U"w6k="
//
// Decoding ignores every character outside the 64-letter alphabet and "="
// (white space, punctuation, "-", "_", non-ASCII). An "=" that completes a
// padded group ends a piece, and letters after it start the next one, as in
// Base64 joined from several encodings: the result is the bytes of all the
// pieces in order, "SGk=V29ybGQ=" gives "HiWorld". An "=" anywhere else
// (inside a group of four, before the group has two letters, or a lone "=")
// is an error, as is a final group of one letter or of two or three letters
// without its padding. The bytes of all the pieces together must be strict
// UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Errors throw
// `ConversionError` naming the position, in characters of the input counted
// from 1 (every character counts, ignored ones too) or, for UTF-8, in bytes of
// the decoded data counted from 0:
//   incomplete final group "YQ" at character 1: two letters need "==" padding
//   incomplete final group "Z" at character 6: a single letter cannot end the data
//   "=" at character 5 comes before its group has two letters
//   letter "Q" at character 4 follows "=" inside its group
//   byte 0xFF at offset 0 of the decoded data (group at character 1) is not
//     valid UTF-8: UTF-8 never uses this byte
// ---------------------------------------------------------------------------
[[nodiscard]] std::u32string base64_encode(std::u32string_view text);
[[nodiscard]] std::u32string base64_decode(std::u32string_view text);

// ---------------------------------------------------------------------------
// The method catalogue and the dispatch.
//
// The six method names, in catalogue order: "Binary", "Hexadecimal", "ROT13",
// "Morse", "Base64", "Caesar". The view stays valid for the program's life.
[[nodiscard]] std::span<const std::u32string> method_names();

// Picks the codec whose name equals `method` exactly (case-sensitive, no
// trimming) and applies its encoder, or decoder, to `text`. Any other method
// text gives `text` upper-cased (encoding) or lower-cased with the final-sigma
// rule (decoding) by the Unicode default case conversion, independent of the
// locale. Throws only what the chosen codec throws.
[[nodiscard]] std::u32string encode_dispatch(std::u32string_view method, std::u32string_view text);
[[nodiscard]] std::u32string decode_dispatch(std::u32string_view method, std::u32string_view text);

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_CODECS_H_
