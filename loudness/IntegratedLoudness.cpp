/*
 * Keeps a fixed histogram of gated block energies. Add drops blocks that are not positive or fall
 * below -70 LUFS, and adds each remaining block to a 0.01 LU bin and to a running total. Value
 * sets the gate 10 LU below the total's mean and averages the bins from the gate up.
 */
#include "loudness/IntegratedLoudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {
constexpr double kOffset = -0.691;
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = -10.0;
constexpr double kTop = 10.0;  // louder blocks share the top bin
constexpr double kStep = 0.01;
// (10 - -70) / 0.01 gives 8000 bins, and bin 0 starts at -70 LUFS.
constexpr int kBins = int((kTop - kAbsoluteGate) / kStep);

double Loudness(double energy) {
  return energy > 0.0 ? kOffset + 10.0 * std::log10(energy)
                      : -std::numeric_limits<double>::infinity();
}
int BinOf(double lufs) {
  return std::clamp(int(std::floor((lufs - kAbsoluteGate) / kStep)), 0, kBins - 1);
}
}  // namespace

void IntegratedLoudness::Clear() {
  std::fill(bins_.begin(), bins_.end(), Bin{});
  energySum_ = 0.0;
  count_ = 0;
}

void IntegratedLoudness::Add(double blockEnergy) {
  if (!(blockEnergy > 0.0)) return;
  const double lufs = Loudness(blockEnergy);
  if (lufs < kAbsoluteGate) return;
  if (bins_.empty()) bins_.assign(std::size_t(kBins), Bin{});
  Bin& bin = bins_[std::size_t(BinOf(lufs))];
  ++bin.count;
  bin.energy += blockEnergy;
  energySum_ += blockEnergy;
  ++count_;
}

double IntegratedLoudness::Value() const {
  if (count_ == 0) return -std::numeric_limits<double>::infinity();
  const double gate = Loudness(energySum_ / double(count_)) + kRelativeGate;
  // The bin that holds the gate counts in when its middle is at or above it.
  int first = BinOf(gate);
  // For example, a gate of -32.996 falls in bin 3700 (-33.00 to -32.99), whose middle -32.995 lies
  // above it, so that bin counts. For a gate of -32.994 the same bin is skipped.
  if (kAbsoluteGate + (first + 0.5) * kStep < gate) ++first;
  double energy = 0.0;
  std::uint64_t count = 0;
  for (int b = first; b < kBins; ++b) {
    energy += bins_[std::size_t(b)].energy;
    count += bins_[std::size_t(b)].count;
  }
  return count > 0 ? Loudness(energy / double(count)) : -std::numeric_limits<double>::infinity();
}

}  // namespace ostrel
