// The Morse code table of the Morse codec, for the codec itself and for code
// that wants to walk the codes (tests, fuzz seeds).

#ifndef SCRIVANE_CODECS_MORSE_H_
#define SCRIVANE_CODECS_MORSE_H_

#include <array>
#include <string>
#include <string_view>

namespace scrivane {

// One character of the table and its code, "." for a dot and "-" for a dash.
struct MorseEntry {
  char32_t key;
  std::u32string_view code;
};

// International Morse Code (Recommendation ITU-R M.1677-1, part I, 1.1.1 and
// 1.1.3): the 26 capital letters in alphabetical order, then the digits 0 to
// 9. Exactly these 36 entries, all codes distinct and one to five symbols long;
// no small letters, punctuation, prosigns or accented letters.
/* clang-format off */
inline constexpr std::array<MorseEntry, 36> MORSE_CODE_DICT{{
    {U'A', U".-"},
    {U'B', U"-..."},
    {U'C', U"-.-."},
    {U'D', U"-.."},
    {U'E', U"."},
    {U'F', U"..-."},
    {U'G', U"--."},
    {U'H', U"...."},
    {U'I', U".."},
    {U'J', U".---"},
    {U'K', U"-.-"},
    {U'L', U".-.."},
    {U'M', U"--"},
    {U'N', U"-."},
    {U'O', U"---"},
    {U'P', U".--."},
    {U'Q', U"--.-"},
    {U'R', U".-."},
    {U'S', U"..."},
    {U'T', U"-"},
    {U'U', U"..-"},
    {U'V', U"...-"},
    {U'W', U".--"},
    {U'X', U"-..-"},
    {U'Y', U"-.--"},
    {U'Z', U"--.."},
    {U'0', U"-----"},
    {U'1', U".----"},
    {U'2', U"..---"},
    {U'3', U"...--"},
    {U'4', U"....-"},
    {U'5', U"....."},
    {U'6', U"-...."},
    {U'7', U"--..."},
    {U'8', U"---.."},
    {U'9', U"----."},
}};
/* clang-format on */

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_MORSE_H_
