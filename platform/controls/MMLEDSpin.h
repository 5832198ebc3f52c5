#pragma once
// A number shown in LED digits with up and down buttons. The value stays inside
// [MinValue, MaxValue]; setting it from code behaves as a user's step: OnChange runs,
// but only when the value actually changes. With the focus, digits can be typed: they
// show in place of the value and are taken on Return or when the focus leaves (clamped
// like any other value); Escape drops them.

#include "platform/BoundedInt.h"
#include "platform/controls/MMGraphicControl.h"

#include <QWidget>

#include <functional>

class QLCDNumber;

namespace ostrel {

class TMMLEDSpin : public QWidget {
  Q_OBJECT
 public:
  explicit TMMLEDSpin(QWidget* parent = nullptr);

  int Value() const { return bounded_.value; }
  void SetValue(int v);
  int MinValue() const { return bounded_.min; }
  int MaxValue() const { return bounded_.max; }
  // Sets both limits and pulls the value inside them (running OnChange if it moves).
  void SetRange(int minValue, int maxValue);
  int Increment() const { return increment_; }
  void SetIncrement(int step) { increment_ = std::max(step, 1); }

  // Background colour; the segments are lit in lime.
  TColor Color() const { return color_; }
  void SetColor(TColor c);

  // What has been typed and not yet taken; empty when nothing is being typed.
  QString Typed() const { return typed_; }

  std::function<void()> OnChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void UpdateDisplay();
  void ApplyColors();
  // Takes the typed number, if any, as the new value.
  void CommitTyped();
  bool TypeKey(const QKeyEvent& event);

  BoundedInt bounded_;
  int increment_ = 1;
  TColor color_ = clBlack;
  static constexpr TColor kLedColor = clLime;
  QString typed_;
  QLCDNumber* lcd_;
  QWidget* up_;
  QWidget* down_;
};

}  // namespace ostrel
