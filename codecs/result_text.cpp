#include "codecs/result_text.h"

#include <cstddef>
#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace scrivane {

namespace {

// The sizes of a page and of a huge page of x86-64 and of most other 64-bit
// targets. (A system of larger pages takes advice for the pages inside.)
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Storage of this size or more is worth a system call.
constexpr std::size_t kPopulateBytes = 256 << 10;

}  // namespace

void advise_result_storage(char32_t* storage, std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  const std::size_t bytes = size * sizeof(char32_t);
  if (bytes < kPopulateBytes) {
    return;
  }
  // Page boundaries are worked out on the address, and the pages reached
  // from the storage's own pointer.
  auto* const base = reinterpret_cast<unsigned char*>(storage);
  const auto begin = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t end = begin + bytes;
  const auto at = [base, begin](std::uintptr_t address) { return base + (address - begin); };
  // Advice is taken for whole pages only.
  const std::uintptr_t first_page = (begin + kPageBytes - 1) / kPageBytes * kPageBytes;
  const std::uintptr_t last_page = end / kPageBytes * kPageBytes;
  // Storage the allocator has handed out before is in memory already, and
  // populating it again would cost more than it saves: the last page tells.
  unsigned char resident = 0;
  if (first_page >= last_page ||
      ::mincore(at(last_page - kPageBytes), kPageBytes, &resident) != 0 || (resident & 1) != 0) {
    return;
  }
  // The whole huge pages inside, each faulted in at its first touch; only
  // those: a part of a huge page gets none.
  const std::uintptr_t first_huge = (begin + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const std::uintptr_t last_huge = end / kHugePageBytes * kHugePageBytes;
  const auto populate = [&at](std::uintptr_t from, std::uintptr_t to) {
    if (from < to) {
      (void)::madvise(at(from), to - from, MADV_POPULATE_WRITE);
    }
  };
  // A refusal leaves the memory as it was; so does an older kernel, which
  // knows neither advice.
  if (first_huge < last_huge &&
      ::madvise(at(first_huge), last_huge - first_huge, MADV_HUGEPAGE) == 0) {
    populate(first_page, first_huge);
    populate(last_huge, last_page);
  } else {
    populate(first_page, last_page);
  }
#else
  (void)storage;
  (void)size;
#endif
}

}  // namespace scrivane
