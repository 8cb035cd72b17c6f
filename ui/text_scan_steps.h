// The plain scan of a text, code point by code point: the whole of the
// portable loop, and the tail of the vector ones. No include guard: each file
// that uses it includes it inside its own anonymous namespace, after
// ui/text_scan_kernel.h and <cstddef>/<cstdint>, so that it gets a copy of its
// own built for its own instructions (see codecs/x86/README.md).

// The tests are written without a branch (| rather than ||), as the vector
// loops compute them; unsigned differences make each range one compare.

constexpr bool scan_is_line_break(std::uint32_t c) noexcept {
  // LF, VT, FF, CR; NEL; U+2028 and U+2029.
  return (c - 0x0A < 4) | (c == 0x85) | ((c | 1) == 0x2029);
}

constexpr bool scan_is_supplementary(std::uint32_t c) noexcept {
  return c - 0x10000 < 0x100000;
}

constexpr bool scan_may_be_strong(std::uint32_t c) noexcept {
  return (c >= 0x80) | ((c | 0x20) - 0x61 < 26);
}

// Whether the line break at `at` starts a paragraph after it: all do but a
// CR that an LF follows, since CR LF is one break.
constexpr bool scan_starts_after(const char32_t* text, std::size_t size, std::size_t at) noexcept {
  return !(text[at] == U'\r' && at + 1 < size && text[at + 1] == U'\n');
}

// The stretch before the character that may be strong at `at`: indexed when
// long enough; the next one starts after it.
constexpr void scan_close_neutral_run(std::size_t at,
                                      scrivane::text_scan::BlockFindings& found) noexcept {
  const auto end = static_cast<std::int64_t>(at);
  if (end - found.neutral_from >= scrivane::text_scan::kShortestNeutralRun) {
    found.neutral_runs[found.neutral_run_count++] = found.neutral_from;
    found.neutral_runs[found.neutral_run_count++] = end;
  }
  found.neutral_from = end + 1;
}

template <unsigned Parts>
void scan_plainly(const char32_t* text, std::size_t size, std::size_t from, std::size_t to,
                  scrivane::text_scan::BlockFindings& found) noexcept {
  for (std::size_t at = from; at < to; ++at) {
    const std::uint32_t c = text[at];
    if constexpr ((Parts & scrivane::kScanLineBreaks) != 0) {
      if (scan_is_line_break(c) && scan_starts_after(text, size, at)) {
        found.starts[found.start_count++] = static_cast<std::int64_t>(at + 1);
      }
    }
    if constexpr ((Parts & scrivane::kScanSupplementary) != 0) {
      if (scan_is_supplementary(c)) {
        found.supplementary[found.supplementary_count++] = static_cast<std::int64_t>(at);
      }
    }
    if constexpr ((Parts & scrivane::kScanNeutralRuns) != 0) {
      if (scan_may_be_strong(c)) {
        scan_close_neutral_run(at, found);
      }
    }
  }
}

// Runs `loop` instantiated for the run-time set `parts`.
template <template <unsigned> class Loop>
void scan_with_parts(unsigned parts, const char32_t* text, std::size_t size, std::size_t from,
                     std::size_t to, scrivane::text_scan::BlockFindings& found) noexcept {
  switch (parts & 7) {
    case 1:
      return Loop<1>::run(text, size, from, to, found);
    case 2:
      return Loop<2>::run(text, size, from, to, found);
    case 3:
      return Loop<3>::run(text, size, from, to, found);
    case 4:
      return Loop<4>::run(text, size, from, to, found);
    case 5:
      return Loop<5>::run(text, size, from, to, found);
    case 6:
      return Loop<6>::run(text, size, from, to, found);
    case 7:
      return Loop<7>::run(text, size, from, to, found);
    default:
      return;
  }
}
