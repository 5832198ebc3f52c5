#pragma once
// Splitting one input of a multichannel device off its interleaved frames. A device stream
// carries every channel the inputs on it need; each input takes one or two of them into
// frames of its own. Real-time safe: no allocation, no lock.

#include <cstddef>

namespace ostrel {

// Which device channels an input takes: `count` (1 or 2) channels from `first` (0-based).
// Output channel j of a frame takes device channel first + min(j, count - 1), so a single
// channel feeds both channels of a stereo input.
struct ChannelPick {
  int first = 0;
  int count = 2;
};

// Copies `frames` frames of `inChannels` interleaved samples of `sampleBytes` bytes each from
// `in` to `out`, `outChannels` samples a frame, as `pick` says. The picked channels must lie
// inside the frame. Bytes are copied as they are, so any sample format of that width works.
void SplitChannels(const void* in, int inChannels, int sampleBytes, ChannelPick pick,
                   int outChannels, std::size_t frames, void* out);

// True when the split is a plain copy: the input's frames already are the output's.
inline bool SplitIsCopy(int inChannels, ChannelPick pick, int outChannels) {
  return pick.first == 0 && inChannels == outChannels && pick.count == outChannels;
}

}  // namespace ostrel
