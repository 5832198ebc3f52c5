#pragma once
// The alarm player's real output: a blocking PortAudio stream on one of the wave-output
// devices (numbered as WaveOutDevices lists them, -1 the default output).

#include "platform/audio/AudioSink.h"

namespace ostrel {

class PortAudioSink : public TAudioSink {
 public:
  bool Play(int deviceId, TSoundStream& sound, const std::atomic<bool>& stop,
            QString* why) override;
  // The sound's own rate when the device takes it, else the device's default rate, else the
  // first common rate it takes.
  int PlayableRate(int deviceId, int rate) override;
};

}  // namespace ostrel
