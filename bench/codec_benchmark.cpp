// Throughput of every codec in both directions, beside a plain copy.
//
// Each case is named BM_<Method>_<encode|decode>/<prose|mixed>/<size>, where
// the size is the bytes of the plain text as a std::u32string (1 KiB is 256
// code points). A decoder reads what its encoder wrote for that text. The
// counters, all per second of real time:
//   in_B/s     bytes of the input std::u32string
//   out_B/s    bytes of the result std::u32string
//   chars/s    code points of the plain text (the input when encoding, the
//              result when decoding): the unit for comparing with other tools
//   copy_B/s   a memcpy of max(input, result) bytes between two buffers
//              allocated and touched beforehand, timed right after the codec
//   of_copy    the codec's speed on max(input, result) bytes as a fraction
//              of that memcpy: 1 means as fast as a plain copy
// BM_memcpy/<bytes> shows the copy on its own at each size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/codec_table.h"
#include "bench/corpus.h"

namespace scrivane::bench {
namespace {

constexpr std::array<std::size_t, 4> kSizes = {1 << 10, 64 << 10, 1 << 20, 16 << 20};

std::string size_name(std::size_t bytes) {
  return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + "MiB"
                            : std::to_string(bytes >> 10) + "KiB";
}

// Texts are built on first use, outside any timed loop, and kept for the run.
const std::u32string& plain_text(Corpus corpus, std::size_t bytes) {
  static std::map<std::pair<Corpus, std::size_t>, std::u32string> cache;
  auto [it, added] = cache.try_emplace({corpus, bytes});
  if (added) {
    it->second = make_text(corpus, bytes / sizeof(char32_t));
  }
  return it->second;
}

const std::u32string& encoded_text(const CodecRow& row, Corpus corpus, std::size_t bytes) {
  static std::map<std::tuple<std::string_view, Corpus, std::size_t>, std::u32string> cache;
  auto [it, added] = cache.try_emplace({row.name, corpus, bytes});
  if (added) {
    it->second = row.encode(plain_text(corpus, bytes));
  }
  return it->second;
}

// Two buffers for the copy, allocated and touched before they are timed.
struct CopyBuffers {
  std::vector<char> from;
  std::vector<char> to;
  void fit(std::size_t bytes) {
    if (from.size() < bytes) {
      from.assign(bytes, 'a');
      to.assign(bytes, 'b');
    }
  }
};

CopyBuffers& copy_buffers() {
  static CopyBuffers buffers;
  return buffers;
}

// Seconds per memcpy of `bytes`, averaged over `iterations` copies.
double copy_seconds(std::size_t bytes, std::int64_t iterations) {
  CopyBuffers& buffers = copy_buffers();
  buffers.fit(bytes);
  std::memcpy(buffers.to.data(), buffers.from.data(), bytes);  // warm
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < iterations; ++i) {
    benchmark::DoNotOptimize(buffers.from.data());
    std::memcpy(buffers.to.data(), buffers.from.data(), bytes);
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(iterations);
}

void run_codec(benchmark::State& state, const CodecRow& row, bool encode, Corpus corpus,
               std::size_t bytes) {
  const std::u32string& plain = plain_text(corpus, bytes);
  const std::u32string& input = encode ? plain : encoded_text(row, corpus, bytes);
  const Convert convert = encode ? row.encode : row.decode;

  // Correctness, once, before the clock starts.
  {
    std::u32string result;
    try {
      result = convert(input);
    } catch (const ConversionError& error) {
      state.SkipWithError(error.what());
      return;
    }
    const std::string fault =
        encode ? check_encoding(row, plain, result)
               : (result == (row.name == "Morse" ? morse_round_trip(plain) : plain)
                      ? std::string()
                      : std::string("the decoded text is not the plain text"));
    if (!fault.empty()) {
      state.SkipWithError(fault.c_str());
      return;
    }
  }

  std::size_t result_size = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::u32string result = convert(input);
    result_size = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double codec_seconds = elapsed.count() / static_cast<double>(state.iterations());

  const double in_bytes = static_cast<double>(input.size() * sizeof(char32_t));
  const double out_bytes = static_cast<double>(result_size * sizeof(char32_t));
  const double larger = std::max(in_bytes, out_bytes);
  const double copy = copy_seconds(static_cast<std::size_t>(larger), state.iterations());
  const double n = static_cast<double>(state.iterations());
  using benchmark::Counter;
  state.counters["in_B/s"] = Counter(in_bytes * n, Counter::kIsRate);
  state.counters["out_B/s"] = Counter(out_bytes * n, Counter::kIsRate);
  state.counters["chars/s"] = Counter(static_cast<double>(plain.size()) * n, Counter::kIsRate);
  state.counters["copy_B/s"] = Counter(larger / copy);
  state.counters["of_copy"] = Counter(copy / codec_seconds);
}

void run_copy(benchmark::State& state, std::size_t bytes) {
  CopyBuffers& buffers = copy_buffers();
  buffers.fit(bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(buffers.from.data());
    std::memcpy(buffers.to.data(), buffers.from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.counters["in_B/s"] =
      benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void register_all() {
  for (const CodecRow& row : kCodecs) {
    for (const bool encode : {true, false}) {
      for (const Corpus corpus : kCorpora) {
        for (const std::size_t bytes : kSizes) {
          const std::string name = "BM_" + std::string(row.name) +
                                   (encode ? "_encode/" : "_decode/") +
                                   std::string(corpus_name(corpus)) + "/" + size_name(bytes);
          benchmark::RegisterBenchmark(name.c_str(),
                                       [&row, encode, corpus, bytes](benchmark::State& s) {
                                         run_codec(s, row, encode, corpus, bytes);
                                       })
              ->UseRealTime()
              ->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
  for (std::size_t bytes = 1 << 10; bytes <= (std::size_t{576} << 20); bytes *= 4) {
    benchmark::RegisterBenchmark(("BM_memcpy/" + size_name(bytes)).c_str(),
                                 [bytes](benchmark::State& s) { run_copy(s, bytes); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace
}  // namespace scrivane::bench

int main(int argc, char** argv) {
  scrivane::bench::register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
