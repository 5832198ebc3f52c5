/*
 * Each of the twelve inputs has a fed side guarded by feedLock and a measuring side guarded by
 * meterLock. Feed and FeedFloats convert buffers into interleaved stereo floats in the pending
 * buffer through Append, which also marks gaps. Measure swaps pending out under feedLock and runs
 * the meter on it under meterLock, so a capture thread waits only for the swap. Snapshot works the
 * meter's figures out only when they are stale. ProcessPending is driven by the worker about every
 * 100 ms, or by tests directly.
 */
#include "loudness/LoudnessEngine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ostrel {

namespace {
std::int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Without a clock of its own the engine uses steady-clock milliseconds, so liveness does not jump
// with changes to the wall clock.
LoudnessEngine::LoudnessEngine(MilliClock clock)
    : clock_(clock ? std::move(clock) : MilliClock(&SteadyMilliseconds)) {
  for (auto& in : inputs_) in = std::make_unique<Input>();
}

LoudnessEngine::~LoudnessEngine() {
  StopWorker();
}

void LoudnessEngine::SetEnabled(bool on) {
  enabled_.store(on);
  if (on) return;
  // What was not measured is a gap: nothing is measured across it.
  for (auto& in : inputs_) {
    std::lock_guard lock(in->feedLock);
    in->pending.clear();
    // Marking resumed makes the next Measure restart the meter's windows; an input never fed has
    // nothing before it to join across.
    if (in->fedEver) in->resumed = true;
  }
}

void LoudnessEngine::StartWorker() {
  // A second call while the worker runs does nothing; clearing the flag under workerLock_ keeps a
  // worker started after StopWorker from quitting at once.
  if (worker_.joinable()) return;
  {
    std::lock_guard lock(workerLock_);
    stopWorker_ = false;
  }
  worker_ = std::thread([this] { WorkerLoop(); });
}

void LoudnessEngine::StopWorker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(workerLock_);
    stopWorker_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void LoudnessEngine::WorkerLoop() {
  std::unique_lock lock(workerLock_);
  while (!stopWorker_) {
    wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopWorker_; });
    if (stopWorker_) break;
    // The lock is let go while measuring so StopWorker can set the flag meanwhile and then waits
    // for at most the pass under way.
    lock.unlock();
    if (Enabled()) ProcessPending();
    lock.lock();
  }
}

float* LoudnessEngine::Append(Input& in, std::size_t frames, int sampleRate,
                              std::int64_t capturedUs) {
  const std::int64_t now = Now();
  if (in.fedEver) {
    // With capture times known, a 4800-frame buffer at 48 kHz spans 100000 us, so a gap is marked
    // only when it was captured more than 1100000 us after the previous one; otherwise arrival
    // more than kLiveMs after the last feed counts.
    if (capturedUs > 0 && in.lastCapturedUs > 0) {
      // Missing audio: the capture clock moved on by more than this buffer's own length.
      const std::int64_t lengthUs =
          std::int64_t(frames) * 1000000 / std::int64_t(std::max(sampleRate, 1));
      if (capturedUs - lengthUs - in.lastCapturedUs > kLiveMs * 1000) in.resumed = true;
    } else if (now - in.lastFeedMs > kLiveMs) {
      in.resumed = true;
    }
  }
  in.lastFeedMs = now;
  in.lastCapturedUs = capturedUs;
  in.fedEver = true;
  if (sampleRate != in.pendingRate) {
    // A new rate starts a new measurement; audio at the old rate still waiting is let go.
    in.pending.clear();
    in.pendingRate = sampleRate;
  }
  if (frames == 0) return nullptr;
  // pending holds two floats per frame; at 48 kHz the limit is 192000 frames, and going past it
  // drops all waiting audio, counts it and marks a gap.
  const std::size_t limit = std::size_t(kMaxPendingSeconds) * std::size_t(std::max(sampleRate, 1));
  if (in.pending.size() / 2 + frames > limit) {
    dropped_ += in.pending.size() / 2;
    if (!in.pending.empty()) in.resumed = true;
    in.pending.clear();
  }
  const std::size_t start = in.pending.size();
  // The Uncleared allocator leaves the new floats unset, so the caller must write all 2 * frames
  // of them.
  in.pending.resize(start + 2 * frames);
  return in.pending.data() + start;
}

void LoudnessEngine::Feed(int input, const void* data, std::size_t bytes, int channels,
                          int bitsPerSample, int sampleRate, std::int64_t capturedUs) {
  if (!Enabled() || input < 1 || input > kInputs || !data) return;
  if ((channels != 1 && channels != 2) || (bitsPerSample != 8 && bitsPerSample != 16)) return;
  const std::size_t bytesPerFrame = std::size_t(channels * bitsPerSample / 8);
  // A trailing partial frame is ignored: 4099 bytes of 16-bit stereo give 1024 frames.
  const std::size_t frames = bytes / bytesPerFrame;
  Input& in = *inputs_[std::size_t(input - 1)];
  // The lock stays held while filling, because Measure swaps and clears pending, which out points
  // into.
  std::lock_guard lock(in.feedLock);
  float* out = Append(in, frames, sampleRate, capturedUs);
  if (!out) return;
  const auto* bytes8 = static_cast<const std::uint8_t*>(data);
  if (channels == 2 && bitsPerSample == 16) {
    // What nearly every input delivers: one pass the compiler vectorises.
    for (std::size_t i = 0; i < 2 * frames; ++i) {
      std::int16_t v;
      // memcpy reads the sample whatever the byte buffer's alignment; dividing by 32768 maps
      // -32768 to -1.0 and 32767 to just under 1.0.
      std::memcpy(&v, bytes8 + 2 * i, 2);
      out[i] = float(v) / 32768.0f;
    }
    return;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    float s[2];
    for (int c = 0; c < channels; ++c) {
      const std::uint8_t* p = bytes8 + f * bytesPerFrame + std::size_t(c * bitsPerSample / 8);
      if (bitsPerSample == 16) {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        s[c] = float(v) / 32768.0f;
      } else {
        // 8-bit PCM is unsigned around 128: 0 gives -1.0, 128 gives 0 and 255 about 0.992.
        s[c] = (float(*p) - 128.0f) / 128.0f;
      }
    }
    out[2 * f] = s[0];
    out[2 * f + 1] = channels == 2 ? s[1] : s[0];
  }
}

void LoudnessEngine::FeedFloats(int input, const float* stereo, std::size_t frames,
                                int sampleRate, bool gap) {
  if (!Enabled() || input < 1 || input > kInputs || !stereo) return;
  Input& in = *inputs_[std::size_t(input - 1)];
  std::lock_guard lock(in.feedLock);
  if (gap && in.fedEver) in.resumed = true;
  float* out = Append(in, frames, sampleRate, 0);
  if (out) std::memcpy(out, stereo, 2 * frames * sizeof(float));
}

void LoudnessEngine::ProcessPending() {
  for (auto& in : inputs_) Measure(*in);
}

void LoudnessEngine::Measure(Input& in) {
  std::lock_guard meterLock(in.meterLock);
  int rate = 0;
  bool resumed = false;
  {
    std::lock_guard feedLock(in.feedLock);
    // Swapping hands the fed audio to work without copying and gives pending the cleared storage
    // of work to reuse.
    in.work.swap(in.pending);
    in.pending.clear();
    rate = in.pendingRate;
    std::swap(resumed, in.resumed);
  }
  // After a gap, M and S show the new audio only and nothing is measured across the join;
  // the integrated value goes on.
  if (resumed) in.meter.RestartWindows();
  if (in.work.empty()) return;
  // A new rate, the first included, starts the whole measurement over; a refused rate still
  // becomes the meter's rate, so it is tried again only when the fed rate changes.
  if (rate != in.meter.SampleRate()) {
    in.refused.clear();
    if (!in.meter.Configure(rate, &in.refused)) {
      in.published = LoudnessValues();
      in.stale = false;
    }
  }
  if (in.meter.Configured()) {
    in.meter.Add(in.work.data(), in.work.size() / 2);
    // The figures are worked out when they are read (a reader looks once a second or so;
    // the worker measures ten times a second).
    in.stale = true;
    in.last = QDateTime::currentDateTime();
    if (!in.first.isValid()) in.first = in.last;
  }
  // Work and pending trade storage each pass, so both are shrunk in turn once one holds more than
  // a second of stereo floats (2 * rate).
  in.work.clear();
  // After the worker fell behind, both buffers may have grown to seconds of audio; give
  // that memory back rather than keep it for good.
  if (in.work.capacity() > std::size_t(2 * std::max(rate, 1))) in.work.shrink_to_fit();
}

LoudnessReading LoudnessEngine::Snapshot(int input) const {
  LoudnessReading r;
  if (input < 1 || input > kInputs) return r;
  const Input& in = *inputs_[std::size_t(input - 1)];
  {
    std::lock_guard lock(in.feedLock);
    // Live when any buffer, even an empty one, arrived within kLiveMs by the engine's clock.
    r.live = in.fedEver && Now() - in.lastFeedMs <= kLiveMs;
  }
  std::lock_guard lock(in.meterLock);
  // published and stale are mutable so this const reader can cache the figures, which are
  // recomputed only after Measure added audio.
  if (in.stale) {
    in.published = in.meter.Values();
    in.stale = false;
  }
  r.values = in.published;
  r.refused = in.refused;
  r.first = in.first;
  r.last = in.last;
  return r;
}

std::vector<LoudnessHistoryPoint> LoudnessEngine::History(int input) const {
  if (input < 1 || input > kInputs) return {};
  const Input& in = *inputs_[std::size_t(input - 1)];
  std::lock_guard lock(in.meterLock);
  const auto& history = in.meter.History();
  return {history.begin(), history.end()};
}

void LoudnessEngine::SetTruePeakLimit(int input, double dbtp) {
  if (input < 1 || input > kInputs) return;
  Input& in = *inputs_[std::size_t(input - 1)];
  std::lock_guard lock(in.meterLock);
  in.meter.SetTruePeakLimit(dbtp);
}

void LoudnessEngine::Reset(int input) {
  if (input < 1 || input > kInputs) return;
  Input& in = *inputs_[std::size_t(input - 1)];
  std::lock_guard lock(in.meterLock);
  // An unconfigured meter is left alone; the refusal text and the true-peak limit stay.
  if (in.meter.Configured()) in.meter.Reset();
  in.published = LoudnessValues();
  in.stale = false;
  in.first = in.last = QDateTime();
}

void LoudnessEngine::ResetAll() {
  for (int k = 1; k <= kInputs; ++k) Reset(k);
}

}  // namespace ostrel
