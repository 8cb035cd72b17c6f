// The codecs as rows the benchmarks walk, and the check that a
// benchmarked result is right, kept outside every timed loop.

#ifndef SCRIVANE_BENCH_CODEC_TABLE_H_
#define SCRIVANE_BENCH_CODEC_TABLE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/text.h"

namespace scrivane::bench {

using Convert = std::function<std::u32string(std::u32string_view)>;

struct CodecRow {
  std::string name;
  Convert encode;
  Convert decode;
};

// The methods of the catalogue, each called through the dispatch by its
// name, as the window calls it.
inline const std::vector<CodecRow> kCodecs = [] {
  std::vector<CodecRow> rows;
  for (const std::u32string& method : method_names()) {
    rows.push_back({std::string(method.begin(), method.end()),
                    [method](std::u32string_view text) { return encode_dispatch(method, text); },
                    [method](std::u32string_view text) { return decode_dispatch(method, text); }});
  }
  return rows;
}();

// What decoding the Morse form of `plain` gives: the upper-cased text with
// spaces kept, letters and digits kept, every other white space dropped, and
// each other character dropped unless its own group is a code of the table
// (only "." for E and "-" for T are).
inline std::u32string morse_round_trip(std::u32string_view plain) {
  std::u32string expected;
  for (char32_t c : to_upper(plain)) {
    if (c == U' ' || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) {
      expected += c;
    } else if (c == U'.') {
      expected += U'E';
    } else if (c == U'-') {
      expected += U'T';
    }
  }
  return expected;
}

// The Binary or Hexadecimal form of `plain`, written the plain way: one
// token per code point, zero-padded to 8 or 2 digits, single spaces between.
inline std::u32string number_tokens(std::u32string_view plain, int base) {
  const int width = base == 2 ? 8 : 2;
  std::u32string out;
  for (char32_t c : plain) {
    if (!out.empty()) {
      out += U' ';
    }
    std::u32string digits;
    for (char32_t v = c; v != 0; v /= base) {
      digits.insert(digits.begin(), U"0123456789ABCDEF"[v % base]);
    }
    if (digits.size() < static_cast<std::size_t>(width)) {
      digits.insert(0, width - digits.size(), U'0');
    }
    out += digits;
  }
  return out;
}

// Empty when `encoded` is the right encoding of `plain` under `row` as far as
// decoding it back shows, else what went wrong.
inline std::string check_encoding(const CodecRow& row, std::u32string_view plain,
                                  std::u32string_view encoded) {
  std::u32string back;
  try {
    back = row.decode(encoded);
  } catch (const ConversionError& error) {
    return std::string("decoding the encoded form failed: ") + error.what();
  }
  const std::u32string expected =
      row.name == "Morse" ? morse_round_trip(plain) : std::u32string(plain);
  if (back != expected) {
    return "decoding the encoded form does not give the text back";
  }
  if ((row.name == "Binary" || row.name == "Hexadecimal") &&
      encoded != number_tokens(plain, row.name == "Binary" ? 2 : 16)) {
    return "the tokens differ from the plain way of writing them";
  }
  if (row.name == "ROT13" || row.name == "Caesar") {
    if (encoded.size() != plain.size() || encoded == plain) {
      return "the rotated text has the wrong length or is unchanged";
    }
  }
  return {};
}

}  // namespace scrivane::bench

#endif  // SCRIVANE_BENCH_CODEC_TABLE_H_
