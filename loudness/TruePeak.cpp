#include "loudness/TruePeak.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ostrel {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 6.0;
constexpr std::size_t kBlock = 1024;
constexpr std::int64_t kOverGrain = 4 * kBlock;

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
[[gnu::always_inline]] inline float MaxAbsOf(const float* x, std::size_t count) {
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
// with kTaps - 1 samples of history before it. kLanes points at a time are summed in one
// register, tap after tap in the same order as one point alone, so the result does not
// depend on where a point falls; summing into memory tap after tap instead spends its time
// loading and storing the sums.
template <std::size_t kLanes>
[[gnu::always_inline]] inline void ConvolveOf(const float* x, const float* c, float* out,
                                              std::size_t count) {
  using Lanes = float __attribute__((vector_size(4 * kLanes)));
  std::size_t n = 0;
  for (; n + kLanes <= count; n += kLanes) {
    Lanes sum = {};
    for (int j = 0; j < TruePeak::kTaps; ++j) {
      Lanes xj;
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

// The same code built for three kinds of processor: the plain one every x86-64 runs, one
// with AVX2 and FMA (eight points a register), one with AVX-512 (sixteen), chosen once at
// start. The two wide ones sum with the same fused steps, so they give the same figures.
// Chosen by a test of the processor rather than by the loader's function clones: under
// ThreadSanitizer the loader runs a clone's chooser before the sanitizer is set up, and
// the program crashes at start; there only the plain one is built.
struct Kernels {
  const char* name;
  float (*maxAbs)(const float*, std::size_t);
  void (*convolve)(const float*, const float*, float*, std::size_t);
};

float MaxAbsPlain(const float* x, std::size_t count) { return MaxAbsOf(x, count); }
void ConvolvePlain(const float* x, const float* c, float* out, std::size_t count) {
  ConvolveOf<8>(x, c, out, count);
}

#if !defined(OSTREL_NO_TARGET_CLONES)
__attribute__((target("avx2,fma"))) float MaxAbsAvx2(const float* x, std::size_t count) {
  return MaxAbsOf(x, count);
}
__attribute__((target("avx2,fma"))) void ConvolveAvx2(const float* x, const float* c, float* out,
                                                     std::size_t count) {
  ConvolveOf<8>(x, c, out, count);
}
__attribute__((target("avx512f,avx512bw,avx512vl"))) float MaxAbsAvx512(const float* x,
                                                                       std::size_t count) {
  return MaxAbsOf(x, count);
}
__attribute__((target("avx512f,avx512bw,avx512vl"))) void ConvolveAvx512(const float* x,
                                                                         const float* c,
                                                                         float* out,
                                                                         std::size_t count) {
  ConvolveOf<16>(x, c, out, count);
}
#endif

// The versions this processor runs, the widest first.
std::vector<Kernels> Usable() {
  std::vector<Kernels> usable;
#if !defined(OSTREL_NO_TARGET_CLONES)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl"))
    usable.push_back({"avx512", &MaxAbsAvx512, &ConvolveAvx512});
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    usable.push_back({"avx2", &MaxAbsAvx2, &ConvolveAvx2});
#endif
  usable.push_back({"plain", &MaxAbsPlain, &ConvolvePlain});
  return usable;
}

std::atomic<const Kernels*> g_chosen{nullptr};

const Kernels& Chosen() {
  if (const Kernels* k = g_chosen.load(std::memory_order_acquire)) return *k;
  static const Kernels widest = Usable().front();
  g_chosen.store(&widest, std::memory_order_release);
  return widest;
}

float MaxAbs(const float* x, std::size_t count) { return Chosen().maxAbs(x, count); }
void Convolve(const float* x, const float* c, float* out, std::size_t count) {
  Chosen().convolve(x, c, out, count);
}
}  // namespace

std::vector<std::string> TruePeak::Kernels() {
  std::vector<std::string> names;
  for (const auto& k : Usable()) names.emplace_back(k.name);
  return names;
}

bool TruePeak::UseKernels(const std::string& name) {
  static const std::vector<struct Kernels> usable = Usable();
  for (const auto& k : usable) {
    if (name == k.name) {
      g_chosen.store(&k, std::memory_order_release);
      return true;
    }
  }
  return false;
}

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
