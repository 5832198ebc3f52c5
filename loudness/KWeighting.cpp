#include "loudness/KWeighting.h"

#include <cmath>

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
  // Both channels go through the sections side by side, one in each half of a two-double
  // register: each step's arithmetic is exactly that of one channel alone, but one
  // instruction serves both, and the two chains of dependent steps overlap in time. The
  // filters' feedback leaves nothing else to run in parallel.
  using Two = double __attribute__((vector_size(16)));
  const Section s = shelf_, h = highPass_;
  Two z1 = {state_[0][0], state_[1][0]}, z2 = {state_[0][1], state_[1][1]};
  Two w1 = {state_[0][2], state_[1][2]}, w2 = {state_[0][3], state_[1][3]};
  Two sum = {0.0, 0.0};
  for (std::size_t i = 0; i < frames; ++i) {
    const Two in = {double(interleaved[2 * i]), double(interleaved[2 * i + 1])};
    const Two y = s.b0 * in + z1;
    z1 = s.b1 * in - s.a1 * y + z2;
    z2 = s.b2 * in - s.a2 * y;
    const Two out = h.b0 * y + w1;
    w1 = h.b1 * y - h.a1 * out + w2;
    w2 = h.b2 * y - h.a2 * out;
    sum += out * out;
  }
  for (int c = 0; c < 2; ++c) {
    double* z = state_[c];
    z[0] = z1[c];
    z[1] = z2[c];
    z[2] = w1[c];
    z[3] = w2[c];
    for (int k = 0; k < 4; ++k)
      if (std::fabs(z[k]) < kTiny) z[k] = 0.0;
  }
  sum_ += sum[0] + sum[1];
}

double KWeighting::TakeBlockEnergy(std::size_t frames) {
  const double energy = frames > 0 ? sum_ / double(frames) : 0.0;
  sum_ = 0.0;
  return energy;
}

}  // namespace ostrel
