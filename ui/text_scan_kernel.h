// The loop of a text scan over one block, as each family of processors runs
// it, and where it leaves what it found. Declarations and plain data only:
// a file built for a family's instructions includes this and shares nothing
// else (see codecs/x86/README.md for why).

#ifndef SCRIVANE_UI_TEXT_SCAN_KERNEL_H_
#define SCRIVANE_UI_TEXT_SCAN_KERNEL_H_

#include <cstddef>
#include <cstdint>

namespace scrivane {

// What a scan looks for; a set of them is an `unsigned` of these bits.
enum ScanPart : unsigned {
  kScanLineBreaks = 1,     // paragraph starts
  kScanSupplementary = 2,  // code points above U+FFFF
  kScanNeutralRuns = 4,    // stretches without a character that may be strong
  kScanAll = 7,
};

}  // namespace scrivane

namespace scrivane::text_scan {

// A stretch without a character that may be strong is indexed from this
// length on (TextStore::kShortestNeutralRun).
constexpr std::int64_t kShortestNeutralRun = 64;

// The most code points a block loop reads at once, so that what it finds
// fits in arrays of a fixed size.
constexpr std::size_t kBlock = 4096;

// The most entries one block adds to the stretches: each stretch but the
// first ends inside the block after kShortestNeutralRun code points of it.
constexpr std::size_t kMostRunEntriesInBlock = 2 * (kBlock / kShortestNeutralRun + 1);

// What a block loop found, positions counted from the start of the text.
struct BlockFindings {
  std::int64_t* starts;  // kBlock entries: the position after each line break
  std::size_t start_count;
  std::int64_t* supplementary;  // kBlock entries: each code point above U+FFFF
  std::size_t supplementary_count;
  std::int64_t* neutral_runs;  // kMostRunEntriesInBlock entries: begin, end, ...
  std::size_t neutral_run_count;
  // Where the stretch being read began: after the last character that may
  // be strong. Carried from block to block; the last stretch is closed by
  // the caller.
  std::int64_t neutral_from;
};

// Reads text[from, to) of text[0, size) for the parts (ScanPart bits) in
// `parts`, to - from <= kBlock, and appends what it finds to `found`, whose
// counts are zero on entry. May read text[to] (an LF after a CR).
using BlockScanner = void (*)(const char32_t* text, std::size_t size, std::size_t from,
                              std::size_t to, unsigned parts, BlockFindings& found) noexcept;

namespace portable {
void scan_block(const char32_t* text, std::size_t size, std::size_t from, std::size_t to,
                unsigned parts, BlockFindings& found) noexcept;
}  // namespace portable

namespace avx2 {
void scan_block(const char32_t* text, std::size_t size, std::size_t from, std::size_t to,
                unsigned parts, BlockFindings& found) noexcept;
}  // namespace avx2

}  // namespace scrivane::text_scan

#endif  // SCRIVANE_UI_TEXT_SCAN_KERNEL_H_
