#include "loudness/KWeighting.h"

#include <cmath>
#include <initializer_list>

namespace ostrel {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Below this a delay holds nothing audible; kept out of the subnormal range, where the
// processor slows down many times, during long silences.
constexpr double kTiny = 1e-30;
}  // namespace

// The analog prototypes behind the recommendation's 48 kHz coefficients, mapped to the
// rate by the bilinear transform: a shelf of +4 dB above 1.68 kHz, and a high pass at 38 Hz.
KWeighting::Section KWeighting::Shelf(int sampleRate) {
  const double f0 = 1681.974450955533;
  const double gainDb = 3.999843853973347;
  const double q = 0.7071752369554196;
  const double k = std::tan(kPi * f0 / sampleRate);
  const double vh = std::pow(10.0, gainDb / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
          (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

KWeighting::Section KWeighting::HighPass(int sampleRate) {
  const double f0 = 38.13547087602444;
  const double q = 0.5003270373238773;
  const double k = std::tan(kPi * f0 / sampleRate);
  const double a0 = 1.0 + k / q + k * k;
  return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

KWeighting::KWeighting(int sampleRate) : shelf_(Shelf(sampleRate)), highPass_(HighPass(sampleRate)) {}

void KWeighting::Restart() {
  for (auto& channel : state_)
    for (double& z : channel) z = 0.0;
}

void KWeighting::Add(const float* interleaved, std::size_t frames) {
  const Section s = shelf_, h = highPass_;
  double sum = 0.0;
  for (int c = 0; c < 2; ++c) {
    double z1 = state_[c][0], z2 = state_[c][1], w1 = state_[c][2], w2 = state_[c][3];
    const float* x = interleaved + c;
    for (std::size_t i = 0; i < frames; ++i) {
      const double in = x[2 * i];
      const double y = s.b0 * in + z1;
      z1 = s.b1 * in - s.a1 * y + z2;
      z2 = s.b2 * in - s.a2 * y;
      const double out = h.b0 * y + w1;
      w1 = h.b1 * y - h.a1 * out + w2;
      w2 = h.b2 * y - h.a2 * out;
      sum += out * out;
    }
    for (double* z : {&z1, &z2, &w1, &w2})
      if (std::fabs(*z) < kTiny) *z = 0.0;
    state_[c][0] = z1;
    state_[c][1] = z2;
    state_[c][2] = w1;
    state_[c][3] = w2;
  }
  sum_ += sum;
}

double KWeighting::TakeBlockEnergy(std::size_t frames) {
  const double energy = frames > 0 ? sum_ / double(frames) : 0.0;
  sum_ = 0.0;
  return energy;
}

}  // namespace ostrel
