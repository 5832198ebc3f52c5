/*
 * Plays a TSoundStream on a PortAudio output device, blocking until it is done. PlayableRate picks
 * a rate the device accepts, testing the same parameters Play uses. Play opens a blocking stream
 * at the sound's own rate and writes it a chunk at a time until the sound ends, `stop` is set or a
 * write fails. A one-channel device gets the stereo frames averaged down.
 */
#include "platform/audio/PortAudioSink.h"

#include <portaudio.h>

#include <algorithm>
#include <vector>

#include "platform/audio/PortAudioSystem.h"
#include "platform/audio/WaveOutDevices.h"

namespace ostrel {

namespace {
// Frames per PortAudio buffer and per Read of the sound; the chunk buffers below are sized from
// it.
constexpr unsigned long kChunkFrames = 1024;
}

// Tries the asked rate, then the device's default, then common rates in that order. For example, a
// device that takes only 44100 and reports it as default returns 44100 for an ask of 48000.
int PortAudioSink::PlayableRate(int deviceId, int rate) {
  if (!PortAudioSystem::Acquire()) return rate;
  const int pa = WaveOutDevices::PaDevice(deviceId);
  const PaDeviceInfo* info = pa >= 0 ? Pa_GetDeviceInfo(pa) : nullptr;
  if (!info || info->maxOutputChannels < 1) return rate;
  PaStreamParameters out{};
  out.device = pa;
  // Matches Play's channel count, format and latency, so a rate accepted here is one Play can
  // open.
  out.channelCount = std::min(info->maxOutputChannels, 2);
  out.sampleFormat = paFloat32;
  out.suggestedLatency = info->defaultHighOutputLatency;
  auto takes = [&](double r) {
    return Pa_IsFormatSupported(nullptr, &out, r) == paFormatIsSupported;
  };
  if (takes(rate)) return rate;
  if (info->defaultSampleRate >= 1 && takes(info->defaultSampleRate))
    return int(info->defaultSampleRate);
  for (int common : {48000, 44100, 96000, 88200, 32000, 22050, 16000, 11025, 8000})
    if (takes(common)) return common;
  return rate;  // nothing better known: Play finds out
}

bool PortAudioSink::Play(int deviceId, TSoundStream& sound, const std::atomic<bool>& stop,
                         QString* why) {
  auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  if (!PortAudioSystem::Acquire()) return fail(QStringLiteral("the sound system did not start"));
  const int pa = WaveOutDevices::PaDevice(deviceId);
  const PaDeviceInfo* info = pa >= 0 ? Pa_GetDeviceInfo(pa) : nullptr;
  if (!info || info->maxOutputChannels < 1)
    return fail(deviceId == -1
                    ? QStringLiteral("there is no default output device")
                    : QStringLiteral("the output device number %1 is not there").arg(deviceId));

  // A mono-only device gets both sides mixed down.
  const int channels = std::min(info->maxOutputChannels, 2);
  PaStreamParameters out{};
  out.device = pa;
  out.channelCount = channels;
  out.sampleFormat = paFloat32;
  out.suggestedLatency = info->defaultHighOutputLatency;
  auto refused = [&](PaError err) {
    return fail(
        QStringLiteral("the output device \"%1\" refused it (%2)")
            .arg(QString::fromLocal8Bit(info->name), QString::fromLocal8Bit(Pa_GetErrorText(err))));
  };
  PaStream* stream = nullptr;
  // With no callback the stream is blocking: Pa_WriteStream paces the loop below.
  if (const PaError err = Pa_OpenStream(&stream, nullptr, &out, sound.SampleRate(), kChunkFrames,
                                        paClipOff, nullptr, nullptr);
      err != paNoError)
    return refused(err);
  if (const PaError err = Pa_StartStream(stream); err != paNoError) {
    Pa_CloseStream(stream);
    return refused(err);
  }

  // The sound is read a chunk at a time as the device takes it.
  std::vector<float> chunk(std::size_t(kChunkFrames) * 2);
  std::vector<float> mono;
  if (channels == 1) mono.resize(kChunkFrames);
  while (!stop.load()) {
    // Read fills interleaved stereo frames, two floats each, and returns how many it wrote.
    const auto n = static_cast<unsigned long>(sound.Read(chunk.data(), kChunkFrames));
    if (n == 0) break;
    const float* src = chunk.data();
    if (channels == 1) {
      // Halving the sum keeps the mix within the range of its two sides.
      for (unsigned long i = 0; i < n; ++i) mono[i] = 0.5f * (src[2 * i] + src[2 * i + 1]);
      src = mono.data();
    }
    const PaError err = Pa_WriteStream(stream, src, n);
    // An underflow only leaves a gap, so playing goes on.
    if (err != paNoError && err != paOutputUnderflowed) break;  // the device went away
    if (n < kChunkFrames) break;                                // that was the end
  }
  // Aborting drops the queued audio so a stop takes effect at once.
  if (stop.load())
    Pa_AbortStream(stream);
  else
    Pa_StopStream(stream);  // lets the queued tail play out
  Pa_CloseStream(stream);
  return true;
}

}  // namespace ostrel
