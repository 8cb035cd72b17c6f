// The process's own memory, as Linux reports it in /proc/self, for the
// benchmarks that measure the window's peak memory from inside the process.

#ifndef SCRIVANE_BENCH_PROCESS_MEMORY_H_
#define SCRIVANE_BENCH_PROCESS_MEMORY_H_

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

namespace scrivane::bench {

// A field of /proc/self/status given in kB, such as "VmRSS:" (the resident
// set) or "VmHWM:" (its peak), in bytes; 0 where the field is missing.
inline std::size_t status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) {
      return std::strtoull(line.c_str() + std::string(field).size(), nullptr, 10) * 1024;
    }
  }
  return 0;
}

// Starts a new peak: the kernel sets VmHWM back to the current VmRSS, which
// is returned.
inline std::size_t reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_bytes("VmRSS:");
}

}  // namespace scrivane::bench

#endif  // SCRIVANE_BENCH_PROCESS_MEMORY_H_
