// Reading a new text once for everything the text store indexes: where its
// paragraphs start, where its code points above U+FFFF are, and its long
// stretches without a character that may be strong in bidirectional text.
//
// The pass runs with vector instructions where the processor has them
// (AVX2: eight code points to a compare, the matches read from a bit mask
// one by one) and plainly otherwise; both give the same indexes. The family
// is the one the codecs run (codecs/kernels.h), chosen once from what the
// processor and the operating system support.

#ifndef SCRIVANE_UI_TEXT_SCAN_H_
#define SCRIVANE_UI_TEXT_SCAN_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "codecs/kernels.h"
#include "ui/text_scan_kernel.h"

namespace scrivane {

// What a scan found, as the text store's indexes hold it. A part that was
// not looked for is left empty (`paragraph_starts` then holds only 0).
struct TextScan {
  // 0, then each position after a line break; CR LF is one break.
  std::vector<std::int64_t> paragraph_starts{0};
  // The position of each code point above U+FFFF (U+10000..U+10FFFF).
  std::vector<std::int64_t> supplementary;
  // Begin and end of each maximal stretch of at least
  // TextStore::kShortestNeutralRun code points none of which may be strong
  // (see may_be_strong), one pair after the other.
  std::vector<std::int64_t> neutral_runs;
  friend bool operator==(const TextScan&, const TextScan&) = default;
};

// Scans `text` for `parts` with the loops of the processor's widest family.
[[nodiscard]] TextScan scan_text(std::u32string_view text, unsigned parts = kScanAll);

// The same with the loops of `family`, which must be one that
// available_kernel_families() lists; a family without loops of its own for
// the scan (AVX-512) runs the next narrower one's. For tests, fuzzers and
// benchmarks that hold the families to one another.
[[nodiscard]] TextScan scan_text(std::u32string_view text, unsigned parts, KernelFamily family);

}  // namespace scrivane

#endif  // SCRIVANE_UI_TEXT_SCAN_H_
