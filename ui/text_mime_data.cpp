#include "ui/text_mime_data.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <QStringDecoder>

#include "ui/qt_text.h"
#include "ui/text_box.h"

namespace scrivane {

namespace {

const QString kPlain = QStringLiteral("text/plain");
const QString kUtf8 = QStringLiteral("text/plain;charset=utf-8");

}  // namespace

TextMimeData::TextMimeData(SharedText text) : text_(std::move(text)) {}

TextMimeData::TextMimeData(const TextBox& box) : box_(&box), live_(true) {}

TextMimeData::TextMimeData(const TextBox& box, std::int64_t from, std::int64_t to)
    : box_(&box), pending_(true), from_(from), to_(to) {}

void TextMimeData::settle(SharedText text) {
  text_ = std::move(text);
  joined_ = std::u32string();
  pending_ = false;
  box_ = nullptr;
}

// Text held in pieces is joined here, in memory that goes with the
// clipboard's data, not with the box.
std::u32string_view TextMimeData::code_points() const {
  if (!pending_ && !live_ && joined_.size() == text_.size() && !text_.empty()) {
    return joined_;  // joined before
  }
  const SharedText text = shared_text();
  if (const auto run = text.contiguous()) {
    return *run;
  }
  joined_ = text.to_u32string();
  return joined_;
}

SharedText TextMimeData::shared_text() const {
  if (!pending_ && !live_) {
    return text_;
  }
  if (!box_) {
    return {};
  }
  const std::int64_t from =
      pending_ ? from_ : std::min(box_->cursorPosition(), box_->anchorPosition());
  const std::int64_t to = pending_ ? to_ : std::max(box_->cursorPosition(), box_->anchorPosition());
  return box_->textStore().pieces(from, to);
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

namespace {

// Whether every code point is a character: no surrogate and nothing past
// U+10FFFF.
bool only_characters(std::u32string_view text) noexcept {
  std::uint32_t bad = 0;
  for (const char32_t c : text) {
    bad |=
        static_cast<std::uint32_t>(c > 0x10FFFF) | static_cast<std::uint32_t>(c - 0xD800 < 0x800);
  }
  return bad == 0;
}

}  // namespace

SharedText shared_text_of(const QMimeData& data) {
  if (const auto* const own = qobject_cast<const TextMimeData*>(&data)) {
    // The box's own text is shared whole unless it holds what is no
    // character, which text_of replaces.
    SharedText text = own->shared_text();
    const auto& pieces = text.pieces();
    if (std::all_of(pieces.begin(), pieces.end(),
                    [](const TextPiece& piece) { return only_characters(piece.view()); })) {
      return text;
    }
  }
  return SharedText(text_of(data));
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
