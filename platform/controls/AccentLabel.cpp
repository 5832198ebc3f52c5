#include "platform/controls/AccentLabel.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {
// The captions are bold: large text by the guidelines' measure, which asks 3 : 1 of it.
constexpr double kCaptionContrast = 3.0;

QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
}  // namespace

QColor ReadableOn(const QColor& wanted, const QColor& ground, double ratio) {
  constexpr int kSteps = 20;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    for (const QColor& end : {QColor(Qt::black), QColor(Qt::white)}) {
      const QColor c = Mix(wanted, end, t);
      if (ContrastRatio(c, ground) >= ratio) return c;
    }
  }
  return ContrastRatio(Qt::black, ground) >= ContrastRatio(Qt::white, ground) ? QColor(Qt::black)
                                                                              : QColor(Qt::white);
}

TAccentLabel::TAccentLabel(const QString& text, const QColor& accent, QWidget* parent)
    : QLabel(text, parent), accent_(accent) {
  Adapt();
}

void TAccentLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new skin changes the palette (the ground) and the style; so does a new parent.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::ParentChange)
    Adapt();
}

void TAccentLabel::Adapt() {
  if (adapting_) return;  // setting the text colour is itself a palette change
  adapting_ = true;
  QPalette pal = palette();
  const QColor ground = pal.color(QPalette::Window);
  const QColor shown = ReadableOn(accent_, ground, kCaptionContrast);
  if (pal.color(QPalette::WindowText) != shown ||
      !pal.isBrushSet(QPalette::Active, QPalette::WindowText)) {
    pal.setColor(QPalette::WindowText, shown);
    setPalette(pal);
  }
  adapting_ = false;
}

}  // namespace ostrel
