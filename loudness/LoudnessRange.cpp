#include "loudness/LoudnessRange.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {
constexpr double kOffset = -0.691;
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = -20.0;
constexpr double kTop = 10.0;  // louder values count in the top bin
constexpr double kStep = 0.01;
constexpr int kBins = int((kTop - kAbsoluteGate) / kStep);

double Loudness(double energy) {
  return kOffset + 10.0 * std::log10(energy);
}
int BinOf(double lufs) {
  return std::clamp(int(std::floor((lufs - kAbsoluteGate) / kStep)), 0, kBins - 1);
}
double CentreOf(int bin) {
  return kAbsoluteGate + (bin + 0.5) * kStep;
}
}  // namespace

// The histogram comes with the first value: twelve inputs' 32 KB each stay unused for as long
// as loudness is not measured.
LoudnessRange::LoudnessRange() = default;

void LoudnessRange::Clear() {
  std::fill(bins_.begin(), bins_.end(), 0);
  energySum_ = 0.0;
  count_ = 0;
}

void LoudnessRange::Add(double shortTermEnergy) {
  if (!(shortTermEnergy > 0.0)) return;
  const double lufs = Loudness(shortTermEnergy);
  if (lufs < kAbsoluteGate) return;
  if (bins_.empty()) bins_.assign(std::size_t(kBins), 0);
  energySum_ += shortTermEnergy;
  ++count_;
  ++bins_[std::size_t(BinOf(lufs))];
}

double LoudnessRange::Range() const {
  if (count_ == 0) return 0.0;
  const int first = BinOf(Loudness(energySum_ / double(count_)) + kRelativeGate);
  std::uint64_t n = 0;
  for (int b = first; b < kBins; ++b) n += bins_[std::size_t(b)];
  if (n == 0) return 0.0;
  // Nearest rank of each percentile among the gated values, in ascending order.
  const auto rank10 = std::uint64_t(std::llround(0.10 * double(n - 1)));
  const auto rank95 = std::uint64_t(std::llround(0.95 * double(n - 1)));
  double low = 0.0, high = 0.0;
  std::uint64_t seen = 0;
  for (int b = first; b < kBins; ++b) {
    const std::uint64_t in = bins_[std::size_t(b)];
    if (in == 0) continue;
    if (seen <= rank10 && rank10 < seen + in) low = CentreOf(b);
    if (seen <= rank95 && rank95 < seen + in) {
      high = CentreOf(b);
      break;
    }
    seen += in;
  }
  return high - low;
}

}  // namespace ostrel
