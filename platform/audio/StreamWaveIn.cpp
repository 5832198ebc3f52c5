#include "platform/audio/StreamWaveIn.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "platform/audio/LiveBuffer.h"
#include "platform/audio/StreamAddress.h"
#include "platform/audio/StreamHealth.h"

namespace ostrel {

namespace {

std::int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t NowMs() {
  return NowUs() / 1000;
}

// How long opening may take before the server counts as not answering, and one read.
constexpr std::int64_t kOpenMs = 10000;
constexpr std::int64_t kReadMs = StreamHealth::kNoAudioMs + 1000;
// A connection that delivered this long counts as having recovered: its next failure is
// retried after the shortest pause again.
constexpr std::int64_t kRecoveredMs = 10000;
// Packets in a row that the decoder refuses before the stream counts as undecodable.
constexpr int kMaxBadPackets = 200;
// FFmpeg reads this much of a stream, at most, to tell its format: bounds the memory a
// stream of garbage can take at connect.
constexpr std::int64_t kProbeBytes = 256 * 1024;
// ICY titles longer than this are cut: a title is for a tooltip and a log line.
constexpr std::size_t kMaxTitle = 200;
// The pacing thread hands over at most this much after a stall of its own.
constexpr std::int64_t kMaxTickUs = 200000;

// The last warning or error FFmpeg logged on a stream's thread: it tells what an error code
// leaves vague (a failed name lookup, a TLS failure, an HTTP status).
thread_local std::string* t_logHint = nullptr;

void LogCallback(void* avcl, int level, const char* fmt, va_list vl) {
  // Nothing goes to the terminal: a stream's failure is told as its input's loss.
  if (!t_logHint || level > AV_LOG_WARNING) return;
  char line[512];
  int printPrefix = 0;
  va_list copy;
  va_copy(copy, vl);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) *t_logHint = text;
}

void InstallLogCallback() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&LogCallback); });
}

// Reader threads still running: the binding waits for them when it ends.
std::atomic<int> g_liveReaders{0};

// The title in an ICY metadata block ("StreamTitle='Artist - Title';"), printable only.
std::string IcyTitle(const char* block) {
  if (!block) return {};
  const std::string_view text(block);
  const auto start = text.find("StreamTitle='");
  if (start == std::string_view::npos) return {};
  std::string_view rest = text.substr(start + 13);
  const auto end = rest.find("';");
  rest = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
  std::string title;
  for (char c : rest.substr(0, kMaxTitle))
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) title += c;
  return title;
}

}  // namespace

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
    if (outChannels == 2 && sampleBytes == 2 && pickCount == 2) {
      capture->FillFrames(stereo, frames);
      return;
    }
    while (frames > 0) {
      const std::size_t n = std::min(frames, kChunkFrames);
      std::uint8_t* out = scratch.data();
      for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < outChannels; ++c) {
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

struct StreamConnection {
  StreamConnection(std::string name, std::string url, int rate)
      : name(std::move(name)), url(std::move(url)), rate(rate), buffer(rate, 2) {}

  const std::string name;
  const std::string url;
  const int rate;

  // Read by the interrupt callback inside every FFmpeg call.
  std::atomic<bool> stop{false};
  std::atomic<bool> abortRead{false};
  std::atomic<std::int64_t> deadlineMs{std::numeric_limits<std::int64_t>::max()};

  // The reader's and the pacer's meeting place.
  std::mutex m;
  std::condition_variable wake;  // the reader's pause between attempts
  LiveBuffer buffer;
  StreamHealth health;
  enum State { kConnecting, kRunning, kWaiting } state = kConnecting;
  StreamProblem lastProblem;  // kWaiting: why the last attempt failed
  StreamProblem abortProblem; // why the pacer cut the read short
  bool toldDown = false;      // the attempt's failure reached its inputs
  std::string title;

  // Under the binding's pacerMutex_.
  std::vector<StreamTap*> taps;
  std::int64_t idleSinceMs = -1;
  std::int64_t lastTickUs = 0;
  double owedFrames = 0;
  std::uint64_t correctedSeen = 0;
  std::vector<std::int16_t> pcm;  // one period's audio
};

namespace {

int Interrupt(void* opaque) {
  auto* c = static_cast<StreamConnection*>(opaque);
  return c->stop.load() || c->abortRead.load() || NowMs() > c->deadlineMs.load();
}

// Everything one attempt holds, let go of whatever way it ends.
struct Attempt {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVDictionary* options = nullptr;
  ~Attempt() {
    av_dict_free(&options);
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
};

// The converter from what the decoder gives to 16-bit samples at `rate`: stereo, or mono for
// a mono stream (made stereo by the caller, at its own level rather than a mix's).
struct Conversion {
  int inRate = 0;
  int inFormat = -1;
  AVChannelLayout inLayout{};
  int outChannels = 2;

  bool Matches(const AVFrame& f) const {
    return f.sample_rate == inRate && f.format == inFormat &&
           av_channel_layout_compare(&f.ch_layout, &inLayout) == 0;
  }
};

StreamProblem RunAttempt(StreamConnection& c, std::string& hint) {
  using F = StreamFault;
  const bool secure = [&] {
    const std::string scheme = StreamUrlScheme(c.url);
    return scheme == "https" || scheme == "rtsps" || scheme == "rtmps";
  }();
  auto failed = [&](int error) -> StreamProblem {
    if (c.abortRead.load()) {
      std::lock_guard lock(c.m);
      return c.abortProblem;
    }
    return ClassifyStreamError(error, hint, secure);
  };
  if (!CheckStreamUrl(c.url).empty()) return {F::kBadAddress, 0};

  Attempt a;
  a.format = avformat_alloc_context();
  a.packet = av_packet_alloc();
  a.frame = av_frame_alloc();
  if (!a.format || !a.packet || !a.frame) return {F::kTooLarge, 0};
  a.format->interrupt_callback.callback = &Interrupt;
  a.format->interrupt_callback.opaque = &c;
  a.format->probesize = kProbeBytes;
  a.format->max_analyze_duration = 2 * AV_TIME_BASE;
  av_dict_set(&a.options, "user_agent", "Ostrel", 0);
  av_dict_set(&a.options, "icy", "1", 0);
  av_dict_set(&a.options, "reconnect", "0", 0);
  av_dict_set(&a.options, "rw_timeout", std::to_string(kReadMs * 1000).c_str(), 0);
  if (StreamUrlScheme(c.url) == "file")  // an SDP description opens its RTP stream
    av_dict_set(&a.options, "protocol_whitelist", "file,udp,rtp,crypto,data", 0);

  c.deadlineMs = NowMs() + kOpenMs;
  int r = avformat_open_input(&a.format, c.url.c_str(), nullptr, &a.options);
  if (r < 0) return failed(r);  // the context is freed by the failed open
  r = avformat_find_stream_info(a.format, nullptr);
  if (r < 0) return failed(r);
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(a.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index < 0) return failed(index);
  for (unsigned i = 0; i < a.format->nb_streams; ++i)
    if (int(i) != index) a.format->streams[i]->discard = AVDISCARD_ALL;
  a.decoder = avcodec_alloc_context3(codec);
  if (!a.decoder) return {F::kTooLarge, 0};
  r = avcodec_parameters_to_context(a.decoder, a.format->streams[index]->codecpar);
  if (r >= 0) r = avcodec_open2(a.decoder, codec, nullptr);
  if (r < 0) return r == AVERROR(ENOMEM) ? StreamProblem{F::kTooLarge, 0}
                                         : StreamProblem{F::kUnsupported, 0};

  Conversion conversion;
  std::vector<std::int16_t> converted, stereo;
  int badPackets = 0;
  std::int64_t nextTitleMs = 0;
  for (;;) {
    if (c.stop.load()) return {};
    c.deadlineMs = NowMs() + kReadMs;
    r = av_read_frame(a.format, a.packet);
    if (r == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (r < 0) {
      // A stream that was running and breaks off for no reason FFmpeg names was ended by
      // its server or the network between: either way it is down.
      const StreamProblem p = failed(r);
      return p.fault == F::kFailed ? StreamProblem{F::kEnded, 0} : p;
    }
    if (a.packet->stream_index != index) {
      av_packet_unref(a.packet);
      continue;
    }
    if (NowMs() >= nextTitleMs) {
      nextTitleMs = NowMs() + 1000;
      std::uint8_t* block = nullptr;
      if (av_opt_get(a.format, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &block) >= 0 &&
          block) {
        std::string title = IcyTitle(reinterpret_cast<const char*>(block));
        av_free(block);
        std::lock_guard lock(c.m);
        if (!title.empty()) c.title = std::move(title);
      }
    }
    r = avcodec_send_packet(a.decoder, a.packet);
    av_packet_unref(a.packet);
    if (r < 0 && r != AVERROR(EAGAIN)) {
      if (r == AVERROR(ENOMEM)) return {F::kTooLarge, 0};
      if (++badPackets > kMaxBadPackets) return {F::kUndecodable, 0};
      continue;
    }
    while ((r = avcodec_receive_frame(a.decoder, a.frame)) == 0) {
      badPackets = 0;
      AVFrame& f = *a.frame;
      if (f.sample_rate <= 0 || f.nb_samples <= 0 || f.ch_layout.nb_channels <= 0) {
        av_frame_unref(a.frame);
        continue;
      }
      if (!a.resampler || !conversion.Matches(f)) {
        swr_free(&a.resampler);
        av_channel_layout_uninit(&conversion.inLayout);
        AVChannelLayout in{};
        if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
          av_channel_layout_default(&in, f.ch_layout.nb_channels);
        else
          av_channel_layout_copy(&in, &f.ch_layout);
        conversion.outChannels = in.nb_channels == 1 ? 1 : 2;
        AVChannelLayout out{};
        av_channel_layout_default(&out, conversion.outChannels);
        const int made = swr_alloc_set_opts2(&a.resampler, &out, AV_SAMPLE_FMT_S16, c.rate, &in,
                                             AVSampleFormat(f.format), f.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (made < 0 || swr_init(a.resampler) < 0) return {F::kUnsupported, 0};
        conversion.inRate = f.sample_rate;
        conversion.inFormat = f.format;
        av_channel_layout_copy(&conversion.inLayout, &f.ch_layout);
      }
      const int room = swr_get_out_samples(a.resampler, f.nb_samples);
      // A frame that would make more than a second of audio is not audio a stream sends.
      if (room <= 0 || room > c.rate) {
        av_frame_unref(a.frame);
        if (++badPackets > kMaxBadPackets) return {F::kUndecodable, 0};
        continue;
      }
      converted.resize(std::size_t(room) * std::size_t(conversion.outChannels));
      auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
      const int got = swr_convert(a.resampler, &out, room,
                                  const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
      av_frame_unref(a.frame);
      if (got < 0) return {F::kUndecodable, 0};
      const std::int16_t* frames = converted.data();
      if (conversion.outChannels == 1) {
        stereo.resize(std::size_t(got) * 2);
        for (int i = 0; i < got; ++i) stereo[2 * i] = stereo[2 * i + 1] = converted[i];
        frames = stereo.data();
      }
      std::lock_guard lock(c.m);
      c.buffer.Push(frames, std::size_t(got));
      c.health.Heard(NowMs());
      c.state = StreamConnection::kRunning;
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
      if (++badPackets > kMaxBadPackets) return {F::kUndecodable, 0};
    }
  }
}

void ReaderMain(std::shared_ptr<StreamConnection> c) {
  pthread_setname_np(pthread_self(), "ostrel-stream");
  std::string hint;
  t_logHint = &hint;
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
      hint.clear();
      StreamProblem problem = RunAttempt(*c, hint);
      if (c->stop.load()) break;
      if (problem.fault == StreamFault::kNone) problem = {StreamFault::kFailed, 0};
      std::int64_t pause = 0;
      {
        std::unique_lock lock(c->m);
        c->health.Failed(problem);
        c->lastProblem = c->health.Judge(NowMs()).problem;
        failures = c->health.HeardForMs() >= kRecoveredMs ? 1 : failures + 1;
        pause = StreamRetryPauseMs(failures);
        c->state = StreamConnection::kWaiting;
        c->wake.wait_for(lock, std::chrono::milliseconds(pause), [&] { return c->stop.load(); });
      }
    }
  } catch (...) {
    // Out of memory or the like: the connection ends; its inputs see no more audio and are
    // lost by the stall watch.
  }
  t_logHint = nullptr;
  --g_liveReaders;
}

}  // namespace

StreamWaveIn::StreamWaveIn() : WaveInBinding(kHandleBase) {
  InstallLogCallback();
}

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
  // The readers end within an FFmpeg call's interrupt check; a name lookup may take longer,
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
  const int sampleBytes = format->wBitsPerSample / 8;
  if (format->wFormatTag != WAVE_FORMAT_PCM || (sampleBytes != 1 && sampleBytes != 2) ||
      format->nChannels < 1 || format->nChannels > 2 ||
      format->nBlockAlign != format->nChannels * sampleBytes ||
      format->nSamplesPerSec < 8000 || format->nSamplesPerSec > std::uint32_t(kMaxSampleRate))
    return WAVERR_BADFORMAT;
  if (first >= 2) return MMSYSERR_INVALPARAM;
  count = std::min(count, 2 - first);
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!handle) return MMSYSERR_INVALPARAM;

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
      c->pcm.resize(std::size_t(std::int64_t(rate) * kMaxTickUs / 1000000 + 1) * 2);
      ++g_liveReaders;
      try {
        std::thread(ReaderMain, c).detach();
      } catch (...) {
        --g_liveReaders;
        return MMSYSERR_NOMEM;
      }
      connections_.push_back(c);
    }
    c->taps.push_back(t.get());
    c->idleSinceMs = -1;
    t->conn = c;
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
  const std::int64_t elapsed =
      c.lastTickUs == 0 ? 0 : std::clamp<std::int64_t>(nowUs - c.lastTickUs, 0, kMaxTickUs);
  c.lastTickUs = nowUs;
  c.owedFrames += double(elapsed) * c.rate / 1e6;
  const auto due = std::min(std::size_t(c.owedFrames), c.pcm.size() / 2);
  c.owedFrames -= double(due);

  std::size_t frames = 0;
  std::uint64_t corrected = 0;
  bool downNow = false;
  StreamProblem problem;
  {
    std::lock_guard inner(c.m);
    frames = c.buffer.Pull(c.pcm.data(), due);
    corrected = c.buffer.CorrectedFrames() - c.correctedSeen;
    c.correctedSeen = c.buffer.CorrectedFrames();
    const StreamHealth::Verdict v = c.health.Judge(nowUs / 1000);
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
  for (StreamTap* t : c.taps) {
    if (!t->running) continue;
    if (frames > 0) t->Feed(c.pcm.data(), frames);
    if (corrected > 0) t->capture->NoteDroppedFrames(corrected);
  }
  if (downNow) {
    const MMRESULT code = StreamProblemCode(problem);
    for (StreamTap* t : c.taps) {
      t->reason = code;
      t->capture->MarkFailed();
    }
  }
}

}  // namespace ostrel
