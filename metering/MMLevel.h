#pragma once
// The level meter control: draws the bar of spots with three colour zones and a falling
// peak-hold marker that its engine (LevelMeterCore) measures from blocks of PCM samples.
// Every measuring property and operation forwards to the engine; the control keeps the
// geometry (bevel, spot size, zone points in percent) and everything that draws.
//
// Threads: everything runs on the GUI thread except the engine's PeakTick, which the
// shared tick runs on its own thread; see LevelMeterCore.

#include <QRect>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "display/FrameClock.h"
#include "display/MMLevelBar.h"
#include "metering/LevelMeterCore.h"
#include "metering/MMLevelTypes.h"
#include "metering/TickService.h"
#include "platform/MMError.h"
#include "platform/audio/WaveFormats.h"
#include "platform/controls/MMDIBGraphicControl.h"

namespace ostrel {

class TMMCustomLevel;
using TMMLevelDrawBar = std::function<void(TMMCustomLevel* Sender, TMMDIBCanvas& DIB,
                                           const QRect& Rect, int nSpots, int Peak)>;

class TMMCustomLevel : public TMMDIBGraphicControl, public FrameCopySource, private FrameComposer {
  Q_OBJECT

  // First of the members: the public fields below are views into it.
  LevelMeterCore core_;

 public:
  static constexpr int FullScale = LevelMeterCore::FullScale;
  static constexpr int kLongHold = LevelMeterCore::kLongHold;
  static constexpr int kMaxIntegration = LevelMeterCore::kMaxIntegration;
  static constexpr int kDecayRingSize = LevelMeterCore::kDecayRingSize;

  // The engine registers with `ticks` for the peak fall (the shared service unless tests
  // give another).
  explicit TMMCustomLevel(QWidget* parent = nullptr, TickService& ticks = TickService::Instance());
  ~TMMCustomLevel() override;

  // The engine that measures for this control.
  LevelMeterCore& Core() { return core_; }
  const LevelMeterCore& Core() const { return core_; }

  // ---- Published properties -----------------------------------------------------------
  bool Enabled() const { return core_.Enabled(); }
  void SetEnabled(bool v);
  TMMLevelKind Kind() const { return kind_; }
  void SetKind(TMMLevelKind v);
  // Kept for the described interface: the program's bars all rise from the bottom.
  TMMLevelDirection Direction() const { return core_.Direction(); }
  void SetDirection(TMMLevelDirection v);
  int SpotSpace() const { return spotSpace_; }
  void SetSpotSpace(int v);
  // Kept for the described interface: the program keeps one-pixel spots.
  int SpotWidth() const { return spotWidth_; }
  void SetSpotWidth(int v);
  TColor Bar1Color() const { return barColors_[0]; }
  TColor Bar2Color() const { return barColors_[1]; }
  TColor Bar3Color() const { return barColors_[2]; }
  void SetBar1Color(TColor v) { SetBarColor(barColors_[0], v); }
  void SetBar2Color(TColor v) { SetBarColor(barColors_[1], v); }
  void SetBar3Color(TColor v) { SetBarColor(barColors_[2], v); }
  TColor Inactive1Color() const { return inactiveColors_[0]; }
  TColor Inactive2Color() const { return inactiveColors_[1]; }
  TColor Inactive3Color() const { return inactiveColors_[2]; }
  void SetInactive1Color(TColor v) { SetBarColor(inactiveColors_[0], v); }
  void SetInactive2Color(TColor v) { SetBarColor(inactiveColors_[1], v); }
  void SetInactive3Color(TColor v) { SetBarColor(inactiveColors_[2], v); }
  // Kept for the described interface: the program draws only solid spots.
  bool InactiveDoted() const { return inactiveDoted_; }
  void SetInactiveDoted(bool v);
  bool ActiveDoted() const { return activeDoted_; }
  void SetActiveDoted(bool v);
  int Point1() const { return point1_; }
  void SetPoint1(int v);
  int Point2() const { return point2_; }
  void SetPoint2(int v);
  TMMBits BitLength() const { return core_.BitLength(); }
  void SetBitLength(TMMBits v) { RepaintIf(core_.SetBitLength(v)); }
  TMMChannel Channel() const { return core_.Channel(); }
  void SetChannel(TMMChannel v) { RepaintIf(core_.SetChannel(v)); }
  TMMMode Mode() const { return core_.Mode(); }
  void SetMode(TMMMode v) { RepaintIf(core_.SetMode(v)); }
  // Frames of one reading at the described rates (44.1 and 48 kHz).
  int Samples() const { return core_.Samples(); }
  // Frames of one reading at the rate of the format the meter was given (see the engine).
  int BlockFrames() const { return core_.BlockFrames(); }
  void SetSamples(int v) { core_.SetSamples(v); }  // kept for the described interface
  // Kept for the described interface: the program meters at unity gain.
  int Gain() const { return core_.Gain(); }
  void SetGain(int v) { RepaintIf(core_.SetGain(v)); }
  int Sensitivy() const { return core_.Sensitivy(); }
  void SetSensitivy(int v) { core_.SetSensitivy(v); }
  // Kept for the described interface: the program's bars are all in dB.
  bool LogAmp() const { return core_.LogAmp(); }
  void SetLogAmp(bool v) { RepaintIf(core_.SetLogAmp(v)); }
  int NumPeaks() const { return core_.NumPeaks(); }
  void SetNumPeaks(int v);
  int PeakDelay() const { return core_.PeakDelay(); }
  void SetPeakDelay(int v) { RepaintIf(core_.SetPeakDelay(v)); }
  int PeakSpeed() const { return core_.PeakSpeed(); }
  void SetPeakSpeed(int v) { RepaintIf(core_.SetPeakSpeed(v)); }
  TMMDecayMode DecayMode() const { return core_.DecayMode(); }
  void SetDecayMode(TMMDecayMode v) { core_.SetDecayMode(v); }
  int Decay() const { return core_.Decay(); }
  void SetDecay(int v) { core_.SetDecay(v); }
  int Value() const { return core_.Value(); }  // read: kept for the described interface
  void SetValue(int v);
  // Kept for the described interface: the program feeds no signal with a DC offset.
  int DCOffsetL() const { return core_.DCOffsetL(); }
  void SetDCOffsetL(int v) { core_.SetDCOffsetL(v); }
  int DCOffsetR() const { return core_.DCOffsetR(); }
  void SetDCOffsetR(int v) { core_.SetDCOffsetR(v); }
  // The events are kept for the described interface: the program assigns none of them.
  void SetOnGainOverflow(TNotifyEvent handler) { onGainOverflow_ = std::move(handler); }
  void SetOnPcmOverflow(TNotifyEvent handler) { onPcmOverflow_ = std::move(handler); }
  // Raised at the start of every bar drawing, before anything is drawn.
  void SetOnPaint(TNotifyEvent handler) { onPaint_ = std::move(handler); }
  // Replaces the meter's own bar drawing while assigned; removing it rebuilds the background.
  void SetOnDrawBar(TMMLevelDrawBar handler);

  // ---- Public fields the ballistics presets write directly ----------------------------
  // The engine's own fields, under the names the program writes them by.
  std::uint16_t& MeterStandard = core_.MeterStandard;  // 0 N9, 1 DIN, 2 BBC, 3 EBU
  bool& Integrate = core_.Integrate;
  std::uint16_t& IntegrationLength = core_.IntegrationLength;  // used as 1..300
  std::atomic<bool>& LeaveMaxPeak = core_.LeaveMaxPeak;        // also read by the tick thread
  bool& Reference18 = core_.Reference18;
  bool& Reference20 = core_.Reference20;
  bool& Reference24 = core_.Reference24;

  // Peak magnitude of the last measured block, before any multiplier or curve.
  int BlockPeak() const { return core_.BlockPeak(); }
  // The meter's source is gone: it reads no signal until data comes again, so the silence
  // detector sees the input as silent rather than keeping its last loud block.
  void ClearBlockPeak() { core_.ClearBlockPeak(); }

  // ---- Operations -----------------------------------------------------------------------
  // Measures one block of BlockFrames() frames in the meter's format (BlockBytes() bytes).
  void FeedData(const void* data) { core_.FeedReading(data); }
  // Raises EMMLevelError "Invalid WaveFormat" unless PCM, 8/16 bits, 1/2/4 channels and
  // a rate the chain takes; then sets BitLength and Mode.
  void SetPCMFormat(const TPCMWaveFormat& format) { core_.TakeFormat(format); }
  void ResetDisplay() { core_.ResetReadings(); }
  void ResetDecay() { core_.ResetDecay(); }
  // The meter starts over as after silence: marker, bar, decay and the integration's
  // readings are dropped. For a change of what a spot means (standard, reference level),
  // after which what was measured before would stand at a height that means nothing.
  void ForgetReadings();
  void RecalcSpots();
  // Decay, gain, bar mapping and peak capture of one level in sample units.
  void ApplyLevel(int level);
  // One 25 ms tick of the peak marker's hold and fall; never draws.
  void PeakTick() { core_.PeakTick(); }
  static QString LevelToDbText(double level, double reference, double offset) {
    return LevelMeterCore::LevelToDbText(level, reference, offset);
  }
  // Redraws the pre-drawn unlit bar (nothing while OnDrawBar is assigned).
  void RebuildBackground();

  // While one is alive the meter measures every reading but composes its bar only once,
  // when the last hold ends: a display frame hands a meter many readings at once.
  class DrawHold {
   public:
    explicit DrawHold(TMMCustomLevel* meter);
    ~DrawHold();
    DrawHold(const DrawHold&) = delete;
    DrawHold& operator=(const DrawHold&) = delete;

   private:
    TMMCustomLevel* meter_;
  };

  // The meter's "Visible": false only when the control was explicitly hidden, so a meter
  // that simply has not been put on screen yet still measures.
  bool Visible() const;
  // Keeps the engine's "shown" in step with Visible().
  void setVisible(bool visible) override;

  // ---- State, read only -------------------------------------------------------------------
  int ShapedLevel() const { return core_.ShapedLevel(); }
  int IntegrationCount() const { return core_.IntegrationCount(); }
  int GainEighths() const { return core_.GainEighths(); }
  int BlockBytes() const { return core_.BlockBytes(); }
  int SpotCount() const { return core_.SpotCount(); }
  int SpotMargin() const { return spotMargin_; }
  int Zone1Spot() const { return core_.Zone1Spot(); }
  int Zone2Spot() const { return core_.Zone2Spot(); }
  QRect InnerRect() const { return innerRect_; }
  int InnerWidth() const { return innerWidth_; }
  int InnerHeight() const { return innerHeight_; }
  int LevelSpots() const { return core_.LevelSpots(); }
  int PeakSpot() const { return core_.PeakSpot(); }
  int PeakCountdown() const { return core_.PeakCountdown(); }
  bool PeakMoved() const { return core_.PeakMoved(); }
  float DecayFactor() const { return core_.DecayFactor(); }
  int DecayWindow() const { return core_.DecayWindow(); }
  float DecayLevel() const { return core_.DecayLevel(); }
  TickHandle Tick() const { return core_.Tick(); }
  const TMMDIBCanvas& BackgroundSurface() const { return background_; }

 protected:
  bool event(QEvent* e) override;
  void BoundsChanged() override;
  void ColorChanged() override { RebuildBackground(); }
  void DIBBitCountChanged() override;
  // Bevel, then the bar (the bar covers the whole inner area, so no Color fill under it).
  void Paint(QPainter& p) override;
  // The frame copies changed parts of the bar straight from the composed surface.
  const QImage& FramePicture(QPoint* origin) const override;

 private:
  void SetBarColor(TColor& field, TColor v);
  // Asks for a repaint when a property change took effect.
  void RepaintIf(bool changed) {
    if (changed) update();
  }
  // After the engine took a reading or a level: draws at once when it changed the bar and
  // the meter is shown.
  void ShowLevel(bool changed) {
    if (changed && core_.Enabled() && Visible()) RedrawNow();
  }
  int BarLength() const { return kind_ == lkHorizontal ? innerWidth_ : innerHeight_; }
  LevelBarStyle Style(bool inactive) const;
  // Composes the bar in the off-screen surface and copies it to `p` when given; returns the
  // part of the inner area that changed.
  QRect DrawBar(QPainter* p);
  // The redraw after a reading: composes at once when on screen and asks Qt to copy just
  // the changed spots to the screen with the next frame. Within a frame of the connectors'
  // pump it composes once, at the frame's end, however many readings changed the bar.
  void RedrawNow();
  void ComposeNow();
  void ComposeFrame() override;
  int drawHolds_ = 0;
  bool drawHeld_ = false;
  bool frameHeld_ = false;

  TMMLevelKind kind_ = lkHorizontal;
  int spotSpace_ = 1;
  int spotWidth_ = 1;
  std::array<TColor, 3> barColors_{clAqua, clAqua, clRed};
  std::array<TColor, 3> inactiveColors_{clTeal, clTeal, clMaroon};
  bool inactiveDoted_ = false;
  bool activeDoted_ = false;
  int point1_ = 50;
  int point2_ = 85;
  TNotifyEvent onGainOverflow_;
  TNotifyEvent onPcmOverflow_;
  TNotifyEvent onPaint_;
  TMMLevelDrawBar onDrawBar_;

  int spotMargin_ = 0;
  QRect innerRect_{0, 0, 1, 1};
  int innerWidth_ = 1;
  int innerHeight_ = 1;

  TMMDIBCanvas background_;  // the unlit bar, same size and depth as DIB()
  LevelBarComposer composer_;
};

// The meter as placed on forms: adds nothing to TMMCustomLevel.
class TMMLevel : public TMMCustomLevel {
  Q_OBJECT
 public:
  using TMMCustomLevel::TMMCustomLevel;
};

}  // namespace ostrel
