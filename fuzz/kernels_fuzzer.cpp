// Fuzzes the kernel families against one another: every family this
// processor runs must give exactly what the portable one, the codecs' plain
// definition, gives, result and diagnostic alike.
//
// Input: one selector byte, then the rest. Selector % 8 picks what runs: 0-5
// a method of the catalogue, by its place in method_names(), whose encoder,
// decoder and decoder of the encoder's result all run on the text; 6 Caesar
// with the shift in the next eight bytes; 7 the UTF-8 reader on the raw
// bytes and the UTF-8 length of the text. Selector bit 3 reads the text as
// packed code points instead of UTF-8-ish bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codecs/codecs.h"
#include "codecs/kernels.h"
#include "codecs/utf8.h"
#include "fuzz/fuzz_support.h"

namespace scrivane::fuzz {
namespace {

// Runs `convert` with each available family and checks that every one gives
// what the portable family gives.
template <typename Convert>
void check_families(Convert&& convert) {
  Outcome reference;
  {
    const KernelOverride portable(KernelFamily::portable);
    reference = outcome_of(convert);
  }
  for (const KernelFamily family : available_kernel_families()) {
    const KernelOverride use(family);
    FUZZ_CHECK(outcome_of(convert) == reference);
  }
}

// What the UTF-8 reader of `kernels` makes of `bytes`, the failure folded
// into the message.
Outcome read_utf8(const CodecKernels& kernels, std::string_view bytes) {
  std::u32string out = U"kept";  // decoding appends
  if (const std::optional<Utf8Failure> failure = kernels.decode_utf8(bytes, out)) {
    return {std::nullopt,
            std::string(describe(failure->fault)) + " at " + std::to_string(failure->offset)};
  }
  return {out, {}};
}

}  // namespace
}  // namespace scrivane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane;
  using namespace scrivane::fuzz;
  if (size == 0) {
    return 0;
  }
  const std::uint8_t selector = data[0];
  ++data, --size;
  const unsigned what = selector % 8;
  if (what == 7) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u32string text = text_from_packed(data, size);
    const Outcome reference = read_utf8(codec_kernels(KernelFamily::portable), bytes);
    const std::size_t length = codec_kernels(KernelFamily::portable).utf8_length(text);
    for (const KernelFamily family : available_kernel_families()) {
      FUZZ_CHECK(read_utf8(codec_kernels(family), bytes) == reference);
      FUZZ_CHECK(codec_kernels(family).utf8_length(text) == length);
    }
    return 0;
  }
  std::int64_t shift = 0;
  if (what == 6) {
    shift = read_int64(data, size);
    const std::size_t skipped = size < 8 ? size : 8;
    data += skipped, size -= skipped;
  }
  const std::u32string text =
      (selector & 8) != 0 ? text_from_packed(data, size) : text_from_utf8ish(data, size);
  if (what == 6) {
    check_families([&] { return caesar_encode(text, shift); });
    check_families([&] { return caesar_decode(text, shift); });
    return 0;
  }
  const std::u32string& method = method_names()[what];
  check_families([&] { return encode_dispatch(method, text); });
  check_families([&] { return decode_dispatch(method, text); });
  check_families([&] { return decode_dispatch(method, encode_dispatch(method, text)); });
  return 0;
}
