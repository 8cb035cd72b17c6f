// How a text box draws a control character: its code as two hexadecimal
// digits of a small font in a thin rounded frame, over the blank two
// columns the control takes in its line (see DisplayText).

#ifndef SCRIVANE_UI_CONTROL_BOXES_H_
#define SCRIVANE_UI_CONTROL_BOXES_H_

#include <QColor>
#include <QFont>
#include <QPointF>

#include "ui/line_layout.h"

class QPainter;
class QTextLine;

namespace scrivane {

class ControlBoxes {
 public:
  explicit ControlBoxes(const QFont& font);

  // Draws the controls of `shown` that `line` holds, the line drawn at
  // `origin`, those in
  // [selected_from, selected_to) in `selected_colour`. Units from
  // `shift_at` on stand `shift` units further on (after text being composed).
  void draw(QPainter& painter, const QTextLine& line, QPointF origin, const DisplayText& shown,
            QColor colour, QColor selected_colour, Position selected_from, Position selected_to,
            int shift_at = 0, int shift = 0) const;

 private:
  QFont small_;
  qreal centre_ = 0;
  qreal line_height_ = 0;
  qreal cap_height_ = 0;
};

}  // namespace scrivane

#endif  // SCRIVANE_UI_CONTROL_BOXES_H_
