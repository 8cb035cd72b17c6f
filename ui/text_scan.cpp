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

template <unsigned Parts>
struct PlainLoop {
  static void run(const char32_t* text, std::size_t size, std::size_t from, std::size_t to,
                  BlockFindings& found) noexcept {
    scan_plainly<Parts>(text, size, from, to, found);
  }
};

}  // namespace

void scan_block(const char32_t* text, std::size_t size, std::size_t from, std::size_t to,
                unsigned parts, BlockFindings& found) noexcept {
  scan_with_parts<PlainLoop>(parts, text, size, from, to, found);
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
