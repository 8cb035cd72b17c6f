#include "ui/qt_text.h"

#include <algorithm>
#include <cstddef>

#include <QChar>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace scrivane {

namespace {

constexpr char32_t kReplacementCharacter = U'\uFFFD';

}  // namespace

std::u32string to_text(QStringView string) {
  const char16_t* const begin = string.utf16();
  const char16_t* const end = begin + string.size();

  // Each well-formed surrogate pair shrinks the text by one element.
  std::size_t pairs = 0;
  for (const char16_t* unit = begin; unit + 1 < end; ++unit) {
    if (QChar::isHighSurrogate(unit[0]) && QChar::isLowSurrogate(unit[1])) {
      ++pairs;
      ++unit;
    }
  }

  std::u32string text(static_cast<std::size_t>(string.size()) - pairs, U'\0');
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

QString to_qstring(std::u32string_view text) {
  const auto supplementary = std::ranges::count_if(
      text, [](char32_t c) { return c > 0xFFFF && c <= QChar::LastValidCodePoint; });

  QString string(static_cast<qsizetype>(text.size()) + supplementary, Qt::Uninitialized);
  QChar* out = string.data();
  for (const char32_t c : text) {
    if (c > QChar::LastValidCodePoint || QChar::isSurrogate(c)) {
      *out++ = QChar(kReplacementCharacter);
    } else if (QChar::requiresSurrogates(c)) {
      *out++ = QChar(QChar::highSurrogate(c));
      *out++ = QChar(QChar::lowSurrogate(c));
    } else {
      *out++ = QChar(static_cast<char16_t>(c));
    }
  }
  return string;
}

std::u32string read_text(const QPlainTextEdit& box) {
  // The raw text separates the document's blocks (its lines) by U+2029
  // PARAGRAPH SEPARATOR. A U+2029 that the user types or pastes also becomes a
  // block break, so every U+2029 here is a line break.
  std::u32string text = to_text(box.document()->toRawText());
  std::ranges::replace(text, U'\u2029', U'\n');
  return text;
}

}  // namespace scrivane
