#pragma once
// The wave-output device list: PortAudio's output-capable devices first, in its order, then,
// while a JACK server runs, every JACK client with audio input ports, named by its client
// name ("system" for the sound card's outputs). Device -1 is PortAudio's default output.
// PortAudio itself stays out of JACK (see PortAudioSystem), so the numbers of its devices
// do not depend on whether a server runs. Used to fill the output list of the input setup
// and by the alarm sound player.

#include <QString>

#include <string>

namespace ostrel {

class WaveOutDevices {
 public:
  // Number of output devices; 0 when PortAudio cannot start and no JACK server runs.
  static int Count();
  // Name of device 0 .. Count()-1, or of the default device for -1; empty when there is
  // no such device.
  static QString Name(int device);
  // PortAudio device index of a device number (-1 = default); -1 when it is none of
  // PortAudio's.
  static int PaDevice(int device);
  // The JACK client a device number names; empty when it is none.
  static std::string JackClient(int device);
};

}  // namespace ostrel
