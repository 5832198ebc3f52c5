#pragma once
// True peak of one channel: the largest magnitude of the signal between its samples, found
// by 4x oversampling (2x at 96 kHz and above, none from 192 kHz) with a windowed-sinc
// interpolator, as the loudness recommendations describe.
//
// Why not the loudness library's own true peak: with it the whole measurement of twelve
// inputs cost several times what it costs with this one (bench_loudness compares both), too
// much beside the meters. This one
// works on blocks so the compiler can vectorise it, and skips the interpolation for a block
// that provably cannot raise the maximum (its largest sample times the filter's largest
// gain stays below the maximum already held).

#include <array>
#include <cstddef>
#include <vector>

namespace ostrel {

class TruePeak {
 public:
  // Taps of each interpolation phase.
  static constexpr int kTaps = 16;

  explicit TruePeak(int sampleRate = 48000);

  // Starts over: no peak held, silence as history.
  void Reset();
  // Adds `frames` samples taken every `stride` floats from `samples` (full scale 1.0).
  void Add(const float* samples, std::size_t frames, std::size_t stride);
  // The largest magnitude since the last reset (linear, 1.0 = full scale), never below the
  // largest sample.
  double Peak() const { return peak_; }

 private:
  void Interpolate(std::size_t count);

  int factor_ = 4;
  // phases_[p - 1][j]: coefficient of x[n - j] for the point p / factor_ after x[n - D].
  std::vector<std::array<float, kTaps>> phases_;
  float gainBound_ = 1.0f;   // largest sum of |coefficients| of a phase
  std::vector<float> line_;  // kTaps - 1 samples of history, then the block
  std::vector<float> out_;
  float peak_ = 0.0f;
};

}  // namespace ostrel
