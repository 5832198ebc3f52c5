#include "platform/audio/PortAudioWaveIn.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <QObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/audio/ChannelPairs.h"
#include "platform/audio/PortAudioSystem.h"

namespace ostrel {

// One input on a device stream.
struct PortAudioTap : BindingStream {
  static constexpr std::size_t kChunkFrames = 1024;

  PortAudioDevice* owner = nullptr;
  ChannelPick pick;
  int outChannels = 2;
  int sampleBytes = 2;
  std::string name;
  std::atomic<bool> running{false};
  std::vector<std::uint8_t> scratch;  // kChunkFrames split frames, allocated at open

  // Audio callback: this tap's channels of `frames` device frames into its buffers.
  void Feed(const void* input, int inChannels, unsigned long frames) {
    if (!input || SplitIsCopy(inChannels, pick, outChannels)) {
      capture->FillFrames(input, frames);
      return;
    }
    const auto* src = static_cast<const std::uint8_t*>(input);
    const std::size_t inFrame = std::size_t(inChannels) * std::size_t(sampleBytes);
    while (frames > 0) {
      const std::size_t n = std::min<std::size_t>(frames, kChunkFrames);
      SplitChannels(src, inChannels, sampleBytes, pick, outChannels, n, scratch.data());
      capture->FillFrames(scratch.data(), n);
      src += n * inFrame;
      frames -= n;
    }
  }
};

// One PortAudio stream and the taps on it.
struct PortAudioDevice {
  static constexpr int kMaxTaps = 64;

  int pa = 0;
  PaStream* stream = nullptr;
  int channels = 0;  // the stream's channel count
  double rate = 0;
  PaSampleFormat format = 0;
  std::array<std::atomic<PortAudioTap*>, kMaxTaps> taps{};
  // Set while the callback runs: a tap halted or detached on the GUI thread is safe to
  // touch once this reads false after the tap was switched off.
  std::atomic<bool> inCallback{false};
  std::atomic<bool> haltRequested{true};
  std::atomic<bool> failed{false};

  int TapCount() const {
    int n = 0;
    for (const auto& slot : taps) n += slot.load() != nullptr;
    return n;
  }
  bool AnyRunning() const {
    for (const auto& slot : taps)
      if (PortAudioTap* t = slot.load(); t && t->running.load()) return true;
    return false;
  }
  void WaitForCallback() const {
    while (inCallback.load()) std::this_thread::yield();
  }
};

namespace {

MMRESULT FromPa(PaError err) {
  return err == paNoError ? MMSYSERR_NOERROR
                          : PortAudioWaveIn::kPaErrorBase + MMRESULT(-std::int64_t(err));
}

// PortAudio sample format of a PCM record; 0 for one it cannot record.
PaSampleFormat SampleFormatOf(const TWaveFormatEx& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return 0;
  if (f.wBitsPerSample == 8) return paUInt8;
  if (f.wBitsPerSample == 16) return paInt16;
  return 0;
}

// The device period: 256 frames (5.3 ms at 48 kHz), four of them buffered. A meter shows at
// most one reading per display frame (19 ms), so shorter periods only add wake-ups of the
// audio thread and of a sound server's client thread, once per device. Longer ones come in
// bursts of more than the two buffers an input keeps queued, which a busy GUI thread then
// cannot turn round in time.
constexpr unsigned long kPeriodFrames = 256;
constexpr int kPeriodsBuffered = 4;

// The period in frames at `rate`: 256 frames up to 48 kHz and as many more as the rate is
// higher, so that a device at 96 or 192 kHz wakes the audio thread no more often.
unsigned long PeriodFrames(double rate) {
  return kPeriodFrames * static_cast<unsigned long>(std::max(1, int((rate + 24000) / 48000)));
}

PaStreamParameters InputParameters(int paDevice, int channels, PaSampleFormat format,
                                   double rate = 0) {
  PaStreamParameters p{};
  p.device = paDevice;
  p.channelCount = channels;
  p.sampleFormat = format;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(paDevice);
  p.suggestedLatency = info ? info->defaultLowInputLatency : 0.02;
  if (rate > 0)
    p.suggestedLatency =
        std::max(p.suggestedLatency, double(kPeriodsBuffered * PeriodFrames(rate)) / rate);
  p.hostApiSpecificStreamInfo = nullptr;
  return p;
}

// The channel count a stream of at least `channels` channels opens with: `channels`, or when
// the device refuses that, all its channels; 0 when neither works.
int Supported(int paDevice, int channels, PaSampleFormat format, double rate) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(paDevice);
  if (!info) return 0;
  for (int n : {channels, info->maxInputChannels}) {
    if (n < channels) continue;
    const PaStreamParameters p = InputParameters(paDevice, n, format);
    if (Pa_IsFormatSupported(&p, nullptr, rate) == paFormatIsSupported) return n;
    if (n == info->maxInputChannels) break;
  }
  return 0;
}

// Whether an ALSA device opens for capture with something to wait on. PortAudio 19.6 aborts
// the program (a failed assertion) when it opens a device that has no poll descriptors, as
// ALSA's PulseAudio plugin does while its server goes away or comes back; asked first, such
// a device is only refused. Devices of other host APIs count as responding.
bool DeviceResponds(int paDevice) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(paDevice);
  if (!info || !info->name) return false;
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
  if (!api || api->type != paALSA) return true;
  // PortAudio names hardware "card: device (hw:1,0)" and other PCMs by their own name.
  std::string name = info->name;
  if (const auto open = name.rfind("(hw:"); open != std::string::npos && name.back() == ')')
    name = name.substr(open + 1, name.size() - open - 2);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
  const bool responds = snd_pcm_poll_descriptors_count(pcm) > 0;
  snd_pcm_close(pcm);
  return responds;
}

// The audio callback: real-time safe, see CaptureStream::Fill.
int Callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags flags, void* user) {
  auto* d = static_cast<PortAudioDevice*>(user);
  d->inCallback.store(true);
  for (auto& slot : d->taps) {
    PortAudioTap* t = slot.load();
    if (!t || !t->running.load()) continue;
    if (flags & paInputOverflow) t->capture->NoteOverrun();
    t->Feed(input, d->channels, frames);
  }
  d->inCallback.store(false);
  return paContinue;
}

// PortAudio ends a stream by itself only when its device failed or went away.
void Finished(void* user) {
  auto* d = static_cast<PortAudioDevice*>(user);
  if (d->haltRequested.load(std::memory_order_acquire)) return;
  d->failed.store(true);
  for (auto& slot : d->taps)
    if (PortAudioTap* t = slot.load()) t->capture->MarkFailed();
}

// Sets environment variables for the span of one stream open: PulseAudio's client library
// (and PipeWire's) read a new client's properties from them. Afterwards each gets its old
// value back, or `neutral` where it had none: other threads (a sound server's client threads)
// may read the environment, and replacing a value is safe for them where removing one could
// move the table they read.
class ScopedEnvironment {
 public:
  void Set(const char* name, const std::string& value, const std::string& neutral) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::string(old) : neutral});
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      ::setenv(it->first, it->second.c_str(), 1);
  }

 private:
  std::vector<std::pair<const char*, std::string>> saved_;
};

std::string PropertyQuoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s)
    if (c != '"' && c != '\\') out += c;
  return out + "\"";
}

}  // namespace

PortAudioWaveIn::PortAudioWaveIn() : WaveInBinding(1) {}

PortAudioWaveIn::~PortAudioWaveIn() {
  for (auto& [pa, d] : devices_) {
    d->haltRequested = true;
    if (d->stream) {
      Pa_AbortStream(d->stream);
      Pa_CloseStream(d->stream);
    }
  }
}

std::shared_ptr<PortAudioWaveIn> PortAudioWaveIn::Shared() {
  static const auto shared = std::make_shared<PortAudioWaveIn>();
  return shared;
}

std::vector<int> PortAudioWaveIn::InputDevices() {
  std::vector<int> devices;
  if (!PortAudioSystem::Acquire()) return devices;
  const int count = Pa_GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxInputChannels > 0) devices.push_back(i);
  }
  return devices;
}

int PortAudioWaveIn::PaDevice(int device) {
  if (!PortAudioSystem::Acquire()) return -1;
  if (device == -1) {
    const PaDeviceIndex d = Pa_GetDefaultInputDevice();
    return d == paNoDevice ? -1 : d;
  }
  const auto devices = InputDevices();
  if (device < 0 || device >= int(devices.size())) return -1;
  return devices[device];
}

std::uint32_t PortAudioWaveIn::waveInGetNumDevs() {
  std::lock_guard lock(mutex_);
  return std::uint32_t(InputDevices().size());
}

MMRESULT PortAudioWaveIn::waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) {
  std::lock_guard lock(mutex_);
  if (!caps || size < sizeof(TWaveInCaps)) return MMSYSERR_INVALPARAM;
  if (!PortAudioSystem::Acquire()) return FromPa(PortAudioSystem::InitError());
  const int pa = PaDevice(device);
  if (pa < 0) return MMSYSERR_BADDEVICEID;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(pa);
  if (!info) return MMSYSERR_BADDEVICEID;
  *caps = TWaveInCaps{};
  SetCapsName(*caps, info->name);
  // Every standard format: asking a device about each of them opens it a dozen times (seconds
  // for some devices, and a busy one says "no"), and the three old rates say nothing about
  // the one that counts. The format check asks the device about the very format it will
  // record (WAVE_FORMAT_QUERY), which is what decides.
  caps->dwFormats = WAVE_FORMAT_1M08 | WAVE_FORMAT_1S08 | WAVE_FORMAT_1M16 | WAVE_FORMAT_1S16 |
                    WAVE_FORMAT_2M08 | WAVE_FORMAT_2S08 | WAVE_FORMAT_2M16 | WAVE_FORMAT_2S16 |
                    WAVE_FORMAT_4M08 | WAVE_FORMAT_4S08 | WAVE_FORMAT_4M16 | WAVE_FORMAT_4S16;
  caps->wChannels = std::uint16_t(std::clamp(info->maxInputChannels, 0, 0xFFFF));
  return MMSYSERR_NOERROR;
}

std::string PortAudioWaveIn::DeviceName(int device) {
  std::lock_guard lock(mutex_);
  const int pa = PaDevice(device);
  const PaDeviceInfo* info = pa < 0 ? nullptr : Pa_GetDeviceInfo(pa);
  return info && info->name ? std::string(info->name) : std::string();
}

MMRESULT PortAudioWaveIn::waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) {
  if (code > kPaErrorBase && code < kPaErrorBase + 20000) {
    const char* paText = Pa_GetErrorText(PaError(-std::int64_t(code - kPaErrorBase)));
    // PortAudio names codes it does not know "Invalid error code".
    if (paText && std::string_view(paText) != "Invalid error code")
      return CopyErrorText(paText, text, size);
    return MMSYSERR_BADERRNUM;
  }
  return CopyErrorText(StandardWaveInErrorText(code), text, size);
}

MMRESULT PortAudioWaveIn::waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format,
                                     QObject* target, std::uint32_t flags) {
  if (!format) return MMSYSERR_INVALPARAM;
  return OpenTap(handle, device, 0, format->nChannels, format, target, flags);
}

MMRESULT PortAudioWaveIn::waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel,
                                             int channels, const TWaveFormatEx* format,
                                             QObject* target, std::uint32_t flags) {
  if (firstChannel < 0 || channels < 1 || channels > 2) return MMSYSERR_INVALPARAM;
  return OpenTap(handle, device, firstChannel, channels, format, target, flags);
}

std::string PortAudioWaveIn::StreamName(const Device& d, const Tap* extra) const {
  std::string name;
  auto add = [&name](const Tap* t) {
    if (!t || t->name.empty()) return;
    name += (name.empty() ? "" : ", ") + t->name;
  };
  for (const auto& slot : d.taps) add(slot.load());
  add(extra);
  return name.empty() ? std::string("Ostrel") : name;
}

MMRESULT PortAudioWaveIn::OpenDeviceStream(Device& d, int channels) {
  const bool wasRunning = d.stream && Pa_IsStreamActive(d.stream) == 1;
  const int oldChannels = d.channels;
  auto close = [&d] {
    if (!d.stream) return;
    d.haltRequested = true;
    Pa_CloseStream(d.stream);  // stops it first when it runs
    d.stream = nullptr;
    d.channels = 0;
  };
  auto open = [this, &d](int n) {
    const PaStreamParameters params = InputParameters(d.pa, n, d.format, d.rate);
    PaError err;
    {
      // A sound server shows the stream under the names of the inputs on it.
      ScopedEnvironment env;
      const std::string name = StreamName(d, nullptr);
      // ALSA's PulseAudio plugin names its client itself; OVERRIDE replaces that name.
      env.Set("PULSE_PROP_OVERRIDE_application.name", name, "Ostrel");
      auto props = [](const std::string& n) {
        return "{ application.name = " + PropertyQuoted(n) +
               " node.description = " + PropertyQuoted(n) + " media.name = " + PropertyQuoted(n) +
               " }";
      };
      env.Set("PIPEWIRE_PROPS", props(name), props("Ostrel"));
      err = Pa_OpenStream(&d.stream, &params, nullptr, d.rate, PeriodFrames(d.rate), paNoFlag, &Callback,
                          &d);
    }
    if (err != paNoError) {
      d.stream = nullptr;
      return err;
    }
    d.channels = n;
    Pa_SetStreamFinishedCallback(d.stream, &Finished);
    return PaError(paNoError);
  };
  // Every open follows a question with the very parameters it opens with: PortAudio 19.6
  // aborts the whole program (a failed assertion) when ALSA refuses a stream it is opening,
  // as a sound server that has just gone away does, while a refused question is a clean
  // error. The question also finds the count of a device that opens only with all its
  // channels.
  auto askThenOpen = [&d, &open](int want) {
    const int n = DeviceResponds(d.pa) ? Supported(d.pa, want, d.format, d.rate) : 0;
    return n > 0 ? open(n) : PaError(paDeviceUnavailable);
  };
  close();
  PaError err = askThenOpen(channels);
  if (err != paNoError && oldChannels > 0) {
    // The taps already on the device keep running on the narrower stream; only the new
    // one is refused.
    if (askThenOpen(oldChannels) != paNoError) {
      d.failed = true;
      for (auto& slot : d.taps)
        if (Tap* t = slot.load()) t->capture->MarkFailed();
      return FromPa(err);
    }
  }
  if (wasRunning && d.stream) {
    d.haltRequested = false;
    if (Pa_StartStream(d.stream) != paNoError) d.haltRequested = true;
  }
  return FromPa(err);
}

MMRESULT PortAudioWaveIn::OpenTap(HWAVEIN* handle, int device, int first, int count,
                                  const TWaveFormatEx* format, QObject* target,
                                  std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  if (!format) return MMSYSERR_INVALPARAM;
  if (!PortAudioSystem::Acquire()) return FromPa(PortAudioSystem::InitError());
  const int pa = PaDevice(device);
  if (pa < 0) return MMSYSERR_BADDEVICEID;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(pa);
  if (!info || info->maxInputChannels <= 0) return MMSYSERR_BADDEVICEID;
  const PaSampleFormat sampleFormat = SampleFormatOf(*format);
  const int sampleBytes = format->wBitsPerSample / 8;
  if (sampleFormat == 0 || format->nChannels == 0 || format->nChannels > 8 ||
      format->nBlockAlign != format->nChannels * sampleBytes)
    return WAVERR_BADFORMAT;
  if (first >= info->maxInputChannels) return MMSYSERR_INVALPARAM;
  // A mono device, or the last channel of an odd count, feeds every channel of the input.
  count = std::min(count, info->maxInputChannels - first);
  const int needed = first + count;
  const double rate = format->nSamplesPerSec;

  Device* d = nullptr;
  if (auto it = devices_.find(pa); it != devices_.end()) d = it->second.get();
  if (d) {
    if (d->failed) return MMSYSERR_NODRIVER;  // open again once its inputs have let go
    if (d->rate != rate || d->format != sampleFormat) return MMSYSERR_ALLOCATED;
  }
  if (flags & WAVE_FORMAT_QUERY) {
    // A device in use cannot be asked (it is busy); its stream already runs this format.
    if (d && d->stream) return MMSYSERR_NOERROR;
    if (Supported(pa, needed, sampleFormat, rate) > 0) return MMSYSERR_NOERROR;
    const PaStreamParameters params = InputParameters(pa, needed, sampleFormat);
    const PaError err = Pa_IsFormatSupported(&params, nullptr, rate);
    return FromPa(err == paFormatIsSupported ? paInvalidChannelCount : err);
  }
  if (!handle) return MMSYSERR_INVALPARAM;

  std::unique_ptr<Device> created;
  if (!d) {
    created = std::make_unique<Device>();
    created->pa = pa;
    created->rate = rate;
    created->format = sampleFormat;
    d = created.get();
  }
  auto slot = std::find_if(d->taps.begin(), d->taps.end(),
                           [](const auto& s) { return s.load() == nullptr; });
  if (slot == d->taps.end()) return MMSYSERR_ALLOCATED;

  auto t = NewStream<Tap>(device, target, format->nBlockAlign);
  t->owner = d;
  t->pick = ChannelPick{first, count};
  t->outChannels = format->nChannels;
  t->sampleBytes = sampleBytes;
  t->name = target ? target->objectName().toStdString() : std::string();
  t->scratch.resize(Tap::kChunkFrames * format->nBlockAlign);

  if (!d->stream || d->channels < needed) {
    // Named with the new input among the others.
    t->running = false;
    slot->store(t.get());
    const MMRESULT r = OpenDeviceStream(*d, std::max(needed, d->channels));
    if (r != MMSYSERR_NOERROR) {
      slot->store(nullptr);
      d->WaitForCallback();
      if (created) d->haltRequested = true;
      return r;
    }
  } else {
    slot->store(t.get());
  }
  if (created) devices_.emplace(pa, std::move(created));
  Adopt(std::move(t), handle);
  return MMSYSERR_NOERROR;
}

bool PortAudioWaveIn::DeviceLost(const BindingStream& s) const {
  const Device& d = *static_cast<const Tap&>(s).owner;
  return d.failed || !d.stream;
}

MMRESULT PortAudioWaveIn::StartStream(BindingStream& s) {
  Tap& t = static_cast<Tap&>(s);
  Device& d = *t.owner;
  t.running = true;
  if (Pa_IsStreamActive(d.stream) == 1) return MMSYSERR_NOERROR;
  d.haltRequested = false;
  const PaError err = Pa_StartStream(d.stream);
  if (err != paNoError) {
    d.haltRequested = true;
    t.running = false;
  }
  return FromPa(err);
}

MMRESULT PortAudioWaveIn::HaltStream(BindingStream& s) {
  Tap& t = static_cast<Tap&>(s);
  Device& d = *t.owner;
  t.running = false;
  d.WaitForCallback();
  if (t.capture->Failed() || d.failed || !d.stream || d.AnyRunning()) return MMSYSERR_NOERROR;
  if (Pa_IsStreamActive(d.stream) != 1) return MMSYSERR_NOERROR;
  d.haltRequested = true;
  const PaError err = Pa_StopStream(d.stream);
  // A stream that died on its way down is stopped all the same.
  return err == paNoError || t.capture->Failed() ? MMSYSERR_NOERROR : FromPa(err);
}

void PortAudioWaveIn::ReleaseStream(BindingStream& s) {
  Tap& t = static_cast<Tap&>(s);
  Device& d = *t.owner;
  t.running = false;
  for (auto& slot : d.taps)
    if (slot.load() == &t) slot.store(nullptr);
  d.WaitForCallback();
  if (d.TapCount() > 0) return;
  d.haltRequested = true;
  if (d.stream) Pa_CloseStream(d.stream);
  d.stream = nullptr;
  devices_.erase(d.pa);
}

namespace {

// What ALSA's configuration says of the PCM `name`: its hint's description, and whether its
// hint asks not to show it (show off, directly or through a setting it refers to).
struct AlsaHint {
  std::string description;
  bool hidden = false;
};

AlsaHint AlsaHintOf(const std::string& name) {
  AlsaHint hint;
  // A reference of its own on the configuration: the global tree may be replaced by another
  // thread that updates it (PortAudio's, a sound server plugin's) while it is read here.
  snd_config_t* top = nullptr;
  if (snd_config_update_ref(&top) < 0 || !top) return hint;
  struct Unref {
    snd_config_t* top;
    ~Unref() { snd_config_unref(top); }
  } unref{top};
  snd_config_t* pcm = nullptr;
  if (snd_config_search_definition(top, "pcm", name.c_str(), &pcm) < 0) return hint;
  snd_config_t* node = nullptr;
  const char* text = nullptr;
  if (snd_config_search(pcm, "hint.description", &node) >= 0 &&
      snd_config_get_string(node, &text) >= 0 && text)
    hint.description = text;
  if (snd_config_search(pcm, "hint.show", &node) >= 0) {
    // "show" is often a function that refers to a setting ("@func refer"): evaluated on a
    // copy, so the shared tree stays as it is.
    snd_config_t* show = nullptr;
    if (snd_config_copy(&show, node) >= 0) {
      if (snd_config_evaluate(show, top, nullptr, nullptr) >= 0)
        hint.hidden = snd_config_get_bool(show) == 0;
      snd_config_delete(show);
    }
  }
  snd_config_delete(pcm);
  // The description's lines (card, then device) read as one.
  for (char& c : hint.description)
    if (c == '\n') c = ' ';
  return hint;
}

}  // namespace

TDeviceDetails PortAudioWaveIn::DeviceDetails(int device) {
  std::lock_guard lock(mutex_);
  TDeviceDetails details;
  const int pa = PaDevice(device);
  const PaDeviceInfo* info = pa >= 0 ? Pa_GetDeviceInfo(pa) : nullptr;
  if (!info || !info->name) return details;
  details.isDefault = device != -1 && pa == Pa_GetDefaultInputDevice();
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
  if (!api || api->type != paALSA) return details;
  // PortAudio names hardware "card: device (hw:1,0)", and a configured PCM by its name.
  const std::string name = info->name;
  if (name.find("(hw:") != std::string::npos && name.back() == ')') {
    details.kind = TDeviceDetails::kSoundCard;
    return details;
  }
  details.kind = TDeviceDetails::kPlugin;
  // A sound server's plugin makes up any count of channels from its server's two.
  details.channels = std::min(info->maxInputChannels, 2);
  const AlsaHint hint = AlsaHintOf(name);
  details.description = hint.description;
  details.hidden = hint.hidden;
  return details;
}

std::uint32_t PortAudioWaveIn::DeviceRate(int device) {
  std::lock_guard lock(mutex_);
  const int pa = PaDevice(device);
  if (pa < 0) return 0;
  // A device in use runs at the rate its stream was opened with.
  if (auto it = devices_.find(pa); it != devices_.end() && it->second->stream)
    return std::uint32_t(it->second->rate);
  const PaDeviceInfo* info = Pa_GetDeviceInfo(pa);
  return info && info->defaultSampleRate >= 1 ? std::uint32_t(std::lround(info->defaultSampleRate))
                                              : 0;
}

bool PortAudioWaveIn::ThroughJack(int device) {
  std::lock_guard lock(mutex_);
  const int pa = PaDevice(device);
  const PaDeviceInfo* info = pa >= 0 ? Pa_GetDeviceInfo(pa) : nullptr;
  const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
  return api && api->type == paJACK;
}

int PortAudioWaveIn::OpenDeviceStreams() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& [pa, d] : devices_) n += d->stream != nullptr;
  return n;
}

}  // namespace ostrel
