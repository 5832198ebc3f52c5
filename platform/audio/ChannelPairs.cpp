#include "platform/audio/ChannelPairs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ostrel {

void SplitChannels(const void* in, int inChannels, int sampleBytes, ChannelPick pick,
                   int outChannels, std::size_t frames, void* out) {
  const auto* src = static_cast<const std::uint8_t*>(in);
  auto* dst = static_cast<std::uint8_t*>(out);
  const std::size_t inFrame = std::size_t(inChannels) * std::size_t(sampleBytes);
  const std::size_t outFrame = std::size_t(outChannels) * std::size_t(sampleBytes);
  if (SplitIsCopy(inChannels, pick, outChannels)) {
    std::memcpy(dst, src, frames * inFrame);
    return;
  }
  // Offsets of the output channels within an input frame, worked out once per call.
  std::size_t offset[8] = {};
  const int outs = std::min(outChannels, 8);
  for (int j = 0; j < outs; ++j)
    offset[j] = std::size_t(pick.first + std::min(j, pick.count - 1)) * std::size_t(sampleBytes);
  if (sampleBytes == 2 && outs == 2) {
    // The program's own case, 16-bit stereo: two sample copies a frame.
    for (std::size_t f = 0; f < frames; ++f, src += inFrame, dst += 4) {
      std::memcpy(dst, src + offset[0], 2);
      std::memcpy(dst + 2, src + offset[1], 2);
    }
    return;
  }
  for (std::size_t f = 0; f < frames; ++f, src += inFrame, dst += outFrame)
    for (int j = 0; j < outs; ++j)
      std::memcpy(dst + std::size_t(j) * std::size_t(sampleBytes), src + offset[j],
                  std::size_t(sampleBytes));
}

}  // namespace ostrel
