#include "ui/qt_text.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include <QChar>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace scrivane {

namespace {

constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Whether `unit` is a high or a low surrogate.
constexpr bool is_surrogate(char16_t unit) noexcept {
  return (unit & 0xF800) == 0xD800;
}

// to_text for a string that holds surrogates: pairs become one code point,
// lone surrogates U+FFFD.
std::u32string to_text_with_surrogates(const char16_t* begin, const char16_t* end) {
  // Each well-formed surrogate pair shrinks the text by one element.
  std::size_t pairs = 0;
  for (const char16_t* unit = begin; unit + 1 < end; ++unit) {
    if (QChar::isHighSurrogate(unit[0]) && QChar::isLowSurrogate(unit[1])) {
      ++pairs;
      ++unit;
    }
  }

  std::u32string text(static_cast<std::size_t>(end - begin) - pairs, U'\0');
  char32_t* out = text.data();
  for (const char16_t* unit = begin; unit != end; ++unit) {
    if (QChar::isHighSurrogate(*unit) && unit + 1 != end && QChar::isLowSurrogate(unit[1])) {
      *out++ = QChar::surrogateToUcs4(unit[0], unit[1]);
      ++unit;
    } else if (QChar::isSurrogate(*unit)) {
      *out++ = kReplacementCharacter;
    } else {
      *out++ = *unit;
    }
  }
  return text;
}

// Walks UTF-16 units as code points, each line break of the document a
// U+000A when `kLineBreaks` says so: the iterator that builds a text without
// surrogates in one pass, without a branch, which turns into vector code.
template <bool kLineBreaks>
struct Widening {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char32_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const char32_t*;
  using reference = char32_t;

  const char16_t* unit;

  char32_t operator*() const noexcept {
    const char32_t c = *unit;
    if constexpr (kLineBreaks) {
      return c == QChar::ParagraphSeparator ? U'\n' : c;
    } else {
      return c;
    }
  }
  Widening& operator++() noexcept {
    ++unit;
    return *this;
  }
  Widening operator++(int) noexcept {
    Widening before = *this;
    ++unit;
    return before;
  }
  friend bool operator==(Widening, Widening) = default;
  friend difference_type operator-(Widening a, Widening b) noexcept { return a.unit - b.unit; }
};

template <bool kLineBreaks>
std::u32string widen(QStringView string) {
  const char16_t* const begin = string.utf16();
  const char16_t* const end = begin + string.size();
  // Most text has no surrogate at all: then each unit is one code point, and
  // both loops here, without branches, turn into vector code.
  std::size_t surrogates = 0;  // a count, not a flag: counts vectorise, flags do not
  for (const char16_t* unit = begin; unit != end; ++unit) {
    surrogates += is_surrogate(*unit) ? 1 : 0;
  }
  if (surrogates != 0) {
    std::u32string text = to_text_with_surrogates(begin, end);
    if constexpr (kLineBreaks) {
      std::ranges::replace(text, U'\u2029', U'\n');
    }
    return text;
  }
  return std::u32string(Widening<kLineBreaks>{begin}, Widening<kLineBreaks>{end});
}

}  // namespace

std::u32string to_text(QStringView string) {
  return widen<false>(string);
}

QString to_qstring(std::u32string_view text) {
  // One pass tells whether every code point fits one UTF-16 unit, as in most
  // text; then the copy is a plain narrowing, which turns into vector code.
  std::size_t supplementary = 0;
  std::size_t invalid = 0;
  for (const char32_t c : text) {
    supplementary += c - 0x10000 <= QChar::LastValidCodePoint - 0x10000 ? 1 : 0;
    invalid += c - 0xD800 < 0x800 || c > QChar::LastValidCodePoint ? 1 : 0;
  }

  QString string(static_cast<qsizetype>(text.size() + supplementary), Qt::Uninitialized);
  auto* out = reinterpret_cast<char16_t*>(string.data());
  if (supplementary == 0 && invalid == 0) {
    for (const char32_t c : text) {
      *out++ = static_cast<char16_t>(c);
    }
    return string;
  }
  for (const char32_t c : text) {
    if (c > QChar::LastValidCodePoint || QChar::isSurrogate(c)) {
      *out++ = kReplacementCharacter;
    } else if (QChar::requiresSurrogates(c)) {
      *out++ = QChar::highSurrogate(c);
      *out++ = QChar::lowSurrogate(c);
    } else {
      *out++ = static_cast<char16_t>(c);
    }
  }
  return string;
}

std::u32string read_text(const QPlainTextEdit& box) {
  // The raw text separates the document's blocks (its lines) by U+2029
  // PARAGRAPH SEPARATOR. A U+2029 that the user types or pastes also becomes a
  // block break, so every U+2029 here is a line break.
  return widen<true>(box.document()->toRawText());
}

}  // namespace scrivane
