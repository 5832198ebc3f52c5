/*
 * Implements the handle bookkeeping and handle operations every wave-in binding shares. Each
 * operation passes Enter, looks its handle up in the map under the recursive lock, then either
 * answers itself or hands over to the binding's StartStream, HaltStream or ReleaseStream and to
 * the stream's CaptureStream. Streams are built by NewStream, made known by Adopt and dropped by
 * Forget or Retire. Stop, reset and close call the binding's hook before the capture's buffers are
 * touched, so the audio side has let go of them first.
 */
#include "platform/audio/WaveInBinding.h"

namespace ostrel {

// Both counters start equal; NewStream hands out nextHandle_ and advances it, so the first stream
// gets firstHandle itself.
WaveInBinding::WaveInBinding(HWAVEIN firstHandle)
    : firstHandle_(firstHandle), nextHandle_(firstHandle) {}

// Taking the lock again is harmless because the mutex is recursive and most callers already hold
// it; retired streams stay in the map and are reached only with includeRetired.
BindingStream* WaveInBinding::Find(HWAVEIN handle, bool includeRetired) const {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(handle);
  if (it == streams_.end() || (it->second->retired && !includeRetired)) return nullptr;
  return it->second.get();
}

// The handle is read before the move because s is empty afterwards.
void WaveInBinding::Adopt(std::unique_ptr<BindingStream> s, HWAVEIN* handle, bool notifyOpen) {
  std::lock_guard lock(mutex_);
  if (notifyOpen) s->capture->Notify(WIM_OPEN);
  const HWAVEIN h = s->handle;
  streams_.emplace(h, std::move(s));
  *handle = h;
}

void WaveInBinding::Forget(HWAVEIN handle) {
  std::lock_guard lock(mutex_);
  streams_.erase(handle);
}

void WaveInBinding::ForgetAll() {
  std::lock_guard lock(mutex_);
  streams_.clear();
}

// The close notification goes out first, then erasing the entry destroys the stream and its
// CaptureStream, so s must not be used after Forget.
void WaveInBinding::Retire(BindingStream& s) {
  s.capture->Notify(WIM_CLOSE);
  Forget(s.handle);
}

MMRESULT WaveInBinding::waveInClose(HWAVEIN handle) {
  std::lock_guard lock(mutex_);
  if (MMRESULT r = Enter("waveInClose")) return r;
  BindingStream* s = Find(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  // While the CaptureStream still has buffers out nothing is released and the handle stays open.
  if (s->capture->Outstanding() > 0) return WAVERR_STILLPLAYING;
  // Release comes before Retire because Retire destroys the stream the binding's hook needs to
  // see.
  ReleaseStream(*s);
  Retire(*s);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInBinding::waveInPrepareHeader(HWAVEIN handle, TWaveHdr* header,
                                            std::uint32_t size) {
  if (MMRESULT r = Enter("waveInPrepareHeader")) return r;
  if (!Find(handle)) return MMSYSERR_INVALHANDLE;
  return TWaveInTable::waveInPrepareHeader(handle, header, size);
}

MMRESULT WaveInBinding::waveInUnprepareHeader(HWAVEIN handle, TWaveHdr* header,
                                              std::uint32_t size) {
  if (MMRESULT r = Enter("waveInUnprepareHeader")) return r;
  if (!Find(handle)) return MMSYSERR_INVALHANDLE;
  return TWaveInTable::waveInUnprepareHeader(handle, header, size);
}

MMRESULT WaveInBinding::waveInAddBuffer(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) {
  if (MMRESULT r = Enter("waveInAddBuffer")) return r;
  std::lock_guard lock(mutex_);
  BindingStream* s = Find(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (size < kWaveHdrBaseSize) return MMSYSERR_INVALPARAM;
  // A lost input says why, where the binding can tell, rather than only that it is gone.
  if (s->capture->Failed() && s->reason != 0) return s->reason;
  return s->capture->Add(header);
}

MMRESULT WaveInBinding::waveInStart(HWAVEIN handle) {
  if (MMRESULT r = Enter("waveInStart")) return r;
  std::lock_guard lock(mutex_);
  BindingStream* s = Find(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  // DeviceLost reports a loss the CaptureStream has not seen yet; without a recorded reason the
  // answer is MMSYSERR_NODRIVER.
  if (s->capture->Failed() || DeviceLost(*s))
    return s->reason != 0 ? s->reason.load() : MMSYSERR_NODRIVER;
  return StartStream(*s);
}

MMRESULT WaveInBinding::waveInStop(HWAVEIN handle) {
  if (MMRESULT r = Enter("waveInStop")) return r;
  std::lock_guard lock(mutex_);
  BindingStream* s = Find(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  // Halting first means the audio side no longer writes into the partly filled buffer when it
  // comes back; the halt's own result is still what the caller gets.
  const MMRESULT r = HaltStream(*s);
  s->capture->ReturnPartial();
  return r;
}

MMRESULT WaveInBinding::waveInReset(HWAVEIN handle) {
  if (MMRESULT r = Enter("waveInReset")) return r;
  std::lock_guard lock(mutex_);
  BindingStream* s = Find(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  const MMRESULT r = HaltStream(*s);
  // Even when the device could not stop cleanly the buffers come back: they belong to the
  // caller's pool.
  s->capture->ReturnAll();
  return r;
}

MMRESULT WaveInBinding::waveInGetPosition(HWAVEIN handle, std::uint32_t* bytes) {
  std::lock_guard lock(mutex_);
  BindingStream* s = Find(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!bytes) return MMSYSERR_INVALPARAM;
  *bytes = std::uint32_t(s->capture->BytesCaptured());
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInBinding::waveInGetID(HWAVEIN handle, std::uint32_t* device) {
  std::lock_guard lock(mutex_);
  BindingStream* s = Find(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!device) return MMSYSERR_INVALPARAM;
  *device = std::uint32_t(s->device);
  return MMSYSERR_NOERROR;
}

bool WaveInBinding::SetFloatTap(HWAVEIN handle, FloatTap tap) {
  // Checked before taking the lock, so a binding without floats answers false without looking the
  // handle up.
  if (!DeliversFloats()) return false;
  std::lock_guard lock(mutex_);
  BindingStream* s = Find(handle, true);
  if (!s) return false;
  s->capture->SetFloatTap(std::move(tap));
  return true;
}

TInputLosses WaveInBinding::Losses(HWAVEIN handle) {
  std::lock_guard lock(mutex_);
  const BindingStream* s = Find(handle, true);
  if (!s) return {};
  return {s->capture->DroppedFrames(), s->capture->Overruns()};
}

}  // namespace ostrel
