// The choice of the kernel family that a test program runs, from the name in
// its SCRIVANE_CODEC_KERNEL.

#ifndef SCRIVANE_TESTS_SUPPORT_KERNEL_CHOICE_H_
#define SCRIVANE_TESTS_SUPPORT_KERNEL_CHOICE_H_

#include <span>
#include <string>

#include "codecs/kernels.h"

namespace scrivane::testing {

// The family to run for a requested family name (null or empty: none asked
// for), given the families available, widest last, for a test program
// that reads it from SCRIVANE_CODEC_KERNEL. When the request cannot be met,
// `warning` is the line to print, e.g.
//   scrivane: SCRIVANE_CODEC_KERNEL=avx512 needs instructions this processor lacks; using avx2
struct KernelChoice {
  KernelFamily family;
  std::string warning;
};
[[nodiscard]] KernelChoice choose_kernel_family(const char* requested,
                                                std::span<const KernelFamily> available);

}  // namespace scrivane::testing

#endif  // SCRIVANE_TESTS_SUPPORT_KERNEL_CHOICE_H_
