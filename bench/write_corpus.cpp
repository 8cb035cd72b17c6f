// Writes a benchmark text to standard output as UTF-8, so that tools outside
// the program (bench/tool_comparison.py) convert exactly the bytes the codec
// benchmarks convert.
//
// Usage: scrivane_write_corpus <prose|mixed> <bytes> [Method]
// <bytes> is the size of the text as a std::u32string, as in the codec
// benchmarks; with a method, the text's encoded form is written instead.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/codec_table.h"
#include "bench/corpus.h"

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace scrivane::bench;
  if (argc < 3 || (std::string_view(argv[1]) != "prose" && std::string_view(argv[1]) != "mixed")) {
    std::fputs("usage: scrivane_write_corpus <prose|mixed> <bytes> [Method]\n", stderr);
    return 2;
  }
  const Corpus corpus = std::string_view(argv[1]) == "prose" ? Corpus::prose : Corpus::mixed;
  std::u32string text = make_text(corpus, std::strtoull(argv[2], nullptr, 10) / sizeof(char32_t));
  if (argc > 3) {
    const CodecRow* chosen = nullptr;
    for (const CodecRow& row : kCodecs) {
      chosen = row.name == argv[3] ? &row : chosen;
    }
    if (chosen == nullptr) {
      std::fprintf(stderr, "no method named %s\n", argv[3]);
      return 2;
    }
    text = chosen->encode(text);
  }
  std::string utf8;
  utf8.reserve(text.size() * 2);
  for (char32_t c : text) {
    append_utf8(utf8, c);
  }
  return std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size() ? 0 : 1;
}
