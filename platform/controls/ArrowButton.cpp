#include "platform/controls/ArrowButton.h"

#include <QPainter>
#include <QPolygon>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace ostrel {

TArrowButton::TArrowButton(Qt::ArrowType direction, QWidget* parent)
    : QToolButton(parent), direction_(direction) {}

QPolygon TArrowButton::Triangle() const {
  // As wide as the button allows with a two-pixel margin, half as high, and never so
  // small that it stops reading as an arrow.
  const int base = std::max(3, std::min(width() - 4, 2 * (height() - 2)) | 1);
  const int rise = (base + 1) / 2;
  const int left = (width() - base) / 2;
  const int top = (height() - rise) / 2;
  const int mid = left + base / 2;
  if (direction_ == Qt::DownArrow)
    return QPolygon({QPoint(mid, top + rise - 1), QPoint(left, top), QPoint(left + base - 1, top)});
  return QPolygon(
      {QPoint(mid, top), QPoint(left, top + rise - 1), QPoint(left + base - 1, top + rise - 1)});
}

void TArrowButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  option.arrowType = Qt::NoArrow;
  option.text.clear();
  option.icon = QIcon();
  p.drawComplexControl(QStyle::CC_ToolButton, option);
  const QColor ink =
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  p.setPen(ink);
  p.setBrush(ink);
  p.drawPolygon(Triangle());
}

}  // namespace ostrel
