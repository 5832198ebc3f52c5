#pragma once
// A caption in an accent colour (the red "Silence Detector" and "Meter stay on top") that
// stays readable whatever ground a skin gives it: the colour keeps its hue and is taken
// darker on light grounds and lighter on dark ones, as little as the text needs.

#include "platform/Contrast.h"

#include <QColor>
#include <QLabel>

namespace ostrel {

// The colour nearest to `wanted` on the way to black or to white that stands out from
// `ground` by at least `ratio` (contrast ratio of the web's accessibility guidelines); the
// stronger of black and white when none does.
QColor ReadableOn(const QColor& wanted, const QColor& ground, double ratio);

class TAccentLabel : public QLabel {
  Q_OBJECT
 public:
  TAccentLabel(const QString& text, const QColor& accent, QWidget* parent = nullptr);

  // The colour the text is drawn in now.
  QColor Shown() const { return palette().color(QPalette::WindowText); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void Adapt();

  QColor accent_;
  bool adapting_ = false;
};

}  // namespace ostrel
