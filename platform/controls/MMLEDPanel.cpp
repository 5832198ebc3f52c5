/*
 * Shows one bounded integer in a flat QLCDNumber that fills the widget with no margins. The value,
 * its limits and the change test live in the BoundedInt. SetValue and SetRange push the result to
 * the display and run OnChange when Set reports a change. UpdateDisplay sizes the digit count from
 * the limits, and ApplyColors paints the chosen background and the lime segments through the
 * display's palette.
 */
#include "platform/controls/MMLEDPanel.h"

#include <QHBoxLayout>
#include <QLCDNumber>

#include <algorithm>

namespace ostrel {

TMMLEDPanel::TMMLEDPanel(QWidget* parent) : QWidget(parent), lcd_(new QLCDNumber(this)) {
  lcd_->setSegmentStyle(QLCDNumber::Flat);
  lcd_->setFrameShape(QFrame::Panel);
  lcd_->setFrameShadow(QFrame::Sunken);
  // Without auto-fill, the Window colour that ApplyColors puts in the palette would not be painted
  // behind the segments.
  lcd_->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(lcd_);
  ApplyColors();
  UpdateDisplay();
}

void TMMLEDPanel::SetValue(int v) {
  // When Set reports no change, there is nothing to redraw or report.
  if (!bounded_.Set(v)) return;
  lcd_->display(bounded_.value);
  if (OnChange) OnChange();
}

void TMMLEDPanel::SetRange(int minValue, int maxValue) {
  bounded_.SetLimits(minValue, maxValue);
  // The digit count is updated first for the new limits. SetValue below returns early when the
  // value does not move, so on its own it would leave the display sized for the old range.
  UpdateDisplay();
  SetValue(bounded_.value);
}

void TMMLEDPanel::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  ApplyColors();
}

QString TMMLEDPanel::Text() const {
  return QString::number(bounded_.value);
}

void TMMLEDPanel::UpdateDisplay() {
  // Room for the widest value of the range, its minus sign included.
  const auto digits =
      std::max(QString::number(bounded_.min).size(), QString::number(bounded_.max).size());
  // Example: for the range -100..5, "-100" has 4 characters and "5" has 1, so the display shows 4
  // digits.
  lcd_->setDigitCount(int(std::max<qsizetype>(digits, 1)));
  lcd_->display(bounded_.value);
}

void TMMLEDPanel::ApplyColors() {
  QPalette pal = lcd_->palette();
  pal.setColor(QPalette::Window, ToQColor(color_));
  pal.setColor(QPalette::WindowText, ToQColor(kLedColor));
  lcd_->setPalette(pal);
}

}  // namespace ostrel
