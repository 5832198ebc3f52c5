/*
 * Routes each play and rate query to one of two owned sinks, picked per call from the device
 * number.
 */
#include "platform/audio/WaveOutSink.h"

#include "platform/audio/WaveOutDevices.h"

namespace ostrel {

TAudioSink& WaveOutSink::For(int deviceId) {
  // A JACK client name decides; -1 and every other number fall through to PortAudio.
  if (!WaveOutDevices::JackClient(deviceId).empty()) return jack_;
  return portAudio_;
}

bool WaveOutSink::Play(int deviceId, TSoundStream& sound, const std::atomic<bool>& stop,
                       QString* why) {
  return For(deviceId).Play(deviceId, sound, stop, why);
}

int WaveOutSink::PlayableRate(int deviceId, int rate) {
  return For(deviceId).PlayableRate(deviceId, rate);
}

}  // namespace ostrel
