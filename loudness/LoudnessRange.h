#pragma once
// Loudness range after EBU Tech 3342: the spread between the 10th and the 95th percentile of
// the short-term loudness values, taken every 100 ms, that pass the absolute gate (-70 LUFS)
// and the relative gate (20 LU below their power mean).
//
// Kept here rather than asked of libebur128: for the range the library holds three seconds
// of every channel's samples in doubles, 2.3 MB per input at 48 kHz, 28 MB for twelve. This
// keeps a histogram of 0.01 LU bins (32 KB) and the running energy sum, whatever the length
// of the programme.

#include <cstdint>
#include <vector>

namespace ostrel {

class LoudnessRange {
 public:
  LoudnessRange();
  void Clear();
  // One short-term value, as its mean weighted energy (loudness = -0.691 + 10 log10 e).
  void Add(double shortTermEnergy);
  // The range in LU; 0 until a value passed the gates.
  double Range() const;

 private:
  std::vector<std::uint32_t> bins_;
  double energySum_ = 0.0;
  std::uint64_t count_ = 0;
};

}  // namespace ostrel
