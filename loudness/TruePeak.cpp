#include "loudness/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ostrel {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 6.0;
constexpr std::size_t kBlock = 1024;
constexpr std::int64_t kOverGrain = 4 * kBlock;

// An AVX2 version beside the plain one, chosen when the program loads. Not under
// ThreadSanitizer: the loader runs the choosing function before the sanitizer's runtime is
// set up, and its instrumentation there crashes the program at start.
#if defined(OSTREL_NO_TARGET_CLONES)
#define OSTREL_AVX2_CLONES
#else
#define OSTREL_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// Largest magnitude of `count` floats, NaNs left out. Compared as the bits of the
// magnitudes, which order non-negative floats as their values do: a float maximum is not
// vectorised (its NaN rules differ from the processor's), a signed integer one is (an
// unsigned one is not, by this compiler).
OSTREL_AVX2_CLONES float MaxAbs(const float* x, std::size_t count) {
  constexpr std::int32_t kInfinity = 0x7f800000;
  std::int32_t m = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t bits;
    std::memcpy(&bits, x + i, sizeof bits);
    bits &= 0x7fffffff;
    bits = bits > kInfinity ? 0 : bits;
    m = std::max(m, bits);
  }
  float result;
  std::memcpy(&result, &m, sizeof result);
  return result;
}

// out[n] = sum over j of c[j] * x[n - j] for n = 0 .. count - 1, x pointing at the block
// with kTaps - 1 samples of history before it. Eight points at a time are summed in one
// register, tap after tap in the same order as one point alone, so the result does not
// depend on where a point falls; summing into memory tap after tap instead spends its time
// loading and storing the sums.
OSTREL_AVX2_CLONES void Convolve(const float* x, const float* c, float* out, std::size_t count) {
  using Eight = float __attribute__((vector_size(32)));
  constexpr std::size_t kLanes = 8;
  std::size_t n = 0;
  for (; n + kLanes <= count; n += kLanes) {
    Eight sum = {};
    for (int j = 0; j < TruePeak::kTaps; ++j) {
      Eight xj;
      std::memcpy(&xj, x + n - j, sizeof xj);
      sum += c[j] * xj;
    }
    std::memcpy(out + n, &sum, sizeof sum);
  }
  for (; n < count; ++n) {
    float sum = 0.0f;
    for (int j = 0; j < TruePeak::kTaps; ++j) sum += c[j] * x[n - j];
    out[n] = sum;
  }
}
}  // namespace

TruePeak::TruePeak(int sampleRate) {
  factor_ = sampleRate < 96000 ? 4 : (sampleRate < 192000 ? 2 : 1);
  // Phase p lies p / factor of a sample after x[n - D]: a sinc through the samples around it,
  // under a Kaiser window as wide as the taps, scaled to unit gain at DC.
  const double delay = kTaps / 2;
  const double halfWidth = kTaps / 2.0;
  for (int p = 1; p < factor_; ++p) {
    std::array<float, kTaps> c{};
    std::array<double, kTaps> d{};
    double sum = 0.0;
    for (int j = 0; j < kTaps; ++j) {
      const double u = j - delay + double(p) / factor_;
      const double sinc = u == 0.0 ? 1.0 : std::sin(kPi * u) / (kPi * u);
      const double r = u / halfWidth;
      const double w = std::fabs(r) < 1.0
                           ? BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / BesselI0(kKaiserBeta)
                           : 0.0;
      d[std::size_t(j)] = sinc * w;
      sum += d[std::size_t(j)];
    }
    float gain = 0.0f;
    for (int j = 0; j < kTaps; ++j) {
      c[std::size_t(j)] = float(d[std::size_t(j)] / sum);
      gain += std::fabs(c[std::size_t(j)]);
    }
    gainBound_ = std::max(gainBound_, gain);
    phases_.push_back(c);
  }
  line_.assign(kTaps - 1 + kBlock, 0.0f);
  out_.assign(kBlock, 0.0f);
  Reset();
}

void TruePeak::Reset() {
  Restart();
  peak_ = 0.0f;
  samples_ = 0;
  lastOver_ = -1;
}

void TruePeak::SetLimit(double linear) {
  limit_ = float(linear);
}

void TruePeak::Restart() {
  std::fill(line_.begin(), line_.end(), 0.0f);
  history_ = 0;
}

void TruePeak::Add(const float* samples, std::size_t frames, std::size_t stride) {
  constexpr std::size_t kHistory = kTaps - 1;
  while (frames > 0) {
    const std::size_t count = std::min(frames, kBlock);
    float* block = line_.data() + kHistory;
    for (std::size_t i = 0; i < count; ++i) block[i] = samples[i * stride];
    // The samples themselves are points of the oversampled signal too.
    const float sampleMax = MaxAbs(block, count);
    peak_ = std::max(peak_, sampleMax);
    // No interpolated point can exceed the largest sample it is made of times the filter's
    // gain: when even that stays at or below the peak held, the block cannot raise it.
    const float reach = std::max(sampleMax, MaxAbs(line_.data(), kHistory)) * gainBound_;
    // Interpolated also when only the limit could be crossed: a new over below the peak
    // held must be seen too.
    // An over found in the last few blocks is recent enough: the watch's hold lasts seconds.
    bool over = sampleMax > limit_;
    const bool lookForOver =
        !over && reach > limit_ && (lastOver_ < 0 || samples_ - lastOver_ >= kOverGrain);
    if (reach > peak_ || lookForOver) over = Interpolate(count) > limit_ || over;
    samples_ += std::int64_t(count);
    if (over) lastOver_ = samples_;
    // The block's last samples are the next block's history.
    std::copy(line_.data() + count, line_.data() + count + kHistory, line_.data());
    history_ = int(std::min(kHistory, std::size_t(history_) + count));
    samples += count * stride;
    frames -= count;
  }
}

float TruePeak::Interpolate(std::size_t count) {
  // Point n is made of samples n - kTaps + 1 .. n: the first ones need history there is not.
  const std::size_t first = std::size_t(kTaps - 1 - history_);
  if (count <= first) return 0.0f;
  const float* block = line_.data() + (kTaps - 1) + first;
  float most = 0.0f;
  for (const auto& c : phases_) {
    Convolve(block, c.data(), out_.data(), count - first);
    most = std::max(most, MaxAbs(out_.data(), count - first));
  }
  peak_ = std::max(peak_, most);
  return most;
}

}  // namespace ostrel
