#pragma once
// What every wave-in binding keeps alike: its open handles, each with the CaptureStream that
// hands its filled buffers to the notification target, the lock around them, and the
// operations on an open handle (close, queue a buffer, start, stop, reset, position,
// device, losses), with their handle checks and result codes. A binding keeps only what is
// its own: how it opens a device, how it starts and halts the audio feeding a handle, and
// what it lets go of at close.
//
// Threads: the operations run on the GUI thread, and a capture thread may queue buffers
// again meanwhile; both take the lock. The audio side of a binding (PortAudio's or JACK's
// callback) never takes it: it reaches its streams through pointers of its own and only
// fills their CaptureStreams.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/audio/CaptureStream.h"
#include "platform/audio/WaveInTable.h"

namespace ostrel {

// One open handle of a binding; a binding keeps its own state in a type derived from it.
struct BindingStream {
  virtual ~BindingStream() = default;

  HWAVEIN handle = 0;
  int device = 0;  // the device number it was opened with
  std::unique_ptr<CaptureStream> capture;
  // Why the device was lost, where the binding can tell (0: it cannot); a lost handle
  // refuses to start and to take buffers with this code.
  std::atomic<MMRESULT> reason{0};
  // Closed, with its close notification still held back: the handle takes no operation
  // any more, but its losses can still be read.
  bool retired = false;
};

class WaveInBinding : public TWaveInTable {
 public:
  // Handles of this binding start at `firstHandle` and are never reused, so a late
  // notification of a closed device cannot be taken for a new one's. A table that combines
  // bindings tells them apart by these ranges.
  explicit WaveInBinding(HWAVEIN firstHandle);
  HWAVEIN FirstHandle() const { return firstHandle_; }

  // A handle with buffers still out is not closed (WAVERR_STILLPLAYING).
  MMRESULT waveInClose(HWAVEIN handle) override;
  MMRESULT waveInPrepareHeader(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) override;
  MMRESULT waveInUnprepareHeader(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) override;
  MMRESULT waveInAddBuffer(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) override;
  MMRESULT waveInStart(HWAVEIN handle) override;
  MMRESULT waveInStop(HWAVEIN handle) override;
  MMRESULT waveInReset(HWAVEIN handle) override;
  MMRESULT waveInGetPosition(HWAVEIN handle, std::uint32_t* bytes) override;
  MMRESULT waveInGetID(HWAVEIN handle, std::uint32_t* device) override;
  TInputLosses Losses(HWAVEIN handle) override;
  // Taken where the binding DeliversFloats.
  bool SetFloatTap(HWAVEIN handle, FloatTap tap) override;

 protected:
  // ---- What each binding does its own way -----------------------------------------------
  // Called first by every operation on a handle, and by the binding's own opens, with the
  // operation's name; a non-zero code is returned at once. Lets a stand-in log its calls
  // and fail them on purpose.
  virtual MMRESULT Enter(const char* /*op*/) { return MMSYSERR_NOERROR; }
  // Whether the device behind `s` is gone in a way its CaptureStream does not show yet.
  virtual bool DeviceLost(const BindingStream& /*s*/) const { return false; }
  // Whether its sources deliver floats, which it hands to CaptureStream::FillFloats.
  virtual bool DeliversFloats() const { return false; }
  // Lets audio reach `s` (it was checked to be alive).
  virtual MMRESULT StartStream(BindingStream& s) = 0;
  // Stops audio reaching `s`; when it returns, the audio side no longer touches its
  // buffers, which then come back. A failure is reported, the buffers come back all the same.
  virtual MMRESULT HaltStream(BindingStream& s) = 0;
  // Lets go of what feeds `s` at close (ports, a device stream nobody else uses).
  virtual void ReleaseStream(BindingStream& s) = 0;
  // Ends `s` after its release: posts its close notification and forgets it.
  virtual void Retire(BindingStream& s);

  // ---- Helpers for the bindings' opens --------------------------------------------------
  // A new stream of type S with the next handle and a CaptureStream for `target`, not yet
  // known to the binding. A handle is used up even when the open fails afterwards.
  template <typename S>
  std::unique_ptr<S> NewStream(int device, QObject* target, std::uint32_t frameBytes) {
    auto s = std::make_unique<S>();
    s->handle = nextHandle_++;
    s->device = device;
    s->capture = std::make_unique<CaptureStream>(s->handle, target, frameBytes);
    return s;
  }
  // Makes an opened stream known, posts its open notification when `notifyOpen`, and hands
  // its handle out. Returns the stream.
  void Adopt(std::unique_ptr<BindingStream> s, HWAVEIN* handle, bool notifyOpen = true);
  // The stream of an open handle; nullptr for an unknown, or retired, one.
  BindingStream* Find(HWAVEIN handle, bool includeRetired = false) const;
  // Every stream, retired ones too, in the order of their handles (under the lock).
  template <typename Visit>
  void ForEachStream(Visit visit) const {
    std::lock_guard lock(mutex_);
    for (auto& [handle, s] : streams_) visit(*s);
  }
  void Forget(HWAVEIN handle);
  void ForgetAll();

  // Guards the streams and every binding's own tables. Recursive: a binding's operation
  // may call another of its operations.
  mutable std::recursive_mutex mutex_;

 private:
  std::map<HWAVEIN, std::unique_ptr<BindingStream>> streams_;
  const HWAVEIN firstHandle_;
  HWAVEIN nextHandle_;
};

}  // namespace ostrel
