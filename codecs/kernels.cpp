// The one choice of the codecs' loops: what the processor can run, asked once,
// and the table of the family taken.

#include "codecs/kernels.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#if defined(SCRIVANE_X86_KERNELS)
#include <cpuid.h>

#include "codecs/x86/families.h"
#endif

namespace scrivane {
namespace {

/* clang-format off */
constexpr CodecKernels kPortable{
    KernelFamily::portable,
    portable::move_letters,
    portable::binary_encode,      portable::binary_decode,
    portable::hexadecimal_encode, portable::hexadecimal_decode,
    portable::morse_encode,       portable::morse_decode,
    portable::base64_encode,      portable::base64_decode,
    portable::utf8_length,        portable::decode_utf8,
};

/* clang-format on */

constexpr std::array<std::string_view, 3> kFamilyNames{"portable", "avx2", "avx512"};

#if defined(SCRIVANE_X86_KERNELS)

struct CpuidLeaf {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidLeaf cpuid(unsigned leaf, unsigned subleaf = 0) noexcept {
  CpuidLeaf r;
  if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) {
    return {};
  }
  return r;
}

constexpr bool has(unsigned reg, unsigned bit) noexcept {
  return ((reg >> bit) & 1) != 0;
}

// Which register states the operating system saves on a context switch
// (XCR0); only meaningful when CPUID says it has enabled XSAVE.
std::uint64_t saved_register_states() noexcept {
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

// The widest family that both the processor and the operating system
// support: the instructions in CPUID, the registers' saving in XCR0.
KernelFamily widest_family() noexcept {
  const CpuidLeaf basic = cpuid(1);
  const CpuidLeaf extended = cpuid(7);
  const CpuidLeaf amd = cpuid(0x8000'0001);
  if (!has(basic.ecx, 27) || !has(basic.ecx, 28)) {  // OSXSAVE, AVX
    return KernelFamily::portable;
  }
  const std::uint64_t states = saved_register_states();
  constexpr std::uint64_t kYmm = 0x6;         // SSE and AVX state
  constexpr std::uint64_t kZmm = 0x6 | 0xE0;  // and the opmask and upper ZMM states
  const bool avx2 = (states & kYmm) == kYmm && has(basic.ecx, 23) &&  // POPCNT
                    has(extended.ebx, 3) && has(extended.ebx, 5) &&   // BMI1, AVX2
                    has(extended.ebx, 8) && has(amd.ecx, 5);          // BMI2, LZCNT
  if (!avx2) {
    return KernelFamily::portable;
  }
  const bool avx512 = (states & kZmm) == kZmm && has(extended.ebx, 16) &&  // F
                      has(extended.ebx, 28) && has(extended.ebx, 30) &&    // CD, BW
                      has(extended.ebx, 31) && has(extended.ecx, 1) &&     // VL, VBMI
                      has(extended.ecx, 6);                                // VBMI2
  return avx512 ? KernelFamily::avx512 : KernelFamily::avx2;
}

#else

KernelFamily widest_family() noexcept {
  return KernelFamily::portable;
}

#endif

const CodecKernels& table_of(KernelFamily family) noexcept {
  switch (family) {
#if defined(SCRIVANE_X86_KERNELS)
    case KernelFamily::avx2:
      return avx2::kKernels;
    case KernelFamily::avx512:
      return avx512::kKernels;
#endif
    default:
      return kPortable;
  }
}

thread_local const CodecKernels* overridden = nullptr;

}  // namespace

std::span<const KernelFamily> available_kernel_families() noexcept {
  static const std::vector<KernelFamily> families = [] {
    std::vector<KernelFamily> all{KernelFamily::portable};
    for (unsigned f = 1; f <= static_cast<unsigned>(widest_family()); ++f) {
      all.push_back(static_cast<KernelFamily>(f));
    }
    return all;
  }();
  return families;
}

std::string_view kernel_family_name(KernelFamily family) noexcept {
  return kFamilyNames[static_cast<std::size_t>(family)];
}

const CodecKernels& codec_kernels() noexcept {
  if (overridden != nullptr) {
    return *overridden;
  }
  static const CodecKernels& widest = table_of(available_kernel_families().back());
  return widest;
}

const CodecKernels& codec_kernels(KernelFamily family) noexcept {
  return table_of(family);
}

KernelOverride::KernelOverride(KernelFamily family) noexcept : previous_(overridden) {
  overridden = &table_of(family);
}

KernelOverride::~KernelOverride() {
  overridden = previous_;
}

}  // namespace scrivane
