#include "ui/text_store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace scrivane {

namespace {

std::int64_t count_supplementary(std::u32string_view text) noexcept {
  std::int64_t count = 0;
  for (const char32_t c : text) {
    count += (c > 0xFFFF && c <= 0x10FFFF) ? 1 : 0;
  }
  return count;
}

// Whether any of the `count` code points at `text` is a line break. One
// pass without a branch, which turns into vector code.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
bool holds_break(const char32_t* text, std::size_t count) noexcept {
  std::uint32_t found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t c = text[i];
    found |= static_cast<std::uint32_t>(c - 0x0A < 4) | static_cast<std::uint32_t>(c == 0x85) |
             static_cast<std::uint32_t>((c | 1) == 0x2029);
  }
  return found != 0;
}

// Whether `c` could be a strong character of bidirectional text: a Latin
// letter, or anything outside ASCII.
constexpr bool may_be_strong(char32_t c) noexcept {
  return c >= 0x80 || ((c | 0x20) - U'a') < 26;
}

// What one pass over a block finds: how many line breaks, code points above
// U+FFFF, and characters that may be strong there are.
struct BlockFacts {
  std::uint32_t breaks = 0;
  std::uint32_t supplementary = 0;
  std::uint32_t maybe_strong = 0;
};

// Without a branch (the tests are combined with | rather than ||), which
// turns into vector code; built for AVX-512, AVX2 and any x86-64, picked by
// glibc (an ifunc) when the program loads.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
BlockFacts
block_facts(const char32_t* text, std::size_t count) noexcept {
  std::uint32_t breaks = 0;
  std::uint32_t supplementary = 0;
  std::uint32_t maybe_strong = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t c = text[i];
    breaks += static_cast<std::uint32_t>(c - 0x0A < 4) | static_cast<std::uint32_t>(c == 0x85) |
              static_cast<std::uint32_t>((c | 1) == 0x2029);
    supplementary += static_cast<std::uint32_t>(c - 0x10000 < 0x100000);
    maybe_strong +=
        static_cast<std::uint32_t>(c >= 0x80) | static_cast<std::uint32_t>((c | 0x20) - 0x61 < 26);
  }
  return {breaks, supplementary, maybe_strong};
}

constexpr Position kBlock = 4096;

}  // namespace

Position TextStore::first_maybe_strong_from(Position from) const noexcept {
  if (from <= first_maybe_strong_) {
    return first_maybe_strong_;
  }
  const char32_t* const data = text_.data();
  const Position size = this->size();
  // Asked again and again from just past the last answer, in text where many
  // characters may be strong but are not (emoji, marks): a few are looked at
  // one by one before whole blocks.
  const Position near = std::min(size, from + 64);
  for (Position at = from; at < near; ++at) {
    if (may_be_strong(data[at])) {
      return at;
    }
  }
  for (Position block = near; block < size; block += kBlock) {
    const Position end = std::min(size, block + kBlock);
    if (block_facts(data + block, static_cast<std::size_t>(end - block)).maybe_strong == 0) {
      continue;
    }
    Position at = block;
    while (!may_be_strong(data[at])) {
      ++at;
    }
    return at;
  }
  return size;
}

void TextStore::scan_breaks(Position from, Position to, std::vector<Position>& found) const {
  const char32_t* const data = text_.data();
  const Position size = this->size();
  // Blocks without a line break, most of a long result, are passed over.
  Position at = from;
  for (Position block = from; block < to; block += kBlock) {
    const Position end = std::min(to, block + kBlock);
    if (at >= end || !holds_break(data + block, static_cast<std::size_t>(end - block))) {
      continue;
    }
    for (at = std::max(at, block); at < end; ++at) {
      const char32_t c = data[at];
      if (!is_line_break(c)) {
        continue;
      }
      // CR LF is one break, also when the LF is in the next block.
      if (c == U'\r' && at + 1 < size && data[at + 1] == U'\n') {
        ++at;
      }
      found.push_back(at + 1);
    }
  }
}

void TextStore::set_text(std::u32string text) {
  text_ = std::move(text);
  starts_.assign(1, 0);
  supplementary_ = 0;
  const Position size = this->size();
  first_maybe_strong_ = size;
  // One pass over the text finds what the index needs; only blocks that hold
  // line breaks or letters are looked at again.
  const char32_t* const data = text_.data();
  Position scanned = 0;  // breaks are found up to here
  for (Position block = 0; block < size; block += kBlock) {
    const Position end = std::min(size, block + kBlock);
    const BlockFacts facts = block_facts(data + block, static_cast<std::size_t>(end - block));
    supplementary_ += facts.supplementary;
    if (facts.breaks != 0 && scanned < end) {
      scan_breaks(std::max(block, scanned), end, starts_);
      // A CR LF across the blocks' edge was taken whole.
      scanned = std::max(end, starts_.back());
    }
    if (facts.maybe_strong != 0 && first_maybe_strong_ == size) {
      Position at = block;
      while (!may_be_strong(data[at])) {
        ++at;
      }
      first_maybe_strong_ = at;
    }
  }
}

void TextStore::make_room(std::size_t least) {
  const std::size_t room = std::max(least, text_.size() / 10);
  if (text_.capacity() - text_.size() >= room) {
    return;
  }
  std::u32string moved;
  moved.reserve(text_.size() + room);
  moved.append(text_);
  text_ = std::move(moved);
}

void TextStore::replace(Position at, Position count, std::u32string_view inserted) {
  const std::int64_t delta = static_cast<std::int64_t>(inserted.size()) - count;
  supplementary_ += count_supplementary(inserted) -
                    count_supplementary(std::u32string_view(text_).substr(
                        static_cast<std::size_t>(at), static_cast<std::size_t>(count)));
  text_.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(count), inserted);
  if (first_maybe_strong_ >= at + count) {
    first_maybe_strong_ += delta;
  } else if (first_maybe_strong_ >= at) {
    first_maybe_strong_ = size();
    first_maybe_strong_ = first_maybe_strong_from(at);
  }
  for (std::size_t i = 0; i < inserted.size(); ++i) {
    if (may_be_strong(inserted[i])) {
      first_maybe_strong_ = std::min(first_maybe_strong_, at + static_cast<Position>(i));
      break;
    }
  }

  // Only breaks from the code point before the edit (a CR that may now be
  // followed by an LF) to the end of what was inserted can have changed; the
  // first start after the old edited range is the last one to look at, since
  // the break before it is not edited.
  const Position from = std::max<Position>(0, at - 1);
  const Position old_end = at + count;
  const auto first_changed = std::upper_bound(starts_.begin(), starts_.end(), from);
  auto kept = std::upper_bound(first_changed, starts_.end(), old_end);
  for (auto it = kept; it != starts_.end(); ++it) {
    *it += delta;
  }
  const Position scan_to = kept == starts_.end() ? size() : *kept - 1;
  std::vector<Position> found;
  scan_breaks(from, scan_to, found);
  // A break found right at the first kept start is that start.
  if (kept != starts_.end() && !found.empty() && found.back() == *kept) {
    found.pop_back();
  }
  const auto erase_from = first_changed - starts_.begin();
  starts_.erase(first_changed, kept);
  starts_.insert(starts_.begin() + erase_from, found.begin(), found.end());
}

Paragraph TextStore::paragraph(std::int64_t index) const noexcept {
  const auto i = static_cast<std::size_t>(index);
  Paragraph p;
  p.begin = starts_[i];
  p.end = i + 1 < starts_.size() ? starts_[i + 1] : size();
  p.content_end = p.end;
  if (i + 1 < starts_.size()) {
    --p.content_end;
    if (text_[static_cast<std::size_t>(p.content_end)] == U'\n' && p.content_end > p.begin &&
        text_[static_cast<std::size_t>(p.content_end - 1)] == U'\r') {
      --p.content_end;
    }
  }
  return p;
}

std::int64_t TextStore::paragraph_at(Position at) const noexcept {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), at);
  return static_cast<std::int64_t>(it - starts_.begin()) - 1;
}

std::int64_t TextStore::utf16_offset(Position at) const noexcept {
  if (supplementary_ == 0) {
    return at;
  }
  return at +
         count_supplementary(std::u32string_view(text_).substr(0, static_cast<std::size_t>(at)));
}

Position TextStore::from_utf16_offset(std::int64_t offset) const noexcept {
  if (supplementary_ == 0) {
    return std::clamp<Position>(offset, 0, size());
  }
  std::int64_t units = 0;
  Position at = 0;
  for (; at < size() && units < offset; ++at) {
    const char32_t c = text_[static_cast<std::size_t>(at)];
    units += (c > 0xFFFF && c <= 0x10FFFF) ? 2 : 1;
  }
  return at;
}

}  // namespace scrivane
