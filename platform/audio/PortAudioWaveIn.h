#pragma once
// The wave-in operations on PortAudio. Devices are PortAudio's input-capable devices in
// its own order; -1 is its default input device.
//
// One PortAudio stream per device, whatever number of inputs use it: every open handle is
// a tap on its device's stream that takes one channel or a pair of the device's channels
// (waveInOpenChannels) into buffers of its own (CaptureStream). The stream is opened with
// as many channels as its taps reach and opened again with more when a new tap reaches
// further. Starting, stopping and resetting a handle starts or halts its tap; the stream
// runs while any of its taps runs. The audio callback splits the frames for every running
// tap; it allocates nothing, takes no lock and never calls Qt.
//
// A device that fails while capturing (PortAudio ends the stream by itself) gives every
// queued buffer of every tap back at once and refuses new ones, so the owners stop and
// close cleanly; once all its taps are closed the device can be opened afresh.
//
// A stream opened through a sound server (PulseAudio, PipeWire) is named after its inputs:
// the object names of the notification targets ("Ostrel input 3"), so a mixer can tell the
// program's streams apart.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/WaveInBinding.h"

namespace ostrel {

struct PortAudioDevice;
struct PortAudioTap;

class PortAudioWaveIn : public WaveInBinding {
 public:
  PortAudioWaveIn();
  ~PortAudioWaveIn() override;

  // The binding the capture components use unless they are given another.
  static std::shared_ptr<PortAudioWaveIn> Shared();

  // PortAudio errors come back as this base plus the error's magnitude.
  static constexpr MMRESULT kPaErrorBase = 100000;

  std::uint32_t waveInGetNumDevs() override;
  MMRESULT waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) override;
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) override;
  std::string DeviceName(int device) override;
  TDeviceDetails DeviceDetails(int device) override;
  std::uint32_t DeviceRate(int device) override;
  MMRESULT waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format, QObject* target,
                      std::uint32_t flags) override;
  MMRESULT waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel, int channels,
                              const TWaveFormatEx* format, QObject* target,
                              std::uint32_t flags) override;

  // PortAudio streams open now (one per device in use).
  int OpenDeviceStreams() const;
  // Whether the device is one of PortAudio's JACK host API (listed natively elsewhere).
  bool ThroughJack(int device);

 protected:
  // A device whose stream failed, or could not be opened again wider, is lost to its taps.
  bool DeviceLost(const BindingStream& s) const override;
  // Starts the device's stream unless another tap runs it already.
  MMRESULT StartStream(BindingStream& s) override;
  // Halts one tap; the device's stream stops when no tap of it runs any more.
  MMRESULT HaltStream(BindingStream& s) override;
  // Takes the tap off its device; the device's stream closes with its last tap.
  void ReleaseStream(BindingStream& s) override;

 private:
  using Device = PortAudioDevice;
  using Tap = PortAudioTap;

  // PortAudio device index of a wave-in device number; -1 when there is none.
  int PaDevice(int device);
  std::vector<int> InputDevices();
  MMRESULT OpenTap(HWAVEIN* handle, int device, int first, int count, const TWaveFormatEx* format,
                   QObject* target, std::uint32_t flags);
  // Opens (or opens again, wider) the device's stream with `channels` channels.
  MMRESULT OpenDeviceStream(Device& d, int channels);
  std::string StreamName(const Device& d, const Tap* extra) const;

  // Under the binding's lock: a capture thread may re-queue while the GUI thread opens or
  // closes another device. The audio callback never takes it.
  std::map<int, std::unique_ptr<Device>> devices_;  // by PortAudio device index
};

}  // namespace ostrel
