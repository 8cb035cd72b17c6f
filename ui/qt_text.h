// Conversions between Qt's UTF-16 strings and Scrivane's texts, which hold
// one `char32_t` per code point.

#ifndef SCRIVANE_UI_QT_TEXT_H_
#define SCRIVANE_UI_QT_TEXT_H_

#include <string>
#include <string_view>

#include <QString>
#include <QStringView>

namespace scrivane {

// Each surrogate pair becomes one code point; an unpaired surrogate, which is
// no character, becomes U+FFFD.
//   to_text(u"a\U0001F600") == U"a\U0001F600"   (3 UTF-16 units, 2 code points)
[[nodiscard]] std::u32string to_text(QStringView string);

// Code points above U+FFFF become surrogate pairs; a surrogate or a value
// above U+10FFFF, which is no character, becomes U+FFFD.
[[nodiscard]] QString to_qstring(std::u32string_view text);

}  // namespace scrivane

#endif  // SCRIVANE_UI_QT_TEXT_H_
