// A stand-in for libFuzzer's driver, so that the fuzz targets build with any
// compiler and run their committed corpora as ordinary tests: every file
// named on the command line, and every file inside a named directory, is
// passed once to `LLVMFuzzerTestOneInput`. A broken invariant aborts, as it
// does under libFuzzer; finding no input at all is an error too, since it
// means the corpus has gone missing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool run_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  // A copy of exactly the input's size, so that AddressSanitizer sees any
  // read past its end.
  std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
  std::fprintf(stderr, "running %s (%zu bytes)\n", path.c_str(), input.size());
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path argument(argv[i]);
    std::vector<fs::path> files;
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(argument, error)) {
        if (entry.is_regular_file()) {
          files.push_back(entry.path());
        }
      }
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(argument);
    }
    if (error) {
      std::fprintf(stderr, "cannot list %s: %s\n", argument.c_str(), error.message().c_str());
      return 1;
    }
    for (const fs::path& file : files) {
      if (!run_file(file)) {
        return 1;
      }
      ++count;
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "no inputs given\n");
    return 1;
  }
  std::fprintf(stderr, "replayed %zu inputs\n", count);
  return 0;
}
