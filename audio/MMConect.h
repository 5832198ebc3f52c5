#pragma once
// The connector: the end of a chain. It copies every captured buffer once into its own
// display queue and hands it out to its two level meters' engines in readings of the
// meters' block size, each reading no earlier than its real-time position after the buffer
// arrived. It knows the engines only (LevelMeterCore): each tells its own control what
// changed, and the control draws it at the display's pace.
//
// Every buffer is metered whole: a buffer that arrives while readings of the ones before it
// are still due waits behind them (hosts hand buffers over in bursts, and a transient in
// any of them must reach the meters). The pump releases, once per display frame, every
// reading whose time has come (DeliverDue); readings more than kCatchUpUs overdue, after a
// stall of the GUI thread, are folded into one reading that keeps their largest samples,
// so the meters catch up at once without losing a peak.
//
// Threads: the meters' engines are only ever called on the GUI thread. ProcessData may
// come from another thread (a capture thread); the display buffer is guarded by the
// connector's lock, which DoTrigger holds across the engines' readings. The silence feed of a paused
// connector runs on the TickService thread and only leaves a re-arm request in atomics,
// which the next delivery on the GUI thread picks up.

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/MMDSPObj.h"
#include "metering/LevelMeterCore.h"  // the meters' engines it feeds
#include "metering/TickService.h"
#include "platform/MMError.h"
#include "platform/UntouchedPages.h"
#include "platform/audio/WaveFormats.h"

namespace ostrel {

class EMMConnectorError : public EMMError {
 public:
  using EMMError::EMMError;
};

// The platform ran out of a resource (here: timers).
class EOutOfResources : public EMMError {
 public:
  using EMMError::EMMError;
};

enum TMMTriggerMethod : std::uint8_t { tmMessage, tmTimer };
enum TMMTriggerMode : std::uint8_t { tmNone, tmUpFlank, tmDownFlank };

// Microseconds of a monotonic clock.
using MicroClock = std::function<std::int64_t()>;

class TMMConnector : public TMMDSPComponent, private LevelMeterCore::Holder {
  Q_OBJECT
 public:
  static constexpr int kMaxSpeed = 5000;
  static constexpr int kTimerIntervalMs = 20;
  // How far the meters may fall behind the sound before overdue readings are folded.
  static constexpr std::int64_t kCatchUpUs = 500000;

  explicit TMMConnector(QObject* owner = nullptr, TickService& ticks = TickService::Instance());
  ~TMMConnector() override;

  // ---- Published properties -------------------------------------------------------------------
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool AutoConvert() const { return autoConvert_; }
  void SetAutoConvert(bool v) { autoConvert_ = v; }
  bool AutoTrigger() const { return autoTrigger_; }
  void SetAutoTrigger(bool v);
  bool Synchronize() const { return synchronize_; }
  void SetSynchronize(bool v) { synchronize_ = v; }
  int Speed() const { return speed_; }
  void SetSpeed(int v);
  TMMTriggerMethod TriggerMethod() const { return triggerMethod_; }
  void SetTriggerMethod(TMMTriggerMethod v);
  TMMTriggerMode TriggerMode() const { return triggerMode_; }
  void SetTriggerMode(TMMTriggerMode v) { triggerMode_ = v; }
  int TriggerLevel() const { return triggerLevel_; }
  void SetTriggerLevel(int v) { triggerLevel_ = v; }
  bool RefreshOnStop() const { return refreshOnStop_; }
  void SetRefreshOnStop(bool v) { refreshOnStop_ = v; }
  bool RealTime() const { return realTime_; }
  // Raises EMMConnectorError while the chain is open.
  void SetRealTime(bool v);
  // One value shared by all connectors.
  static bool EnterIdle();
  static void SetEnterIdle(bool v);
  // The engines of the two meters fed (a meter control's Core()); an engine that goes away
  // leaves its slot.
  LevelMeterCore* Level1() const { return level1_; }
  void SetLevel1(LevelMeterCore* meter);
  LevelMeterCore* Level2() const { return level2_; }
  void SetLevel2(LevelMeterCore* meter);
  TNotifyEvent OnTrigger;

  // ---- Operations -------------------------------------------------------------------------------
  // Delivers one reading now if the connector runs; callable from any thread.
  void Trigger();
  // Takes a copy of new samples: the one place where a captured buffer of this input
  // reaches the GUI-side chain.
  void ProcessData(const void* data, int bytes);
  // The same for a buffer whose last byte was captured at `arrival` (microseconds of the
  // connector's clock).
  void ProcessData(const void* data, int bytes, std::int64_t arrival);
  // Hands the display format to every attached meter.
  void SetupDisplays();
  // One delivery run (GUI thread): at most one reading per meter.
  void DoTrigger();
  // The display-pace delivery run (GUI thread): every reading that is due, in order (the
  // pump's frame draws each meter once afterwards). Without Synchronize readings have no
  // time of their own, and this delivers one, as DoTrigger does.
  void DeliverDue();
  // Sees every reading handed to the meters, in order (diagnostics and tests).
  std::function<void(const std::uint8_t* reading, int bytes)> ReadingTap;

  // ---- Chain overrides
  // ---------------------------------------------------------------------------
  void SetWaveFormat(const TWaveFormatEx* format) override;
  void Started() override;
  void Stopped() override;
  void Paused() override;
  void Restarted() override;
  void Reset() override;
  void BufferReady(TWaveHdr* header) override;
  void BufferLoad(TWaveHdr* header, bool& more) override;

  // ---- Clock ----------------------------------------------------------------------------------
  // Pacing and the silence feed read this clock (microseconds); tests inject their own.
  void SetClock(MicroClock clock);
  static std::int64_t SystemMicroseconds();

  // ---- State, read only -------------------------------------------------------------------------
  std::uint64_t Serial() const { return serial_; }
  bool Active() const { return active_; }
  bool Running() const { return running_; }
  bool IsPCM() const { return isPCM_; }
  bool PausedFlag() const { return paused_; }
  bool LevelPending() const;
  int LevelPosition() const;
  // Length and arrival of the newest buffer taken.
  int DataLength() const;
  std::int64_t ArrivalTime() const;
  // Buffers (and a folded reading) waiting for delivery.
  int QueuedBuffers() const;
  int PendingTriggers() const { return pendingTriggers_.load(); }
  std::uint8_t SilenceByte() const { return silenceByte_; }
  TickHandle SilenceFeed() const { return silenceFeed_; }
  const std::uint8_t* DisplayData() const { return displayData_; }
  bool CountedInPump() const { return countedInPump_; }

  // ---- Service messages (run by the service on the GUI thread) ------------------------------
  void HandleStartMessage();
  void HandleTriggerMessage();
  // True when the pump delivers to this connector.
  bool PumpDriven() const;

 private:
  void StartSilenceFeed();
  void StopSilenceFeed();
  void SilenceTick();
  void FillSilence();
  void LeavePump();
  void PostStartIfRunnable();
  // Resets the attached meters on the GUI thread: at once there, queued from elsewhere.
  void ResetMeters();
  void EngineGone(LevelMeterCore* engine) override;
  void SetLevel(LevelMeterCore*& slot, LevelMeterCore* other, LevelMeterCore* meter);
  std::int64_t Now() const { return clock_(); }
  // The delivery queue, all under lock_.
  int ReadingBytes() const;
  void ClearQueue();
  // A silence-feed tick since the last delivery hands the silence buffer out again.
  void TakeSilenceRearm();
  // Releases the next reading if it is due; false when none is.
  bool ReleaseNext(std::int64_t now, int u);
  // Folds every reading overdue by more than kCatchUpUs into the folded reading.
  void FoldOverdue(std::int64_t now, int u);
  // Folds the rest of the oldest buffer into the folded reading and drops the buffer.
  void FoldHead(int u);
  void FoldReading(const std::uint8_t* reading, int u);
  void PopHead();
  void Feed(const std::uint8_t* reading, int u);
  std::int64_t DueOf(int slot, int position) const;
  static bool OnGui();

  TickService& ticks_;
  const std::uint64_t serial_;
  MicroClock clock_;

  std::atomic<bool> enabled_{true};
  bool autoConvert_ = true;
  bool autoTrigger_ = true;
  bool synchronize_ = true;
  int speed_ = kMaxSpeed;
  TMMTriggerMethod triggerMethod_ = tmMessage;
  TMMTriggerMode triggerMode_ = tmNone;
  int triggerLevel_ = 0;
  bool refreshOnStop_ = true;
  bool realTime_ = true;
  LevelMeterCore* level1_ = nullptr;
  LevelMeterCore* level2_ = nullptr;

  // Guards the display queue, its lengths and the delivery positions. Recursive, as the
  // platform's critical sections are.
  mutable std::recursive_mutex lock_;
  // The display queue: slotCount_ slots of bufferBytes_ bytes, a ring of buffers waiting
  // for delivery from slot head_ on; each slot keeps its arrival time and length. Sized at
  // start for kCatchUpUs of audio, and never allocated per buffer.
  UntouchedArray<std::uint8_t> buffer_;
  std::unique_ptr<std::int64_t[]> slotArrival_;
  std::unique_ptr<int[]> slotLength_;
  int slotCount_ = 0;
  int head_ = 0;
  int queued_ = 0;
  // Overdue readings folded into one, delivered before the queue.
  std::unique_ptr<std::uint8_t[]> folded_;
  bool foldPending_ = false;
  int bufferBytes_ = 0;
  std::uint8_t* displayData_ = nullptr;
  int dataLength_ = 0;
  TPCMWaveFormat displayFormat_{};
  std::uint8_t silenceByte_ = 0;
  std::int64_t arrival_ = 0;
  int levelPosition_ = 0;    // within the oldest queued buffer
  bool systemClock_ = true;  // headers' capture times are on this clock

  std::atomic<bool> isPCM_{false};
  bool converting_ = false;
  std::atomic<bool> active_{false};
  bool running_ = false;
  std::atomic<bool> paused_{false};
  bool countedInPump_ = false;
  std::atomic<int> pendingTriggers_{0};

  QTimer timer_;  // tmTimer delivery
  TickHandle silenceFeed_ = kNoTick;
  std::atomic<bool> silenceRearm_{false};
  std::atomic<std::int64_t> silenceArrival_{0};
};

}  // namespace ostrel
