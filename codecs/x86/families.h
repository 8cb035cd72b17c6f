// The tables of the x86-64 families, each defined in its directory's
// implementation.cpp, for the one choice in codecs/kernels.cpp.

#ifndef SCRIVANE_CODECS_X86_FAMILIES_H_
#define SCRIVANE_CODECS_X86_FAMILIES_H_

#include "codecs/kernels.h"

namespace scrivane {

namespace avx2 {
extern const CodecKernels kKernels;
}  // namespace avx2

namespace avx512 {
extern const CodecKernels kKernels;
}  // namespace avx512

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_X86_FAMILIES_H_
