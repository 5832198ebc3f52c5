/*
 * Draws a strip of coloured dB labels, and tick bands when the owned tick object is visible,
 * computed fresh at every paint from the settings in s_ and the control's current size. Each
 * setter clamps its value and repaints only when the stored value changes. Bands and Labels use
 * the same font metrics and layout calls as Paint, so Labels returns exactly what Paint draws.
 */
#include "metering/MMLevelScale.h"

#include "platform/ProgramFonts.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace ostrel {

TMMLevelScale::TMMLevelScale(QWidget* parent)
    : TMMGraphicControl(parent), scale_(new TMMLevScale(this)) {
  // The program's forms keep the tick band off; only the labels show.
  scale_->SetVisible(false);
  // Any change to the tick object's settings repaints the scale, including the zone changes Paint
  // makes.
  connect(scale_, &TMMCustomScale::Changed, this, [this] { update(); });
  setFont(SmallFont());
  SetBounds(0, 0, 200, 7);
}

void TMMLevelScale::SetScaleTicks(int v) {
  // A scale needs at least two ticks: values below 2 become 2.
  Set(s_.ScaleTicks, std::max(v, 2));
}
void TMMLevelScale::SetPoint1(int v) {
  Set(s_.Point1, std::clamp(v, 1, 100));
}
void TMMLevelScale::SetPoint2(int v) {
  Set(s_.Point2, std::clamp(v, 1, 100));
}
void TMMLevelScale::SetScale1Color(TColor v) {
  Set(s_.Scale1Color, v);
}
void TMMLevelScale::SetScale2Color(TColor v) {
  Set(s_.Scale2Color, v);
}
void TMMLevelScale::SetScale3Color(TColor v) {
  Set(s_.Scale3Color, v);
}
void TMMLevelScale::SetSensitivy(int v) {
  Set(s_.Sensitivy, std::clamp(v, -90, -9));
}
void TMMLevelScale::SetLogAmp(bool v) {
  Set(s_.LogAmp, v);
}
void TMMLevelScale::SetDirection(TMMLevelDirection v) {
  Set(s_.Direction, v);
}
void TMMLevelScale::SetScalePos(TMMScalePos v) {
  Set(s_.ScalePos, v);
}

void TMMLevelScale::SetKind(TMMLevelKind v) {
  if (s_.Kind == v) return;
  s_.Kind = v;
  // The width and height swap, so a 200 by 7 horizontal scale switched to vertical becomes 7 by
  // 200.
  if ((v == lkHorizontal && height() > width()) || (v == lkVertical && height() < width()))
    SetSize(height(), width());
  update();
}

ScaleTextMetrics TMMLevelScale::TextMetrics() const {
  const QFontMetrics fm(font());
  // The lambda holds its own copy of fm, so it can still measure text after this call returns.
  return {fm.height(), [fm](const QString& t) { return fm.horizontalAdvance(t); }};
}

TickBandLayout TMMLevelScale::Bands(const ScaleTextMetrics& m) const {
  // With the ticks hidden, there are no bands and the labels get the whole control.
  if (!scale_->Visible()) return {{}, {0, 0, width(), height()}};
  return ComputeTickBands(s_, width(), height(), scale_->BandThickness(), m);
}

std::vector<ScaleLabel> TMMLevelScale::Labels() const {
  const ScaleTextMetrics m = TextMetrics();
  return ComputeScaleLabels(s_, width(), height(), Bands(m).LabelArea, m);
}

void TMMLevelScale::Paint(QPainter& p) {
  p.fillRect(rect(), ToQColor(Color()));
  p.setFont(font());
  const ScaleTextMetrics m = TextMetrics();
  const TickBandLayout bands = Bands(m);

  if (scale_->Visible()) {
    // The tick object takes its zones from the scale; changing them repaints once more,
    // and that second paint finds them unchanged.
    const TickZones z = ComputeTickZones(s_, scale_->TickCount());
    scale_->SetColor(z.Color1);
    scale_->SetColor2(z.Color2);
    scale_->SetColor3(z.Color3);
    scale_->SetZone1(z.Zone1);
    scale_->SetZone2(z.Zone2);
    scale_->SetCanvas(&p);
    for (const TickBand& b : bands.Bands) scale_->DrawTicks(b.Rect, b.Marker);
    scale_->SetCanvas(nullptr);
  }

  // drawText places text on its baseline, so each label's top Y is moved down by the font's
  // ascent.
  const int ascent = QFontMetrics(font()).ascent();
  for (const ScaleLabel& l : ComputeScaleLabels(s_, width(), height(), bands.LabelArea, m)) {
    p.setPen(ToQColor(l.Color));
    p.drawText(l.X, l.Y + ascent, l.Text);
  }
}

}  // namespace ostrel
