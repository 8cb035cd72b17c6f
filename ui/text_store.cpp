#include "ui/text_store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ui/text_scan.h"

namespace scrivane {

namespace {

// Whether a paragraph starts after the code point `c` at some position,
// `next` being the code point after it (or 0 at the end): after every line
// break but a CR that an LF follows, since CR LF is one break.
constexpr bool starts_paragraph_after(char32_t c, char32_t next) noexcept {
  return is_line_break(c) && !(c == U'\r' && next == U'\n');
}

}  // namespace

static_assert(TextStore::kShortestNeutralRun == text_scan::kShortestNeutralRun);

std::string text_facts_violation(std::u32string_view text, TextFacts facts) {
  struct Claim {
    bool made;
    bool (*broken_by)(char32_t) noexcept;
    const char* says;
  };
  const Claim claims[] = {
      {facts.no_line_breaks, is_line_break, "no line break"},
      {facts.no_supplementary, is_supplementary, "nothing above U+FFFF"},
      {facts.no_maybe_strong, may_be_strong, "no letter and nothing outside ASCII"},
  };
  for (const Claim& claim : claims) {
    const auto* const found =
        claim.made ? std::find_if(text.begin(), text.end(), claim.broken_by) : text.end();
    if (found != text.end()) {
      char message[160];
      std::snprintf(message, sizeof message,
                    "the text was vouched to hold %s, but U+%04X is at %td of its %zu code points",
                    claim.says, static_cast<unsigned>(*found), found - text.begin(), text.size());
      return message;
    }
  }
  return {};
}

// ---- PositionIndex ----------------------------------------------------------

std::int64_t PositionIndex::count_up_to(Position value) const noexcept {
  std::int64_t low = 0;
  std::int64_t high = size();
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if ((*this)[middle] <= value) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void PositionIndex::add(std::size_t from, std::size_t to, Position delta) noexcept {
  const auto [first, second] = stored_.parts(from, to);
  for (Position& p : first) {
    p += delta;
  }
  for (Position& p : second) {
    p += delta;
  }
}

void PositionIndex::insert(std::int64_t index, std::span<const Position> positions) {
  if (positions.empty()) {
    return;
  }
  const auto i = static_cast<std::size_t>(index);
  stored_.replace(i, 0, positions.data(), positions.size());
  if (i < step_from_) {
    step_from_ += positions.size();
  } else if (step_ != 0) {
    add(i, i + positions.size(), -step_);  // they owe no step
  }
}

void PositionIndex::erase(std::int64_t from, std::int64_t to) {
  const auto begin = static_cast<std::size_t>(from);
  const auto end = static_cast<std::size_t>(to);
  if (begin == end) {
    return;
  }
  stored_.replace(begin, end - begin, nullptr, 0);
  if (end <= step_from_) {
    step_from_ -= end - begin;
  } else if (begin < step_from_) {
    step_from_ = begin;
  }
}

void PositionIndex::shift_from(std::int64_t index, Position delta) {
  const auto i = static_cast<std::size_t>(index);
  const std::size_t size = stored_.length();
  if (delta == 0 || i >= size) {
    return;
  }
  if (step_ == 0 || i == step_from_) {
    step_from_ = step_ == 0 ? i : step_from_;
    step_ += delta;
    return;
  }
  // Whichever costs less: settle the entries between the old step's start
  // and the new one, or pay one of the two steps entry by entry to the end.
  if (i > step_from_) {
    if (i - step_from_ <= size - i) {
      add(step_from_, i, step_);
      step_from_ = i;
      step_ += delta;
    } else {
      add(i, size, delta);
    }
  } else {
    if (step_from_ - i <= size - step_from_) {
      add(i, step_from_, delta);
      step_ += delta;
    } else {
      add(step_from_, size, step_);
      step_from_ = i;
      step_ = delta;
    }
  }
}

// ---- TextStore --------------------------------------------------------------

std::u32string TextStore::copy(Position from, Position to) const {
  const auto [first, second] =
      text_.parts(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
  std::u32string copied;
  copied.reserve(first.size() + second.size());
  copied.append(first.begin(), first.end());
  copied.append(second.begin(), second.end());
  return copied;
}

TextStore::Released TextStore::set_text(std::u32string text, TextFacts facts, bool keep_previous) {
#if !defined(NDEBUG)
  if (const std::string violation = text_facts_violation(text, facts); !violation.empty()) {
    std::fprintf(stderr, "TextStore::set_text: %s\n", violation.c_str());
    std::abort();
  }
#endif
  if (text.empty()) {
    text.shrink_to_fit();  // without the room it may have had
  }
  // Everything that may run out of memory first, so that the store holds
  // the previous text if it does.
  const unsigned parts = (facts.no_line_breaks ? 0u : kScanLineBreaks) |
                         (facts.no_supplementary ? 0u : kScanSupplementary) |
                         (facts.no_maybe_strong ? 0u : kScanNeutralRuns);
  TextScan scan = parts == 0 ? TextScan() : scan_text(text, parts);
  const auto size = static_cast<Position>(text.size());
  if (facts.no_maybe_strong && size >= kShortestNeutralRun) {
    scan.neutral_runs = {0, size};
  }
  Released released{keep_previous ? text_.take() : text_.release(), starts_.release(),
                    supplementary_.release(), neutral_runs_.release()};
  text_.assign(std::move(text));
  starts_.assign(std::move(scan.paragraph_starts));
  supplementary_.assign(std::move(scan.supplementary));
  neutral_runs_.assign(std::move(scan.neutral_runs));
  return released;
}

void TextStore::make_room(std::size_t least) {
  text_.reserve_room(std::max(least, text_.length() / 10));
}

void TextStore::replace(Position at, Position count, std::u32string_view inserted) {
  const auto inserted_count = static_cast<Position>(inserted.size());
  const Position delta = inserted_count - count;
  const Position old_end = at + count;
  const Position new_end = at + inserted_count;

  // The indexes are brought up to date after the text itself, except for
  // the stretches without letters, which need the old ones' ends.
  text_.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(count), inserted.data(),
                inserted.size());
  const Position size = this->size();

  // Code points above U+FFFF: those removed go, those inserted come.
  {
    const std::int64_t first = supplementary_.count_below(at);
    supplementary_.erase(first, supplementary_.count_below(old_end));
    supplementary_.shift_from(first, delta);
    std::vector<Position> found;
    for (Position i = 0; i < inserted_count; ++i) {
      if (is_supplementary(inserted[static_cast<std::size_t>(i)])) {
        found.push_back(at + i);
      }
    }
    supplementary_.insert(first, found);
  }

  // Paragraph starts: only a break from the code point before the edit (a
  // CR that may now be followed by an LF, or no longer) to the last one
  // inserted can have changed; a break after the edit is followed by what
  // followed it before. The starts those breaks gave, [at, old_end], go, and
  // the breaks of [at - 1, new_end) in the new text are read again.
  {
    const std::int64_t first = starts_.count_below(std::max<Position>(at, 1));
    starts_.erase(first, starts_.count_up_to(old_end));
    starts_.shift_from(first, delta);
    std::vector<Position> found;
    for (Position b = std::max<Position>(at - 1, 0); b < new_end; ++b) {
      if (starts_paragraph_after(this->at(b), b + 1 < size ? this->at(b + 1) : 0)) {
        found.push_back(b + 1);
      }
    }
    starts_.insert(first, found);
  }

  index_neutral_runs(at, count, inserted_count);
}

void TextStore::index_neutral_runs(Position at, Position count, Position inserted) {
  const Position old_end = at + count;
  const Position delta = inserted - count;
  const Position size = this->size();
  // The stretches that overlap or touch [at, old_end] in the old text are
  // taken out and read again with what was inserted: runs [first, last).
  const std::int64_t first = neutral_runs_.count_below(at) / 2;
  const std::int64_t last = (neutral_runs_.count_up_to(old_end) + 1) / 2;
  Position begin = at;  // of the stretch that reaches into the edit
  Position end = old_end;
  if (first < last) {
    begin = std::min(begin, neutral_runs_[2 * first]);
    end = std::max(end, neutral_runs_[2 * last - 1]);
  }
  // A stretch that reached into the edit from before is read from its
  // start; otherwise the one that ends at the edit is shorter than an
  // indexed one and is read code point by code point. The same after it.
  if (begin == at) {
    while (begin > 0 && !may_be_strong(this->at(begin - 1))) {
      --begin;
    }
  }
  Position end_after = end + delta;
  if (end == old_end) {
    while (end_after < size && !may_be_strong(this->at(end_after))) {
      ++end_after;
    }
  }
  neutral_runs_.erase(2 * first, 2 * last);
  neutral_runs_.shift_from(2 * first, delta);

  std::vector<Position> found;
  const auto close = [&](Position from, Position to) {
    if (to - from >= kShortestNeutralRun) {
      found.push_back(from);
      found.push_back(to);
    }
  };
  for (Position p = at; p < at + inserted; ++p) {
    if (may_be_strong(this->at(p))) {
      close(begin, p);
      begin = p + 1;
    }
  }
  close(begin, end_after);
  neutral_runs_.insert(2 * first, found);
}

Paragraph TextStore::paragraph(std::int64_t index) const noexcept {
  Paragraph p;
  p.begin = starts_[index];
  const bool last = index + 1 == starts_.size();
  p.end = last ? size() : starts_[index + 1];
  p.content_end = p.end;
  if (!last) {
    --p.content_end;
    if (at(p.content_end) == U'\n' && p.content_end > p.begin && at(p.content_end - 1) == U'\r') {
      --p.content_end;
    }
  }
  return p;
}

Position TextStore::first_maybe_strong_from(Position from) const noexcept {
  const Position size = this->size();
  from = std::max<Position>(from, 0);
  if (from >= size) {
    return size;
  }
  // Inside an indexed stretch, the answer is its end; before the next one,
  // it is at most kShortestNeutralRun code points away, or that stretch's
  // end.
  const std::int64_t up_to = neutral_runs_.count_up_to(from);
  if (up_to % 2 == 1) {
    return neutral_runs_[up_to];
  }
  const bool more = up_to < neutral_runs_.size();
  const Position next_run = more ? neutral_runs_[up_to] : size;
  for (Position p = from; p < next_run; ++p) {
    if (may_be_strong(at(p))) {
      return p;
    }
  }
  return more ? neutral_runs_[up_to + 1] : size;
}

Position TextStore::from_utf16_offset(std::int64_t offset) const noexcept {
  if (offset <= 0) {
    return 0;
  }
  // Code point i above U+FFFF, at position p, takes the units p + i and
  // p + i + 1: the answer lies after every one whose second unit is before
  // `offset`.
  std::int64_t low = 0;
  std::int64_t high = supplementary_.size();
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (supplementary_[middle] + middle + 1 < offset) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::min(offset - low, size());
}

}  // namespace scrivane
