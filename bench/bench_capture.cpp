// Cost of the JACK input's work on the audio thread for one period: 24 float ports of 512
// frames made into twelve interleaved 16-bit pairs, the form the capture streams take.
// Arg 0: each channel converted sample by sample into its slots; arg 1: both channels of a
// pair converted eight samples at a time and interleaved (what the JACK input does).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/audio/FloatSamples.h"

namespace {

using namespace ostrel;

constexpr std::uint32_t kFrames = 512;
constexpr int kPorts = 24;

void BM_JackPeriodTo16Bit(benchmark::State& state) {
  std::vector<std::vector<float>> ports(kPorts, std::vector<float>(kFrames));
  for (int p = 0; p < kPorts; ++p)
    for (std::uint32_t i = 0; i < kFrames; ++i)
      ports[p][i] = float(0.9 * std::sin(0.01 * (p + 1) * i));
  std::vector<std::int16_t> pcm(2 * kFrames);
  const bool blocks = state.range(0) == 1;
  for (auto _ : state) {
    for (int p = 0; p < kPorts; p += 2) {
      if (blocks) {
        FloatPairToInt16(ports[p].data(), ports[p + 1].data(), kFrames, pcm.data());
      } else {
        FloatsToInt16(ports[p].data(), kFrames, pcm.data(), 2);
        FloatsToInt16(ports[p + 1].data(), kFrames, pcm.data() + 1, 2);
      }
      benchmark::DoNotOptimize(pcm.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kPorts * kFrames);
}
BENCHMARK(BM_JackPeriodTo16Bit)->Arg(0)->Arg(1);

}  // namespace
