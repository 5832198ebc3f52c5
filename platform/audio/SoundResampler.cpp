#include "platform/audio/SoundResampler.h"

#include <samplerate.h>

namespace ostrel {

SoundResampler::SoundResampler(std::unique_ptr<TSoundStream> source, int rate, SRC_STATE* state)
    : source_(std::move(source)),
      rate_(rate),
      ratio_(double(rate) / double(source_->SampleRate())),
      state_(state),
      in_(std::size_t(kChunkFrames) * 2) {}

SoundResampler::~SoundResampler() {
  src_delete(state_);
}

std::unique_ptr<TSoundStream> SoundResampler::To(std::unique_ptr<TSoundStream> source, int rate,
                                                 QString* why) {
  auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return nullptr;
  };
  if (!source) return fail(QStringLiteral("there is no sound"));
  if (rate < 1 || rate > TSoundStream::kMaxRate || source->SampleRate() < 1)
    return fail(QStringLiteral("the output's rate of %1 Hz cannot be played").arg(rate));
  if (source->SampleRate() == rate) return source;
  // The converter refuses to change a rate by more than a factor of 256 and would give no
  // sound at all, which must not pass for a played alarm.
  if (!src_is_valid_ratio(double(rate) / double(source->SampleRate())))
    return fail(QStringLiteral("the sound's rate of %1 Hz cannot be converted to %2 Hz")
                    .arg(source->SampleRate())
                    .arg(rate));
  int error = 0;
  // A one-off alarm jingle: the medium sinc converter is clean and fast enough.
  SRC_STATE* state = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
  if (!state)
    return fail(QStringLiteral("the sound could not be converted to %1 Hz (%2)")
                    .arg(rate)
                    .arg(QString::fromLatin1(src_strerror(error))));
  return std::unique_ptr<TSoundStream>(new SoundResampler(std::move(source), rate, state));
}

std::int64_t SoundResampler::Read(float* out, std::int64_t frames) {
  std::int64_t done = 0;
  while (done < frames && !finished_) {
    if (inCount_ == 0 && !sourceEnded_) {
      inPos_ = 0;
      inCount_ = source_->Read(in_.data(), kChunkFrames);
      sourceEnded_ = inCount_ < kChunkFrames;
    }
    SRC_DATA data{};
    data.data_in = in_.data() + 2 * inPos_;
    data.input_frames = long(inCount_);
    data.data_out = out + 2 * done;
    data.output_frames = long(frames - done);
    data.src_ratio = ratio_;
    data.end_of_input = sourceEnded_ ? 1 : 0;
    if (src_process(state_, &data) != 0) {
      finished_ = true;
      break;
    }
    inPos_ += data.input_frames_used;
    inCount_ -= data.input_frames_used;
    done += data.output_frames_gen;
    // At the end of the input the converter gives out what it still holds, then nothing.
    if (sourceEnded_ && data.output_frames_gen == 0 && data.input_frames_used == 0)
      finished_ = true;
  }
  return done;
}

std::int64_t SoundResampler::HeldFrames() const {
  return std::int64_t(in_.capacity() / 2) + source_->HeldFrames();
}

}  // namespace ostrel
