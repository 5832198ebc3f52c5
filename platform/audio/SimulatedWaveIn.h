#pragma once
// A scripted stand-in for the audio system, for tests: device count, names, advertised
// format bits, failing calls, late or missing open and close notifications, and a sample
// source per device. Buffers are filled when the test plays the device (Play), on the
// calling thread, through the same CaptureStream path as the real binding, so the
// notifications arrive on the GUI thread exactly as they would from a sound card.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/CaptureStream.h"
#include "platform/audio/ChannelPairs.h"
#include "platform/audio/WaveInBinding.h"

namespace ostrel {

class SimulatedWaveIn : public WaveInBinding {
 public:
  // Handles start at `firstHandle`: simulations combined into one table need ranges of
  // their own.
  explicit SimulatedWaveIn(HWAVEIN firstHandle = 0x100) : WaveInBinding(firstHandle) {}

  // What happens to an open or close notification.
  enum class Notice { kPosted, kHeld, kNever };
  using Source = std::function<void(std::uint8_t* out, std::size_t bytes, std::uint64_t offset)>;

  struct Device {
    std::string name;
    std::uint32_t formats = 0xFFF;  // every standard format
    int channels = 2;               // input channels; more than two offer channel pairs
    std::uint32_t rate = 0;         // the rate it runs at by itself; 0 when it cannot tell
    TDeviceDetails details;         // kind, description, hidden, ...
    // A graph source (a JACK client): its ports as the graph lists them, one per channel.
    // Their client part is the device's name.
    std::vector<TSourcePort> ports;
    MMRESULT capsError = MMSYSERR_NOERROR;
    MMRESULT queryError = MMSYSERR_NOERROR;  // the format query fails with this
    MMRESULT openError = MMSYSERR_NOERROR;   // a real open fails with this
    Notice openNotice = Notice::kPosted;
    Notice closeNotice = Notice::kPosted;
    Source source;  // zeros when empty
  };

  // Returns the new device's number.
  int AddDevice(Device device);
  Device& DeviceAt(int device) { return devices_.at(std::size_t(device)); }
  // Device number that -1 stands for; -1 leaves the default device missing.
  void SetDefaultDevice(int device) { defaultDevice_ = device; }
  // The next call of operation `op` (e.g. "waveInStart") fails with `code`.
  void FailNext(const std::string& op, MMRESULT code) { failNext_[op] = code; }
  // A result code with no text: waveInGetErrorText fails for it.
  static constexpr MMRESULT kTextless = 4242;

  // Every call except the device count, names and texts, in order, e.g. "waveInOpen query",
  // "waveInOpen", "waveInAddBuffer".
  std::vector<std::string> calls;
  // Off for long runs (benchmarks), where the log would only grow.
  bool logCalls = true;

  // ---- Driving the devices -----------------------------------------------------------------
  // Plays `bytes` bytes of the device's signal into the open device `handle` as its audio
  // callback would; nothing while it is not started. False for an unknown handle.
  bool Play(HWAVEIN handle, std::size_t bytes);
  // Posts the open or close notification that was held back.
  void ReleaseHeldNotices(HWAVEIN handle);
  // The host reports an overrun of the open device (audio lost before it reached us).
  void Overrun(HWAVEIN handle);
  // The device vanishes while open: it delivers nothing more.
  void FailDevice(HWAVEIN handle);
  // Handles of open devices, oldest first; the most recent one (0 when none).
  std::vector<HWAVEIN> OpenHandles() const;
  HWAVEIN LastHandle() const { return lastHandle_; }
  int DeviceOf(HWAVEIN handle) const;
  // The device channels an open handle records (first 0-based, count 1 or 2).
  ChannelPick PickOf(HWAVEIN handle) const;
  bool Started(HWAVEIN handle) const;
  int Outstanding(HWAVEIN handle) const;

  // ---- The wave-in operations --------------------------------------------------------------
  std::uint32_t waveInGetNumDevs() override { return std::uint32_t(devices_.size()); }
  MMRESULT waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) override;
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) override;
  MMRESULT waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format, QObject* target,
                      std::uint32_t flags) override;
  MMRESULT waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel, int channels,
                              const TWaveFormatEx* format, QObject* target,
                              std::uint32_t flags) override;
  TDeviceDetails DeviceDetails(int device) override;
  std::uint32_t DeviceRate(int device) override;
  std::vector<TSourcePort> SourcePorts() override;
  MMRESULT waveInOpenPorts(HWAVEIN* handle, const std::vector<std::string>& ports,
                           const TWaveFormatEx* format, QObject* target,
                           std::uint32_t flags) override;
  int DeviceOfPort(const std::string& port) override;
  std::string DeviceName(int device) override;
  // The ports an open handle records (empty for one opened by channels).
  std::vector<std::string> PortsOf(HWAVEIN handle) const;

 protected:
  // Logs the call and returns a scripted failure for it, if any.
  MMRESULT Enter(const char* op) override;
  MMRESULT StartStream(BindingStream& s) override;
  MMRESULT HaltStream(BindingStream& s) override;
  void ReleaseStream(BindingStream& s) override;
  // Posts the close notification, holds it back or never sends it, as the device says.
  void Retire(BindingStream& s) override;

 private:
  struct Stream : BindingStream {
    bool started = false;
    bool openHeld = false;
    std::uint64_t offset = 0;
    ChannelPick pick;
    std::vector<std::string> ports;
  };
  Stream* Find(HWAVEIN handle, bool includeClosed = false) const {
    return static_cast<Stream*>(WaveInBinding::Find(handle, includeClosed));
  }
  int Resolve(int device) const;

  std::vector<Device> devices_;
  int defaultDevice_ = 0;
  std::map<std::string, MMRESULT> failNext_;
  std::vector<std::uint8_t> scratch_;
  HWAVEIN lastHandle_ = 0;
};

}  // namespace ostrel
