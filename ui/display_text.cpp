#include "ui/display_text.h"

#include <algorithm>
#include <cstddef>

#include <QChar>

namespace scrivane {

DisplayText::DisplayText(std::u32string_view text) : size_(static_cast<Position>(text.size())) {
  string_.reserve(static_cast<qsizetype>(text.size()));
  const auto count_units = [&](std::size_t i) {
    if (offsets_.empty()) {
      // Every code point before this one took one unit.
      offsets_.resize(text.size() + 1);
      for (std::size_t j = 0; j <= i; ++j) {
        offsets_[j] = static_cast<int>(j);
      }
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (is_boxed_control(c)) {
      // A figure space is as wide as a digit, which in a fixed-pitch font
      // is a column, and holds to the text beside it as a no-break space does.
      count_units(i);
      boxed_.push_back({static_cast<Position>(i), c});
      string_.append(QChar(u'\u2007'));
      string_.append(QChar(u'\u2007'));
    } else if (c > 0xFFFF && c <= 0x10FFFF) {
      count_units(i);
      string_.append(QChar::highSurrogate(c));
      string_.append(QChar::lowSurrogate(c));
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      string_.append(QChar(u'\uFFFD'));  // no character
    } else {
      string_.append(QChar(static_cast<char16_t>(c)));
    }
    if (!offsets_.empty()) {
      offsets_[i + 1] = static_cast<int>(string_.size());
    }
  }
}

int DisplayText::to_units(Position index) const noexcept {
  index = std::clamp<Position>(index, 0, size_);
  return offsets_.empty() ? static_cast<int>(index) : offsets_[static_cast<std::size_t>(index)];
}

Position DisplayText::to_index(int units) const noexcept {
  units = std::clamp<int>(units, 0, static_cast<int>(string_.size()));
  if (offsets_.empty()) {
    return units;
  }
  const auto it = std::upper_bound(offsets_.begin(), offsets_.end(), units);
  return static_cast<Position>(it - offsets_.begin()) - 1;
}

Position DisplayText::to_index_up(int units) const noexcept {
  units = std::clamp<int>(units, 0, static_cast<int>(string_.size()));
  if (offsets_.empty()) {
    return units;
  }
  const auto it = std::lower_bound(offsets_.begin(), offsets_.end(), units);
  return static_cast<Position>(it - offsets_.begin());
}

}  // namespace scrivane
