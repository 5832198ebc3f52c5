#include "platform/audio/SoundResampler.h"

#include <samplerate.h>

#include <cmath>

#include "platform/audio/SoundFileDecoder.h"

namespace ostrel {

std::shared_ptr<const TDecodedSound> ResampleSound(std::shared_ptr<const TDecodedSound> sound,
                                                   int rate) {
  if (!sound || sound->sampleRate < 1 || rate < 1 || rate > 768000) return nullptr;
  if (sound->sampleRate == rate) return sound;
  const double ratio = double(rate) / double(sound->sampleRate);
  const auto inFrames = long(sound->Frames());
  // One frame of room beyond the exact length: the converter may round up.
  const long outFrames = long(std::ceil(double(inFrames) * ratio)) + 1;
  // The converted sound obeys the decoder's memory limit too.
  if (double(outFrames) * 2 * sizeof(float) > double(SoundFileDecoder::kMaxBytes)) return nullptr;
  auto out = std::make_shared<TDecodedSound>();
  out->sampleRate = rate;
  out->samples.resize(std::size_t(outFrames) * 2);
  SRC_DATA data{};
  data.data_in = sound->samples.data();
  data.input_frames = inFrames;
  data.data_out = out->samples.data();
  data.output_frames = outFrames;
  data.src_ratio = ratio;
  // A one-off alarm jingle: the medium sinc converter is clean and fast enough.
  if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 2) != 0) return nullptr;
  out->samples.resize(std::size_t(data.output_frames_gen) * 2);
  if (out->samples.empty()) return nullptr;
  return out;
}

}  // namespace ostrel
