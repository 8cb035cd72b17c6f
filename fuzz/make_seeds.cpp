// Writes the fuzz targets' seed corpora from the shared test vectors, each
// in the input form of its target (see the comment at the top of each
// target). The output is committed under fuzz/corpus/; run again after the
// vectors change:
//
//   build/fuzz/fuzz_make_seeds fuzz/corpus
//
// Files are named after what they hold, so rewriting leaves the inputs that
// fuzzing found (and that were added by hand) alone.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "codecs/codecs.h"
#include "fuzz/fuzz_support.h"
#include "tests/vectors.h"

namespace {

namespace fs = std::filesystem;
using scrivane::fuzz::reference_utf8;

class SeedWriter {
 public:
  explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

  // Writes one seed; an empty one is left out, since libFuzzer always tries
  // the empty input first.
  void write(std::string_view target, const std::string& name, const std::string& bytes) {
    if (bytes.empty()) {
      return;
    }
    const fs::path directory = root_ / target;
    fs::create_directories(directory);
    const fs::path file = directory / ("vector-" + name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      ok_ = false;
    }
    ++count_;
  }

  bool ok() const { return ok_; }
  int count() const { return count_; }

 private:
  fs::path root_;
  bool ok_ = true;
  int count_ = 0;
};

std::string packed(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    out.push_back(static_cast<char>(c >> 16));
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string shift_bytes(std::int64_t shift) {
  std::string out;
  const auto bits = static_cast<std::uint64_t>(shift);
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>(bits >> (8 * i)));
  }
  return out;
}

std::string lower_ascii(std::u32string_view method) {
  std::string out;
  for (const char32_t c : method) {
    out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c + 0x20 : c));
  }
  return out.empty() ? "empty" : out;
}

// The dispatch target's selector for `method`: its catalogue row, or the
// method text itself after the selector 0xC0, ended by a zero byte.
std::string dispatch_prefix(std::u32string_view method) {
  const std::span<const std::u32string> names = scrivane::method_names();
  for (std::size_t row = 0; row < names.size(); ++row) {
    if (names[row] == method) {
      return std::string(1, static_cast<char>(row));
    }
  }
  return "\xC0" + reference_utf8(method) + '\0';
}

void write_vector(SeedWriter& seeds, std::string_view kind, int index, std::u32string_view method,
                  std::u32string_view plain, std::u32string_view encoded) {
  const std::string name =
      std::string(kind) + "-" + lower_ascii(method) + "-" + std::to_string(index);
  const std::string plain_utf8 = reference_utf8(plain);
  const std::string encoded_utf8 = reference_utf8(encoded);
  if (method == U"Binary" || method == U"Hexadecimal") {
    seeds.write("number", name + "-encoded", encoded_utf8);
    seeds.write("number", name + "-plain-packed", packed(plain));
  } else if (method == U"ROT13" || method == U"Caesar") {
    seeds.write("rotation", name, shift_bytes(method == U"ROT13" ? 13 : 3) + plain_utf8);
  } else if (method == U"Morse") {
    seeds.write("morse", name + "-encoded", encoded_utf8);
    seeds.write("morse", name + "-plain", plain_utf8);
  } else if (method == U"Base64") {
    seeds.write("base64", name + "-encoded", encoded_utf8);
    seeds.write("base64", name + "-plain", plain_utf8);
  }
  seeds.write("dispatch", name + "-plain", dispatch_prefix(method) + plain_utf8);
  seeds.write("dispatch", name + "-encoded", dispatch_prefix(method) + encoded_utf8);
  // The kernels target takes the same selectors for the catalogue's methods,
  // and 7 for the UTF-8 reader.
  if (dispatch_prefix(method).size() == 1) {
    seeds.write("kernels", name + "-plain", dispatch_prefix(method) + plain_utf8);
    seeds.write("kernels", name + "-encoded", dispatch_prefix(method) + encoded_utf8);
  }
  seeds.write("kernels", name + "-utf8", "\x07" + plain_utf8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIRECTORY\n", argv[0]);
    return 2;
  }
  namespace v = scrivane::vectors;
  SeedWriter seeds{fs::path(argv[1])};
  int index = 0;
  for (const v::CodecVector& row : v::kRoundTrips) {
    write_vector(seeds, "round-trip", ++index, row.method, row.plain, row.encoded);
  }
  index = 0;
  for (const v::CodecVector& row : v::kEncodings) {
    write_vector(seeds, "encoding", ++index, row.method, row.plain, row.encoded);
  }
  index = 0;
  for (const v::CodecVector& row : v::kDecodings) {
    write_vector(seeds, "decoding", ++index, row.method, row.plain, row.encoded);
  }
  index = 0;
  for (const v::ErrorVector& row : v::kDecodeErrors) {
    write_vector(seeds, "error", ++index, row.method, U"", row.encoded);
  }

  // The Caesar shifts at and around the ends of int64.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* name;
    std::int64_t shift;
  } kShifts[] = {
      {"min", kMin},   {"min-plus-1", kMin + 1}, {"max", kMax}, {"max-minus-1", kMax - 1},
      {"minus-3", -3}, {"minus-26", -26},        {"zero", 0},   {"26", 26},
      {"29", 29}};
  for (const auto& [name, shift] : kShifts) {
    seeds.write("rotation", std::string("shift-") + name,
                shift_bytes(shift) + "Hello, World! abc xyz ABC XYZ \xC3\xA9\xC3\x9F");
    seeds.write("kernels", std::string("caesar-shift-") + name,
                "\x06" + shift_bytes(shift) + "Hello, World! abc xyz ABC XYZ \xC3\xA9\xC3\x9F");
  }

  if (!seeds.ok()) {
    return 1;
  }
  std::printf("wrote %d seeds\n", seeds.count());
  return 0;
}
