#include "metering/MMLevel.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace ostrel {

TMMCustomLevel::TMMCustomLevel(QWidget* parent, TickService& ticks)
    : TMMDIBGraphicControl(parent), core_(ticks) {
  // A connector feeds the engine alone; what it changed is drawn from here, once a frame
  // while the pump gathers one: the frame clock is there from the first meter on to say so.
  FrameClock::Instance();
  core_.SetView([this](LevelMeterCore::Change change) {
    if (change == LevelMeterCore::Change::kBar)
      RedrawNow();
    else
      update();
  });
  core_.SetOnPcmOverflow([this] {
    if (onPcmOverflow_) onPcmOverflow_(this);
  });
  core_.SetOnGainOverflow([this] {
    if (onGainOverflow_) onGainOverflow_(this);
  });
  SetBounds(0, 0, 200, 17);
}

// The engine, a member, unregisters its tick when it goes.
TMMCustomLevel::~TMMCustomLevel() {
  if (frameHeld_) FrameClock::Instance().ForgetComposer(this);
}

bool TMMCustomLevel::Visible() const {
  return !(isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide));
}

void TMMCustomLevel::setVisible(bool visible) {
  TMMDIBGraphicControl::setVisible(visible);
  core_.SetShown(Visible());
}

bool TMMCustomLevel::event(QEvent* e) {
  const bool handled = TMMDIBGraphicControl::event(e);
  // A new parent hides the control without its asking; it is then no longer hidden on purpose.
  if (e->type() == QEvent::ParentChange) core_.SetShown(Visible());
  return handled;
}

// ---- Properties ---------------------------------------------------------------------------

void TMMCustomLevel::SetEnabled(bool v) {
  if (!core_.SetEnabled(v)) return;
  if (!v)
    RedrawNow();  // the engine cleared the display and paused its tick
  else
    RecalcSpots();
  update();
}

void TMMCustomLevel::SetKind(TMMLevelKind v) {
  if (v == kind_) return;
  kind_ = v;
  if ((v == lkHorizontal && height() > width()) || (v == lkVertical && height() < width()))
    SetBounds(x(), y(), height(), width());
  BoundsChanged();
  update();
}

void TMMCustomLevel::SetDirection(TMMLevelDirection v) {
  if (!core_.SetDirection(v)) return;
  RebuildBackground();
  update();
}

void TMMCustomLevel::SetSpotSpace(int v) {
  v = std::clamp(v, 0, 10);
  if (v == spotSpace_) return;
  spotSpace_ = v;
  RecalcSpots();
  update();
}

void TMMCustomLevel::SetSpotWidth(int v) {
  v = std::max(std::min(v, BarLength() / 3), 1);
  if (v == spotWidth_) return;
  spotWidth_ = v;
  RecalcSpots();
  update();
}

void TMMCustomLevel::SetBarColor(TColor& field, TColor v) {
  if (v == field) return;
  field = v;
  RebuildBackground();
  update();
}

void TMMCustomLevel::SetInactiveDoted(bool v) {
  if (v == inactiveDoted_) return;
  inactiveDoted_ = v;
  RebuildBackground();
  update();
}

void TMMCustomLevel::SetActiveDoted(bool v) {
  if (v == activeDoted_) return;
  activeDoted_ = v;
  RebuildBackground();
  update();
}

void TMMCustomLevel::SetPoint1(int v) {
  v = std::clamp(v, 1, 100);
  if (v == point1_) return;
  point1_ = v;
  RecalcSpots();
  update();
}

void TMMCustomLevel::SetPoint2(int v) {
  v = std::clamp(v, 1, 100);
  if (v == point2_) return;
  point2_ = v;
  RecalcSpots();
  update();
}

void TMMCustomLevel::SetNumPeaks(int v) {
  if (!core_.SetNumPeaks(v)) return;
  composer_.Invalidate();
  update();
}

void TMMCustomLevel::SetValue(int v) {
  ShowLevel(core_.SetValue(v));
}

// ---- Measurement ---------------------------------------------------------------------------

void TMMCustomLevel::ApplyLevel(int level) {
  ShowLevel(core_.ApplyLevel(level));
}

void TMMCustomLevel::ForgetReadings() {
  core_.ForgetReadings();
  RedrawNow();
}

// ---- Geometry ---------------------------------------------------------------------------

void TMMCustomLevel::RecalcSpots() {
  spotWidth_ = std::max(spotWidth_, 1);
  const int len = BarLength();
  const int step = spotWidth_ + spotSpace_;
  const int count = std::max((len + spotSpace_) / step, 1);
  spotMargin_ = (len - (step * count - spotSpace_)) / 2;
  // The engine starts level and marker over on the new bar.
  core_.SetSpots(count, point1_ * count / 100, point2_ * count / 100);
  RebuildBackground();
}

void TMMCustomLevel::BoundsChanged() {
  innerRect_ = BevelInnerRect();
  innerWidth_ = std::max(innerRect_.width(), 1);
  innerHeight_ = std::max(innerRect_.height(), 1);
  DIB().SetSize(innerWidth_, innerHeight_);
  background_.SetSize(innerWidth_, innerHeight_);
  composer_.Invalidate();
  RecalcSpots();
  update();
}

// ---- Drawing ---------------------------------------------------------------------------------

LevelBarStyle TMMCustomLevel::Style(bool inactive) const {
  LevelBarStyle st;
  st.kind = kind_;
  st.direction = core_.Direction();
  st.innerWidth = innerWidth_;
  st.innerHeight = innerHeight_;
  st.spotWidth = spotWidth_;
  st.spotSpace = spotSpace_;
  st.spotCount = core_.SpotCount();
  st.spotMargin = spotMargin_;
  st.zone1Spot = core_.Zone1Spot();
  st.zone2Spot = core_.Zone2Spot();
  st.numPeaks = core_.NumPeaks();
  st.colors = inactive ? inactiveColors_ : barColors_;
  st.dotted = inactive ? inactiveDoted_ : activeDoted_;
  return st;
}

void TMMCustomLevel::RebuildBackground() {
  if (onDrawBar_) return;  // the handler paints everything; keep the old background
  {
    TMMDIBDrawScope draw(background_);
    background_.SetColor(Color());
    background_.Fill();
    const LevelBarStyle unlit = Style(true);
    LevelBarPainter(unlit).DrawSpots(background_, unlit.spotCount, true, 0);
  }
  composer_.Invalidate();
}

void TMMCustomLevel::DIBBitCountChanged() {
  background_.SetBitCount(DIB().BitCount());
  composer_.Invalidate();
  RebuildBackground();
}

void TMMCustomLevel::SetOnDrawBar(TMMLevelDrawBar handler) {
  onDrawBar_ = std::move(handler);
  composer_.Invalidate();
  if (!onDrawBar_) RebuildBackground();
  update();
}

QRect TMMCustomLevel::DrawBar(QPainter* p) {
  if (onPaint_) onPaint_(this);
  TMMDIBDrawScope draw(DIB());
  QRect changed;
  const int levelSpots = core_.LevelSpots(), peakSpot = core_.PeakSpot();
  if (onDrawBar_) {
    changed = QRect(0, 0, innerWidth_, innerHeight_);
    onDrawBar_(this, DIB(), changed, levelSpots, peakSpot);
    composer_.Invalidate();  // the handler's picture is not ours to patch
  } else {
    const LevelBarStyle lit = Style(false);
    changed = composer_.Compose(DIB(), background_, lit, core_.Enabled(), levelSpots, peakSpot);
  }
  if (p && !innerRect_.isEmpty()) DIB().Draw(*p, innerRect_);
  return changed;
}

void TMMCustomLevel::Paint(QPainter& p) {
  Bevel()->PaintBevel(p, rect());
  DrawBar(&p);
}

const QImage& TMMCustomLevel::FramePicture(QPoint* origin) const {
  *origin = innerRect_.topLeft();
  return DIB().Image();
}

TMMCustomLevel::DrawHold::DrawHold(TMMCustomLevel* meter) : meter_(meter) {
  if (meter_) ++meter_->drawHolds_;
}

TMMCustomLevel::DrawHold::~DrawHold() {
  if (!meter_ || --meter_->drawHolds_ > 0 || !meter_->drawHeld_) return;
  meter_->drawHeld_ = false;
  try {
    meter_->RedrawNow();
  } catch (...) {
    // Drawing failures surface at the next paint; a hold ending must not throw.
  }
}

void TMMCustomLevel::RedrawNow() {
  if (drawHolds_ > 0) {
    drawHeld_ = true;
    return;
  }
  FrameClock& clock = FrameClock::Instance();
  if (clock.Gathering()) {
    if (!std::exchange(frameHeld_, true)) clock.ComposeAtFrameEnd(this);
    return;
  }
  ComposeNow();
}

void TMMCustomLevel::ComposeFrame() {
  frameHeld_ = false;
  RedrawNow();
}

void TMMCustomLevel::ComposeNow() {
  if (!isVisible()) return;  // not on screen: the next paint composes the current state
  const QRect changed = DrawBar(nullptr);
  // The bar is composed now; its copy to the screen waits for the next display frame.
  if (!changed.isEmpty())
    FrameClock::Instance().RequestUpdate(
        this, changed.translated(innerRect_.topLeft()) & innerRect_, this);
}

}  // namespace ostrel
