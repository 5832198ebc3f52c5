/*
 * Serves the listed network streams as wave-in devices. OpenTap makes one StreamTap per opened
 * input and shares one StreamConnection among the inputs on the same address and rate, starting a
 * detached reader thread (ReaderMain) for each new connection and the pacing thread on the first
 * open. The reader runs decoder attempts in a loop, pushing audio into the connection's LiveBuffer
 * through ConnectionHost, and pauses after each failure. Every kPeriodMs the pacing thread calls
 * Tick for each connection, which hands the due frames to the running taps or fails them, and
 * drops connections that stayed without taps for kLingerMs. Where locks nest they are taken as
 * mutex_, then pacerMutex_, then a connection's `m`.
 */
#include "platform/audio/StreamWaveIn.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/ProgramFolder.h"
#include "platform/audio/LiveBuffer.h"
#include "platform/audio/StreamAddress.h"
#include "platform/audio/StreamDecoderModule.h"
#include "platform/audio/StreamHealth.h"

namespace ostrel {

namespace {

// The steady clock, so that pacing and health times do not jump when the wall clock is set.
std::int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t NowMs() {
  return NowUs() / 1000;
}

// A connection that delivered this long counts as having recovered: its next failure is
// retried after the shortest pause again.
constexpr std::int64_t kRecoveredMs = 10000;
// The pacing thread hands over at most this much after a stall of its own.
constexpr std::int64_t kMaxTickUs = 200000;

// Reader threads still running: the binding waits for them when it ends.
std::atomic<int> g_liveReaders{0};

}  // namespace

// One opened input on a connection; its shared_ptr keeps the connection alive for as long as the
// input exists.
struct StreamTap : BindingStream {
  static constexpr std::size_t kChunkFrames = 1024;

  std::shared_ptr<StreamConnection> conn;
  int outChannels = 2;
  int sampleBytes = 2;
  int pickCount = 2;     // the stream's channels recorded: 1 feeds every channel
  bool running = false;  // under the binding's pacerMutex_
  std::vector<std::uint8_t> scratch;

  // Pacing thread: `frames` stereo 16-bit frames into this input's format.
  void Feed(const std::int16_t* stereo, std::size_t frames) {
    // When the input asks for exactly the stream's stereo 16-bit frames, they are passed on
    // without a copy.
    if (outChannels == 2 && sampleBytes == 2 && pickCount == 2) {
      capture->FillFrames(stereo, frames);
      return;
    }
    // Converted in chunks of kChunkFrames, because `scratch` holds only that many frames of the
    // input's format.
    while (frames > 0) {
      const std::size_t n = std::min(frames, kChunkFrames);
      std::uint8_t* out = scratch.data();
      for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < outChannels; ++c) {
          // Output channel c takes stream channel min(c, pickCount - 1): with pickCount 1 and two
          // outputs, both take the stream's left channel.
          const std::int16_t v = stereo[2 * i + std::size_t(std::min(c, pickCount - 1))];
          if (sampleBytes == 2) {
            std::memcpy(out, &v, 2);
            out += 2;
          } else {
            *out++ = std::uint8_t((v >> 8) + 128);
          }
        }
      }
      capture->FillFrames(scratch.data(), n);
      stereo += 2 * n;
      frames -= n;
    }
  }
};

// Held by the binding's list, by each tap and by the reader thread, so it outlives its removal
// from the list until the reader ends; fields above `taps` are guarded by `m`, the rest by
// pacerMutex_.
struct StreamConnection {
  StreamConnection(std::string name, std::string url, int rate)
      : name(std::move(name)), url(std::move(url)), rate(rate), buffer(rate, 2) {}

  const std::string name;
  const std::string url;
  const int rate;

  // Read by the decoder's interrupt check inside every blocking call.
  std::atomic<bool> stop{false};
  // `stop` ends the reader for good; `abortRead` ends only the running attempt and is cleared when
  // the next one begins.
  std::atomic<bool> abortRead{false};

  // The reader's and the pacer's meeting place.
  std::mutex m;
  std::condition_variable wake;  // the reader's pause between attempts
  LiveBuffer buffer;
  StreamHealth health;
  // kConnecting from the attempt's start, kRunning from its first delivered audio, kWaiting during
  // the pause after a failure.
  enum State { kConnecting, kRunning, kWaiting } state = kConnecting;
  StreamProblem lastProblem;  // kWaiting: why the last attempt failed
  StreamProblem abortProblem; // why the pacer cut the read short
  // Makes a down verdict fail the inputs only once per attempt, although Judge keeps saying down
  // on every tick.
  bool toldDown = false;      // the attempt's failure reached its inputs
  std::string title;

  // Under the binding's pacerMutex_.
  std::vector<StreamTap*> taps;
  // -1 while any tap uses the connection; otherwise the time its last tap left, which starts the
  // kLingerMs count.
  std::int64_t idleSinceMs = -1;
  // 0 means the connection was never ticked, so its first tick owes nothing.
  std::int64_t lastTickUs = 0;
  // The fraction of a frame not yet handed over, carried to the next tick.
  double owedFrames = 0;
  // The LiveBuffer's running count of corrected frames as of the last tick, so that each tick
  // reports only the new ones.
  std::uint64_t correctedSeen = 0;
  std::vector<std::int16_t> pcm;  // one period's audio
};

namespace {

// An attempt's view of its connection: stopped, cut short, where its audio and title go.
class ConnectionHost final : public StreamAttemptHost {
 public:
  explicit ConnectionHost(StreamConnection& c) : c_(c) {}

  bool Stopping() const override { return c_.stop.load(); }
  bool Interrupted() const override { return c_.stop.load() || c_.abortRead.load(); }
  // abortProblem is written under `m` by Tick before abortRead is set, so it is read under `m`
  // too.
  std::optional<StreamProblem> CutShort() override {
    if (!c_.abortRead.load()) return std::nullopt;
    std::lock_guard lock(c_.m);
    return c_.abortProblem;
  }
  // Each delivery also counts as heard audio and marks the attempt running, which lifts the
  // refusal in StartStream.
  void Deliver(const std::int16_t* stereo, std::size_t frames) override {
    std::lock_guard lock(c_.m);
    c_.buffer.Push(stereo, frames);
    c_.health.Heard(NowMs());
    c_.state = StreamConnection::kRunning;
  }
  void NowPlaying(std::string title) override {
    std::lock_guard lock(c_.m);
    c_.title = std::move(title);
  }

 private:
  StreamConnection& c_;
};

// `decoderPath`: the decoder module, loaded by the first attempt that needs it.
void ReaderMain(std::shared_ptr<StreamConnection> c, std::string decoderPath) {
  pthread_setname_np(pthread_self(), "ostrel-stream");
  ConnectionHost host(*c);
  StreamDecoder* decoder = nullptr;
  int failures = 0;
  try {
    while (!c->stop.load()) {
      {
        std::lock_guard lock(c->m);
        c->health.Begin(NowMs());
        c->state = StreamConnection::kConnecting;
        c->toldDown = false;
        c->abortProblem = {};
        c->buffer.Clear();
      }
      c->abortRead = false;
      // Without FFmpeg the attempt fails at once with the reason, and is tried again
      // after the usual pauses.
      if (!decoder) decoder = LoadStreamDecoder(decoderPath).decoder;
      StreamProblem problem =
          decoder ? decoder->Run(c->url, c->rate, host) : StreamProblem{StreamFault::kNoDecoder, 0};
      // A stop ends the loop at once, with no pause and no problem recorded.
      if (c->stop.load()) break;
      // A run that returns without a problem still ended the attempt; turning it into kFailed
      // makes Failed record it, since it ignores kNone.
      if (problem.fault == StreamFault::kNone) problem = {StreamFault::kFailed, 0};
      std::int64_t pause = 0;
      {
        std::unique_lock lock(c->m);
        c->health.Failed(problem);
        // StartStream returns this problem as its code while the connection waits.
        c->lastProblem = c->health.Judge(NowMs()).problem;
        // An attempt that delivered 10 s or more starts the count again at 1 (a 1 s pause);
        // otherwise three attempts in a row without audio pause 1, 2 and then 4 s.
        failures = c->health.HeardForMs() >= kRecoveredMs ? 1 : failures + 1;
        pause = StreamRetryPauseMs(failures);
        c->state = StreamConnection::kWaiting;
        // The destructor and the pacer set `stop` before taking `m` to notify, so the predicate
        // sees it and no wake-up is lost.
        c->wake.wait_for(lock, std::chrono::milliseconds(pause), [&] { return c->stop.load(); });
      }
    }
  } catch (...) {
    // Out of memory or the like: the connection ends; its inputs see no more audio and are
    // lost by the stall watch.
  }
  // Reached after a normal end and after the catch, so the destructor's count always drops.
  --g_liveReaders;
}

}  // namespace

StreamWaveIn::StreamWaveIn() : WaveInBinding(kHandleBase) {}

// The connections are stopped and dropped under pacerMutex_; each reader keeps its own shared_ptr,
// so its connection stays valid until the reader ends.
StreamWaveIn::~StreamWaveIn() {
  {
    std::lock_guard lock(pacerMutex_);
    quit_ = true;
    for (auto& c : connections_) {
      c->stop = true;
      std::lock_guard inner(c->m);
      c->wake.notify_all();
    }
    connections_.clear();
  }
  pacerWake_.notify_all();
  if (pacer_.joinable()) pacer_.join();
  // The readers end within the decoder's interrupt check; a name lookup may take longer,
  // and its thread ends on its own after it.
  const std::int64_t deadline = NowMs() + 3000;
  while (g_liveReaders.load() > 0 && NowMs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ForgetAll();
}

void StreamWaveIn::SetStreams(std::vector<StreamSource> streams) {
  std::lock_guard lock(mutex_);
  streams_ = std::move(streams);
}

std::vector<StreamSource> StreamWaveIn::Streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

// The device's address is copied under mutex_, which is let go before pacerMutex_ is taken; the
// first connection on that address with a title answers, whatever its rate.
std::string StreamWaveIn::NowPlaying(int device) {
  std::string url;
  {
    std::lock_guard lock(mutex_);
    if (device < 0 || device >= int(streams_.size())) return {};
    url = streams_[std::size_t(device)].url;
  }
  std::lock_guard lock(pacerMutex_);
  for (const auto& c : connections_) {
    if (c->url != url) continue;
    std::lock_guard inner(c->m);
    if (!c->title.empty()) return c->title;
  }
  return {};
}

int StreamWaveIn::Connections() const {
  std::lock_guard lock(pacerMutex_);
  return int(connections_.size());
}

std::uint32_t StreamWaveIn::waveInGetNumDevs() {
  std::lock_guard lock(mutex_);
  return std::uint32_t(streams_.size());
}

MMRESULT StreamWaveIn::waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) {
  std::lock_guard lock(mutex_);
  if (!caps || size < sizeof(TWaveInCaps)) return MMSYSERR_INVALPARAM;
  if (device < 0 || device >= int(streams_.size())) return MMSYSERR_BADDEVICEID;
  *caps = TWaveInCaps{};
  SetCapsName(*caps, streams_[std::size_t(device)].name.c_str());
  // Any rate and sample size: the stream is converted to what the input asks for.
  caps->dwFormats = WAVE_FORMAT_1M08 | WAVE_FORMAT_1S08 | WAVE_FORMAT_1M16 | WAVE_FORMAT_1S16 |
                    WAVE_FORMAT_2M08 | WAVE_FORMAT_2S08 | WAVE_FORMAT_2M16 | WAVE_FORMAT_2S16 |
                    WAVE_FORMAT_4M08 | WAVE_FORMAT_4S08 | WAVE_FORMAT_4M16 | WAVE_FORMAT_4S16;
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

// A code made by StreamProblemCode becomes a capitalised sentence with a full stop: 26404 gives
// "The server answered 404 (Not Found)."; any other code gets the standard wave-in text.
MMRESULT StreamWaveIn::waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) {
  const StreamProblem problem = StreamProblemOfCode(code);
  if (problem.fault == StreamFault::kNone)
    return CopyErrorText(StandardWaveInErrorText(code), text, size);
  std::string sentence = StreamProblemText(problem);
  if (!sentence.empty()) sentence[0] = char(std::toupper(static_cast<unsigned char>(sentence[0])));
  return CopyErrorText((sentence + ".").c_str(), text, size);
}

std::string StreamWaveIn::DeviceName(int device) {
  std::lock_guard lock(mutex_);
  if (device < 0 || device >= int(streams_.size())) return {};
  return streams_[std::size_t(device)].name;
}

TDeviceDetails StreamWaveIn::DeviceDetails(int device) {
  std::lock_guard lock(mutex_);
  TDeviceDetails details;
  if (device < 0 || device >= int(streams_.size())) return details;
  details.kind = TDeviceDetails::kStream;
  details.description = StreamUrlForPeople(streams_[std::size_t(device)].url);
  details.channels = 2;
  return details;
}

std::uint32_t StreamWaveIn::DeviceRate(int device) {
  std::lock_guard lock(mutex_);
  return device >= 0 && device < int(streams_.size()) ? kRate : 0;
}

MMRESULT StreamWaveIn::waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format,
                                  QObject* target, std::uint32_t flags) {
  if (!format) return MMSYSERR_INVALPARAM;
  // Opens the input's channels from the first, as many as the format has.
  return OpenTap(handle, device, 0, format->nChannels, format, target, flags);
}

MMRESULT StreamWaveIn::waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel,
                                          int channels, const TWaveFormatEx* format,
                                          QObject* target, std::uint32_t flags) {
  if (firstChannel < 0 || channels < 1 || channels > 2) return MMSYSERR_INVALPARAM;
  return OpenTap(handle, device, firstChannel, channels, format, target, flags);
}

MMRESULT StreamWaveIn::OpenTap(HWAVEIN* handle, int device, int first, int count,
                               const TWaveFormatEx* format, QObject* target,
                               std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  if (MMRESULT r = Enter("waveInOpen")) return r;
  if (!format) return MMSYSERR_INVALPARAM;
  if (device < 0 || device >= int(streams_.size())) return MMSYSERR_BADDEVICEID;
  // Accepted formats: PCM, 8 or 16 bits, one or two channels, a block size that matches, and a
  // rate from 8000 up to kMaxSampleRate.
  const int sampleBytes = format->wBitsPerSample / 8;
  if (format->wFormatTag != WAVE_FORMAT_PCM || (sampleBytes != 1 && sampleBytes != 2) ||
      format->nChannels < 1 || format->nChannels > 2 ||
      format->nBlockAlign != format->nChannels * sampleBytes ||
      format->nSamplesPerSec < 8000 || format->nSamplesPerSec > std::uint32_t(kMaxSampleRate))
    return WAVERR_BADFORMAT;
  if (first >= 2) return MMSYSERR_INVALPARAM;
  // No more channels than the stereo stream has from `first` on: first 1 and count 2 give 1.
  count = std::min(count, 2 - first);
  // A format query returns before any tap, connection or thread is made.
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!handle) return MMSYSERR_INVALPARAM;

  // Copied, so that a later SetStreams does not change what this input opened.
  const StreamSource source = streams_[std::size_t(device)];
  const int rate = int(format->nSamplesPerSec);
  auto t = NewStream<StreamTap>(device, target, format->nBlockAlign);
  t->outChannels = format->nChannels;
  t->sampleBytes = sampleBytes;
  // The stream is stereo: channel 2 alone is recorded as what channel 1 would be.
  t->pickCount = count;
  t->scratch.resize(StreamTap::kChunkFrames * format->nBlockAlign);
  {
    std::lock_guard pacing(pacerMutex_);
    std::shared_ptr<StreamConnection> c;
    for (const auto& open : connections_)
      if (open->url == source.url && open->rate == rate && !open->stop.load()) c = open;
    if (!c) {
      c = std::make_shared<StreamConnection>(source.name, source.url, rate);
      // Room for the largest tick, kMaxTickUs of stereo frames plus one: at 48000 Hz that is 9601
      // frames, 19202 samples.
      c->pcm.resize(std::size_t(std::int64_t(rate) * kMaxTickUs / 1000000 + 1) * 2);
      // Counted before the thread starts, so the destructor waits for it; undone when std::thread
      // throws.
      ++g_liveReaders;
      try {
        // The thread gets its own shared_ptr to the connection, which keeps it valid after the
        // pacer or destructor drops it from the list.
        std::thread(ReaderMain, c, StreamDecoderPath(ProgramFolder().toStdString())).detach();
      } catch (...) {
        --g_liveReaders;
        return MMSYSERR_NOMEM;
      }
      connections_.push_back(c);
    }
    c->taps.push_back(t.get());
    // A new tap ends the connection's linger count.
    c->idleSinceMs = -1;
    t->conn = c;
    // The pacing thread is started by the first open and runs until the destructor.
    if (!pacer_.joinable()) pacer_ = std::thread([this] { PacerMain(); });
  }
  Adopt(std::move(t), handle);
  return MMSYSERR_NOERROR;
}

MMRESULT StreamWaveIn::StartStream(BindingStream& s) {
  auto& t = static_cast<StreamTap&>(s);
  std::lock_guard pacing(pacerMutex_);
  {
    std::lock_guard inner(t.conn->m);
    // While the connection pauses after a failure, the start is refused with that failure's code,
    // and the tap stays halted.
    if (t.conn->state == StreamConnection::kWaiting) return StreamProblemCode(t.conn->lastProblem);
  }
  t.running = true;
  return MMSYSERR_NOERROR;
}

MMRESULT StreamWaveIn::HaltStream(BindingStream& s) {
  auto& t = static_cast<StreamTap&>(s);
  std::lock_guard pacing(pacerMutex_);
  t.running = false;
  return MMSYSERR_NOERROR;
}

// Done under pacerMutex_, so after this returns the pacing thread no longer touches the tap; a
// connection left without taps starts its linger count.
void StreamWaveIn::ReleaseStream(BindingStream& s) {
  auto& t = static_cast<StreamTap&>(s);
  std::lock_guard pacing(pacerMutex_);
  t.running = false;
  auto& taps = t.conn->taps;
  std::erase(taps, &t);
  if (taps.empty()) t.conn->idleSinceMs = NowMs();
}

void StreamWaveIn::PacerMain() {
  pthread_setname_np(pthread_self(), "ostrel-pacer");
  // pacerMutex_ is held the whole time except while waiting, so each tick sees a steady set of
  // taps and connections.
  std::unique_lock lock(pacerMutex_);
  auto next = std::chrono::steady_clock::now();
  while (!quit_) {
    next += std::chrono::milliseconds(kPeriodMs);
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // stalled: no burst of ticks to catch up
    pacerWake_.wait_until(lock, next, [this] { return quit_; });
    if (quit_) break;
    const std::int64_t nowUs = NowUs();
    for (const auto& c : connections_) Tick(*c, nowUs);
    // Connections no input has used for a while end.
    const std::int64_t nowMs = nowUs / 1000;
    // A connection that stayed without taps for kLingerMs is stopped and its reader woken from its
    // pause; the reader's shared_ptr keeps it alive until it ends.
    std::erase_if(connections_, [nowMs](const std::shared_ptr<StreamConnection>& c) {
      if (!c->taps.empty() || c->idleSinceMs < 0 || nowMs - c->idleSinceMs < kLingerMs)
        return false;
      c->stop = true;
      std::lock_guard inner(c->m);
      c->wake.notify_all();
      return true;
    });
  }
}

void StreamWaveIn::Tick(StreamConnection& c, std::int64_t nowUs) {
  // The time since the last tick, clamped to 0..kMaxTickUs, so a stalled pacer hands over at most
  // 200 ms at once.
  const std::int64_t elapsed =
      c.lastTickUs == 0 ? 0 : std::clamp<std::int64_t>(nowUs - c.lastTickUs, 0, kMaxTickUs);
  c.lastTickUs = nowUs;
  // 10 ms at 22050 Hz owes 220.5 frames: 220 are due now and 0.5 is carried to the next tick;
  // `due` is also capped by what `pcm` holds.
  c.owedFrames += double(elapsed) * c.rate / 1e6;
  const auto due = std::min(std::size_t(c.owedFrames), c.pcm.size() / 2);
  c.owedFrames -= double(due);

  std::size_t frames = 0;
  std::uint64_t corrected = 0;
  bool downNow = false;
  StreamProblem problem;
  {
    std::lock_guard inner(c.m);
    // The buffer may hold fewer frames than are due; only what it gives is fed.
    frames = c.buffer.Pull(c.pcm.data(), due);
    // Frames the buffer dropped or added to catch up since the last tick are reported to each
    // running input as dropped.
    corrected = c.buffer.CorrectedFrames() - c.correctedSeen;
    c.correctedSeen = c.buffer.CorrectedFrames();
    const StreamHealth::Verdict v = c.health.Judge(nowUs / 1000);
    // A down verdict is acted on once per attempt; if the reader is still connecting or reading,
    // its read is cut short with this reason, which CutShort hands it.
    if (v.down && !c.toldDown) {
      c.toldDown = downNow = true;
      problem = v.problem;
      if (c.state != StreamConnection::kWaiting) {
        // Too long without audio, or without an answer: the reader ends its attempt.
        c.abortProblem = problem;
        c.abortRead = true;
      }
    }
  }
  // Fed outside `m` but under pacerMutex_, so a halt or release cannot interleave; halted taps get
  // nothing.
  for (StreamTap* t : c.taps) {
    if (!t->running) continue;
    if (frames > 0) t->Feed(c.pcm.data(), frames);
    if (corrected > 0) t->capture->NoteDroppedFrames(corrected);
  }
  // Every tap on the connection, running or not, gets the problem as its result code and is
  // failed.
  if (downNow) {
    const MMRESULT code = StreamProblemCode(problem);
    for (StreamTap* t : c.taps) {
      t->reason = code;
      t->capture->MarkFailed();
    }
  }
}

}  // namespace ostrel
