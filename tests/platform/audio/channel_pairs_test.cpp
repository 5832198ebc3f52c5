// Splitting an input's channels off a multichannel device's frames: the pair, the lone last
// channel fed to both sides, a mono device, 8-bit samples and the plain-copy case.
#include "platform/audio/ChannelPairs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ostrel {
namespace {

// Frames whose sample of channel c in frame f reads 100 f + c (16 bit) or 16 f + c (8 bit),
// so every output sample names where it came from.
std::vector<std::uint8_t> Frames(int channels, int sampleBytes, int frames) {
  std::vector<std::uint8_t> data(std::size_t(channels * sampleBytes * frames));
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      std::uint8_t* at = &data[std::size_t((f * channels + c) * sampleBytes)];
      if (sampleBytes == 2) {
        const std::int16_t v = std::int16_t(100 * f + c);
        std::memcpy(at, &v, 2);
      } else {
        *at = std::uint8_t(16 * f + c);
      }
    }
  return data;
}

std::vector<int> Samples(const std::vector<std::uint8_t>& data, int sampleBytes) {
  std::vector<int> out;
  for (std::size_t i = 0; i < data.size(); i += std::size_t(sampleBytes)) {
    if (sampleBytes == 2) {
      std::int16_t v;
      std::memcpy(&v, &data[i], 2);
      out.push_back(v);
    } else {
      out.push_back(data[i]);
    }
  }
  return out;
}

TEST(SplitChannels, EveryInputTakesItsOwnChannels) {
  struct Case {
    const char* name;
    int inChannels, sampleBytes;
    ChannelPick pick;
    int outChannels;
    std::vector<int> expected;  // three frames
  };
  const Case cases[] = {
      {"pair 3+4 of 8", 8, 2, {2, 2}, 2, {2, 3, 102, 103, 202, 203}},
      {"last pair 23+24 of 24", 24, 2, {22, 2}, 2, {22, 23, 122, 123, 222, 223}},
      {"lone channel 7 of 7 to both sides", 7, 2, {6, 1}, 2, {6, 6, 106, 106, 206, 206}},
      {"mono device to both sides", 1, 2, {0, 1}, 2, {0, 0, 100, 100, 200, 200}},
      {"stereo device as it is", 2, 2, {0, 2}, 2, {0, 1, 100, 101, 200, 201}},
      {"first pair of 4 (the device's own entry)", 4, 2, {0, 2}, 2, {0, 1, 100, 101, 200, 201}},
      {"8-bit pair 3+4 of 4", 4, 1, {2, 2}, 2, {2, 3, 18, 19, 34, 35}},
      {"mono input from pair 5+6", 6, 2, {4, 2}, 1, {4, 104, 204}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = Frames(c.inChannels, c.sampleBytes, 3);
    std::vector<std::uint8_t> out(std::size_t(3 * c.outChannels * c.sampleBytes), 0xEE);
    SplitChannels(in.data(), c.inChannels, c.sampleBytes, c.pick, c.outChannels, 3, out.data());
    EXPECT_EQ(Samples(out, c.sampleBytes), c.expected);
  }
}

TEST(SplitChannels, OnlyTheDevicesOwnLayoutIsAPlainCopy) {
  EXPECT_TRUE(SplitIsCopy(2, {0, 2}, 2));
  EXPECT_TRUE(SplitIsCopy(1, {0, 1}, 1));
  EXPECT_FALSE(SplitIsCopy(4, {0, 2}, 2));  // the frame holds more channels
  EXPECT_FALSE(SplitIsCopy(2, {1, 1}, 2));
  EXPECT_FALSE(SplitIsCopy(1, {0, 1}, 2));  // mono doubled
}

}  // namespace
}  // namespace ostrel
