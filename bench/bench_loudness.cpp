// Cost of the loudness measurement: one iteration is one second of audio of twelve stereo
// inputs at 48 kHz, handed over in 2048-byte buffers as the capture components hand them
// to the engine and measured as its worker measures them (M, S, I, LRA and true peak of both
// channels). "pct_of_core" is the CPU time of that second as a share of one core.
//
// BM_LoudnessTwelveInputs/0 is a steady sine (every block is interpolated for its true peak),
// /1 a programme-like signal (noise under a moving envelope). BM_LibraryTwelveInputs is the
// peer in the same run: libebur128 measuring the same values with its own true peak.
//
//   build/bench/bench_loudness --benchmark_repetitions=3 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "loudness/LoudnessEngine.h"

namespace {

using namespace ostrel;

constexpr int kRate = 48000;
constexpr int kInputs = 12;
constexpr std::size_t kFramesPerBuffer = 512;

// One second of interleaved 16-bit stereo.
std::vector<std::int16_t> OneSecond(int kind, int seed) {
  std::vector<std::int16_t> s(2 * kRate);
  std::mt19937 random{std::uint32_t(seed)};
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (int i = 0; i < kRate; ++i) {
    double l, r;
    if (kind == 0) {
      l = r = 2300.0 * std::sin(2 * 3.14159265358979 * 1000.0 * i / kRate);
    } else {
      const double envelope = 3000.0 * (1.2 + std::sin(i * 0.0004 + seed));
      l = envelope * gauss(random);
      r = envelope * gauss(random);
    }
    s[std::size_t(2 * i)] = std::int16_t(std::clamp(l, -32768.0, 32767.0));
    s[std::size_t(2 * i + 1)] = std::int16_t(std::clamp(r, -32768.0, 32767.0));
  }
  return s;
}

void PctOfCore(benchmark::State& state) {
  // CPU time per iteration (one second of audio) in per cent of that second.
  state.counters["pct_of_core"] = benchmark::Counter(
      0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoudnessTwelveInputs(benchmark::State& state) {
  std::vector<std::vector<std::int16_t>> audio;
  for (int k = 0; k < kInputs; ++k) audio.push_back(OneSecond(int(state.range(0)), k));
  LoudnessEngine engine;
  engine.SetEnabled(true);
  for (auto _ : state) {
    for (int k = 0; k < kInputs; ++k) {
      const auto& a = audio[std::size_t(k)];
      for (std::size_t f = 0; f < std::size_t(kRate); f += kFramesPerBuffer) {
        const std::size_t n = std::min(kFramesPerBuffer, std::size_t(kRate) - f);
        engine.Feed(k + 1, a.data() + 2 * f, 4 * n, 2, 16, kRate);
      }
    }
    // The worker wakes ten times a second.
    engine.ProcessPending();
    for (int i = 0; i < 9; ++i) engine.ProcessPending();
    benchmark::DoNotOptimize(engine.Snapshot(1));
  }
  PctOfCore(state);
  state.SetLabel(state.range(0) == 0 ? "steady sine" : "programme-like");
}
BENCHMARK(BM_LoudnessTwelveInputs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibraryTwelveInputs(benchmark::State& state) {
  std::vector<std::vector<std::int16_t>> audio;
  for (int k = 0; k < kInputs; ++k) audio.push_back(OneSecond(int(state.range(0)), k));
  std::vector<ebur128_state*> meters;
  for (int k = 0; k < kInputs; ++k)
    meters.push_back(ebur128_init(
        2, kRate,
        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM));
  for (auto _ : state) {
    for (int k = 0; k < kInputs; ++k) {
      const auto& a = audio[std::size_t(k)];
      for (std::size_t f = 0; f < std::size_t(kRate); f += kFramesPerBuffer) {
        const std::size_t n = std::min(kFramesPerBuffer, std::size_t(kRate) - f);
        ebur128_add_frames_short(meters[std::size_t(k)], a.data() + 2 * f, n);
      }
    }
    double m, s, tp;
    for (auto* st : meters) {
      for (int i = 0; i < 10; ++i) {
        ebur128_loudness_momentary(st, &m);
        ebur128_loudness_shortterm(st, &s);
      }
      ebur128_true_peak(st, 0, &tp);
      benchmark::DoNotOptimize(m + s + tp);
    }
  }
  for (auto* st : meters) ebur128_destroy(&st);
  PctOfCore(state);
  state.SetLabel(state.range(0) == 0 ? "steady sine" : "programme-like");
}
BENCHMARK(BM_LibraryTwelveInputs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
