/*
 * Implements the scripted wave-in binding. The entries in devices_ answer the queries for caps,
 * details, rate, name and ports, and the open calls build Stream records through the base class's
 * NewStream and Adopt. waveInOpenPorts works through waveInOpenChannels, which works through
 * waveInOpen. After the inner call succeeds, each adds its own record (channel pick, then ports)
 * under mutex_. Enter logs each operation and uses up the one-shot failures set by FailNext. Tests
 * then drive an open stream with Play, ReleaseHeldNotices, Overrun and FailDevice.
 */
#include "platform/audio/SimulatedWaveIn.h"

#include <algorithm>

namespace ostrel {

int SimulatedWaveIn::AddDevice(Device device) {
  devices_.push_back(std::move(device));
  // Devices are numbered in the order they are added, so the first gets 0, which is also the
  // default that -1 resolves to unless SetDefaultDevice changes it.
  return int(devices_.size()) - 1;
}

// The lock covers both calls and failNext_. A scripted failure is erased when it is used, so after
// FailNext("waveInOpen", X) the first open returns X and the second goes ahead.
MMRESULT SimulatedWaveIn::Enter(const char* op) {
  std::lock_guard lock(mutex_);
  if (logCalls) calls.push_back(op);
  // Keys must match exactly: "waveInOpen query" and "waveInOpen" are separate, so a failure
  // scripted for the query never touches a real open.
  auto it = failNext_.find(op);
  if (it == failNext_.end()) return MMSYSERR_NOERROR;
  const MMRESULT code = it->second;
  failNext_.erase(it);
  return code;
}

// -1 becomes defaultDevice_ before the range check, so a default that is -1 or past the end makes
// -1 unknown as well. Example: with three devices and default 1, Resolve(-1) gives 1 and
// Resolve(3) gives -1.
int SimulatedWaveIn::Resolve(int device) const {
  if (device == -1) device = defaultDevice_;
  return device >= 0 && device < int(devices_.size()) ? device : -1;
}

MMRESULT SimulatedWaveIn::waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) {
  // Checked before the device is resolved, so a null caps gives MMSYSERR_INVALPARAM even for an
  // unknown device.
  if (!caps || size < sizeof(TWaveInCaps)) return MMSYSERR_INVALPARAM;
  const int d = Resolve(device);
  if (d < 0) return MMSYSERR_BADDEVICEID;
  // The scripted error returns before *caps is written, so caps keeps whatever the caller put
  // there.
  if (devices_[d].capsError) return devices_[d].capsError;
  *caps = TWaveInCaps{};
  SetCapsName(*caps, devices_[d].name.c_str());
  caps->dwFormats = devices_[d].formats;
  caps->wChannels = std::uint16_t(devices_[d].channels);
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedWaveIn::waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) {
  // kTextless is refused before any text is looked up; every other code gets some text.
  if (code == kTextless) return MMSYSERR_BADERRNUM;
  const char* known = StandardWaveInErrorText(code);
  if (!known) {
    // A code with no standard text gets a made-up text that holds its number.
    const std::string made = "Simulated error " + std::to_string(code);
    return CopyErrorText(made.c_str(), text, size);
  }
  return CopyErrorText(known, text, size);
}

MMRESULT SimulatedWaveIn::waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format,
                                     QObject* target, std::uint32_t flags) {
  const bool query = flags & WAVE_FORMAT_QUERY;
  // A scripted failure returns before the device or format is checked.
  if (MMRESULT r = Enter(query ? "waveInOpen query" : "waveInOpen")) return r;
  const int d = Resolve(device);
  if (d < 0) return MMSYSERR_BADDEVICEID;
  // Checked before the query returns, so a zero block alignment fails a query too.
  if (!format || format->nBlockAlign == 0) return WAVERR_BADFORMAT;
  // A query ends here with the device's queryError and creates no stream. The rate is not checked
  // for a query, so a query can succeed for a rate that a real open refuses.
  if (query) return devices_[d].queryError;
  // A device that tells its rate runs at that rate only, as a sound server does.
  if (devices_[d].rate != 0 && format->nSamplesPerSec != devices_[d].rate)
    return WAVERR_BADFORMAT;
  // openError comes after the format checks, so a bad format is reported first.
  if (devices_[d].openError) return devices_[d].openError;
  if (!handle) return MMSYSERR_INVALPARAM;
  auto s = NewStream<Stream>(d, target, format->nBlockAlign);
  // openHeld lets ReleaseHeldNotices send WIM_OPEN later. The flag given to Adopt is true only for
  // kPosted, so for kNever neither path sends the notice.
  s->openHeld = devices_[d].openNotice == Notice::kHeld;
  Adopt(std::move(s), handle, devices_[d].openNotice == Notice::kPosted);
  // Set only after a successful real open, so a failed open leaves LastHandle at the previous
  // handle.
  lastHandle_ = *handle;
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedWaveIn::waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel,
                                             int channels, const TWaveFormatEx* format,
                                             QObject* target, std::uint32_t flags) {
  // Channels are checked only for a device that resolves; an unknown device falls through to
  // waveInOpen for MMSYSERR_BADDEVICEID. Only the first channel is checked against the device, so
  // on a 2-channel device firstChannel 1 with channels 2 passes.
  const int d = Resolve(device);
  if (d >= 0 &&
      (firstChannel < 0 || channels < 1 || channels > 2 || firstChannel >= devices_[d].channels))
    return MMSYSERR_INVALPARAM;
  // The pick is stored after the open returns, under a second lock, so until then the new stream
  // holds the default ChannelPick.
  const MMRESULT r = waveInOpen(handle, device, format, target, flags);
  if (r == MMSYSERR_NOERROR && !(flags & WAVE_FORMAT_QUERY) && handle) {
    std::lock_guard lock(mutex_);
    if (Stream* s = Find(*handle)) s->pick = ChannelPick{firstChannel, channels};
  }
  return r;
}

TDeviceDetails SimulatedWaveIn::DeviceDetails(int device) {
  const int d = Resolve(device);
  if (d < 0) return {};
  TDeviceDetails details = devices_[std::size_t(d)].details;
  // A device with ports is reported as kGraph, whatever its configured details say.
  if (!devices_[std::size_t(d)].ports.empty()) details.kind = TDeviceDetails::kGraph;
  // The flag is set only when the caller names a number: with default 0,
  // DeviceDetails(0).isDefault is true but DeviceDetails(-1).isDefault is false.
  details.isDefault = device != -1 && d == Resolve(-1);
  return details;
}

std::uint32_t SimulatedWaveIn::DeviceRate(int device) {
  const int d = Resolve(device);
  return d < 0 ? 0 : devices_[std::size_t(d)].rate;
}

std::string SimulatedWaveIn::DeviceName(int device) {
  const int d = Resolve(device);
  return d < 0 ? std::string() : devices_[std::size_t(d)].name;
}

std::vector<TSourcePort> SimulatedWaveIn::SourcePorts() {
  std::vector<TSourcePort> all;
  for (const Device& d : devices_) all.insert(all.end(), d.ports.begin(), d.ports.end());
  return all;
}

// Devices are searched in number order, so when two devices list the same port name, the first one
// wins.
int SimulatedWaveIn::DeviceOfPort(const std::string& port) {
  for (int d = 0; d < int(devices_.size()); ++d)
    for (const TSourcePort& p : devices_[std::size_t(d)].ports)
      if (p.name == port) return d;
  return -1;
}

MMRESULT SimulatedWaveIn::waveInOpenPorts(HWAVEIN* handle, const std::vector<std::string>& ports,
                                          const TWaveFormatEx* format, QObject* target,
                                          std::uint32_t flags) {
  if (ports.empty() || ports.size() > 2) return MMSYSERR_INVALPARAM;
  const int d = DeviceOfPort(ports.front());
  if (d < 0) return MMSYSERR_BADDEVICEID;
  // Each port must belong to some device, but the channel choice below comes only from the first
  // port's device and position.
  for (const std::string& port : ports)
    if (DeviceOfPort(port) < 0) return MMSYSERR_BADDEVICEID;
  const auto& own = devices_[std::size_t(d)].ports;
  // The position of ports[0] in that device's list. It is always found, because DeviceOfPort
  // returned d for that name. Example: ports {"c:capture_3", "c:capture_4"} as the device's third
  // and fourth ports give first 2, channels 2.
  const int first = int(std::find_if(own.begin(), own.end(),
                                     [&](const TSourcePort& p) { return p.name == ports[0]; }) -
                        own.begin());
  const MMRESULT r = waveInOpenChannels(handle, d, first, int(ports.size()), format, target, flags);
  if (r == MMSYSERR_NOERROR && !(flags & WAVE_FORMAT_QUERY) && handle) {
    std::lock_guard lock(mutex_);
    if (Stream* s = Find(*handle)) s->ports = ports;
  }
  return r;
}

std::vector<std::string> SimulatedWaveIn::PortsOf(HWAVEIN handle) const {
  // includeClosed keeps the record readable after its handle is closed, for as long as the base
  // class still holds it.
  const Stream* s = Find(handle, true);
  return s ? s->ports : std::vector<std::string>{};
}

ChannelPick SimulatedWaveIn::PickOf(HWAVEIN handle) const {
  const Stream* s = Find(handle, true);
  return s ? s->pick : ChannelPick{};
}

void SimulatedWaveIn::Overrun(HWAVEIN handle) {
  // Without includeClosed, so an overrun on a closed handle is ignored.
  if (Stream* s = Find(handle)) s->capture->NoteOverrun();
}

MMRESULT SimulatedWaveIn::StartStream(BindingStream& s) {
  // Starting, halting and releasing only flip the flag that Play reads; none of them can fail.
  static_cast<Stream&>(s).started = true;
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedWaveIn::HaltStream(BindingStream& s) {
  static_cast<Stream&>(s).started = false;
  return MMSYSERR_NOERROR;
}

void SimulatedWaveIn::ReleaseStream(BindingStream& s) {
  static_cast<Stream&>(s).started = false;
}

void SimulatedWaveIn::Retire(BindingStream& s) {
  // closeNotice decides: kPosted hands off to the base class; kHeld only marks the stream retired
  // so that ReleaseHeldNotices can finish it; kNever drains the capture and forgets the handle
  // with no notification.
  switch (devices_[std::size_t(s.device)].closeNotice) {
    case Notice::kPosted:
      WaveInBinding::Retire(s);
      break;
    case Notice::kHeld:
      s.retired = true;
      break;
    case Notice::kNever:
      s.capture->Drain();
      Forget(s.handle);
      break;
  }
}

bool SimulatedWaveIn::Play(HWAVEIN handle, std::size_t bytes) {
  Stream* s = Find(handle);
  if (!s) return false;
  // Returns true but plays nothing and leaves offset as it is, so the source carries on from where
  // it stopped once started again.
  if (!s->started || s->capture->Failed()) return true;
  // Zeroed each time, so an empty source gives silence.
  scratch_.assign(bytes, 0);
  // offset is the running byte count, so two plays of 100 bytes give the source offsets 0 and then
  // 100, and it can produce a continuous signal.
  if (const Source& source = devices_[s->device].source) source(scratch_.data(), bytes, s->offset);
  s->offset += bytes;
  s->capture->Fill(scratch_.data(), bytes);
  return true;
}

void SimulatedWaveIn::ReleaseHeldNotices(HWAVEIN handle) {
  std::lock_guard lock(mutex_);
  // includeClosed, because a held close notice belongs to a retired stream.
  Stream* s = Find(handle, true);
  if (!s) return;
  // A retired stream is finished and the function returns, so an open notice still held at that
  // point is never sent.
  if (s->retired) {
    WaveInBinding::Retire(*s);
    return;
  }
  if (s->openHeld) {
    // Cleared before notifying, so a second call sends nothing more.
    s->openHeld = false;
    s->capture->Notify(WIM_OPEN);
  }
}

void SimulatedWaveIn::FailDevice(HWAVEIN handle) {
  if (Stream* s = Find(handle)) {
    // started is cleared too, so Started reports false and Play fills nothing.
    s->started = false;
    s->capture->MarkFailed();
  }
}

std::vector<HWAVEIN> SimulatedWaveIn::OpenHandles() const {
  std::vector<HWAVEIN> handles;
  ForEachStream([&handles](const BindingStream& s) {
    if (!s.retired) handles.push_back(s.handle);
  });
  return handles;
}

int SimulatedWaveIn::DeviceOf(HWAVEIN handle) const {
  const Stream* s = Find(handle, true);
  return s ? s->device : -1;
}

bool SimulatedWaveIn::Started(HWAVEIN handle) const {
  // Without includeClosed, so a closed handle reports false.
  const Stream* s = Find(handle);
  return s && s->started;
}

int SimulatedWaveIn::Outstanding(HWAVEIN handle) const {
  const Stream* s = Find(handle, true);
  // 0 for an unknown handle.
  return s ? s->capture->Outstanding() : 0;
}

}  // namespace ostrel
