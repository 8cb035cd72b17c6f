// What the benchmark programs share in reading their command lines.

#ifndef SCRIVANE_BENCH_COMMAND_LINE_H_
#define SCRIVANE_BENCH_COMMAND_LINE_H_

#include <sstream>
#include <string>
#include <vector>

namespace scrivane::bench {

// The items of a comma-separated list, empty ones left out: "a,,b" is
// {"a", "b"}.
inline std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream stream(list);
  for (std::string item; std::getline(stream, item, ',');) {
    if (!item.empty()) {
      items.push_back(item);
    }
  }
  return items;
}

}  // namespace scrivane::bench

#endif  // SCRIVANE_BENCH_COMMAND_LINE_H_
