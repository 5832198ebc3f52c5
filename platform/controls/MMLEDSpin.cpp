/*
 * Shows a bounded integer in a QLCDNumber, with two auto-repeating arrow buttons beside it, and
 * lets the focused widget step the value or type a new one. Typed characters collect in typed_ and
 * are shown instead of the value. CommitTyped parses and clamps them and hands them to SetValue,
 * which clears them. Every step path (buttons, arrow and page keys, wheel) commits pending typing
 * first, so a step starts from the typed number. UpdateDisplay sizes the digits for the limits or
 * the typed text, whichever is longer.
 */
#include "platform/controls/MMLEDSpin.h"

#include "platform/controls/ArrowButton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLCDNumber>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace ostrel {

TMMLEDSpin::TMMLEDSpin(QWidget* parent) : QWidget(parent), lcd_(new QLCDNumber(this)) {
  auto* up = new TArrowButton(Qt::UpArrow, this);
  auto* down = new TArrowButton(Qt::DownArrow, this);
  up_ = up;
  down_ = down;
  setFocusPolicy(Qt::StrongFocus);
  lcd_->setSegmentStyle(QLCDNumber::Flat);
  lcd_->setFrameShape(QFrame::NoFrame);
  lcd_->setAutoFillBackground(true);
  // The buttons never take the focus, so a click leaves the focus, and any typing, with this
  // widget until the click's handler commits it.
  for (QToolButton* b : {static_cast<QToolButton*>(up), static_cast<QToolButton*>(down)}) {
    b->setAutoRepeat(true);
    b->setFixedWidth(16);
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(up, &QToolButton::clicked, this, [this] {
    CommitTyped();
    SetValue(bounded_.value + increment_);
  });
  connect(down, &QToolButton::clicked, this, [this] {
    CommitTyped();
    SetValue(bounded_.value - increment_);
  });

  auto* arrows = new QVBoxLayout;
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  arrows->addWidget(up_);
  arrows->addWidget(down_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  row->addWidget(lcd_, 1);
  row->addLayout(arrows);
  ApplyColors();
  UpdateDisplay();
}

void TMMLEDSpin::SetValue(int v) {
  typed_.clear();  // a value set by code or a step replaces unfinished typing
  // An unchanged value still redraws, because the typing that was just cleared must give way to
  // the value.
  if (!bounded_.Set(v)) {
    UpdateDisplay();
    return;
  }
  UpdateDisplay();
  if (OnChange) OnChange();
}

void TMMLEDSpin::CommitTyped() {
  if (typed_.isEmpty()) return;
  bool ok = false;
  // Parsing as long long keeps up to 18 typed digits from overflowing. The result is cut to the
  // int range before SetValue applies the limits.
  const long long number = typed_.toLongLong(&ok);
  typed_.clear();
  if (!ok) {  // a lone minus sign
    UpdateDisplay();
    return;
  }
  SetValue(int(std::clamp<long long>(number, INT_MIN, INT_MAX)));
}

bool TMMLEDSpin::TypeKey(const QKeyEvent& event) {
  const int key = event.key();
  // Long enough for any value of the range and a sign, short enough for a long long.
  const qsizetype longest = std::min<qsizetype>(
      18, std::max(QString::number(bounded_.min).size(), QString::number(bounded_.max).size()));
  // Example: for the range -500..99, longest is 4, so typing stops at "-500" or "9999", and
  // committing clamps 9999 to 99.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    if (typed_.size() < longest) typed_ += QChar(u'0' + (key - Qt::Key_0));
  } else if (key == Qt::Key_Minus && typed_.isEmpty() && bounded_.min < 0) {
    // A minus can only start the text, and only when the range allows negative values.
    typed_ = QStringLiteral("-");
  } else if (key == Qt::Key_Backspace && !typed_.isEmpty()) {
    typed_.chop(1);
  } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !typed_.isEmpty()) {
    // Return with nothing typed is not taken here, so it falls through to the step handling and
    // then to the parent.
    CommitTyped();
    return true;
  } else if (key == Qt::Key_Escape && !typed_.isEmpty()) {
    typed_.clear();
  } else {
    // Any other key, or one of the keys above with nothing typed, goes on to keyPressEvent's step
    // handling.
    return false;
  }
  UpdateDisplay();
  return true;
}

void TMMLEDSpin::SetRange(int minValue, int maxValue) {
  bounded_.SetLimits(minValue, maxValue);
  UpdateDisplay();
  // The digit count is updated first, because SetValue returns without redrawing the new count
  // when the value stays the same.
  SetValue(bounded_.value);
}

void TMMLEDSpin::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  ApplyColors();
}

void TMMLEDSpin::UpdateDisplay() {
  const qsizetype digits = std::max(
      {QString::number(bounded_.min).size(), QString::number(bounded_.max).size(), typed_.size()});
  // Example: the range 0..255 needs 3 digits. Typed text is displayed as a string, so a lone "-"
  // shows as typed.
  lcd_->setDigitCount(int(std::max<qsizetype>(digits, 1)));
  if (typed_.isEmpty())
    lcd_->display(bounded_.value);
  else
    lcd_->display(typed_);
}

void TMMLEDSpin::ApplyColors() {
  QPalette pal = lcd_->palette();
  pal.setColor(QPalette::Window, ToQColor(color_));
  pal.setColor(QPalette::WindowText, ToQColor(kLedColor));
  lcd_->setPalette(pal);
}

void TMMLEDSpin::keyPressEvent(QKeyEvent* event) {
  if (TypeKey(*event)) {
    event->accept();
    return;
  }
  CommitTyped();  // a step goes from the typed value
  switch (event->key()) {
    case Qt::Key_Up:
      SetValue(bounded_.value + increment_);
      break;
    case Qt::Key_Down:
      SetValue(bounded_.value - increment_);
      break;
    case Qt::Key_PageUp:
      // The page keys move ten increments at a time.
      SetValue(bounded_.value + 10 * increment_);
      break;
    case Qt::Key_PageDown:
      SetValue(bounded_.value - 10 * increment_);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void TMMLEDSpin::focusInEvent(QFocusEvent* event) {
  lcd_->setFrameShape(QFrame::Box);  // shows where typed digits go
  QWidget::focusInEvent(event);
}

void TMMLEDSpin::focusOutEvent(QFocusEvent* event) {
  lcd_->setFrameShape(QFrame::NoFrame);
  // Leaving the widget takes what was typed, just as Return would.
  CommitTyped();
  QWidget::focusOutEvent(event);
}

void TMMLEDSpin::wheelEvent(QWheelEvent* event) {
  CommitTyped();
  // angleDelta is in eighths of a degree, so 120 is one standard notch. An event smaller than a
  // notch gives 0 steps and moves nothing.
  const int steps = event->angleDelta().y() / 120;
  if (steps) SetValue(bounded_.value + steps * increment_);
  event->accept();
}

}  // namespace ostrel
