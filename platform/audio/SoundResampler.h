#pragma once
// Converts a sound stream to another sample rate with libsamplerate as it is read, for
// output devices that refuse the file's own rate.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioSink.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace ostrel {

class SoundResampler : public TSoundStream {
 public:
  // Input frames taken from the source at a time.
  static constexpr std::int64_t kChunkFrames = 4096;

  // `source` at `rate` (1..768000 Hz): the same length in time, band-limited sinc
  // conversion. `source` itself when it has that rate already; null with the reason for the
  // user in `why` when the rate is out of range or the converter cannot start.
  static std::unique_ptr<TSoundStream> To(std::unique_ptr<TSoundStream> source, int rate,
                                          QString* why);

  ~SoundResampler() override;
  SoundResampler(const SoundResampler&) = delete;
  SoundResampler& operator=(const SoundResampler&) = delete;

  int SampleRate() const override { return rate_; }
  std::int64_t Read(float* out, std::int64_t frames) override;
  std::int64_t HeldFrames() const override;

 private:
  SoundResampler(std::unique_ptr<TSoundStream> source, int rate, SRC_STATE* state);

  std::unique_ptr<TSoundStream> source_;
  int rate_;
  double ratio_;
  SRC_STATE* state_;
  std::vector<float> in_;   // up to kChunkFrames stereo frames from the source
  std::int64_t inPos_ = 0;  // the first of them not yet converted
  std::int64_t inCount_ = 0;
  bool sourceEnded_ = false;
  bool finished_ = false;
};

}  // namespace ostrel
