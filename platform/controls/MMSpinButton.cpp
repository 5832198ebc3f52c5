/*
 * Holds a bounded integer behind two expanding, auto-repeating arrow buttons stacked in a column,
 * with no display of its own. The buttons, the arrow and page keys and the wheel all go through
 * Step. Step multiplies by the increment, clamps in long long and passes the result to SetValue.
 * SetValue runs OnChange only when the BoundedInt reports a change.
 */
#include "platform/controls/MMSpinButton.h"

#include "platform/controls/ArrowButton.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace ostrel {

TMMSpinButton::TMMSpinButton(QWidget* parent)
    : QWidget(parent),
      up_(new TArrowButton(Qt::UpArrow, this)),
      down_(new TArrowButton(Qt::DownArrow, this)) {
  setFocusPolicy(Qt::StrongFocus);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    // The buttons take no focus, so key presses keep reaching this widget's keyPressEvent.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(up_);
  column->addWidget(down_);
}

void TMMSpinButton::Step(long long steps) {
  // Widened so a step past the int range clamps instead of wrapping around.
  const long long next =
      std::clamp<long long>(bounded_.value + steps * increment_, bounded_.min, bounded_.max);
  // Example: a value of 2147483600 with increment 100 gives 2147483700 in long long, which is
  // clamped to the range's maximum before the int cast.
  SetValue(int(next));
}

void TMMSpinButton::SetValue(int v) {
  if (!bounded_.Set(v)) return;
  if (OnChange) OnChange();
}

void TMMSpinButton::SetRange(int minValue, int maxValue) {
  bounded_.SetLimits(minValue, maxValue);
  SetValue(bounded_.value);
}

void TMMSpinButton::SetIncrement(int step) {
  // Increments below 1 become 1, so an up step can never move the value down.
  increment_ = std::max(step, 1);
}

void TMMSpinButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      Step(1);
      break;
    case Qt::Key_Down:
      Step(-1);
      break;
    case Qt::Key_PageUp:
      Step(10);
      break;
    case Qt::Key_PageDown:
      Step(-10);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void TMMSpinButton::wheelEvent(QWheelEvent* event) {
  // One standard wheel notch is 120, so a smaller delta gives no step.
  const int steps = event->angleDelta().y() / 120;
  if (steps) Step(steps);
  event->accept();
}

}  // namespace ostrel
