#pragma once
// The K-weighting of ITU-R BS.1770-4 for one stereo programme: the high shelf of the head's
// effect, then the high pass of the revised low-frequency B curve, each a second-order
// section in double precision, and the sum of the weighted squares of both channels. The
// sections come from their analog prototypes at any sample rate (at 48 kHz they are the
// coefficients the recommendation lists). What a block of frames adds is read out at the
// block's end as its mean weighted energy, so nothing is buffered.

#include <cstddef>

namespace ostrel {

class KWeighting {
 public:
  // Rates it measures at; the shelf's corner (1.68 kHz) must lie well below half the rate.
  static constexpr int kMinRate = 8000;
  static constexpr int kMaxRate = 768000;
  static bool Takes(int sampleRate) { return sampleRate >= kMinRate && sampleRate <= kMaxRate; }

  // One second-order section: y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2].
  struct Section {
    double b0, b1, b2, a1, a2;
  };
  static Section Shelf(int sampleRate);
  static Section HighPass(int sampleRate);

  explicit KWeighting(int sampleRate);

  // Weighs `frames` interleaved stereo frames and adds their squares to the block's sum.
  void Add(const float* interleaved, std::size_t frames);
  // The block's energy: the mean over its `frames` frames of the sum of both channels'
  // weighted squares; the sum starts again.
  double TakeBlockEnergy(std::size_t frames);
  // The filters start from silence again (after a gap in the audio).
  void Restart();

 private:
  Section shelf_, highPass_;
  // Per channel, the shelf's last two inputs and outputs, then the high pass's last two
  // outputs (its inputs are the shelf's outputs): direct form I.
  double state_[2][6] = {};
  double sum_ = 0.0;
};

}  // namespace ostrel
