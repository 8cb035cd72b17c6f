// The vector extensions that the codecs' fastest loops need, asked of the
// processor once. Every codec also has a plain loop for any processor, and a
// build of the library with SCRIVANE_PORTABLE_CODECS defined takes only the
// plain loops, so that the tests can hold them to the same results on a
// machine whose processor has every extension.

#ifndef SCRIVANE_CODECS_CPU_H_
#define SCRIVANE_CODECS_CPU_H_

namespace scrivane {

// AVX2 with BMI1, BMI2 and POPCNT (every x86-64 processor with AVX2 has the
// others too, and LZCNT, which not every compiler lets one ask about).
[[nodiscard]] bool cpu_has_avx2() noexcept;

// The above and AVX-512 F, BW, VL, CD, VBMI and VBMI2 (Intel since Ice Lake,
// AMD since Zen 4).
[[nodiscard]] bool cpu_has_avx512() noexcept;

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_CPU_H_
