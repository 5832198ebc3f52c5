#pragma once
// Loudness of every stereo input at once, measured away from the GUI thread.
//
// The capture side hands each input's captured buffers to Feed (on whatever thread they
// arrive; Feed only converts and copies them). A worker thread wakes every 100 ms, takes what
// has arrived and measures it; the window reads each input's latest values with Snapshot.
// Nothing is measured, and Feed returns at once, while the engine is switched off.
//
// Tests leave the worker off and call ProcessPending themselves, with a clock of their own.

#include <QDateTime>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "loudness/LoudnessMeter.h"

namespace ostrel {

// What the window shows for one input.
struct LoudnessReading {
  LoudnessValues values;
  bool live = false;  // buffers arrived within the last second
  QString refused;    // why the input cannot be measured at its rate; empty when it can
  QDateTime first;    // when the audio measured since the start or the last reset came,
  QDateTime last;     // first and last (local time); invalid before any
};

class LoudnessEngine {
 public:
  static constexpr int kInputs = 12;
  // An input whose last buffer is older than this counts as stopped.
  static constexpr std::int64_t kLiveMs = 1000;
  // At most this much unmeasured audio is kept per input; older audio is let go.
  static constexpr int kMaxPendingSeconds = 4;

  using MilliClock = std::function<std::int64_t()>;

  explicit LoudnessEngine(MilliClock clock = {});
  ~LoudnessEngine();
  LoudnessEngine(const LoudnessEngine&) = delete;
  LoudnessEngine& operator=(const LoudnessEngine&) = delete;

  // Measuring on or off. Off drops what has not been measured yet; the values measured so
  // far are kept.
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  // The worker thread (off in tests, which call ProcessPending).
  void StartWorker();
  void StopWorker();

  // One captured buffer of input 1..12: PCM of 1 or 2 channels, 8 or 16 bits. A mono buffer
  // feeds both channels, as it feeds both meters. Anything else is ignored. `capturedUs` is
  // when its last byte was captured (steady clock, microseconds; 0 when not known): with it,
  // an input counts as having stopped only when audio is missing, not when the buffers
  // merely came late (a GUI thread busy for a second hands them over all at once).
  void Feed(int input, const void* data, std::size_t bytes, int channels, int bitsPerSample,
            int sampleRate, std::int64_t capturedUs = 0);
  // The same for a source that delivers floats (a JACK port), before any conversion to 16
  // bits, so that a true peak above full scale reads above 0 dBTP: interleaved stereo
  // frames; `gap` when frames were lost before these.
  void FeedFloats(int input, const float* stereo, std::size_t frames, int sampleRate, bool gap);
  // Measures everything fed so far (the worker's step).
  void ProcessPending();
  // Input 1..12 now.
  LoudnessReading Snapshot(int input) const;
  // Input 1..12's history of M and S, one point a second, oldest first.
  std::vector<LoudnessHistoryPoint> History(int input) const;
  // The true-peak limit (dBTP) whose overs input 1..12's readings tell of.
  void SetTruePeakLimit(int input, double dbtp);
  // Starts input 1..12's measurement over, or every input's.
  void Reset(int input);
  void ResetAll();
  // Audio let go because the measurement fell behind, in frames, all inputs together.
  std::uint64_t DroppedFrames() const { return dropped_.load(); }

 private:
  // Room for samples that is about to be written over is not cleared first: the fed side
  // fills every sample it appends, and clearing them cost as much as copying them in.
  template <class T>
  struct Uncleared : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = Uncleared<U>;
    };
    Uncleared() = default;
    template <class U>
    Uncleared(const Uncleared<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  using Samples = std::vector<float, Uncleared<float>>;

  struct Input {
    // Fed side.
    mutable std::mutex feedLock;
    Samples pending;  // interleaved stereo
    int pendingRate = 0;
    std::int64_t lastFeedMs = 0;
    std::int64_t lastCapturedUs = 0;  // of the last buffer fed; 0 when not known
    bool fedEver = false;
    bool resumed = false;  // a gap: the input stopped, or audio was let go or not taken
    // Measuring side.
    mutable std::mutex meterLock;
    LoudnessMeter meter;
    Samples work;
    // The meter's figures as last read; stale once the meter measured more since.
    mutable LoudnessValues published;
    mutable bool stale = false;
    QString refused;
    QDateTime first, last;
  };

  std::int64_t Now() const { return clock_(); }
  // Notes a buffer of `frames` frames arriving at input `in` (feedLock held) and makes room
  // for it: the interleaved stereo floats to fill, or null for none.
  float* Append(Input& in, std::size_t frames, int sampleRate, std::int64_t capturedUs);
  void Measure(Input& in);
  void WorkerLoop();

  MilliClock clock_;
  std::array<std::unique_ptr<Input>, kInputs> inputs_;
  std::atomic<bool> enabled_{false};
  std::atomic<std::uint64_t> dropped_{0};

  std::mutex workerLock_;
  std::condition_variable wake_;
  bool stopWorker_ = false;
  std::thread worker_;
};

}  // namespace ostrel
