// Known answers for the codecs, shared by the tests, the fuzz seeds and the
// benchmarks. Every row names its method as the dispatch sees it, so a row
// whose method is outside the catalogue exercises the case-conversion
// fallback.

#ifndef SCRIVANE_TESTS_VECTORS_H_
#define SCRIVANE_TESTS_VECTORS_H_

#include <string_view>

namespace scrivane::vectors {

struct CodecVector {
  std::u32string_view method;
  std::u32string_view plain;
  std::u32string_view encoded;
};

struct ErrorVector {
  std::u32string_view method;
  std::u32string_view encoded;
  std::string_view message;  // the whole diagnostic, UTF-8
};

// U+0000 as a one-character text; a literal would stop at it.
inline constexpr std::u32string_view kNul{U"\0", 1};

// Both ways: encode_dispatch(method, plain) == encoded and
// decode_dispatch(method, encoded) == plain.
inline constexpr CodecVector kRoundTrips[] = {
    {U"Binary", U"", U""},
    {U"Binary", U"abc", U"01100001 01100010 01100011"},
    {U"Binary", kNul, U"00000000"},
    {U"Binary", U"H\u00E9\u4E2D\U0001F600", U"01001000 11101001 100111000101101 11111011000000000"},
    {U"Binary", U"\U0010FFFF", U"100001111111111111111"},
    {U"Hexadecimal", U"", U""},
    {U"Hexadecimal", U"abc", U"61 62 63"},
    {U"Hexadecimal", kNul, U"00"},
    {U"Hexadecimal", U"\n\u4E2D", U"0A 4E2D"},
    {U"Hexadecimal", U"H\u00E9 \U0001F600", U"48 E9 20 1F600"},
    {U"Hexadecimal", U"\U0010FFFF", U"10FFFF"},
    {U"ROT13", U"", U""},
    {U"ROT13", U"abc", U"nop"},
    {U"ROT13", U"Hello, World!", U"Uryyb, Jbeyq!"},
    {U"ROT13", U"AMNZ amnz", U"NZAM nzam"},
    {U"ROT13", U"\u00E9\u00DF\u03A3\u4E2D 0-9\t\n", U"\u00E9\u00DF\u03A3\u4E2D 0-9\t\n"},
    {U"Morse", U"", U""},
    {U"Morse", U"SOS", U"... --- ..."},
    {U"Morse", U"A  B", U".- / / -..."},
    {U"Morse", U"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
     U"- .... . / --.- ..- .. -.-. -.- / -... .-. --- .-- -. / ..-. --- -..- / "
     U".--- ..- -- .--. ... / --- ...- . .-. / - .... . / .-.. .- --.. -.-- / -.. --- --."},
    {U"Morse", U"0123456789", U"----- .---- ..--- ...-- ....- ..... -.... --... ---.. ----."},
    {U"Base64", U"", U""},
    {U"Base64", U"abc", U"YWJj"},
    {U"Base64", U"a", U"YQ=="},
    {U"Base64", U"ab", U"YWI="},
    {U"Base64", U"\u00E9", U"w6k="},
    {U"Base64", U"\u4E2D\U0001F600", U"5Lit8J+YgA=="},
    {U"Base64", U"Many hands make light work.", U"TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
    {U"Base64", U"Scrivane: \u00BD \u00D7 \u03C0 \u2248 1.57 \u2014 \u2713",
     U"U2NyaXZhbmU6IMK9IMOXIM+AIOKJiCAxLjU3IOKAlCDinJM="},
    {U"Caesar", U"", U""},
    {U"Caesar", U"abc", U"def"},
    {U"Caesar", U"xyz XYZ", U"abc ABC"},
    {U"Caesar", U"Hello, World!", U"Khoor, Zruog!"},
    {U"Caesar", U"\u00E9\u00DF\u03A3\u4E2D 0-9\t\n", U"\u00E9\u00DF\u03A3\u4E2D 0-9\t\n"},
};

// One way: encode_dispatch(method, plain) == encoded.
inline constexpr CodecVector kEncodings[] = {
    {U"Morse", U"abc", U".- -... -.-."},
    {U"Morse", U"ab c", U".- -... / -.-."},
    {U"Morse", U"a, b?", U".- , / -... ?"},
    {U"Morse", U"\u00E9", U"\u00C9"},               // upper-cased, then carried through
    {U"Morse", U"a\nb\tc", U".- \n -... \t -.-."},  // only U+0020 becomes "/"
    {U"Morse", U"\u00DF", U"... ..."},              // "ß" upper-cases to "SS"
    {U"Morse", U"\uFB01", U"..-. .."},              // "ﬁ" upper-cases to "FI"
    // Outside the catalogue: upper case by the default case conversion.
    {U"binary", U"abc", U"ABC"},
    {U"", U"abc", U"ABC"},
    {U" Binary", U"abc", U"ABC"},
    {U"Binary ", U"abc", U"ABC"},
    {U"BINARY", U"abc", U"ABC"},
    {U"Rot13", U"abc", U"ABC"},
    {U"morse", U"sos", U"SOS"},
    {U"x", U"", U""},
    {U"x", U"stra\u00DFe", U"STRASSE"},
    {U"x", U"i\u0131\u0130", U"II\u0130"},  // no Turkish rules: "ı" -> "I"
    {U"x", U"\u0149", U"\u02BCN"},          // "ŉ" -> "ʼN", one to two
    {U"x", U"\u03C3\u03C2", U"\u03A3\u03A3"},
};

// One way: decode_dispatch(method, encoded) == plain. Mostly the leniency of
// the decoders.
inline constexpr CodecVector kDecodings[] = {
    {U"Binary", U"A", U"1000001"},  // fewer than eight digits
    {U"Binary", U"A", U"0b1000001"},
    {U"Binary", U"A", U"+0B_0100_0001"},
    {U"Binary", U"abc", U"  01100001\t01100010\n\n01100011\u3000"},
    {U"Binary", U"", U" \t\r\n\u001F\u00A0"},
    {U"Binary", kNul, U"-0"},
    {U"Binary", kNul, U"+0b0"},
    {U"Binary", U"A", U"000000000000000000000000000000000000000001000001"},
    {U"Hexadecimal", U"\u4E2D\u4E2D\u4E2D", U"4e2d 4E2D 4e2D"},
    {U"Hexadecimal", U"AAAA", U"0x41 0X41 +41 4_1"},
    {U"Hexadecimal", U"A", U"0x_4_1"},
    {U"Hexadecimal", U"\u00B1", U"0b1"},  // not a prefix in base 16
    {U"Hexadecimal", kNul, U"-0x0"},
    {U"Hexadecimal", U"\U0010FFFF\uD7FF\uE000", U"10FFFF D7FF E000"},
    {U"Morse", U"ABC", U".- -... -.-."},
    {U"Morse", U"A  B", U".-\n/\t/   -..."},
    {U"Morse", U"E", U", .-.-.- // ...---... . \u00C9"},  // only "." is a code
    {U"Morse", U"", U" \n\t "},
    {U"Base64", U"abc", U"YW Jj"},
    {U"Base64", U"abc", U"YWJj\n"},
    {U"Base64", U"abc", U"\u00FFYW\u4E2DJj!"},  // non-ASCII and punctuation ignored
    {U"Base64", U"", U"-_-_"},                  // the URL-safe alphabet is not read
    {U"Base64", U"", U" \t\n"},
    {U"Base64", U"a", U"Y Q = ="},
    {U"Base64", U"aa", U"YQ==YQ=="},  // padded pieces, one after another
    {U"Base64", U"HiWorld", U"SGk=\nV29ybGQ="},
    {U"Base64", U"a", U"YR=="},  // spare bits are not checked
    {U"ROT13", U"abc", U"nop"},
    {U"Caesar", U"xyz", U"abc"},
    {U"Caesar", U"XYZ", U"ABC"},
    // Outside the catalogue: lower case by the default case conversion.
    {U"binary", U"abc", U"ABC"},
    {U"Base 64", U"", U""},
    {U"x", U"\u03BF\u03B4\u03BF\u03C2", U"\u039F\u0394\u039F\u03A3"},  // final sigma
    {U"x", U"\u03C3", U"\u03A3"},                                      // a lone sigma is no final
    {U"x", U"\u03B1\u03C2 \u03B2\u03C2.", U"\u0391\u03A3 \u0392\u03A3."},
    {U"x", U"i\u0307", U"\u0130"},  // "İ" -> "i̇", one to two, no Turkish rules
    {U"x", U"i", U"I"},
};

// decode_dispatch(method, encoded) throws ConversionError with this message.
inline constexpr ErrorVector kDecodeErrors[] = {
    {U"Binary", U"2", R"(token 1 of 1, "2", is not a binary number)"},
    {U"Binary", U"0b", R"(token 1 of 1, "0b", is not a binary number)"},
    {U"Binary", U"0x1", R"(token 1 of 1, "0x1", is not a binary number)"},
    {U"Binary", U"-1", R"(token 1 of 1, "-1", is below zero)"},
    {U"Binary", U"1 100010000000000000000",
     R"(token 2 of 2, "100010000000000000000", is above U+10FFFF)"},
    {U"Hexadecimal", U"41 42 zz 43 44 45 46", R"(token 3 of 7, "zz", is not a hexadecimal number)"},
    {U"Hexadecimal", U"-1", R"(token 1 of 1, "-1", is below zero)"},
    {U"Hexadecimal", U"41 110000", R"(token 2 of 2, "110000", is above U+10FFFF)"},
    {U"Hexadecimal", U"D800",
     R"(token 1 of 1, "D800", is a surrogate code point, not a character)"},
    {U"Hexadecimal", U"dfff",
     R"(token 1 of 1, "dfff", is a surrogate code point, not a character)"},
    {U"Hexadecimal", U"\u0664\u0661",
     "token 1 of 1, \"\u0664\u0661\", is not a hexadecimal number"},
    {U"Hexadecimal", U"4\t1\nG", R"(token 3 of 3, "G", is not a hexadecimal number)"},
    {U"Base64", U"YQ",
     R"(incomplete final group "YQ" at character 1: two letters need "==" padding)"},
    {U"Base64", U"YQ=",
     R"(incomplete final group "YQ=" at character 1: two letters need "==" padding)"},
    {U"Base64", U"YWI",
     R"(incomplete final group "YWI" at character 1: three letters need "=" padding)"},
    {U"Base64", U"YWJj Z",
     R"(incomplete final group "Z" at character 6: a single letter cannot end the data)"},
    {U"Base64", U"=", R"("=" at character 1 comes before its group has two letters)"},
    {U"Base64", U"YWJj=", R"("=" at character 5 comes before its group has two letters)"},
    {U"Base64", U"Y=Q=", R"("=" at character 2 comes before its group has two letters)"},
    {U"Base64", U"YQ=Q", R"(letter "Q" at character 4 follows "=" inside its group)"},
    {U"Base64", U"/w==",
     R"(byte 0xFF at offset 0 of the decoded data (group at character 1) is not valid UTF-8: UTF-8 never uses this byte)"},
    {U"Base64", U"gA==",
     R"(byte 0x80 at offset 0 of the decoded data (group at character 1) is not valid UTF-8: a continuation byte without a lead byte)"},
    {U"Base64", U"YWJj wA==",
     R"(byte 0xC0 at offset 3 of the decoded data (group at character 6) is not valid UTF-8: UTF-8 never uses this byte)"},
    {U"Base64", U"YWLkuA==",
     R"(byte 0xE4 at offset 2 of the decoded data (group at character 1) is not valid UTF-8: the sequence it starts is cut short)"},
    {U"Base64", U"7aCA",
     R"(byte 0xED at offset 0 of the decoded data (group at character 1) is not valid UTF-8: a surrogate code point, not a character)"},
    {U"Base64", U"4ICA",
     R"(byte 0xE0 at offset 0 of the decoded data (group at character 1) is not valid UTF-8: overlong form)"},
    {U"Base64", U"9JCAgA==",
     R"(byte 0xF4 at offset 0 of the decoded data (group at character 1) is not valid UTF-8: a value above U+10FFFF)"},
};

}  // namespace scrivane::vectors

#endif  // SCRIVANE_TESTS_VECTORS_H_
