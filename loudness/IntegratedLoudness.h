#pragma once
// Integrated loudness after ITU-R BS.1770-4: the power mean of the 400 ms gating blocks
// (overlapping by 75 %) that pass the absolute gate (-70 LUFS) and the relative gate (10 LU
// below the mean of those above the absolute one), since the start or the last clear.
//
// Each block's energy is added to a bin of 0.01 LU together with a count, so the mean is
// made of the blocks' own energies, not of bin centres (those gave every programme a bias of
// a few hundredths of an LU); only the blocks within 0.01 LU of the relative gate are
// counted in or out by their bin. The memory stays fixed however long the programme runs.

#include <cstdint>
#include <vector>

namespace ostrel {

class IntegratedLoudness {
 public:
  void Clear();
  // One gating block, as its mean weighted energy (loudness = -0.691 + 10 log10 e).
  void Add(double blockEnergy);
  // LUFS; minus infinity until a block passed the gates.
  double Value() const;

 private:
  struct Bin {
    std::uint32_t count = 0;
    double energy = 0.0;
  };
  std::vector<Bin> bins_;  // made at the first block
  double energySum_ = 0.0;
  std::uint64_t count_ = 0;
};

}  // namespace ostrel
