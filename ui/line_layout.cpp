#include "ui/line_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <QChar>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextLine>

namespace scrivane {

namespace {

// The toolkit lays out pieces of about this many code points: long enough
// for a hundred lines, short enough that its breaking, quadratic in an
// unbroken run, stays cheap.
constexpr Position kPieceLength = 4096;
// The shortest piece, for the few lines at the start of a paragraph that a
// view shows first.
constexpr Position kFirstPieceLength = 512;
// The longest piece: a line that has not ended within it (one grapheme
// cluster of thousands of combining marks, say) ends there, so that no
// input makes the toolkit lay out more at once.
constexpr Position kLongestPiece = 8192;

// Most paragraphs whose line starts are kept at once; the least recently
// used goes first.
constexpr std::size_t kCachedParagraphs = 32;

constexpr int kTabColumns = 8;

constexpr bool is_counted(char32_t c) noexcept {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         c == U' ';
}

// Whether all of the `count` code points at `text` are letters, digits or
// spaces. One pass without a branch, which turns into vector code.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
bool all_counted(const char32_t* text, std::size_t count) noexcept {
  std::uint32_t counted = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t c = text[i];
    counted &= static_cast<std::uint32_t>(c - 0x30 < 10) |
               static_cast<std::uint32_t>((c | 0x20) - 0x61 < 26) |
               static_cast<std::uint32_t>(c == 0x20);
  }
  return counted != 0;
}

// Blocks of code points looked at together by the passes above.
constexpr std::size_t kBlock = 4096;

bool is_strong(char32_t c, Qt::LayoutDirection& direction) noexcept {
  switch (QChar::direction(c)) {
    case QChar::DirL:
      direction = Qt::LeftToRight;
      return true;
    case QChar::DirR:
    case QChar::DirAL:
      direction = Qt::RightToLeft;
      return true;
    default:
      return false;
  }
}

}  // namespace

DisplayText::DisplayText(std::u32string_view text) {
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
  return offsets_.empty() ? static_cast<int>(index) : offsets_[static_cast<std::size_t>(index)];
}

Position DisplayText::to_index(int units) const noexcept {
  if (offsets_.empty()) {
    return units;
  }
  const auto it = std::upper_bound(offsets_.begin(), offsets_.end(), units);
  return static_cast<Position>(it - offsets_.begin()) - 1;
}

Position DisplayText::to_index_up(int units) const noexcept {
  if (offsets_.empty()) {
    return units;
  }
  const auto it = std::lower_bound(offsets_.begin(), offsets_.end(), units);
  return static_cast<Position>(it - offsets_.begin());
}

// The line starts of one paragraph, known from its start to some line.
struct LineLayout::Entry {
  Position begin = -1;
  std::vector<Position> starts{0};
  bool complete = false;
  // -2 not looked for yet, -1 none in the paragraph, else where the first
  // strong character stands (relative).
  Position strong_at = -2;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  std::uint64_t used = 0;
};

LineLayout::LineLayout() = default;
LineLayout::~LineLayout() = default;

void LineLayout::set_font(const QFont& font) {
  font_ = font;
  clear();
  check_column_counting();
}

void LineLayout::set_width(qreal width) {
  width_ = width;
  clear();
  check_column_counting();
}

void LineLayout::clear() {
  entries_.clear();
}

QTextOption LineLayout::line_option(Qt::LayoutDirection direction) const {
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(direction);
  option.setTabStopDistance(kTabColumns * QFontMetricsF(font_).horizontalAdvance(QLatin1Char(' ')));
  return option;
}

void LineLayout::check_column_counting() {
  columns_ = 0;
  if (width_ <= 0) {
    return;
  }
  const QFontMetricsF metrics(font_);
  const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
  advance_ = std::llround(advance * 64);
  width_units_ = std::llround(width_ * 64);
  if (advance_ <= 0) {
    return;
  }
  overhang_.fill(0);
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    if (!is_counted(c)) {
      continue;
    }
    const QChar character(static_cast<char16_t>(c));
    if (metrics.horizontalAdvance(character) != advance) {
      return;
    }
    overhang_[c] = std::max<Position>(0, std::llround(-metrics.rightBearing(character) * 64));
    if (overhang_[c] > advance_) {
      return;
    }
  }
  columns_ = width_units_ / advance_;
  if (columns_ <= 0) {
    return;
  }

  // The counting must break as the toolkit does: tried on texts of the kinds
  // it is for, spaces in runs and alone, words shorter and longer than a line.
  static const char32_t* const kSamples[] = {
      U"01001000 01100101 01101100 01101100 01101111 00100000 01010111 01101111 01110010 "
      U"01101100 01100100 00100001 00001010 01001000 01101001",
      U"48 65 6C 6C 6F 20 57 6F 72 6C 64 21 4E2D 6587 1F600 0A 41 42 43 44 45 46 47 48 49 4A",
      U"SGVsbG8gV29ybGQhIFRoaXMgaXMgYSBsb25nIGxpbmUgb2YgQmFzZTY0IHRleHQgdGhhdCB3cmFwcyBhbnl3aGVyZQ",
      U"a bb ccc dddd eeeee ffffff ggggggg hhhhhhhh iiiiiiiii jjjjjjjjjj kkkkkkkkkkk "
      U"Lorem  ipsum   dolor    sit amet consectetur adipiscing elit sed do eiusmod",
      U"x                                                                              y z",
  };
  for (const char32_t* sample : kSamples) {
    std::u32string text;
    while (text.size() < 6 * static_cast<std::size_t>(columns_)) {
      text += sample;
      text += U' ';
    }
    text += sample;
    std::vector<Position> counted{0};
    Position counted_end = 0;
    for (;;) {
      const Position next = counted_next(text, counted.back(), counted_end);
      if (next < 0) {
        columns_ = 0;
        return;
      }
      if (next >= static_cast<Position>(text.size())) {
        break;
      }
      counted.push_back(next);
    }
    if (counted != shaped_line_starts(text)) {
      columns_ = 0;
      return;
    }
  }
}

Position LineLayout::counted_next(std::u32string_view paragraph, Position start,
                                  Position& counted_end) const {
  if (columns_ <= 0) {
    return -1;
  }
  const auto length = static_cast<Position>(paragraph.size());
  const char32_t* const text = paragraph.data();
  if (start >= length) {
    return length;
  }
  // A line that starts with spaces breaks in ways not worth copying here.
  if (text[start] == U' ') {
    return -1;
  }
  // The toolkit always puts the first word on a line, and breaks it
  // anywhere when it is wider than the line; each later word joins when the
  // line's width up to the end of it, plus the part of its last glyph that
  // reaches past its advance, is within the line's width. Spaces after the
  // last word hang past the end. Widths in the toolkit's 1/64 pixel units.
  const auto fits = [&](Position end) {
    return (end - start) * advance_ + overhang_[text[end - 1]] <= width_units_;
  };
  const Position checked = std::min(length, start + columns_ + 1);
  if (checked > counted_end) {
    // Letters, digits and spaces are looked for a block at a time.
    counted_end = start;
    while (counted_end < length) {
      const Position block_end =
          std::min<Position>(length, counted_end + static_cast<Position>(kBlock));
      if (!all_counted(text + counted_end, static_cast<std::size_t>(block_end - counted_end))) {
        while (is_counted(text[counted_end])) {
          ++counted_end;
        }
        break;
      }
      counted_end = block_end;
      if (counted_end >= checked + static_cast<Position>(kBlock)) {
        break;
      }
    }
    if (checked > counted_end) {
      return -1;
    }
  }
  // Every word that ends at least two characters before the last one that
  // could fit does fit (no glyph reaches a whole advance past its own), so
  // only the last word that ends within the line's characters is measured.
  const Position limit = start + columns_;
  Position end = std::min(length, limit);
  if (end < length && text[end] != U' ') {
    // A word runs past the line: the line ends before it, unless it is the
    // first word, which is broken anywhere.
    while (end > start && text[end - 1] != U' ') {
      --end;
    }
    if (end == start) {
      end = limit;
      while (end > start + 1 && !fits(end)) {
        --end;
      }
      return end;
    }
  }
  while (text[end - 1] == U' ') {
    --end;  // never past `start`, which is no space
  }
  Position word = end;
  while (word > start && text[word - 1] != U' ') {
    --word;
  }
  if (word > start && !fits(end)) {
    return word;
  }
  Position next = end;
  while (next < length && text[next] == U' ') {
    ++next;
  }
  return next;
}

bool LineLayout::shaped_lines(std::u32string_view paragraph, Position start, Position upto,
                              std::vector<Position>& starts) const {
  const auto length = static_cast<Position>(paragraph.size());
  const QFontMetricsF metrics(font_);
  const qreal half_column = metrics.horizontalAdvance(QLatin1Char('0')) / 2;
  for (Position piece =
           std::clamp(upto - start + kFirstPieceLength, kFirstPieceLength, kPieceLength);
       ; piece *= 2) {
    Position end = std::min(length, start + piece);
    // A control takes two units: a piece of them is as long in units as
    // one of letters, not twice as long, since the toolkit's breaking costs
    // more than linearly in the units of an unbroken run.
    const auto controls = std::count_if(paragraph.begin() + start, paragraph.begin() + end,
                                        [](char32_t c) { return is_boxed_control(c); });
    if (controls > 0) {
      end = std::min(length, start + std::max<Position>(1, piece - controls / 2));
    }
    const DisplayText shown(
        paragraph.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    QTextLayout layout(shown.string(), font_);
    QTextOption option = line_option(Qt::LayoutDirectionAuto);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<Position> found;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width_);
      const int line_end = line.textStart() + line.textLength();
      const int control = shown.to_units(shown.to_index(line_end));
      if (control != line_end) {
        // A word wider than the line is broken anywhere, by the toolkit
        // between the two units of a control too: the line is laid out
        // again to end before the control, or after it when it starts the
        // line, and no further.
        const int from = line.textStart();
        const int to = control > from ? control : control + 2;
        line.setLineWidth(metrics.horizontalAdvance(shown.string().mid(from, to - from)) +
                          half_column);
      }
      // A start still inside a control (which the toolkit would not break
      // as asked) puts the whole control on the line before.
      found.push_back(start + shown.to_index_up(line.textStart()));
    }
    layout.endLayout();
    if (end == length) {
      starts.insert(starts.end(), found.begin() + 1, found.end());
      return true;
    }
    // The piece was cut: its last line may be cut short, and the line before
    // it may have broken early for the cut word, so both are laid out again
    // with the next piece.
    if (found.size() >= 3) {
      starts.insert(starts.end(), found.begin() + 1, found.end() - 2);
      return false;
    }
    if (piece >= kLongestPiece) {
      starts.insert(starts.end(), found.begin() + 1, found.end());
      starts.push_back(end);
      return false;
    }
  }
}

void LineLayout::extend(Entry& entry, std::u32string_view paragraph, Position upto) const {
  const auto length = static_cast<Position>(paragraph.size());
  Position counted_end = 0;  // [start, counted_end) is known to be all counted
  while (!entry.complete && entry.starts.back() <= upto) {
    const Position start = entry.starts.back();
    if (counted_end < start) {
      counted_end = start;
    }
    const Position next = counted_next(paragraph, start, counted_end);
    if (next >= length) {
      entry.complete = true;
    } else if (next > start) {
      entry.starts.push_back(next);
    } else {
      entry.complete = shaped_lines(paragraph, start, upto, entry.starts);
    }
  }
}

std::vector<Position> LineLayout::shaped_line_starts(std::u32string_view paragraph) const {
  std::vector<Position> starts{0};
  while (!shaped_lines(paragraph, starts.back(), static_cast<Position>(paragraph.size()), starts)) {
  }
  return starts;
}

LineLayout::Entry& LineLayout::entry_for(const TextStore& store, std::int64_t index) {
  const Position begin = store.paragraph(index).begin;
  ++clock_;
  for (const auto& entry : entries_) {
    if (entry->begin == begin) {
      entry->used = clock_;
      return *entry;
    }
  }
  if (entries_.size() >= kCachedParagraphs) {
    const auto oldest =
        std::min_element(entries_.begin(), entries_.end(),
                         [](const auto& a, const auto& b) { return a->used < b->used; });
    entries_.erase(oldest);
  }
  auto entry = std::make_unique<Entry>();
  entry->begin = begin;
  entry->used = clock_;
  entries_.push_back(std::move(entry));
  return *entries_.back();
}

const std::vector<Position>& LineLayout::line_starts(const TextStore& store, std::int64_t index,
                                                     Position upto) {
  Entry& entry = entry_for(store, index);
  const Paragraph p = store.paragraph(index);
  extend(entry, store.range(p.begin, p.content_end), upto);
  return entry.starts;
}

bool LineLayout::complete(const TextStore& store, std::int64_t index) {
  return entry_for(store, index).complete;
}

Qt::LayoutDirection LineLayout::direction(const TextStore& store, std::int64_t index) {
  Entry& entry = entry_for(store, index);
  if (entry.strong_at == -2) {
    const Paragraph p = store.paragraph(index);
    const std::u32string_view text = store.text();
    entry.strong_at = -1;
    entry.direction = Qt::LeftToRight;
    // Most of a long result is digits, spaces and punctuation, which are
    // not strong: the store passes over them a block at a time.
    for (Position at = store.first_maybe_strong_from(p.begin); at < p.content_end;
         at = store.first_maybe_strong_from(at + 1)) {
      if (is_strong(text[static_cast<std::size_t>(at)], entry.direction)) {
        entry.strong_at = at - p.begin;
        break;
      }
    }
  }
  return entry.direction;
}

void LineLayout::edited(const TextStore& store, Position at, std::u32string_view removed,
                        Position inserted) {
  const auto removed_count = static_cast<Position>(removed.size());
  const Position delta = inserted - removed_count;
  const bool removed_break = std::any_of(removed.begin(), removed.end(), is_line_break);
  const std::u32string_view text = store.text();
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& entry = **it;
    if (entry.begin > at) {
      if (entry.begin < at + removed_count) {
        it = entries_.erase(it);
        continue;
      }
      entry.begin += delta;
      ++it;
      continue;
    }
    const std::int64_t index = store.paragraph_at(entry.begin);
    const Paragraph paragraph = store.paragraph(index);
    if (paragraph.begin != entry.begin) {
      it = entries_.erase(it);  // a CR before it now ends in an inserted LF
      continue;
    }
    if (paragraph.end < at) {
      ++it;
      continue;
    }
    // The lines from the one before the edit's line on are worked out again:
    // a word shortened or split in one line can move up to the line before.
    const Position relative = at - entry.begin;
    const auto line = std::upper_bound(entry.starts.begin(), entry.starts.end(), relative);
    std::size_t keep = static_cast<std::size_t>(line - entry.starts.begin()) - 1;
    if (keep > 0 && entry.starts[keep] == relative) {
      --keep;
    }
    entry.starts.resize(std::max<std::size_t>(1, keep));
    entry.complete = false;
    // The direction holds while the first strong character is before the
    // edit; with none, only the inserted text can bring one, unless a line
    // break went and joined the next paragraph to this one.
    if (removed_break || (entry.strong_at >= 0 && entry.strong_at >= relative)) {
      entry.strong_at = -2;
    } else if (entry.strong_at == -1) {
      const Position end = std::min(at + inserted, paragraph.content_end);
      for (Position i = at; i < end; ++i) {
        Qt::LayoutDirection direction = Qt::LeftToRight;
        if (is_strong(text[static_cast<std::size_t>(i)], direction)) {
          entry.strong_at = i - entry.begin;
          entry.direction = direction;
          break;
        }
      }
    }
    ++it;
  }
}

}  // namespace scrivane
