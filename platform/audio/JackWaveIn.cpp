#include "platform/audio/JackWaveIn.h"

#include <jack/jack.h>

#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/audio/FloatSamples.h"
#include "platform/audio/JackPortNames.h"

namespace ostrel {

struct JackStream : BindingStream {
  int pair = 0;                           // feeds from in_(2 pair + 1) and in_(2 pair + 2)
  std::vector<std::string> sources;       // the client's ports, one per channel (1 or 2)
  std::vector<jack_port_t*> sourcePorts;  // as connected, to know them when they go
  int outChannels = 2;                    // of the buffers
  bool eightBit = false;
  std::atomic<bool> running{false};
  std::atomic<bool> gone{false};    // GUI -> process: fail at the next cycle
  std::atomic<bool> failed{false};  // MarkFailed was called; no more Fill
  std::atomic<std::uint64_t> xruns{0};
};

namespace {

void Quiet(const char*) {}

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int ProcessCb(jack_nframes_t frames, void* self) {
  return static_cast<JackWaveIn*>(self)->Process(frames);
}

void ShutdownCb(jack_status_t, const char*, void* self) {
  static_cast<JackWaveIn*>(self)->ServerGone();
}

void PortRegistrationCb(jack_port_id_t port, int registered, void* self) {
  static_cast<JackWaveIn*>(self)->PortsChanged(port, registered != 0);
}

void ClientRegistrationCb(const char* name, int, void* self) {
  if (name) static_cast<JackWaveIn*>(self)->ClientChanged(name);
}

int SampleRateCb(jack_nframes_t rate, void* self) {
  static_cast<JackWaveIn*>(self)->RateChanged(rate);
  return 0;
}

void PortConnectCb(jack_port_id_t, jack_port_id_t, int, void* self) {
  // Connections are looked at where the ports are: on the GUI thread.
  static_cast<JackWaveIn*>(self)->PortsChanged(0, true);
}

int XrunCb(void* self) {
  static_cast<JackWaveIn*>(self)->Xrun();
  return 0;
}

// Float samples of the graph to the buffers' PCM, in the audio callback.
}  // namespace

JackWaveIn::JackWaveIn(std::string clientName)
    : WaveInBinding(kHandleBase),
      clientName_(std::move(clientName)),
      guiSide_(std::make_unique<QObject>()) {
  // libjack prints every failed attempt to reach a server; the program says it its own way.
  jack_set_error_function(&Quiet);
  jack_set_info_function(&Quiet);
  for (auto& p : ports_) p.store(nullptr);
  for (auto& p : pairs_) p.store(nullptr);
}

JackWaveIn::~JackWaveIn() {
  std::lock_guard lock(mutex_);
  Leave();
  ForgetAll();
}

// ---- Joining the graph --------------------------------------------------------------------

bool JackWaveIn::Join() {
  jack_status_t status{};
  // Never starts a server: without one this fails at once.
  jack_client_t* c = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
  if (!c) return false;
  jack_set_process_callback(c, &ProcessCb, this);
  jack_on_info_shutdown(c, &ShutdownCb, this);
  jack_set_port_registration_callback(c, &PortRegistrationCb, this);
  jack_set_client_registration_callback(c, &ClientRegistrationCb, this);
  jack_set_sample_rate_callback(c, &SampleRateCb, this);
  jack_set_xrun_callback(c, &XrunCb, this);
  jack_set_port_connect_callback(c, &PortConnectCb, this);
  serverGone_ = false;
  client_ = c;
  ++joins_;
  if (jack_activate(c) != 0) {
    jack_client_close(c);
    client_ = nullptr;
    return false;
  }
  rate_ = jack_get_sample_rate(c);
  serverRate_ = rate_;
  return true;
}

void JackWaveIn::Leave() {
  {
    std::lock_guard pairs(pairsMutex_);
    for (auto& p : pairs_) p.store(nullptr);
  }
  if (client_) jack_client_close(client_);  // the process thread has ended when it returns
  client_ = nullptr;
  for (auto& p : ports_) p.store(nullptr);
  rate_ = 0;
  observed_.clear();
  observedOnce_ = false;
  // Inputs still open have lost their server.
  ForEachStream([](BindingStream& b) {
    auto& s = static_cast<Stream&>(b);
    if (s.failed.exchange(true)) return;
    s.reason = kServerStopped;
    s.capture->MarkFailed();
  });
}

bool JackWaveIn::Available() {
  std::lock_guard lock(mutex_);
  if (serverGone_) Leave();
  if (client_) return true;
  const std::int64_t now = NowMs();
  if (now - lastTryMs_ < 1000) return false;
  lastTryMs_ = now;
  return Join();
}

std::uint32_t JackWaveIn::ServerRate() {
  std::lock_guard lock(mutex_);
  return Available() ? rate_ : 0;
}

std::vector<std::string> JackWaveIn::OutputPorts() {
  if (!client_) return {};
  return jack_names::AudioPorts(client_, JackPortIsOutput);
}

void JackWaveIn::RefreshDevices() {
  if (!Available()) return;
  for (std::string& name : jack_names::Clients(OutputPorts(), jack_get_client_name(client_)))
    if (std::find(devices_.begin(), devices_.end(), name) == devices_.end())
      devices_.push_back(std::move(name));
}

// ---- JACK's threads -----------------------------------------------------------------------

int JackWaveIn::Process(std::uint32_t frames) {
  cycle_.fetch_add(1);  // odd: a cycle runs
  // PipeWire's JACK library tells of no xrun: a cycle that starts later than the frames of
  // the last one says that cycles were skipped. jackd tells it through Xrun, counted there.
  const std::uint32_t start = jack_last_frame_time(client_);
  const bool told = xrunTold_.exchange(false, std::memory_order_relaxed);
  const bool skipped = lastCycleFrames_ != 0 && start - lastCycleStart_ > lastCycleFrames_;
  lastCycleStart_ = start;
  lastCycleFrames_ = frames;
  constexpr std::uint32_t kChunk = 256;
  std::int16_t pcm16[2 * kChunk];
  std::uint8_t pcm8[2 * kChunk];
  // The whole cycle's audio arrived now: one clock reading serves every input.
  const std::int64_t arrived = CaptureStream::SteadyMicroseconds();
  for (int p = 0; p < kPairs; ++p) {
    Stream* s = pairs_[p].load();
    if (!s || s->failed.load(std::memory_order_relaxed)) continue;
    if (s->gone.load()) {
      s->failed.store(true);
      s->capture->MarkFailed();
      continue;
    }
    if (!s->running.load()) continue;
    if (skipped && !told) {
      s->xruns.fetch_add(1, std::memory_order_relaxed);
      s->capture->NoteOverrun();
    }
    jack_port_t* a = ports_[2 * p].load(std::memory_order_acquire);
    jack_port_t* b = ports_[2 * p + 1].load(std::memory_order_acquire);
    const auto* left = a ? static_cast<const float*>(jack_port_get_buffer(a, frames)) : nullptr;
    const auto* right = (s->sources.size() == 2 && b)
                            ? static_cast<const float*>(jack_port_get_buffer(b, frames))
                            : left;
    const int out = s->outChannels;
    s->capture->FillFloats(left, out == 2 ? right : left, frames);
    for (std::uint32_t done = 0; done < frames;) {
      const std::uint32_t n = std::min(kChunk, frames - done);
      if (out == 2)
        FloatPairToInt16(left ? left + done : nullptr, right ? right + done : nullptr, n, pcm16);
      else
        FloatsToInt16(left ? left + done : nullptr, n, pcm16, 1);
      if (s->eightBit) {
        for (std::uint32_t i = 0; i < n * std::uint32_t(out); ++i)
          pcm8[i] = std::uint8_t((pcm16[i] >> 8) + 128);
        s->capture->FillFrames(pcm8, n, arrived);
      } else {
        s->capture->FillFrames(pcm16, n, arrived);
      }
      done += n;
    }
  }
  cycle_.fetch_add(1);  // even: done
  return 0;
}

void JackWaveIn::ServerGone() {
  serverGone_ = true;
  {
    std::lock_guard pairs(pairsMutex_);
    // The process cycle will not run again: failing the inputs here cannot meet a Fill.
    for (auto& p : pairs_) {
      Stream* s = p.load();
      if (!s || s->failed.exchange(true)) continue;
      s->reason = kServerStopped;
      s->capture->MarkFailed();
    }
  }
  PortsChanged(0, true);
}

void JackWaveIn::RateChanged(std::uint32_t rate) {
  // Also called once when the callback is set, with the rate the server runs at.
  if (serverRate_.exchange(rate) == rate) return;
  QMetaObject::invokeMethod(guiSide_.get(), [this] { CheckRate(); }, Qt::QueuedConnection);
}

void JackWaveIn::Xrun() {
  // The graph missed a cycle: every input that runs may have lost audio with it.
  xrunTold_.store(true, std::memory_order_relaxed);
  std::lock_guard pairs(pairsMutex_);
  for (auto& p : pairs_)
    if (Stream* s = p.load(); s && s->running.load() && !s->failed.load()) {
      s->xruns.fetch_add(1, std::memory_order_relaxed);
      s->capture->NoteOverrun();
    }
}

void JackWaveIn::CheckRate() {
  std::lock_guard lock(mutex_);
  const std::uint32_t now = serverRate_.load();
  if (!client_ || now == 0 || now == rate_) return;
  // The inputs were opened for the old rate: their buffers would be timed and measured
  // wrong. They are lost, with the change as their reason, until opened at the new rate.
  oldRate_ = rate_;
  rate_ = now;
  ForEachStream([](BindingStream& b) {
    auto& s = static_cast<Stream&>(b);
    if (s.failed || s.gone) return;
    s.reason = kRateChanged;
    s.gone = true;  // the process cycle fails the input
  });
}

std::uint64_t JackWaveIn::Xruns(HWAVEIN handle) const {
  std::lock_guard lock(mutex_);
  const Stream* s = Find(handle);
  return s ? s->xruns.load() : 0;
}

std::uint32_t JackWaveIn::DeviceRate(int device) {
  std::lock_guard lock(mutex_);
  if (device < 0 || device >= int(devices_.size())) return 0;
  return Available() ? rate_ : 0;
}

TDeviceDetails JackWaveIn::DeviceDetails(int device) {
  std::lock_guard lock(mutex_);
  TDeviceDetails details;
  if (device >= 0 && device < int(devices_.size())) details.kind = TDeviceDetails::kGraph;
  return details;
}

void JackWaveIn::ClientChanged(const char* name) {
  std::lock_guard lock(clientsMutex_);
  ++clientChanges_[name];
}

void JackWaveIn::PortsChanged(std::uint32_t port, bool registered) {
  if (!registered) {
    // Which port went is known only now: a look at the graph right after this notice may
    // still find it (the server publishes its graph a cycle later).
    std::lock_guard gone(goneMutex_);
    gonePorts_.push_back(jack_port_by_id(client_, port));
  }
  // One check for a burst of changes (a client registers all its ports at once).
  if (checkPending_.exchange(true)) return;
  QMetaObject::invokeMethod(
      guiSide_.get(),
      [this] {
        checkPending_ = false;
        CheckGraph();
        // And once more when the server has surely published its new graph, for a JACK
        // library that tells of a port before its name lookup reflects the change.
        QTimer::singleShot(250, guiSide_.get(), [this] { CheckGraph(); });
      },
      Qt::QueuedConnection);
}

// ---- GUI side -----------------------------------------------------------------------------

void JackWaveIn::CheckGraph() {
  std::lock_guard lock(mutex_);
  std::vector<jack_port_t*> gone;
  {
    std::lock_guard g(goneMutex_);
    gone.swap(gonePorts_);
  }
  if (serverGone_) {
    Leave();
    return;
  }
  if (!client_) return;
  // Looked up among the graph's own names: a lookup by name also matches aliases, and
  // PipeWire gives a restarted client's twin the very alias the gone port had.
  const std::vector<std::string> present = OutputPorts();
  Observe(present);
  ForEachStream([&](BindingStream& b) {
    auto& s = static_cast<Stream&>(b);
    if (s.failed || s.gone) return;
    for (std::size_t c = 0; c < s.sources.size(); ++c) {
      const bool unregistered =
          std::find(gone.begin(), gone.end(), s.sourcePorts[c]) != gone.end();
      if (unregistered ||
          std::find(present.begin(), present.end(), s.sources[c]) == present.end()) {
        // The client quit or restarts: the input is lost until it is opened again.
        s.reason = kClientGone;
        s.gone = true;  // the process cycle fails the input
        break;
      }
      if (WrongConnection(s, int(c))) {
        // The server took the name for another port (PipeWire gives twins one alias):
        // that port's signal must not show as the chosen one's.
        s.reason = kWrongPort;
        s.gone = true;
        break;
      }
    }
  });
}

void JackWaveIn::Observe(const std::vector<std::string>& ports) {
  std::map<std::string, std::vector<std::string>, std::less<>> now;
  for (const std::string& port : ports) now[std::string(jack_names::ClientOf(port))].push_back(port);
  const std::int64_t time = NowMs();
  // The graph as it was when the program joined counts as settled.
  const std::int64_t since = observedOnce_ ? time : time - kSettleMs;
  observedOnce_ = true;
  for (auto& [client, own] : now) {
    auto it = observed_.find(client);
    if (it == observed_.end())
      observed_.emplace(client, Observed{std::move(own), since});
    else if (it->second.ports != own)
      it->second = Observed{std::move(own), time};
  }
  for (auto it = observed_.begin(); it != observed_.end();)
    it = now.count(it->first) ? std::next(it) : observed_.erase(it);
}

bool JackWaveIn::WrongConnection(const Stream& s, int channel) const {
  jack_port_t* ours = ports_[2 * s.pair + channel].load();
  if (!ours) return false;
  const char** linked = jack_port_get_connections(ours);
  if (!linked) return false;  // not linked yet, or unlinked by the user
  bool chosen = false, other = false;
  for (const char** l = linked; *l; ++l) {
    if (*l == s.sources[std::size_t(channel)])
      chosen = true;
    else
      other = true;
  }
  jack_free(linked);
  return other && !chosen;
}

MMRESULT JackWaveIn::Connect(Stream& s) {
  const std::vector<std::string> present = OutputPorts();
  for (std::size_t c = 0; c < s.sources.size(); ++c) {
    jack_port_t* ours = ports_[2 * s.pair + int(c)].load();
    if (std::find(present.begin(), present.end(), s.sources[c]) == present.end())
      return kClientAbsent;
    jack_port_t* source = jack_port_by_name(client_, s.sources[c].c_str());
    if (!ours || !source) return kClientAbsent;
    const int err = jack_connect(client_, s.sources[c].c_str(), jack_port_name(ours));
    if (err != 0 && err != EEXIST) return kConnectFailed;
    // Kept only to know the port when the server tells it went; its name says which.
    s.sourcePorts[c] = jack_port_name(source) == s.sources[c] ? source : nullptr;
  }
  return MMSYSERR_NOERROR;
}

void JackWaveIn::Disconnect(Stream& s) {
  if (!client_ || serverGone_) return;
  for (std::size_t c = 0; c < s.sources.size(); ++c)
    if (jack_port_t* ours = ports_[2 * s.pair + int(c)].load())
      jack_disconnect(client_, s.sources[c].c_str(), jack_port_name(ours));
}

void JackWaveIn::WaitForCycle() {
  if (!client_ || serverGone_) return;
  const std::uint64_t c = cycle_.load();
  if (c % 2 == 0) return;
  // A cycle lasts one period, a few milliseconds; a server that hangs is not waited for.
  const std::int64_t deadline = NowMs() + 200;
  while (cycle_.load() == c && NowMs() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

int JackWaveIn::PairFor(QObject* target) const {
  // Input k takes pair k, so in_(2k-1) and in_(2k) always carry input k in the graph. The
  // input is known by its stream's name ("Ostrel input 3") or its component's (MMWaveIn3).
  static const QRegularExpression kInputName(QStringLiteral("^(?:Ostrel input |MMWaveIn)(\\d+)$"));
  for (QObject* o = target; o; o = o->parent()) {
    const auto match = kInputName.match(o->objectName());
    if (!match.hasMatch()) continue;
    const int k = match.captured(1).toInt();
    if (k >= 1 && k <= kPairs && !pairs_[k - 1].load()) return k - 1;
    break;
  }
  for (int p = 0; p < kPairs; ++p)
    if (!pairs_[p].load()) return p;
  return -1;
}

JackWaveIn::Stream* JackWaveIn::Find(HWAVEIN handle) const {
  return static_cast<Stream*>(WaveInBinding::Find(handle));
}

MMRESULT JackWaveIn::LossReason(HWAVEIN handle) const {
  std::lock_guard lock(mutex_);
  const Stream* s = Find(handle);
  return s ? s->reason.load() : MMSYSERR_INVALHANDLE;
}

std::vector<TSourcePort> JackWaveIn::SourcePorts() {
  std::lock_guard lock(mutex_);
  std::vector<TSourcePort> out;
  if (!Available()) return out;
  const std::string_view self = jack_get_client_name(client_);
  std::map<std::string, std::string, std::less<>> instances;
  const std::vector<std::string> ports = OutputPorts();
  Observe(ports);
  const std::int64_t now = NowMs();
  for (const std::string& name : ports) {
    TSourcePort p;
    p.name = name;
    p.client = std::string(jack_names::ClientOf(name));
    if (p.client.empty() || p.client == self) continue;
    // A client registers its ports one by one: while they still change, its first port
    // alone would pass for a mono source and feed both channels of a stereo input.
    if (const auto seen = observed_.find(p.client);
        seen != observed_.end() && now - seen->second.since < kSettleMs)
      continue;
    auto it = instances.find(p.client);
    if (it == instances.end()) {
      char* uuid = jack_get_uuid_for_client_name(client_, p.client.c_str());
      // A uuid alone does not tell a restarted client from the one before it: PipeWire
      // gives a new client the id of one that left, and a restarted server counts from
      // the start again. The server joined and the client's comings and goings under this
      // name since do.
      std::uint64_t changes = 0;
      {
        std::lock_guard clients(clientsMutex_);
        if (const auto c = clientChanges_.find(p.client); c != clientChanges_.end())
          changes = c->second;
      }
      std::string instance;
      if (uuid) {
        instance = std::string(uuid) + '/' + std::to_string(joins_) + '/' + std::to_string(changes);
        jack_free(uuid);
      }
      it = instances.emplace(p.client, std::move(instance)).first;
    }
    p.instance = it->second;
    if (jack_port_t* port = jack_port_by_name(client_, name.c_str()))
      jack_names::Describe(port, p);
    out.push_back(std::move(p));
  }
  return out;
}

// ---- The wave-in operations ---------------------------------------------------------------

std::uint32_t JackWaveIn::waveInGetNumDevs() {
  std::lock_guard lock(mutex_);
  RefreshDevices();
  return std::uint32_t(devices_.size());
}

std::string JackWaveIn::DeviceName(int device) {
  std::lock_guard lock(mutex_);
  if (device < 0 || device >= int(devices_.size())) return {};
  return devices_[std::size_t(device)];
}

MMRESULT JackWaveIn::waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) {
  std::lock_guard lock(mutex_);
  if (!caps || size < sizeof(TWaveInCaps)) return MMSYSERR_INVALPARAM;
  if (device < 0 || device >= int(devices_.size())) return MMSYSERR_BADDEVICEID;
  *caps = TWaveInCaps{};
  SetCapsName(*caps, devices_[std::size_t(device)].c_str());
  if (!Available()) return MMSYSERR_NOERROR;  // listed, with no channels now
  const auto ports = jack_names::PortsOf(OutputPorts(), devices_[std::size_t(device)]);
  caps->wChannels = std::uint16_t(std::min<std::size_t>(ports.size(), 0xFFFF));
  // Every PCM layout is converted from the graph's floats, at the server's rate only.
  const int group = rate_ < 8000     ? -1
                    : rate_ <= 11025 ? 0
                    : rate_ <= 22050 ? 1
                    : rate_ <= 48000 ? 2
                                     : -1;
  if (group >= 0 && !ports.empty())
    for (int stereo = 0; stereo < 2; ++stereo)
      for (int sixteen = 0; sixteen < 2; ++sixteen)
        caps->dwFormats |= StandardFormatBit(group, stereo, sixteen);
  return MMSYSERR_NOERROR;
}

MMRESULT JackWaveIn::waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) {
  char line[160];
  const char* t = nullptr;
  switch (code) {
    case kNoServer:
      t = "No JACK server is running.";
      break;
    case kWrongRate:
      if (rate_ > 0 && askedRate_ > 0) {
        std::snprintf(line, sizeof line,
                      "The JACK server runs at %u Hz, not at the chosen %u Hz.", rate_,
                      askedRate_);
        t = line;
      } else {
        t = "The JACK server runs at another sample rate.";
      }
      break;
    case kRateChanged:
      if (oldRate_ > 0 && rate_ > 0) {
        std::snprintf(line, sizeof line, "The JACK server changed its rate from %u Hz to %u Hz.",
                      oldRate_, rate_);
        t = line;
      } else {
        t = "The JACK server changed its sample rate.";
      }
      break;
    case kPortAbsent:
      t = "A chosen JACK port is not in the graph now.";
      break;
    case kClientAbsent:
      t = "This JACK client is not in the graph now.";
      break;
    case kNoSuchPorts:
      t = "This JACK client has no such channels.";
      break;
    case kNoFreePair:
      t = "All of the program's JACK input ports are in use.";
      break;
    case kServerStopped:
      t = "The JACK server stopped.";
      break;
    case kClientGone:
      t = "The JACK client went away.";
      break;
    case kConnectFailed:
      t = "The JACK server refused to connect the ports.";
      break;
    case kWrongPort:
      t = "The JACK server connected another port than the chosen one.";
      break;
    default:
      t = StandardWaveInErrorText(code);
  }
  return CopyErrorText(t, text, size);
}

MMRESULT JackWaveIn::waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format,
                                QObject* target, std::uint32_t flags) {
  return waveInOpenChannels(handle, device, 0, 2, format, target, flags);
}

namespace {
bool JackFormat(const TWaveFormatEx& f) {
  const int bits = f.wBitsPerSample;
  return f.wFormatTag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16) &&
         (f.nChannels == 1 || f.nChannels == 2) && f.nBlockAlign == f.nChannels * bits / 8;
}
}  // namespace

MMRESULT JackWaveIn::CheckRate(const TWaveFormatEx& format) {
  if (format.nSamplesPerSec == rate_) return MMSYSERR_NOERROR;
  askedRate_ = format.nSamplesPerSec;
  return kWrongRate;
}

MMRESULT JackWaveIn::waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel, int channels,
                                        const TWaveFormatEx* format, QObject* target,
                                        std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  if (!format) return MMSYSERR_INVALPARAM;
  if (device < 0 || device >= int(devices_.size())) return MMSYSERR_BADDEVICEID;
  if (firstChannel < 0 || (channels != 1 && channels != 2)) return MMSYSERR_INVALPARAM;
  if (!JackFormat(*format)) return WAVERR_BADFORMAT;
  if (!Available()) return kNoServer;
  if (const MMRESULT r = CheckRate(*format)) return r;
  const auto ports = jack_names::PortsOf(OutputPorts(), devices_[std::size_t(device)]);
  if (ports.empty()) return kClientAbsent;
  if (std::size_t(firstChannel + channels) > ports.size()) return kNoSuchPorts;
  return OpenSources(handle, device,
                     {ports.begin() + firstChannel, ports.begin() + firstChannel + channels},
                     *format, target, flags);
}

MMRESULT JackWaveIn::waveInOpenPorts(HWAVEIN* handle, const std::vector<std::string>& ports,
                                     const TWaveFormatEx* format, QObject* target,
                                     std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  if (!format) return MMSYSERR_INVALPARAM;
  if (ports.empty() || ports.size() > 2) return MMSYSERR_INVALPARAM;
  if (!JackFormat(*format)) return WAVERR_BADFORMAT;
  if (!Available()) return kNoServer;
  if (const MMRESULT r = CheckRate(*format)) return r;
  const auto present = OutputPorts();
  for (const std::string& port : ports)
    if (std::find(present.begin(), present.end(), port) == present.end()) return kPortAbsent;
  RefreshDevices();
  const int device = DeviceOfPortLocked(ports.front());
  if (device < 0) return kPortAbsent;
  return OpenSources(handle, device, ports, *format, target, flags);
}

int JackWaveIn::DeviceOfPort(const std::string& port) {
  std::lock_guard lock(mutex_);
  RefreshDevices();
  return DeviceOfPortLocked(port);
}

int JackWaveIn::DeviceOfPortLocked(const std::string& port) const {
  const std::string_view client = jack_names::ClientOf(port);
  const auto it = std::find(devices_.begin(), devices_.end(), client);
  return it == devices_.end() ? -1 : int(it - devices_.begin());
}

MMRESULT JackWaveIn::OpenSources(HWAVEIN* handle, int device,
                                 const std::vector<std::string>& sources,
                                 const TWaveFormatEx& format, QObject* target,
                                 std::uint32_t flags) {
  const TWaveFormatEx* fmt = &format;
  const int bits = format.wBitsPerSample;
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!handle) return MMSYSERR_INVALPARAM;
  const int pair = PairFor(target);
  if (pair < 0) return kNoFreePair;

  for (int c = 0; c < 2; ++c) {
    auto& port = ports_[2 * pair + c];
    if (port.load()) continue;
    const std::string name = "in_" + std::to_string(2 * pair + c + 1);
    jack_port_t* p =
        jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!p) return kConnectFailed;
    port.store(p, std::memory_order_release);
  }

  auto s = NewStream<Stream>(device, target, fmt->nBlockAlign);
  s->pair = pair;
  s->sources = sources;
  s->sourcePorts.assign(s->sources.size(), nullptr);
  s->outChannels = fmt->nChannels;
  s->eightBit = bits == 8;
  if (const MMRESULT r = Connect(*s); r != MMSYSERR_NOERROR) {
    Disconnect(*s);
    return r;
  }
  {
    std::lock_guard pairs(pairsMutex_);
    pairs_[pair].store(s.get(), std::memory_order_release);
  }
  Adopt(std::move(s), handle);
  return MMSYSERR_NOERROR;
}

bool JackWaveIn::DeviceLost(const BindingStream& s) const {
  return static_cast<const Stream&>(s).failed;
}

MMRESULT JackWaveIn::StartStream(BindingStream& s) {
  static_cast<Stream&>(s).running = true;
  return MMSYSERR_NOERROR;
}

MMRESULT JackWaveIn::HaltStream(BindingStream& s) {
  static_cast<Stream&>(s).running = false;
  WaitForCycle();
  return MMSYSERR_NOERROR;
}

void JackWaveIn::ReleaseStream(BindingStream& b) {
  auto& s = static_cast<Stream&>(b);
  {
    std::lock_guard pairs(pairsMutex_);
    if (pairs_[s.pair].load() == &s) pairs_[s.pair].store(nullptr);
  }
  WaitForCycle();
  Disconnect(s);
}

}  // namespace ostrel
