#include "platform/audio/CombinedWaveIn.h"

#include <algorithm>

namespace ostrel {

CombinedWaveIn::CombinedWaveIn(std::shared_ptr<PortAudioWaveIn> portAudio,
                               std::shared_ptr<JackWaveIn> jack)
    : portAudio_(std::move(portAudio)), jack_(std::move(jack)) {}

std::shared_ptr<CombinedWaveIn> CombinedWaveIn::Shared() {
  static const auto shared =
      std::make_shared<CombinedWaveIn>(PortAudioWaveIn::Shared(), std::make_shared<JackWaveIn>());
  return shared;
}

const std::vector<int>& CombinedWaveIn::PortAudioDevices() {
  if (!paListed_) {
    paListed_ = true;
    const int count = int(portAudio_->waveInGetNumDevs());
    for (int d = 0; d < count; ++d)
      if (!portAudio_->ThroughJack(d)) paDevices_.push_back(d);
  }
  return paDevices_;
}

bool CombinedWaveIn::Route(int device, TWaveInTable*& table, int& inner) {
  const auto& pa = PortAudioDevices();
  if (device == -1) {
    table = portAudio_.get();
    inner = -1;
    return true;
  }
  if (device < 0) return false;
  if (device < int(pa.size())) {
    table = portAudio_.get();
    inner = pa[std::size_t(device)];
    return true;
  }
  table = jack_.get();
  inner = device - int(pa.size());
  return true;
}

bool CombinedWaveIn::IsJackDevice(int device) {
  return device >= int(PortAudioDevices().size());
}

TWaveInTable& CombinedWaveIn::ByHandle(HWAVEIN handle) {
  if (handle >= JackWaveIn::kHandleBase) return *jack_;
  return *portAudio_;
}

std::uint32_t CombinedWaveIn::waveInGetNumDevs() {
  return std::uint32_t(PortAudioDevices().size()) + jack_->waveInGetNumDevs();
}

MMRESULT CombinedWaveIn::waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) {
  TWaveInTable* table = nullptr;
  int inner = 0;
  if (!Route(device, table, inner)) return MMSYSERR_BADDEVICEID;
  return table->waveInGetDevCaps(inner, caps, size);
}

MMRESULT CombinedWaveIn::waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) {
  if (code >= JackWaveIn::kNoServer && code < JackWaveIn::kNoServer + 100)
    return jack_->waveInGetErrorText(code, text, size);
  return portAudio_->waveInGetErrorText(code, text, size);
}

std::string CombinedWaveIn::DeviceName(int device) {
  TWaveInTable* table = nullptr;
  int inner = 0;
  if (!Route(device, table, inner)) return {};
  return table->DeviceName(inner);
}

TDeviceDetails CombinedWaveIn::DeviceDetails(int device) {
  TWaveInTable* table = nullptr;
  int inner = 0;
  if (!Route(device, table, inner)) return {};
  if (table == jack_.get()) {
    TDeviceDetails details;
    details.kind = TDeviceDetails::kGraph;
    return details;
  }
  return table->DeviceDetails(inner);
}

std::uint32_t CombinedWaveIn::DeviceRate(int device) {
  TWaveInTable* table = nullptr;
  int inner = 0;
  if (!Route(device, table, inner)) return 0;
  return table->DeviceRate(inner);
}

std::vector<TSourcePort> CombinedWaveIn::SourcePorts() {
  return jack_->SourcePorts();
}

MMRESULT CombinedWaveIn::waveInOpenPorts(HWAVEIN* handle, const std::vector<std::string>& ports,
                                         const TWaveFormatEx* format, QObject* target,
                                         std::uint32_t flags) {
  return jack_->waveInOpenPorts(handle, ports, format, target, flags);
}

int CombinedWaveIn::DeviceOfPort(const std::string& port) {
  const int inner = jack_->DeviceOfPort(port);
  return inner < 0 ? -1 : int(PortAudioDevices().size()) + inner;
}

MMRESULT CombinedWaveIn::waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format,
                                    QObject* target, std::uint32_t flags) {
  TWaveInTable* table = nullptr;
  int inner = 0;
  if (!Route(device, table, inner)) return MMSYSERR_BADDEVICEID;
  return table->waveInOpen(handle, inner, format, target, flags);
}

MMRESULT CombinedWaveIn::waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel,
                                            int channels, const TWaveFormatEx* format,
                                            QObject* target, std::uint32_t flags) {
  TWaveInTable* table = nullptr;
  int inner = 0;
  if (!Route(device, table, inner)) return MMSYSERR_BADDEVICEID;
  return table->waveInOpenChannels(handle, inner, firstChannel, channels, format, target, flags);
}

TInputLosses CombinedWaveIn::Losses(HWAVEIN handle) {
  return ByHandle(handle).Losses(handle);
}

MMRESULT CombinedWaveIn::waveInClose(HWAVEIN handle) {
  return ByHandle(handle).waveInClose(handle);
}

MMRESULT CombinedWaveIn::waveInAddBuffer(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) {
  return ByHandle(handle).waveInAddBuffer(handle, header, size);
}

MMRESULT CombinedWaveIn::waveInStart(HWAVEIN handle) {
  return ByHandle(handle).waveInStart(handle);
}

MMRESULT CombinedWaveIn::waveInStop(HWAVEIN handle) {
  return ByHandle(handle).waveInStop(handle);
}

MMRESULT CombinedWaveIn::waveInReset(HWAVEIN handle) {
  return ByHandle(handle).waveInReset(handle);
}

MMRESULT CombinedWaveIn::waveInGetPosition(HWAVEIN handle, std::uint32_t* bytes) {
  return ByHandle(handle).waveInGetPosition(handle, bytes);
}

MMRESULT CombinedWaveIn::waveInGetID(HWAVEIN handle, std::uint32_t* device) {
  if (!device) return MMSYSERR_INVALPARAM;
  std::uint32_t inner = 0;
  const MMRESULT r = ByHandle(handle).waveInGetID(handle, &inner);
  if (r != MMSYSERR_NOERROR) return r;
  const auto& pa = PortAudioDevices();
  if (handle >= JackWaveIn::kHandleBase) {
    *device = std::uint32_t(pa.size()) + inner;
  } else {
    // PortAudio's default device reads back as -1; any other as its place in the list.
    const auto it = std::find(pa.begin(), pa.end(), int(inner));
    *device = it == pa.end() ? inner : std::uint32_t(it - pa.begin());
  }
  return MMSYSERR_NOERROR;
}

}  // namespace ostrel
