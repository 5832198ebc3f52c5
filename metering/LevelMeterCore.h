#pragma once
// The level meter's engine: turns blocks of PCM samples into a number of lit spots on a bar
// of a given length, with the meter standard's reference multiplier and response curve,
// integration, decay, overflow notices and a peak-hold marker that falls on the shared tick.
// It draws nothing and needs no GUI: the meter control (TMMCustomLevel) tells it the bar's
// length in spots and draws what it reports.
//
// A feeder (the connector) hands readings to the engine alone; the engine tells its view
// (the control) what changed, and the control draws that at its own pace.
//
// Threads: everything runs on the caller's thread (the GUI thread in the program) except
// PeakTick, which the shared tick runs on its own thread. The two sides share only the peak
// words (PeakSpot, PeakCountdown, PeakMoved), which are atomics updated under a tiny spin
// lock so that each side sees the other's multi-word updates whole.

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "ballistics/MeterStandards.h"
#include "metering/MMLevelTypes.h"
#include "metering/TickService.h"
#include "platform/MMError.h"
#include "platform/audio/WaveFormats.h"

namespace ostrel {

class EMMLevelError : public EMMError {
 public:
  using EMMError::EMMError;
};

class LevelMeterCore {
 public:
  static constexpr int FullScale = 32767;
  static constexpr int kLongHold = 10000;  // ticks a peak is held with LeaveMaxPeak (250 s)
  static constexpr int kMaxIntegration = 300;
  static constexpr int kDecayRingSize = 32;

  // Registers with `ticks` for the peak fall (the shared service unless another is given).
  explicit LevelMeterCore(TickService& ticks = TickService::Instance());
  ~LevelMeterCore();
  LevelMeterCore(const LevelMeterCore&) = delete;
  LevelMeterCore& operator=(const LevelMeterCore&) = delete;

  // ---- Settings ---------------------------------------------------------------------------
  // Setters that return bool tell whether the value changed (the control then repaints).
  bool Enabled() const { return enabled_; }
  // Off: display cleared and the tick paused; on: level and marker cleared, tick resumed.
  bool SetEnabled(bool v);
  TMMLevelDirection Direction() const { return direction_; }
  bool SetDirection(TMMLevelDirection v);
  TMMBits BitLength() const { return bitLength_; }
  bool SetBitLength(TMMBits v);
  TMMChannel Channel() const { return channel_; }
  bool SetChannel(TMMChannel v);
  TMMMode Mode() const { return mode_; }
  bool SetMode(TMMMode v);
  // Frames of one reading at the described rates (44.1 and 48 kHz).
  int Samples() const { return samples_; }
  // Frames of one reading at the rate of the format the meter was given: Samples times
  // the format's ReadingRateFactor, so that a reading spans the same time at every rate.
  int BlockFrames() const { return samples_ * rateFactor_; }
  void SetSamples(int v);
  int Gain() const { return gain_; }
  bool SetGain(int v);
  int Sensitivy() const { return sensitivy_; }
  void SetSensitivy(int v);
  bool LogAmp() const { return logAmp_; }
  bool SetLogAmp(bool v);
  int NumPeaks() const { return numPeaks_; }
  bool SetNumPeaks(int v);
  int PeakDelay() const { return peakDelay_; }
  bool SetPeakDelay(int v);
  int PeakSpeed() const { return peakSpeed_; }
  bool SetPeakSpeed(int v);
  TMMDecayMode DecayMode() const { return decayMode_; }
  void SetDecayMode(TMMDecayMode v);
  int Decay() const { return decay_; }
  void SetDecay(int v);
  int DCOffsetL() const { return dcOffsetL_; }
  void SetDCOffsetL(int v) { dcOffsetL_ = v; }
  int DCOffsetR() const { return dcOffsetR_; }
  void SetDCOffsetR(int v) { dcOffsetR_ = v; }
  // Raised from inside FeedData (a block at or over full scale) and ApplyLevel (a level
  // over the top of the bar), on the caller's thread.
  void SetOnPcmOverflow(std::function<void()> handler) { onPcmOverflow_ = std::move(handler); }
  void SetOnGainOverflow(std::function<void()> handler) { onGainOverflow_ = std::move(handler); }

  // ---- Fields the ballistics presets write directly ----------------------------------------
  // Selects the row of MeterStandards whose response the readings go through.
  std::uint16_t MeterStandard = 0;  // 0 N9, 1 DIN, 2 BBC, 3 EBU
  bool Integrate = false;
  std::uint16_t IntegrationLength = 1;    // blocks averaged; used as 1..300
  std::atomic<bool> LeaveMaxPeak{false};  // also read by the tick thread
  bool Reference18 = false;
  bool Reference20 = false;
  bool Reference24 = false;

  // ---- The bar ------------------------------------------------------------------------------
  // The bar's length in spots (at least 1) and where zones 2 and 3 begin. Level and marker
  // start over, since a spot now stands for another level.
  void SetSpots(int count, int zone1, int zone2);
  int SpotCount() const { return spotCount_; }
  int Zone1Spot() const { return zone1Spot_; }
  int Zone2Spot() const { return zone2Spot_; }

  // ---- The view ------------------------------------------------------------------------------
  // What a feeder's call changed: what the bar shows (draw it), or only a setting.
  enum class Change : std::uint8_t { kBar, kSetting };
  // Told of every change a feeder's call (FeedReading, ResetReadings, TakeFormat) made, on
  // the feeder's thread.
  void SetView(std::function<void(Change)> view) { view_ = std::move(view); }
  // Whether the control shows the meter: a meter hidden on purpose measures nothing and
  // keeps its last BlockPeak, as a disabled one does.
  bool Shown() const { return shown_; }
  void SetShown(bool shown) { shown_ = shown; }

  // ---- The feeder's side ------------------------------------------------------------------
  // FeedData, ResetDisplay and SetPCMFormat, each telling the view what it changed.
  void FeedReading(const void* data) {
    if (FeedData(data)) Tell(Change::kBar);
  }
  void ResetReadings() {
    ResetDisplay();
    Tell(Change::kBar);
  }
  void TakeFormat(const TPCMWaveFormat& format) {
    if (SetPCMFormat(format)) Tell(Change::kSetting);
  }
  // Whoever keeps a pointer to this engine (a connector feeding it) and must let go of it
  // when the engine goes; told from the engine's destructor.
  class Holder {
   public:
    virtual void EngineGone(LevelMeterCore* engine) = 0;

   protected:
    ~Holder() = default;
  };
  void AddHolder(Holder* holder);
  void RemoveHolder(Holder* holder);

  // ---- Readings -------------------------------------------------------------------------------
  // Peak magnitude of the last measured block, before any multiplier or curve.
  int BlockPeak() const { return blockPeak_; }
  // The source is gone: no signal is read until data comes again.
  void ClearBlockPeak() { blockPeak_ = 0; }
  // The largest block peak measured since the last call (the status endpoint's "largest
  // peak since the previous scrape"); 0 when nothing was measured.
  int TakeLargestBlockPeak() {
    const int largest = largestPeak_;
    largestPeak_ = 0;
    return largest;
  }
  // Measures one block of BlockFrames() frames in the meter's format (BlockBytes() bytes).
  // Nothing while disabled or not shown. True when the lit spots or the marker changed and
  // so the bar is to be drawn again.
  bool FeedData(const void* data);
  // Raises EMMLevelError "Invalid WaveFormat" unless PCM, 8/16 bits, 1/2/4 channels and a
  // rate the chain takes; then sets BitLength and Mode. True when either changed.
  bool SetPCMFormat(const TPCMWaveFormat& format);
  // Decay, gain, bar mapping and peak capture of one level in sample units; true when the
  // bar is to be drawn again.
  bool ApplyLevel(int level);
  // One 25 ms tick of the peak marker's hold and fall.
  void PeakTick();
  // Level and marker cleared, then ResetDecay.
  void ResetDisplay();
  void ResetDecay();
  // The meter starts over as after silence: marker, bar, decay and the integration's
  // readings are dropped. For a change of what a spot means (standard, reference level),
  // after which what was measured before would stand at a height that means nothing.
  void ForgetReadings();
  // Percent of full scale the lit spots stand for; writing goes through ApplyLevel.
  int Value() const;
  bool SetValue(int v);
  static QString LevelToDbText(double level, double reference, double offset);

  // ---- State, read only -------------------------------------------------------------------
  int ShapedLevel() const { return shapedLevel_; }
  int IntegrationCount() const { return integrationCount_; }
  int GainEighths() const { return gainEighths_; }
  int BlockBytes() const { return blockBytes_; }
  int LevelSpots() const { return levelSpots_; }
  int PeakSpot() const { return peakSpot_; }
  int PeakCountdown() const { return peakCountdown_; }
  bool PeakMoved() const { return peakMoved_; }
  float DecayFactor() const { return decayFactor_; }
  int DecayWindow() const { return decayWindow_; }
  float DecayLevel() const { return decayLevel_; }
  TickHandle Tick() const { return tick_; }

 private:
  // Short critical section shared with the tick thread; never held across a call out.
  class PeakGuard {
   public:
    explicit PeakGuard(std::atomic_flag& f);
    ~PeakGuard() { flag_.clear(std::memory_order_release); }

   private:
    std::atomic_flag& flag_;
  };

  void Tell(Change change) {
    if (view_) view_(change);
  }
  void UpdateBlockBytes();
  // The lit spots of level g on the dB bar (before the clamp at 0): the described mapping,
  // told by a search among the levels where a spot lights, built again when the bar's
  // length or its sensitivity changed, rather than a logarithm per reading.
  long long DbSpots(long long g);
  // The mapping itself: Round((20 log10(max(g / FullScale, 1e-6)) - s) * n / -s).
  static long long DbSpotsOf(long long g, int s, int n);
  void BuildThresholds();
  int BlockPeakOf(const std::uint8_t* data) const;
  const MeterResponse* Response();
  bool Integration(double h, const MeterResponse* response);
  long long IntegrationSum(int count);

  TickService& ticks_;
  TickHandle tick_ = kNoTick;

  std::function<void(Change)> view_;
  std::vector<Holder*> holders_;
  bool shown_ = true;
  bool enabled_ = true;
  TMMLevelDirection direction_ = dirNormal;
  TMMBits bitLength_ = b8Bit;
  TMMChannel channel_ = chBoth;
  TMMMode mode_ = mMono;
  int samples_ = 50;
  int rateFactor_ = 1;
  int gain_ = 0;
  int sensitivy_ = -35;
  bool logAmp_ = true;
  int numPeaks_ = 1;
  int peakDelay_ = 20;
  std::atomic<int> peakSpeed_{0};  // read by the tick thread
  TMMDecayMode decayMode_ = dmNone;
  int decay_ = 1;
  int dcOffsetL_ = 0;
  int dcOffsetR_ = 0;
  std::function<void()> onPcmOverflow_;
  std::function<void()> onGainOverflow_;

  // The response of the standard last read, looked up again only when MeterStandard changes.
  int responseStandard_ = -1;
  const MeterResponse* response_ = nullptr;

  int blockPeak_ = 0;
  int largestPeak_ = 0;  // since TakeLargestBlockPeak
  int shapedLevel_ = 0;
  std::uint16_t integrationCount_ = 0;
  std::array<std::int32_t, kMaxIntegration + 1> integrationBuffer_{};
  long long integrationSum_ = 0;  // sum of the first integrationSumLength_ entries
  int integrationSumLength_ = 0;
  int gainEighths_ = 8;
  // thresholds_[k - 1]: the least level that lights k spots, k = 1 .. n, for the
  // sensitivity thresholdsSensitivity_ and n = size spots (full scale lights them all, so
  // each fits 16 bits); overloadThreshold_ the least that reaches n + 1.
  std::vector<std::uint16_t> thresholds_;
  long long overloadThreshold_ = 0;
  int thresholdsSensitivity_ = 0;
  int dbSpotsHint_ = 0;  // the spots DbSpots found last (below the overload)
  int blockBytes_ = 0;
  int spotCount_ = 1;
  int zone1Spot_ = 0;
  int zone2Spot_ = 0;
  int levelSpots_ = 0;
  std::atomic<int> peakSpot_{0};
  std::atomic<int> peakCountdown_{0};
  std::atomic<bool> peakMoved_{false};
  std::atomic_flag peakLock_;
  float decayFactor_ = 0.0001f;
  int decayWindow_ = 1;
  int decayPos_ = 0;
  int decayFilled_ = 0;
  long long decaySum_ = 0;
  float decayLevel_ = 0.0f;
  std::array<std::int32_t, kDecayRingSize> decayRing_{};
};

}  // namespace ostrel
