#include "ui/text_mime_data.h"

#include <utility>

#include <QStringDecoder>

#include "ui/qt_text.h"
#include "ui/text_box.h"

namespace scrivane {

namespace {

const QString kPlain = QStringLiteral("text/plain");
const QString kUtf8 = QStringLiteral("text/plain;charset=utf-8");

}  // namespace

TextMimeData::TextMimeData(std::u32string text) : text_(std::move(text)) {}

TextMimeData::TextMimeData(const TextBox& box) : box_(&box), live_(true) {}

TextMimeData::TextMimeData(const TextBox& box, std::int64_t from, std::int64_t to)
    : box_(&box), pending_(true), from_(from), to_(to) {}

void TextMimeData::settle(std::u32string text) {
  text_ = std::move(text);
  pending_ = false;
  box_ = nullptr;
}

std::u32string_view TextMimeData::code_points() const {
  if (pending_) {
    return box_ ? box_->textStore().range(from_, to_) : std::u32string_view();
  }
  if (!live_) {
    return text_;
  }
  return box_ ? box_->selectedText() : std::u32string_view();
}

QStringList TextMimeData::formats() const {
  return {kPlain, kUtf8};
}

bool TextMimeData::hasFormat(const QString& mime_type) const {
  return mime_type == kPlain || mime_type == kUtf8;
}

// Asked for a string, both formats answer with one, so that no decoder on
// the way drops a leading U+FEFF; asked for bytes, with UTF-8.
QVariant TextMimeData::retrieveData(const QString& mime_type, QMetaType type) const {
  if (!hasFormat(mime_type)) {
    return {};
  }
  QString text = to_qstring(code_points());
  if (type.id() == QMetaType::QByteArray) {
    return text.toUtf8();
  }
  return text;
}

bool has_text(const QMimeData& data) {
  return data.hasText() || data.hasFormat(kUtf8);
}

std::u32string text_of(const QMimeData& data) {
  if (const auto* const own = qobject_cast<const TextMimeData*>(&data)) {
    // What is no character (a surrogate, a value past U+10FFFF) arrives as
    // U+FFFD, as in the UTF-16 form any other program is given.
    std::u32string text(own->code_points());
    for (char32_t& c : text) {
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
      }
    }
    return text;
  }
  if (data.hasFormat(kUtf8)) {
    // A byte order mark at the start is a character the user copied.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(data.data(kUtf8));
    return to_text(text);
  }
  return to_text(data.text());
}

}  // namespace scrivane
