// Text a box puts on the clipboard, in the X11 primary selection or in a
// drag: held as the box's code points and converted only when a program
// asks for it, so that selecting or copying a long text costs no
// conversion until it is pasted.

#ifndef SCRIVANE_UI_TEXT_MIME_DATA_H_
#define SCRIVANE_UI_TEXT_MIME_DATA_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <QMimeData>
#include <QPointer>

namespace scrivane {

class TextBox;

class TextMimeData : public QMimeData {
  Q_OBJECT

 public:
  // A copy of `text`, as Cut and a drag give.
  explicit TextMimeData(std::u32string text);
  // Whatever `box` has selected when the text is asked for, as the X11
  // primary selection is: nothing once the box is gone.
  explicit TextMimeData(const TextBox& box);
  // The code points [from, to) of `box` as they are now, as Copy gives:
  // read from the box until settle() is called, which the box calls
  // before its text changes, so that copying a long text copies nothing
  // until it has to.
  TextMimeData(const TextBox& box, std::int64_t from, std::int64_t to);

  // Whether the text is still read from the box, and which part of it.
  [[nodiscard]] bool pending() const noexcept { return pending_; }
  [[nodiscard]] std::int64_t pending_from() const noexcept { return from_; }
  [[nodiscard]] std::int64_t pending_to() const noexcept { return to_; }
  // From now on the text is `text`, what the box held.
  void settle(std::u32string text);

  // The code points exactly, for a paste into a box of this program.
  [[nodiscard]] std::u32string_view code_points() const;

  [[nodiscard]] QStringList formats() const override;
  [[nodiscard]] bool hasFormat(const QString& mime_type) const override;

 protected:
  [[nodiscard]] QVariant retrieveData(const QString& mime_type, QMetaType type) const override;

 private:
  std::u32string text_;
  QPointer<const TextBox> box_;
  bool live_ = false;
  bool pending_ = false;
  std::int64_t from_ = 0;
  std::int64_t to_ = 0;
};

// The text of `data` exactly as its bytes give it: a box's own code points
// when it comes from one (with U+FFFD for what is no character, so that no
// surrogate or value past U+10FFFF comes into a text), else the UTF-8 form
// when there is one (which keeps a leading U+FEFF that QMimeData::text()
// drops), else its text.
[[nodiscard]] std::u32string text_of(const QMimeData& data);
// Whether `data` holds text in either form.
[[nodiscard]] bool has_text(const QMimeData& data);

}  // namespace scrivane

#endif  // SCRIVANE_UI_TEXT_MIME_DATA_H_
