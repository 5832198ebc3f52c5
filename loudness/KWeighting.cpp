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
  // instruction serves both. Each section runs in direct form I: its output is made of the
  // inputs, which are known ahead, and of its last two outputs, so only one multiply-add
  // waits for the output before (in the transposed form two did, one after the other), and
  // the feedback, which nothing can run ahead of, takes half the time.
  using Two = double __attribute__((vector_size(16)));
  const Section s = shelf_, h = highPass_;
  auto load = [this](int k) { return Two{state_[0][k], state_[1][k]}; };
  Two x1 = load(0), x2 = load(1), y1 = load(2), y2 = load(3);  // the shelf's
  Two o1 = load(4), o2 = load(5);                               // the high pass's outputs
  Two sum = {0.0, 0.0};
  for (std::size_t i = 0; i < frames; ++i) {
    const Two x = {double(interleaved[2 * i]), double(interleaved[2 * i + 1])};
    const Two y = (s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a2 * y2) - s.a1 * y1;
    const Two o = (h.b0 * y + h.b1 * y1 + h.b2 * y2 - h.a2 * o2) - h.a1 * o1;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    o2 = o1;
    o1 = o;
    sum += o * o;
  }
  const Two kept[6] = {x1, x2, y1, y2, o1, o2};
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 6; ++k) {
      const double z = kept[k][c];
      state_[c][k] = std::fabs(z) < kTiny ? 0.0 : z;
    }
  }
  sum_ += sum[0] + sum[1];
}

double KWeighting::TakeBlockEnergy(std::size_t frames) {
  const double energy = frames > 0 ? sum_ / double(frames) : 0.0;
  sum_ = 0.0;
  return energy;
}

}  // namespace ostrel
