// The codecs' inner loops, one set per family of processors, and the one place
// that picks the set this processor runs.
//
// Every codec is defined once, plainly, at the top of its own file; that
// definition is the `portable` family, which runs anywhere. The x86-64
// families run the same loops with vector instructions and give exactly the
// same results, failures and messages included. The family is chosen once,
// the first time a codec runs: the widest that the processor and the
// operating system support. The program reads no setting for it; tests,
// benchmarks and fuzzers run another family with KernelOverride.

#ifndef SCRIVANE_CODECS_KERNELS_H_
#define SCRIVANE_CODECS_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/utf8.h"

namespace scrivane {

enum class KernelFamily : unsigned char {
  portable,  // any processor
  avx2,      // x86-64 with AVX2, BMI1, BMI2, LZCNT and POPCNT
  avx512,    // the above and AVX-512 F, BW, VL, CD, VBMI and VBMI2
};

// One family's loops. A family without a vector loop of its own for a codec
// holds the portable one.
struct CodecKernels {
  KernelFamily family;
  // ROT13 and Caesar: `text` with each ASCII letter moved forward by
  // `places` (0..25) along its alphabet.
  std::u32string (*move_letters)(std::u32string_view text, unsigned places);
  std::u32string (*binary_encode)(std::u32string_view text);
  std::u32string (*binary_decode)(std::u32string_view text);
  std::u32string (*hexadecimal_encode)(std::u32string_view text);
  std::u32string (*hexadecimal_decode)(std::u32string_view text);
  std::u32string (*morse_encode)(std::u32string_view text);
  std::u32string (*morse_decode)(std::u32string_view text);
  std::u32string (*base64_encode)(std::u32string_view text);
  std::u32string (*base64_decode)(std::u32string_view text);
  std::size_t (*utf8_length)(std::u32string_view text) noexcept;
  std::optional<Utf8Failure> (*decode_utf8)(std::string_view bytes, std::u32string& out);
};

// What an x86-64 processor and its operating system say they support: the
// CPUID leaves that name the instructions the families use, and the register
// states that the operating system saves (XCR0). Zero everywhere on other
// processors.
struct ProcessorFeatures {
  std::uint32_t leaf1_ecx = 0;     // CPUID.(EAX=01H):ECX
  std::uint32_t leaf7_ebx = 0;     // CPUID.(EAX=07H, ECX=0):EBX
  std::uint32_t leaf7_ecx = 0;     // CPUID.(EAX=07H, ECX=0):ECX
  std::uint32_t extended_ecx = 0;  // CPUID.(EAX=80000001H):ECX
  // XGETBV with ECX=0; read only where leaf1_ecx has OSXSAVE, ignored where
  // it does not.
  std::uint64_t xcr0 = 0;
};

// The widest family that a processor with `features` runs: its instructions
// in CPUID, the saving of their registers in XCR0.
[[nodiscard]] KernelFamily widest_kernel_family(const ProcessorFeatures& features) noexcept;

// What this processor says, as widest_kernel_family reads it.
[[nodiscard]] ProcessorFeatures this_processor() noexcept;

// The families up to and including `widest`, `portable` first.
[[nodiscard]] std::vector<KernelFamily> kernel_families_up_to(KernelFamily widest);

// The families this processor runs, `portable` first and the widest last.
[[nodiscard]] std::span<const KernelFamily> available_kernel_families() noexcept;

// The loops of the chosen family, the ones every codec runs.
[[nodiscard]] const CodecKernels& codec_kernels() noexcept;

// The loops of `family`, which must be one that available_kernel_families()
// lists; for tests and fuzzers that hold the families to one another.
[[nodiscard]] const CodecKernels& codec_kernels(KernelFamily family) noexcept;

// While it lives, codec_kernels() on the thread that made it gives the loops
// of `family`, which must be one that available_kernel_families() lists: for
// tests and fuzzers that run the codecs with each family in turn. Nests.
class KernelOverride {
 public:
  explicit KernelOverride(KernelFamily family) noexcept;
  KernelOverride(const KernelOverride&) = delete;
  KernelOverride& operator=(const KernelOverride&) = delete;
  ~KernelOverride();

 private:
  const CodecKernels* previous_;
};

// "portable", "avx2" or "avx512".
[[nodiscard]] std::string_view kernel_family_name(KernelFamily family) noexcept;

// The families' own loops, which the tables point at. The portable ones are
// the codecs' plain definitions, the reference the others are tested against.
namespace portable {
std::u32string move_letters(std::u32string_view text, unsigned places);
std::u32string binary_encode(std::u32string_view text);
std::u32string binary_decode(std::u32string_view text);
std::u32string hexadecimal_encode(std::u32string_view text);
std::u32string hexadecimal_decode(std::u32string_view text);
std::u32string morse_encode(std::u32string_view text);
std::u32string morse_decode(std::u32string_view text);
std::u32string base64_encode(std::u32string_view text);
std::u32string base64_decode(std::u32string_view text);
std::size_t utf8_length(std::u32string_view text) noexcept;
std::optional<Utf8Failure> decode_utf8(std::string_view bytes, std::u32string& out);
}  // namespace portable

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_KERNELS_H_
