#pragma once
// The alarm player's output: each wave-output device number goes to the sink that plays
// on it, JACK clients to JackSink, PortAudio's devices (and -1, its default) to
// PortAudioSink.

#include "platform/audio/AudioSink.h"
#include "platform/audio/JackSink.h"
#include "platform/audio/PortAudioSink.h"

namespace ostrel {

class WaveOutSink : public TAudioSink {
 public:
  bool Play(int deviceId, TSoundStream& sound, const std::atomic<bool>& stop,
            QString* why) override;
  int PlayableRate(int deviceId, int rate) override;

 private:
  TAudioSink& For(int deviceId);

  PortAudioSink portAudio_;
  JackSink jack_;
};

}  // namespace ostrel
