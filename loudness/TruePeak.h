#pragma once
// True peak of one channel: the largest magnitude of the signal between its samples, found
// by 4x oversampling (2x at 96 kHz and above, none from 192 kHz) with a windowed-sinc
// interpolator, as the loudness recommendations describe.
//
// Why not the loudness library's own true peak: with it the whole measurement of twelve
// inputs cost several times what it costs with this one (bench_loudness compares both), too
// much beside the meters. This one works on blocks, eight or sixteen points in one register
// where the processor has the room, and skips the interpolation for a block that provably
// cannot raise the maximum (its largest sample times the filter's largest gain stays below
// the maximum already held).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

class TruePeak {
 public:
  // Taps of each interpolation phase.
  static constexpr int kTaps = 16;

  explicit TruePeak(int sampleRate = 48000);

  // The versions of the inner loops this processor runs, the widest first (the one used):
  // "avx512", "avx2" (with FMA) where it has them, "plain" always. The two wide ones give
  // the same figures; the plain one may differ in the last bits.
  static std::vector<std::string> Kernels();
  // Uses the named version from now on, in the whole process (for tests that compare
  // them); false, and nothing changed, for one this processor does not run.
  static bool UseKernels(const std::string& name);

  // Starts over: no peak held, no history.
  void Reset();
  // After a gap in the audio: the peak held stays, the samples before the gap are forgotten.
  // No point between samples is made of samples from both sides of a gap (nor of the silence
  // before the start), where the jump would ring above the signal's own peak.
  void Restart();
  // Adds `frames` samples taken every `stride` floats from `samples` (full scale 1.0).
  void Add(const float* samples, std::size_t frames, std::size_t stride);
  // The largest magnitude since the last reset (linear, 1.0 = full scale), never below the
  // largest sample.
  double Peak() const { return peak_; }

  // A level to watch (linear): the samples after which the signal last went above it are
  // counted, so that a watch can tell a new over from the peak held. Above full scale by
  // default.
  void SetLimit(double linear);
  // Samples added since the last reset, and how many had been added when the signal last
  // went above the limit (at a block's end; while it stays above, within about 5000
  // samples); -1 when it never did.
  std::int64_t Samples() const { return samples_; }
  std::int64_t LastOver() const { return lastOver_; }

 private:
  // The largest interpolated point of the block (also taken into the peak held).
  float Interpolate(std::size_t count);

  int factor_ = 4;
  // phases_[p - 1][j]: coefficient of x[n - j] for the point p / factor_ after x[n - D].
  std::vector<std::array<float, kTaps>> phases_;
  float gainBound_ = 1.0f;   // largest sum of |coefficients| of a phase
  std::vector<float> line_;  // kTaps - 1 samples of history, then the block
  int history_ = 0;          // how many of the history's samples are real audio
  std::vector<float> out_;
  float peak_ = 0.0f;
  float limit_ = 1e30f;
  std::int64_t samples_ = 0;
  std::int64_t lastOver_ = -1;
};

}  // namespace ostrel
