#pragma once
// The wave-in operations on network streams, decoded by FFmpeg in a module loaded when the
// first stream connects (StreamDecoderModule.h): each stream the user named
// (a name and an address) is a stereo capture device, listed by its name, that delivers what
// the stream carries, decoded and converted to the input's rate and 16-bit samples, at the
// machine's own pace, exactly as a sound card's input does.
//
// One connection per address and rate, whatever number of inputs record it. A connection
// has a thread of its own that opens, reads, decodes and converts (never the GUI thread);
// its audio waits in a LiveBuffer (never more than two seconds, caught up rather than
// queued). One pacing thread of the binding hands each connection's audio to its inputs'
// CaptureStreams every few milliseconds, as the machine's clock passes.
//
// Down: a connection that cannot be opened, fails, ends or delivers no audio for a few
// seconds fails the inputs on it (their handles fail with the reason as their result code),
// and tries again by itself after growing pauses (StreamRetryPauseMs). An input started
// meanwhile is refused at once with the last reason; once the stream delivers again, the
// next start of the input captures. A connection without inputs stays a while (kLingerMs),
// so an input's owner that closes and opens it again to retry does not restart the pauses.
//
// Without the module or FFmpeg, a connection fails like one that cannot be opened, with
// the reason that names what did not load (StreamFault::kNoDecoder); other inputs run on.
//
// Closing never hangs: every blocking call of the decoder is cut short by an interrupt
// check that reads the connection's stop flag and its own deadline.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/WaveInBinding.h"

namespace ostrel {

struct StreamSource {
  std::string name;
  std::string url;
  bool operator==(const StreamSource&) const = default;
};

struct StreamConnection;
struct StreamTap;

class StreamWaveIn : public WaveInBinding {
 public:
  // Handles of this binding start here: above PortAudio's, below JACK's.
  static constexpr HWAVEIN kHandleBase = HWAVEIN(1) << (sizeof(HWAVEIN) * 8 - 3);
  // The rate a stream is captured at when its input follows the device.
  static constexpr std::uint32_t kRate = 48000;
  // A connection with no input left stays open this long.
  static constexpr std::int64_t kLingerMs = 15000;
  // The pacing thread's period.
  static constexpr int kPeriodMs = 10;

  StreamWaveIn();
  ~StreamWaveIn() override;

  // The streams, in the order of the lists; device n is streams[n]. Inputs open on a
  // stream that is no longer listed keep their connection until they close.
  void SetStreams(std::vector<StreamSource> streams);
  std::vector<StreamSource> Streams() const;
  // What the stream's server says plays now (an Icecast or Shoutcast title), or empty.
  std::string NowPlaying(int device) override;
  // Connections open now, lingering ones included.
  int Connections() const;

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

 protected:
  // Refuses the start while the connection waits to try again after a failure.
  MMRESULT StartStream(BindingStream& s) override;
  MMRESULT HaltStream(BindingStream& s) override;
  void ReleaseStream(BindingStream& s) override;

 private:
  MMRESULT OpenTap(HWAVEIN* handle, int device, int first, int count, const TWaveFormatEx* format,
                   QObject* target, std::uint32_t flags);
  void PacerMain();
  // Pacing thread, under pacerMutex_: hands the connection the audio that is due.
  void Tick(StreamConnection& c, std::int64_t nowUs);

  std::vector<StreamSource> streams_;  // under mutex_

  // Taken by the GUI thread to attach, start, halt and detach inputs, and by the pacing
  // thread around each period: once a call that halts or detaches an input returns, the
  // pacing thread no longer touches its buffers. Never held across a decoder call.
  mutable std::mutex pacerMutex_;
  std::vector<std::shared_ptr<StreamConnection>> connections_;
  std::thread pacer_;
  std::condition_variable pacerWake_;
  bool quit_ = false;  // under pacerMutex_
};

}  // namespace ostrel
