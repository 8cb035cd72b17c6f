// Peak memory of one conversion, counted byte by byte.
//
// Every allocation made through operator new (the std::u32string buffers)
// and through ICU's allocator (its case mapping) is counted; the peak of the
// bytes live at once during a conversion, the result included, is compared
// with the sizes of its input and its result. The input is held by the caller
// throughout, so the figure that matters is
//   ratio = (input + peak allocated during the conversion) / (input + result)
// which a conversion that allocates only its working text and its result
// keeps near 1 and never above 2.
//
// Usage: scrivane_conversion_memory [bytes]   (default 1 MiB of plain text)
// Prints one row per codec, direction and kind of text, and exits with 1 if
// any row's ratio is above 2.

#include <unicode/uclean.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "bench/codec_table.h"
#include "bench/corpus.h"

namespace {

// Each block carries its size in a header of one max-aligned unit in front.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t g_live = 0;
std::size_t g_peak = 0;

void* counted_alloc(std::size_t bytes) {
  void* block = std::malloc(bytes + kHeader);
  if (block == nullptr) {
    return nullptr;
  }
  std::memcpy(block, &bytes, sizeof bytes);
  g_live += bytes;
  g_peak = std::max(g_peak, g_live);
  return static_cast<char*>(block) + kHeader;
}

void counted_free(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  void* block = static_cast<char*>(pointer) - kHeader;
  std::size_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  g_live -= bytes;
  std::free(block);
}

void* counted_realloc(void* pointer, std::size_t bytes) {
  if (pointer == nullptr) {
    return counted_alloc(bytes);
  }
  void* fresh = counted_alloc(bytes);
  if (fresh == nullptr) {
    return nullptr;
  }
  std::size_t old_bytes = 0;
  std::memcpy(&old_bytes, static_cast<char*>(pointer) - kHeader, sizeof old_bytes);
  std::memcpy(fresh, pointer, std::min(old_bytes, bytes));
  counted_free(pointer);
  return fresh;
}

const void* icu_context = nullptr;
void* U_CALLCONV icu_alloc(const void*, size_t bytes) {
  return counted_alloc(bytes);
}
void* U_CALLCONV icu_realloc(const void*, void* pointer, size_t bytes) {
  return counted_realloc(pointer, bytes);
}
void U_CALLCONV icu_free(const void*, void* pointer) {
  counted_free(pointer);
}

}  // namespace

void* operator new(std::size_t bytes) {
  if (void* p = counted_alloc(bytes)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
  return operator new(bytes);
}
void operator delete(void* pointer) noexcept {
  counted_free(pointer);
}
void operator delete[](void* pointer) noexcept {
  counted_free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  counted_free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  counted_free(pointer);
}

int main(int argc, char** argv) {
  using namespace scrivane::bench;
  UErrorCode status = U_ZERO_ERROR;
  u_setMemoryFunctions(icu_context, icu_alloc, icu_realloc, icu_free, &status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "cannot count ICU's allocations: %s\n", u_errorName(status));
    return 2;
  }
  const std::size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t{1} << 20;

  // Warm ICU's case data so that loading it once is not counted against the
  // first conversion that upper-cases.
  (void)scrivane::to_upper(U"warm");

  std::printf("%-12s %-7s %-6s %12s %12s %12s %7s\n", "method", "dir", "text", "input_B",
              "result_B", "peak_B", "ratio");
  bool all_within = true;
  for (const Corpus corpus : kCorpora) {
    const std::u32string plain = make_text(corpus, bytes / sizeof(char32_t));
    for (const CodecRow& row : kCodecs) {
      const std::u32string encoded = row.encode(plain);
      for (const bool encode : {true, false}) {
        const std::u32string& input = encode ? plain : encoded;
        const std::size_t before = g_live;
        g_peak = g_live;
        const std::u32string result = (encode ? row.encode : row.decode)(input);
        const std::size_t peak = g_peak - before;
        const double in_b = static_cast<double>(input.size() * sizeof(char32_t));
        const double out_b = static_cast<double>(result.size() * sizeof(char32_t));
        const double ratio = (in_b + static_cast<double>(peak)) / (in_b + out_b);
        all_within = all_within && ratio <= 2.0;
        std::printf("%-12s %-7s %-6s %12.0f %12.0f %12zu %7.3f\n", std::string(row.name).c_str(),
                    encode ? "encode" : "decode", std::string(corpus_name(corpus)).c_str(), in_b,
                    out_b, peak, ratio);
      }
    }
  }
  return all_within ? 0 : 1;
}
