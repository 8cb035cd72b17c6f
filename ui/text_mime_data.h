// Text a box puts on the clipboard, in the X11 primary selection or in a
// drag: held as the box's code points and converted only when a program
// asks for it, so that selecting or copying a long text costs no
// conversion until it is pasted, and sharing the box's blocks, so that it
// costs no copy either.

#ifndef SCRIVANE_UI_TEXT_MIME_DATA_H_
#define SCRIVANE_UI_TEXT_MIME_DATA_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <QMimeData>
#include <QPointer>

#include "ui/text_store.h"

namespace scrivane {

class TextBox;

class TextMimeData : public QMimeData {
  Q_OBJECT

 public:
  // `text`, as Cut and a drag give, sharing its blocks.
  explicit TextMimeData(SharedText text);
  // Whatever `box` has selected when the text is asked for, as the X11
  // primary selection is: nothing once the box is gone.
  explicit TextMimeData(const TextBox& box);
  // The code points [from, to) of `box` as they are now, as Copy gives:
  // read from the box until settle() is called, which the box calls
  // before its text changes with the pieces of the text that stood there,
  // so that copying a long text copies nothing.
  TextMimeData(const TextBox& box, std::int64_t from, std::int64_t to);

  // Whether the text is still read from the box, and which part of it.
  [[nodiscard]] bool pending() const noexcept { return pending_; }
  [[nodiscard]] std::int64_t pending_from() const noexcept { return from_; }
  [[nodiscard]] std::int64_t pending_to() const noexcept { return to_; }
  // From now on the text is `text`, what the box held.
  void settle(SharedText text);

  // The code points exactly, as one view, valid until the next call: joined
  // into memory of this object's when they are held in pieces.
  [[nodiscard]] std::u32string_view code_points() const;
  // The code points sharing the blocks they are held in, for a paste into
  // a box of this program.
  [[nodiscard]] SharedText shared_text() const;

  [[nodiscard]] QStringList formats() const override;
  [[nodiscard]] bool hasFormat(const QString& mime_type) const override;

 protected:
  [[nodiscard]] QVariant retrieveData(const QString& mime_type, QMetaType type) const override;

 private:
  SharedText text_;
  mutable std::u32string joined_;  // text_ as one run, once asked for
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
// The same, sharing a box's blocks when it comes from one.
[[nodiscard]] SharedText shared_text_of(const QMimeData& data);
// Whether `data` holds text in either form.
[[nodiscard]] bool has_text(const QMimeData& data);

}  // namespace scrivane

#endif  // SCRIVANE_UI_TEXT_MIME_DATA_H_
