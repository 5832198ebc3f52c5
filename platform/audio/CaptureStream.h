#pragma once
// The buffer traffic of one open capture device, shared by every wave-in binding.
//
// The audio side (an audio callback, or a test playing the device) only appends frames to
// a lock-free ring with Fill; it never allocates, never locks and never calls into Qt. The
// GUI thread queues buffers (Add) and, when it drains the stream, copies the ring into the
// queued buffers in order and turns every full one into a data notification, so open, data
// and close notifications reach the target in the order they happened.
//
// Who drains: while the connectors' pump runs at display pace it drains every stream once
// per frame (DrainAll), and the audio side wakes nobody. Otherwise (no meter running, or a
// test driving the pump by hand) each Fill wakes the GUI thread through a self-pipe that all
// streams share. A failed device always wakes it at once, so the loss is handled without
// waiting for a frame.
//
// The ring holds a few seconds of audio: a GUI thread that stalls (a modal wait, a loaded
// machine) or a host that delivers in large bursts loses nothing, since the GUI side empties
// the ring in full at its next frame whatever number of buffers the input keeps queued.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/UntouchedPages.h"
#include "platform/audio/FrameRing.h"
#include "platform/audio/SpscQueue.h"
#include "platform/audio/WaveInTable.h"

namespace ostrel {

class CaptureStream : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxQueued = 4096;
  // Audio waits in the ring until the GUI thread takes it: 2^17 frames, 2.7 s at 48 kHz
  // (1.4 s at 96 kHz). Only frames that find the ring full are dropped.
  static constexpr std::size_t kBacklogFrames = std::size_t(1) << 17;
  // An empty ring restarts at its start once writing got this far into it, so a stream
  // that is drained in time keeps only the ring's first pages in memory.
  static constexpr std::size_t kRestartBytes = 16384;
  // The ring's first pages are written at the start: the backlog of the GUI thread's
  // ordinary stalls (start-up, a busy moment) lies in them, so the memory a stream holds is
  // reached at once instead of creeping up each time a stall runs deeper than any before.
  // Only a longer stall brings more of the ring into memory.
  static constexpr std::size_t kWarmBytes = 262144;

  CaptureStream(HWAVEIN handle, QObject* target, std::uint32_t frameBytes);
  ~CaptureStream() override;

  // ---- Audio side: one thread at a time; real-time safe --------------------------------
  // Appends `bytes` bytes (whole frames) to the ring, which arrived at `arrived` (in
  // SteadyMicroseconds). Frames that find the ring full are dropped and counted.
  void Fill(const void* data, std::size_t bytes, std::int64_t arrived);
  void Fill(const void* data, std::size_t bytes) { Fill(data, bytes, SteadyMicroseconds()); }
  // The same for whole frames; a null `data` is captured as silence, keeping the timeline.
  void FillFrames(const void* data, std::size_t frames, std::int64_t arrived) {
    Fill(data, frames * frameBytes_, arrived);
  }
  void FillFrames(const void* data, std::size_t frames) { Fill(data, frames * frameBytes_); }
  // The clock of arrival times: a host that fills many streams in one cycle reads it once.
  static std::int64_t SteadyMicroseconds();
  // The device stopped by itself (it vanished or failed): no more Fill calls will come.
  void MarkFailed();
  // The same frames as the source delivered them, as floats before any conversion to 16 bits
  // (a JACK port's samples), for the float tap when one is set; nothing otherwise. `right`
  // may be `left` (one channel) and either may be null (silence).
  void FillFloats(const float* left, const float* right, std::size_t frames);
  // The host lost input before it reached us (an overrun it reported).
  void NoteOverrun() {
    overruns_.fetch_add(1, std::memory_order_relaxed);
    totalOverruns_.fetch_add(1, std::memory_order_relaxed);
  }

  // The source let audio go, or played some twice, to stay live (a network stream holding
  // its buffer against the sender's drifting clock): counted as dropped frames.
  void NoteDroppedFrames(std::uint64_t frames) {
    dropped_.fetch_add(frames, std::memory_order_relaxed);
    totalDropped_.fetch_add(frames, std::memory_order_relaxed);
  }

  // ---- GUI side --------------------------------------------------------------------------
  // Receives the float frames of FillFloats at each drain, on the GUI thread, interleaved
  // stereo; `gap` when frames were lost before these (the GUI thread fell behind by more
  // than the float ring holds). Set once, before the audio side runs.
  using FloatTap = TWaveInTable::FloatTap;
  void SetFloatTap(FloatTap tap);
  // Float frames wait in their own ring for at most this many frames (0.34 s at 48 kHz).
  static constexpr std::size_t kFloatBacklogFrames = std::size_t(1) << 14;
  // Queues a prepared buffer. Safe from one extra thread (a capture thread re-queueing).
  MMRESULT Add(TWaveHdr* header);
  // Only while the audio side is halted: gives back the partly filled buffer, if any.
  void ReturnPartial();
  // Only while the audio side is halted: gives back every queued buffer, in queue order.
  void ReturnAll();
  // Posts an open or close notification after everything returned before it.
  void Notify(std::uint32_t msg);
  // Fills the queued buffers from the ring and posts a data notification for every full
  // one; returns how many were given back.
  int Drain() { return Drain(false); }

  // Every open stream of the GUI thread, drained once, its data notifications delivered at
  // once rather than posted (the display-pace pump: a buffer's owner queues it again inside
  // the handler, so one pass empties the ring, with no event allocated per buffer and no
  // extra wake-up of the event loop). Notifications posted before are delivered first, so
  // the order holds. Returns the buffers given back.
  static int DrainAll(bool deliverNow = true);
  // While paced, the GUI thread drains at its own pace and Fill wakes nobody. Leaving the
  // paced mode drains every stream at once, so nothing waits for a frame that never comes.
  static void SetPaced(bool paced);
  static bool Paced() { return paced_.load(std::memory_order_relaxed); }

  HWAVEIN Handle() const { return handle_; }
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  std::uint64_t DroppedFrames() const { return dropped_.load(std::memory_order_relaxed); }
  // How much of the ring is in memory now (whole pages), for tests of what a stream holds.
  std::size_t ResidentRingBytes() const;
  // Frames dropped by every capture stream of the process since it started.
  static std::uint64_t TotalDroppedFrames() {
    return totalDropped_.load(std::memory_order_relaxed);
  }
  // Overruns the hosts of every capture stream reported since the program started.
  static std::uint64_t TotalOverruns() { return totalOverruns_.load(std::memory_order_relaxed); }
  std::uint64_t Overruns() const { return overruns_.load(std::memory_order_relaxed); }
  std::uint64_t BytesCaptured() const { return captured_.load(std::memory_order_relaxed); }
  // Bytes waiting in the ring (exact while the audio side is idle).
  std::size_t BytesWaiting() const;
  // Buffers added and not yet given back.
  int Outstanding() const { return outstanding_.load(); }

 private:
  void Wake();
  // The self-pipe woke the GUI thread: drains every stream that asked for it.
  static void Woken();
  // Gives a buffer back; `captured` is when its last byte was captured (0: not known).
  // False when the handler of a notification delivered at once closed this stream.
  bool Return(TWaveHdr* header, std::uint32_t bytes, std::int64_t captured = 0);
  int Drain(bool deliverNow);
  // Whether `stream`, opened as `serial`, is still open: a notification delivered at once
  // may close it. (Cheaper than a guarded pointer, which costs atomic counts per buffer.)
  static bool StillOpen(const CaptureStream* stream, std::uint64_t serial);
  // Calls `visit` once for every open stream, in the order of opening, including streams
  // opened meanwhile; a visit may close any stream.
  template <typename Visit>
  static void ForEachOpenStream(Visit visit);
  bool deliverNow_ = false;  // GUI side: Return sends instead of posting
  // GUI side: when the byte before ring position `end` was captured, 0 when not known.
  std::int64_t CaptureTimeOf(std::uint64_t end);
  // GUI side: copies up to `bytes` waiting bytes to `dst`; returns how many.
  std::size_t TakeFromRing(std::uint8_t* dst, std::size_t bytes);

  const HWAVEIN handle_;
  QPointer<QObject> target_;
  const std::uint32_t frameBytes_;

  SpscQueue<TWaveHdr*, kMaxQueued> queued_;  // producer: Add; consumer: the GUI side
  std::mutex addMutex_;                      // never taken by the audio side

  // The ring: bytes [read_, write_) wait, positions taken modulo ringBytes_. Fresh pages,
  // so that only the part a stream really uses becomes resident.
  const std::size_t ringBytes_;
  UntouchedArray<std::uint8_t> ring_;
  const std::uint64_t serial_;                       // GUI side: the order of opening
  static inline std::uint64_t opened_ = 0;           // GUI side
  alignas(64) std::atomic<std::uint64_t> write_{0};  // audio side
  // A restart of the empty ring: the reader, standing at jumpFrom_, goes on at jumpTo_.
  // Written before write_ publishes the bytes after the jump.
  std::atomic<std::uint64_t> jumpFrom_{0};
  std::atomic<std::uint64_t> jumpTo_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};  // GUI side

  // When the audio arrived: each Fill leaves the ring position it reached and the time, so
  // the GUI side can tell each buffer's capture time. Full only after a long stall; then
  // marks are skipped and later buffers take the next mark's (later) time.
  struct Mark {
    std::uint64_t end = 0;
    std::int64_t us = 0;
  };
  SpscQueue<Mark, 1024> marks_;

  // The float frames of FillFloats while a float tap is set: the ring is made with the tap,
  // before the audio side runs, and lives as long as the stream.
  FloatTap floatTap_;                           // GUI side
  std::unique_ptr<FrameRing> floatRing_;        // written by the audio side
  std::atomic<bool> floatGap_{false};           // frames found the ring full
  void DrainFloats();
  Mark mark_;  // GUI side: the oldest mark not passed yet

  // GUI side: the buffer being filled and how far.
  TWaveHdr* current_ = nullptr;
  std::uint32_t fill_ = 0;

  std::atomic<std::uint64_t> dropped_{0};
  static inline std::atomic<std::uint64_t> totalDropped_{0};
  std::atomic<std::uint64_t> overruns_{0};
  static inline std::atomic<std::uint64_t> totalOverruns_{0};
  static inline std::atomic<bool> paced_{false};
  std::atomic<std::uint64_t> captured_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> wakePending_{false};
  bool failureReturned_ = false;     // GUI side
  std::atomic<int> outstanding_{0};  // GUI side and a re-queueing capture thread
  struct WakePipe;
  static inline WakePipe* wakePipe_ = nullptr;  // GUI side; shared by the open streams
  int wakeFd_ = -1;                             // its writing end
};

}  // namespace ostrel
