// The builds of the Binary and Hexadecimal codecs' inner loops, for tests that
// hold them to one another. The codecs run the fastest one the processor has;
// all of them give the same result.

#ifndef SCRIVANE_CODECS_NUMBER_KERNELS_H_
#define SCRIVANE_CODECS_NUMBER_KERNELS_H_

#include <string>
#include <string_view>
#include <vector>

namespace scrivane {

enum class NumberKernel {
  portable,  // any processor
  avx2,      // AVX2, BMI1, BMI2, LZCNT and POPCNT
  avx512,    // AVX-512 F, BW, VL, CD, VBMI and VBMI2 besides AVX2; Binary decoding as avx2
};

// The kernels this processor can run, `portable` first.
[[nodiscard]] std::vector<NumberKernel> number_kernels();

// binary_encode and hexadecimal_encode with the given kernel, one that
// number_kernels() lists.
[[nodiscard]] std::u32string binary_encode(std::u32string_view text, NumberKernel kernel);
[[nodiscard]] std::u32string hexadecimal_encode(std::u32string_view text, NumberKernel kernel);

// hexadecimal_decode with the given kernel's token readers: the same result
// and the same failures with each.
[[nodiscard]] std::u32string hexadecimal_decode(std::u32string_view text, NumberKernel kernel);

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_NUMBER_KERNELS_H_
