#pragma once
// The thirteen wave-in operations the capture component reaches the audio system through,
// in the order it binds them. Every operation returns 0 for success or a result code that
// waveInGetErrorText turns into a readable text (except the device count).
//
// Notifications: a real open posts an open notification to the target object, waveInClose
// posts a close notification, and every buffer the device gives back (filled, or returned
// by waveInStop / waveInReset) is posted as a data notification carrying its header. All of
// them arrive as TWaveInNotifyEvent on the target's (GUI) thread, in the order they
// happened, and never synchronously inside the call that caused them. Qt drops the events
// of a target that is destroyed.

#include <QEvent>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/WaveFormats.h"

namespace ostrel {

using MMRESULT = std::uint32_t;
using HWAVEIN = std::uintptr_t;  // 0 = no device handle

// Result codes of the bindings' own checks; a binding may add its own above 1000.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Texts of the codes above; nullptr for a code without one.
const char* StandardWaveInErrorText(MMRESULT code);

// waveInOpen flags.
inline constexpr std::uint32_t WAVE_FORMAT_QUERY = 0x1;

// Notification codes.
inline constexpr std::uint32_t WIM_OPEN = 958;
inline constexpr std::uint32_t WIM_CLOSE = 959;
inline constexpr std::uint32_t WIM_DATA = 960;

// Header flag the bindings keep while a buffer is queued at the device.
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

class TWaveInNotifyEvent : public QEvent {
 public:
  TWaveInNotifyEvent(std::uint32_t msg, HWAVEIN handle, TWaveHdr* header)
      : QEvent(EventType()), msg(msg), handle(handle), header(header) {
    published_.store(true, std::memory_order_release);
  }
  static QEvent::Type EventType();

  // The receiver calls this before it reads the fields of an event that another thread may
  // have posted. Qt's queue hands the event over safely, but through locks a thread checker
  // cannot see; this pair makes the hand-over visible to it as well.
  void Received() const { (void)published_.load(std::memory_order_acquire); }

  const std::uint32_t msg;
  const HWAVEIN handle;
  TWaveHdr* const header;

 private:
  std::atomic<bool> published_{false};
};

// Posts one notification (any thread but an audio callback: it allocates).
void PostWaveInNotify(QObject* target, std::uint32_t msg, HWAVEIN handle, TWaveHdr* header);

// One audio output port of a graph, as an input can be fed from it.
struct TSourcePort {
  std::string name;    // full port name, "client:port"
  std::string client;  // the part before the first colon
  // The node name PipeWire gives the port's source, which keeps across restarts where the
  // client's name does not (empty under jackd).
  std::string node;
  // What the source calls itself for people (PipeWire's node description), or empty.
  std::string description;
  // The client's identity for as long as it runs; a restarted client gets a new one.
  std::string instance;
  bool monitor = false;  // carries what an output plays (a sink's monitor)
};

// What the lists tell the user of a device beyond its name.
struct TDeviceDetails {
  enum Kind : std::uint8_t { kUnsorted, kSoundCard, kGraph, kPlugin, kStream };
  Kind kind = kUnsorted;
  std::string description;  // for people, where the system has one beyond the name
  bool hidden = false;      // the system asks not to offer it (ALSA's hints)
  bool isDefault = false;   // the very device that -1 stands for
  // Channels that carry signals of their own; -1 when the capabilities' count holds. A
  // sound server's plugin reports dozens of channels it only makes up from two.
  int channels = -1;
};

// Audio an open input lost: frames that found its buffers full, and the overruns its host
// reported (a JACK xrun, an ALSA overrun).
struct TInputLosses {
  std::uint64_t droppedFrames = 0;
  std::uint64_t overruns = 0;
};

class TWaveInTable {
 public:
  virtual ~TWaveInTable() = default;

  // Number of capture devices, numbered 0 .. count-1; -1 addresses the default device.
  virtual std::uint32_t waveInGetNumDevs() = 0;
  virtual MMRESULT waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) = 0;
  // Copies at most size-1 characters and a terminating 0; fails for a code without text.
  virtual MMRESULT waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) = 0;
  // With WAVE_FORMAT_QUERY only says whether `device` can record `format`.
  virtual MMRESULT waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format,
                              QObject* target, std::uint32_t flags) = 0;
  virtual MMRESULT waveInClose(HWAVEIN handle) = 0;

  // ---- Beyond the thirteen: multichannel devices ------------------------------------------
  // The device's whole name: szPname keeps only 31 characters, too few for the names of
  // sound servers' nodes and JACK clients. Empty for a number of no device.
  virtual std::string DeviceName(int device);
  // Like waveInOpen, but the buffers carry `channels` (1 or 2) of the device's input
  // channels starting at `firstChannel` (0-based); one channel is delivered to both channels
  // of the stereo buffers. waveInOpen is channels 0 and 1. A binding that cannot pick
  // channels answers MMSYSERR_NOTSUPPORTED for anything else. A binding whose streams show
  // on a sound server names them after the target's object name ("Ostrel input 3").
  virtual MMRESULT waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel,
                                      int channels, const TWaveFormatEx* format,
                                      QObject* target, std::uint32_t flags);
  virtual TDeviceDetails DeviceDetails(int device);
  // The rate the device runs at by itself (a sound server's rate, an ALSA device's
  // default); 0 when the binding cannot tell. Inputs that follow the device open at it.
  virtual std::uint32_t DeviceRate(int device);

  // ---- Beyond: sources named by their ports (JACK and PipeWire graphs) -------------------
  // The graph's audio output ports that can feed an input, in the server's order; empty
  // for a binding without ports.
  virtual std::vector<TSourcePort> SourcePorts();
  // Like waveInOpenChannels, but the buffers carry the named ports (one or two full port
  // names, "client:port"); one port feeds both channels of stereo buffers.
  virtual MMRESULT waveInOpenPorts(HWAVEIN* handle, const std::vector<std::string>& ports,
                                   const TWaveFormatEx* format, QObject* target,
                                   std::uint32_t flags);
  // What the open input `handle` lost so far; nothing for an unknown handle.
  virtual TInputLosses Losses(HWAVEIN handle);
  // Hands the open input's samples to `tap` as floats, before any conversion to 16 bits,
  // where its source delivers floats (a JACK port); false, and nothing happens, where it
  // does not. Set after the open, before the start. The tap runs on the GUI thread with
  // interleaved stereo frames; `gap` when frames were lost before them.
  using FloatTap = std::function<void(const float* stereo, std::size_t frames, bool gap)>;
  virtual bool SetFloatTap(HWAVEIN /*handle*/, FloatTap /*tap*/) { return false; }
  // The device number of the source that owns `port` (its client); -1 when none does.
  virtual int DeviceOfPort(const std::string& port);
  // What the source says plays now (a network stream's title); empty for a device.
  virtual std::string NowPlaying(int /*device*/) { return {}; }

  virtual MMRESULT waveInPrepareHeader(HWAVEIN handle, TWaveHdr* header, std::uint32_t size);
  virtual MMRESULT waveInUnprepareHeader(HWAVEIN handle, TWaveHdr* header, std::uint32_t size);
  virtual MMRESULT waveInAddBuffer(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) = 0;
  virtual MMRESULT waveInStart(HWAVEIN handle) = 0;
  // Halts capture; queued buffers stay queued, a partly filled one comes back.
  virtual MMRESULT waveInStop(HWAVEIN handle) = 0;
  // Halts capture and gives every queued buffer back marked done.
  virtual MMRESULT waveInReset(HWAVEIN handle) = 0;
  // Bytes captured since the device was opened.
  virtual MMRESULT waveInGetPosition(HWAVEIN handle, std::uint32_t* bytes) = 0;
  virtual MMRESULT waveInGetID(HWAVEIN handle, std::uint32_t* device) = 0;

 protected:
  // For a binding's own waveInGetErrorText: copies `text`, cut to size-1 characters.
  static MMRESULT CopyErrorText(const char* text, char* out, std::uint32_t size);
};

}  // namespace ostrel
