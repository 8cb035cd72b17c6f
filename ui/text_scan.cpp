// The driver of a text scan: the text block by block through one family's
// loop, what each block found appended to the indexes. And the portable loop.

#include "ui/text_scan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ui/text_scan_kernel.h"

namespace scrivane {

namespace text_scan::portable {
namespace {

#include "ui/text_scan_steps.h"

// 64 code points at a time: whether they hold anything of each kind, in a
// loop without a branch that the compiler turns into vector code for any
// processor; then only the kinds found are looked for one by one. Two
// characters that may be strong among 64 code points leave fewer than
// kShortestNeutralRun between them, so the first and the last are enough.
constexpr std::size_t kChunk = 64;

template <unsigned Parts>
struct ChunkLoop {
  static void run(const char32_t* text, std::size_t size, std::size_t from, std::size_t to,
                  BlockFindings& found) noexcept {
    std::size_t at = from;
    for (; at + kChunk <= to; at += kChunk) {
      const char32_t* const chunk = text + at;
      std::uint32_t breaks = 0;
      std::uint32_t astral = 0;
      std::uint32_t strong = 0;
      for (std::size_t i = 0; i < kChunk; ++i) {
        const std::uint32_t c = chunk[i];
        breaks |= static_cast<std::uint32_t>(scan_is_line_break(c));
        astral |= static_cast<std::uint32_t>(scan_is_supplementary(c));
        strong |= static_cast<std::uint32_t>(scan_may_be_strong(c));
      }
      if ((Parts & kScanLineBreaks) != 0 && breaks != 0) {
        scan_plainly<kScanLineBreaks>(text, size, at, at + kChunk, found);
      }
      if ((Parts & kScanSupplementary) != 0 && astral != 0) {
        scan_plainly<kScanSupplementary>(text, size, at, at + kChunk, found);
      }
      if ((Parts & kScanNeutralRuns) != 0 && strong != 0) {
        std::size_t first = 0;
        while (!scan_may_be_strong(chunk[first])) {
          ++first;
        }
        std::size_t last = kChunk - 1;
        while (!scan_may_be_strong(chunk[last])) {
          --last;
        }
        scan_close_neutral_run(at + first, found);
        found.neutral_from = static_cast<std::int64_t>(at + last + 1);
      }
    }
    scan_plainly<Parts>(text, size, at, to, found);
  }
};

}  // namespace

void scan_block(const char32_t* text, std::size_t size, std::size_t from, std::size_t to,
                unsigned parts, BlockFindings& found) noexcept {
  scan_with_parts<ChunkLoop>(parts, text, size, from, to, found);
}

}  // namespace text_scan::portable

namespace {

text_scan::BlockScanner scanner_of(KernelFamily family) noexcept {
#if defined(SCRIVANE_X86_TEXT_SCAN)
  if (family != KernelFamily::portable) {
    return text_scan::avx2::scan_block;  // AVX-512 processors run AVX2
  }
#else
  static_cast<void>(family);
#endif
  return text_scan::portable::scan_block;
}

}  // namespace

TextScan scan_text(std::u32string_view text, unsigned parts, KernelFamily family) {
  using text_scan::BlockFindings;
  using text_scan::kBlock;
  const text_scan::BlockScanner scan_block = scanner_of(family);
  TextScan scan;
  // Room for what one block can find, written without being cleared first.
  const auto found_in_block = std::make_unique_for_overwrite<std::int64_t[]>(
      2 * kBlock + text_scan::kMostRunEntriesInBlock);
  BlockFindings found{found_in_block.get(),
                      0,
                      found_in_block.get() + kBlock,
                      0,
                      found_in_block.get() + 2 * kBlock,
                      0,
                      0};
  const std::size_t size = text.size();
  const auto append = [](std::vector<std::int64_t>& index, const std::int64_t* from,
                         std::size_t count) {
    if (count != 0) {
      index.insert(index.end(), from, from + count);
    }
  };
  for (std::size_t block = 0; block < size; block += kBlock) {
    found.start_count = found.supplementary_count = found.neutral_run_count = 0;
    scan_block(text.data(), size, block, std::min(size, block + kBlock), parts, found);
    append(scan.paragraph_starts, found.starts, found.start_count);
    append(scan.supplementary, found.supplementary, found.supplementary_count);
    append(scan.neutral_runs, found.neutral_runs, found.neutral_run_count);
  }
  const auto end = static_cast<std::int64_t>(size);
  if ((parts & kScanNeutralRuns) != 0 &&
      end - found.neutral_from >= text_scan::kShortestNeutralRun) {
    scan.neutral_runs.push_back(found.neutral_from);
    scan.neutral_runs.push_back(end);
  }
  return scan;
}

TextScan scan_text(std::u32string_view text, unsigned parts) {
  static const KernelFamily widest = available_kernel_families().back();
  return scan_text(text, parts, widest);
}

}  // namespace scrivane
