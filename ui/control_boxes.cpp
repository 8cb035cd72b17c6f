#include "ui/control_boxes.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QTextLine>

namespace scrivane {

ControlBoxes::ControlBoxes(const QFont& font) {
  const QFontMetricsF metrics(font);
  // The digits' middle at the middle of the capitals around them.
  centre_ = metrics.ascent() - metrics.capHeight() / 2;
  line_height_ =
      std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading()));
  // The frame keeps half a pixel from the edges of the two columns, and
  // the digits half a pixel from the frame.
  const qreal room = 2 * metrics.horizontalAdvance(QLatin1Char('0')) - 2 * (0.5 + 1 + 0.5);
  // Small digits of the general font read better than those of a
  // fixed-pitch font, whose zero often has a dot or a slash that makes it
  // an eight at this size; a condensed face where the family has one.
  small_ = QGuiApplication::font();
  small_.setStretch(QFont::Condensed);
  small_.setPixelSize(100);
  const QFontMetricsF reference(small_);
  qreal widest = 0;
  for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
    widest = std::max(widest, reference.horizontalAdvance(digit));
  }
  const qreal size =
      std::min(0.6 * line_height_ / (reference.capHeight() / 100), room / (2 * widest / 100));
  small_.setPixelSize(std::max(1, static_cast<int>(size)));
  cap_height_ = QFontMetricsF(small_).capHeight();
}

void ControlBoxes::draw(QPainter& painter, const QTextLine& line, QPointF origin,
                        const DisplayText& shown, QColor colour, QColor selected_colour,
                        Position selected_from, Position selected_to, int shift_at,
                        int shift) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(small_);
  const qreal pad = std::max<qreal>(2, std::round(cap_height_ * 0.25));
  const qreal height = std::min(std::round(cap_height_ + 2 * pad), line_height_ - 1);
  const qreal top = std::clamp(std::round(origin.y() + centre_ - height / 2), origin.y(),
                               origin.y() + line_height_ - 1 - height);
  for (const DisplayText::Boxed& boxed : shown.boxed()) {
    int from = shown.to_units(boxed.index);
    int to = from + 2;
    if (from >= shift_at) {
      from += shift;
      to += shift;
    }
    if (from < line.textStart() || from >= line.textStart() + line.textLength()) {
      continue;  // on another line of the layout
    }
    const qreal x1 = line.cursorToX(&from);
    const qreal x2 = line.cursorToX(&to);
    const qreal left = origin.x() + std::min(x1, x2);
    const qreal width = std::abs(x2 - x1);
    const bool selected = boxed.index >= selected_from && boxed.index < selected_to;
    QColor pen = selected ? selected_colour : colour;
    const QRectF frame(std::round(left) + 1, top + 0.5, std::round(width) - 2, height - 1);
    QColor muted = pen;
    muted.setAlphaF(0.6F * pen.alphaF());
    painter.setPen(QPen(muted, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(0.5, 0, -0.5, 0), 2, 2);
    painter.setPen(pen);
    const QString code =
        QStringLiteral("%1").arg(static_cast<uint>(boxed.code), 2, 16, QLatin1Char('0')).toUpper();
    const QFontMetricsF metrics(small_);
    painter.drawText(QPointF(left + (width - metrics.horizontalAdvance(code)) / 2,
                             top + height / 2 + cap_height_ / 2),
                     code);
  }
  painter.restore();
}

}  // namespace scrivane
