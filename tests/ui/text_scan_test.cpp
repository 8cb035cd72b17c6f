// The scan that indexes a new text, in each family of loops this processor
// runs, against a plain reading of the text, for every set of parts.

#include "ui/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text_store.h"

namespace scrivane {
namespace {

// What a scan of `text` for `parts` finds, read code point by code point.
TextScan plain_scan(std::u32string_view text, unsigned parts) {
  TextScan scan;
  const auto size = static_cast<std::int64_t>(text.size());
  std::int64_t neutral_from = 0;
  for (std::int64_t at = 0; at < size; ++at) {
    const char32_t c = text[static_cast<std::size_t>(at)];
    const bool crlf =
        c == U'\r' && at + 1 < size && text[static_cast<std::size_t>(at) + 1] == U'\n';
    if ((parts & kScanLineBreaks) != 0 && is_line_break(c) && !crlf) {
      scan.paragraph_starts.push_back(at + 1);
    }
    if ((parts & kScanSupplementary) != 0 && is_supplementary(c)) {
      scan.supplementary.push_back(at);
    }
    if (may_be_strong(c)) {
      if ((parts & kScanNeutralRuns) != 0 && at - neutral_from >= TextStore::kShortestNeutralRun) {
        scan.neutral_runs.insert(scan.neutral_runs.end(), {neutral_from, at});
      }
      neutral_from = at + 1;
    }
  }
  if ((parts & kScanNeutralRuns) != 0 && size - neutral_from >= TextStore::kShortestNeutralRun) {
    scan.neutral_runs.insert(scan.neutral_runs.end(), {neutral_from, size});
  }
  return scan;
}

void expect_every_family_as_plain(std::u32string_view text, bool each_set_of_parts = true) {
  for (unsigned parts = each_set_of_parts ? 0u : unsigned{kScanAll}; parts <= kScanAll; ++parts) {
    const TextScan expected = plain_scan(text, parts);
    for (const KernelFamily family : available_kernel_families()) {
      SCOPED_TRACE(testing::Message() << kernel_family_name(family) << ", parts " << parts);
      ASSERT_EQ(scan_text(text, parts, family), expected);
    }
  }
}

// Code points at and around each edge of each test: the vector compares are
// unsigned, and a signed one would take the last few for small numbers.
const char32_t kEdges[] = {
    U'\0',      U'\t',         U'\n',         U'\v',         U'\f',     U'\r',      0x0E,
    U'\u0084',  U'\u0085',     U'\u0086',     U'\u2027',     U'\u2028', U'\u2029',  U'\u202A',
    U'\uFFFF',  U'\U00010000', U'\U0001F600', U'\U0010FFFF', 0x110000,  0x7FFFFFFF, 0x80000000,
    0x8000000A, 0xFFFFFFFF,    0xFFFF000A,    U' ',          U'0',      U'@',       U'A',
    U'Z',       U'[',          U'`',          U'a',          U'z',      U'{',       U'\u007F',
    U'\u0080',  U'\u05D0',     U'\u4E2D',
};

// Each code point above, alone in a text of digits or of letters, at each
// place of a 32-code-point step and of the tail after it (each set of
// parts), and around the end of a block of the driver (all parts); CR
// followed by LF at each of those places too.
TEST(TextScan, FindsEachCodePointAtEachPlace) {
  struct Places {
    std::size_t length;
    std::size_t from;
    std::size_t to;
  };
  const Places all_places[] = {
      {100, 0, 100}, {text_scan::kBlock + 100, text_scan::kBlock - 40, text_scan::kBlock + 40}};
  for (const char32_t filler : {U'1', U'x'}) {
    for (const auto [length, from, to] : all_places) {
      const bool short_text = length < text_scan::kBlock;
      for (std::size_t at = from; at < to; ++at) {
        std::u32string text(length, filler);
        for (const char32_t c : kEdges) {
          SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c)
                                          << std::dec << " at " << at << " of " << length);
          text[at] = c;
          expect_every_family_as_plain(text, short_text);
          if (c == U'\r' && at + 1 < length) {
            text[at + 1] = U'\n';
            expect_every_family_as_plain(text, short_text);
            text[at + 1] = filler;
          }
        }
      }
    }
  }
}

// Short texts, so that all of them is the tail after the vector steps.
TEST(TextScan, FindsWhatShortTextsHold) {
  for (std::size_t length = 0; length <= 70; ++length) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    std::u32string text;
    for (std::size_t i = 0; i < length; ++i) {
      text += kEdges[(i * 7) % std::size(kEdges)];
    }
    expect_every_family_as_plain(text);
    expect_every_family_as_plain(std::u32string(length, U'\n'));
    expect_every_family_as_plain(std::u32string(length, U'\r'));
    expect_every_family_as_plain(std::u32string(length, U'5'));
  }
}

// Stretches without letters just shorter than indexed, just as long and
// longer, beginning and ending at each place of a step, and reaching across
// blocks; the whole text one stretch.
TEST(TextScan, FindsStretchesWithoutLetters) {
  const std::int64_t shortest = TextStore::kShortestNeutralRun;
  for (const std::int64_t length : {shortest - 1, shortest, shortest + 1, shortest + 31}) {
    for (std::int64_t begin = 0; begin < 40; ++begin) {
      SCOPED_TRACE(testing::Message() << length << " from " << begin);
      std::u32string text(static_cast<std::size_t>(begin + length + 40), U'a');
      for (std::int64_t i = begin; i < begin + length; ++i) {
        text[static_cast<std::size_t>(i)] = U'7';
      }
      expect_every_family_as_plain(text);
      expect_every_family_as_plain(text.substr(0, static_cast<std::size_t>(begin + length)));
    }
  }
  std::u32string across(3 * text_scan::kBlock, U'.');
  across[text_scan::kBlock - 3] = U'b';
  across[2 * text_scan::kBlock + 5] = U'\u00E9';
  expect_every_family_as_plain(across);
  expect_every_family_as_plain(std::u32string(2 * text_scan::kBlock + 1, U' '));
}

// Long random texts of the code points above in runs, mostly of one kind,
// as results are: many blocks, breaks and astral characters close together
// and far apart.
TEST(TextScan, FindsWhatRandomTextsHold) {
  std::mt19937 random(20);
  for (int round = 0; round < 40; ++round) {
    std::u32string text;
    const std::size_t length = random() % 30000;
    while (text.size() < length) {
      const char32_t c = kEdges[random() % std::size(kEdges)];
      const std::size_t run = random() % 4 == 0 ? random() % 200 : 1 + random() % 3;
      text.append(run, c);
      if (random() % 8 == 0) {
        text += U"\r\n";
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_every_family_as_plain(text);
  }
}

}  // namespace
}  // namespace scrivane
