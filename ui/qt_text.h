// Conversions between Qt's UTF-16 strings and Scrivane's texts, which hold
// one `char32_t` per code point.

#ifndef SCRIVANE_UI_QT_TEXT_H_
#define SCRIVANE_UI_QT_TEXT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <QString>
#include <QStringView>

class QPlainTextEdit;

namespace scrivane {

// Each surrogate pair becomes one code point; an unpaired surrogate, which is
// no character, becomes U+FFFD.
//   to_text(u"a\U0001F600") == U"a\U0001F600"   (3 UTF-16 units, 2 code points)
[[nodiscard]] std::u32string to_text(QStringView string);

// Code points above U+FFFF become surrogate pairs; a surrogate or a value
// above U+10FFFF, which is no character, becomes U+FFFD.
[[nodiscard]] QString to_qstring(std::u32string_view text);

// The text of a box as `read_text` returns it: code points in memory of
// their own, which a long text asks the kernel to back with huge pages (a
// box can hold tens of millions of characters, and touching that many
// fresh small pages costs more than widening the text).
class BoxText {
 public:
  [[nodiscard]] std::u32string_view view() const noexcept { return {units_.get(), size_}; }

 private:
  struct Release {
    void operator()(char32_t* units) const noexcept;
  };

  friend BoxText read_text(const QPlainTextEdit& box);

  std::unique_ptr<char32_t[], Release> units_;
  std::size_t size_ = 0;
};

// The whole content of `box` exactly as it stands, each line break a U+000A,
// with the surrogates treated as `to_text` treats them. Unlike
// `QPlainTextEdit::toPlainText`, keeps U+00A0 NO-BREAK SPACE and U+2028 LINE
// SEPARATOR as they are. Throws `std::bad_alloc` when memory runs out.
[[nodiscard]] BoxText read_text(const QPlainTextEdit& box);

}  // namespace scrivane

#endif  // SCRIVANE_UI_QT_TEXT_H_
