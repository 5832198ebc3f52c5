#pragma once
// The capture devices the program offers: PortAudio's devices (ALSA, and the sound servers
// through their ALSA plugins), then, while a JACK server runs, every JACK client with audio
// outputs through the native JACK binding. PortAudio's own JACK devices are left out: they
// can neither name ports nor follow clients, and would list the graph twice.
//
// Numbers: 0 .. P-1 are PortAudio's devices in its order, P .. are the JACK clients in the
// order they were first seen (they keep their numbers while the program runs); -1 is
// PortAudio's default device. Each binding keeps its own handles; the JACK binding's start
// far above PortAudio's, which routes every handle to the binding that made it.

#include <memory>
#include <vector>

#include "platform/audio/JackWaveIn.h"
#include "platform/audio/PortAudioWaveIn.h"
#include "platform/audio/WaveInTable.h"

namespace ostrel {

class CombinedWaveIn : public TWaveInTable {
 public:
  CombinedWaveIn(std::shared_ptr<PortAudioWaveIn> portAudio, std::shared_ptr<JackWaveIn> jack);

  // The table of the program's capture inputs.
  static std::shared_ptr<CombinedWaveIn> Shared();

  JackWaveIn& Jack() { return *jack_; }
  // Whether `device` is a JACK client.
  bool IsJackDevice(int device);

  std::uint32_t waveInGetNumDevs() override;
  MMRESULT waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) override;
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) override;
  std::string DeviceName(int device) override;
  TDeviceDetails DeviceDetails(int device) override;
  std::uint32_t DeviceRate(int device) override;
  std::vector<TSourcePort> SourcePorts() override;
  MMRESULT waveInOpenPorts(HWAVEIN* handle, const std::vector<std::string>& ports,
                           const TWaveFormatEx* format, QObject* target,
                           std::uint32_t flags) override;
  int DeviceOfPort(const std::string& port) override;
  MMRESULT waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format, QObject* target,
                      std::uint32_t flags) override;
  MMRESULT waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel, int channels,
                              const TWaveFormatEx* format, QObject* target,
                              std::uint32_t flags) override;
  TInputLosses Losses(HWAVEIN handle) override;
  MMRESULT waveInClose(HWAVEIN handle) override;
  MMRESULT waveInAddBuffer(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) override;
  MMRESULT waveInStart(HWAVEIN handle) override;
  MMRESULT waveInStop(HWAVEIN handle) override;
  MMRESULT waveInReset(HWAVEIN handle) override;
  MMRESULT waveInGetPosition(HWAVEIN handle, std::uint32_t* bytes) override;
  MMRESULT waveInGetID(HWAVEIN handle, std::uint32_t* device) override;

 private:
  // PortAudio's device numbers that the list offers, asked once (PortAudio's list is fixed
  // once it started).
  const std::vector<int>& PortAudioDevices();
  // The binding of a number and its number there; false for a number of no device.
  bool Route(int device, TWaveInTable*& table, int& inner);
  TWaveInTable& ByHandle(HWAVEIN handle);

  std::shared_ptr<PortAudioWaveIn> portAudio_;
  std::shared_ptr<JackWaveIn> jack_;
  std::vector<int> paDevices_;
  bool paListed_ = false;
};

}  // namespace ostrel
