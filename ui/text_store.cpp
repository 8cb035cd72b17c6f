#include "ui/text_store.h"

#include <algorithm>
#include <cstddef>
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

}  // namespace

void TextStore::scan_breaks(Position from, Position to, std::vector<Position>& found) const {
  const char32_t* const data = text_.data();
  const Position size = this->size();
  for (Position at = from; at < to; ++at) {
    const char32_t c = data[at];
    if (!is_line_break(c)) {
      continue;
    }
    // CR LF is one break.
    if (c == U'\r' && at + 1 < size && data[at + 1] == U'\n') {
      ++at;
    }
    found.push_back(at + 1);
  }
}

void TextStore::set_text(std::u32string text) {
  text_ = std::move(text);
  supplementary_ = count_supplementary(text_);
  starts_.assign(1, 0);
  scan_breaks(0, size(), starts_);
}

void TextStore::replace(Position at, Position count, std::u32string_view inserted) {
  const std::int64_t delta = static_cast<std::int64_t>(inserted.size()) - count;
  supplementary_ += count_supplementary(inserted) -
                    count_supplementary(std::u32string_view(text_).substr(
                        static_cast<std::size_t>(at), static_cast<std::size_t>(count)));
  text_.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(count), inserted);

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
