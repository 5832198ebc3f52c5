#pragma once
// One list of capture devices made of several bindings' lists, each call routed to the
// binding of its device or handle.
//
// The program's table: PortAudio's devices (ALSA, and the sound servers through their ALSA
// plugins), then the network streams the user named, then, while a JACK server runs, every
// JACK client with audio outputs through the native JACK binding. PortAudio's own JACK devices are left out: they can neither name
// ports nor follow clients, and would list the graph twice.
//
// Numbers: the parts' devices follow one another in the order of the parts, each part's in
// its own order; -1 is the first part's default device. A part whose list is fixed is read
// once; any other is read again on every call, so a device it gains shows at once (the JACK
// clients, which keep their numbers while the program runs, come last for that reason). The
// last part takes every number beyond the parts before it and answers for numbers beyond its
// own list itself; asking its count first would ask a graph server on every call.
//
// Handles: each binding hands out handles from a first handle of its own, far apart, and a
// handle goes to the binding whose range holds it.

#include <functional>
#include <memory>
#include <vector>

#include "platform/audio/JackWaveIn.h"
#include "platform/audio/PortAudioWaveIn.h"
#include "platform/audio/StreamWaveIn.h"
#include "platform/audio/WaveInBinding.h"

namespace ostrel {

class CombinedWaveIn : public TWaveInTable {
 public:
  struct Part {
    std::shared_ptr<WaveInBinding> binding;
    // Which of the binding's devices the list offers; all when empty.
    std::function<bool(int device)> offers;
    // The binding's list does not change once read.
    bool fixedList = false;
    // Result codes [firstCode, endCode) are the binding's own: their texts come from it.
    // Other codes read as the first part tells them.
    MMRESULT firstCode = 0;
    MMRESULT endCode = 0;
  };

  // Throws std::invalid_argument for no parts, a part without a binding, or two bindings
  // whose handles start alike (their handles could not be told apart).
  explicit CombinedWaveIn(std::vector<Part> parts);
  CombinedWaveIn(std::shared_ptr<PortAudioWaveIn> portAudio, std::shared_ptr<JackWaveIn> jack);
  // With network streams between PortAudio's devices and the JACK clients: while no stream
  // is named, the numbers are those of the table without them.
  CombinedWaveIn(std::shared_ptr<PortAudioWaveIn> portAudio, std::shared_ptr<StreamWaveIn> streams,
                 std::shared_ptr<JackWaveIn> jack);
  // It keeps pointers among its own parts.
  CombinedWaveIn(const CombinedWaveIn&) = delete;
  CombinedWaveIn& operator=(const CombinedWaveIn&) = delete;

  // The table of the program's capture inputs.
  static std::shared_ptr<CombinedWaveIn> Shared();

  // The JACK binding of the program's table (only a table made with one has it).
  JackWaveIn& Jack() { return *jack_; }
  // Whether `device` is a JACK client.
  bool IsJackDevice(int device);
  // The streams' binding of the program's table (null in a table made without one).
  StreamWaveIn* Streams() { return streams_.get(); }

  std::uint32_t waveInGetNumDevs() override;
  MMRESULT waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) override;
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) override;
  std::string DeviceName(int device) override;
  TDeviceDetails DeviceDetails(int device) override;
  std::uint32_t DeviceRate(int device) override;
  std::vector<TSourcePort> SourcePorts() override;
  // Goes to the binding that knows the first port; when none does, the first binding that
  // opens by ports says why it cannot.
  MMRESULT waveInOpenPorts(HWAVEIN* handle, const std::vector<std::string>& ports,
                           const TWaveFormatEx* format, QObject* target,
                           std::uint32_t flags) override;
  int DeviceOfPort(const std::string& port) override;
  std::string NowPlaying(int device) override;
  MMRESULT waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format, QObject* target,
                      std::uint32_t flags) override;
  MMRESULT waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel, int channels,
                              const TWaveFormatEx* format, QObject* target,
                              std::uint32_t flags) override;
  TInputLosses Losses(HWAVEIN handle) override;
  bool SetFloatTap(HWAVEIN handle, FloatTap tap) override;
  MMRESULT waveInClose(HWAVEIN handle) override;
  MMRESULT waveInPrepareHeader(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) override;
  MMRESULT waveInUnprepareHeader(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) override;
  MMRESULT waveInAddBuffer(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) override;
  MMRESULT waveInStart(HWAVEIN handle) override;
  MMRESULT waveInStop(HWAVEIN handle) override;
  MMRESULT waveInReset(HWAVEIN handle) override;
  MMRESULT waveInGetPosition(HWAVEIN handle, std::uint32_t* bytes) override;
  // The device in this table's numbers.
  MMRESULT waveInGetID(HWAVEIN handle, std::uint32_t* device) override;

 private:
  struct Listed {
    Part part;
    std::vector<int> devices;  // the binding's numbers the list offers, in order
    bool read = false;
  };
  // The part's devices as the list offers them (read again unless fixed).
  const std::vector<int>& Devices(Listed& l);
  // Whether the part has a list of its own to map numbers through (the last part without a
  // filter takes numbers as they are).
  bool Mapped(const Listed& l) const;
  // The part of a number and its number there; false for a number of no part.
  bool Route(int device, Listed*& part, int& inner);
  // The first number of the part in this table.
  int Offset(const Listed& l);
  Listed& ByHandle(HWAVEIN handle);

  std::vector<Listed> parts_;
  std::vector<Listed*> byHandle_;  // by first handle, highest first
  std::shared_ptr<JackWaveIn> jack_;
  std::shared_ptr<StreamWaveIn> streams_;
};

}  // namespace ostrel
