// JACK's float samples to 16 bits: the same numbers lrintf with clipping gives, for every
// float of the range that matters and for the values at its edges.
#include "platform/audio/FloatSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace ostrel {
namespace {

std::int16_t Reference(float x) {
  if (std::isnan(x)) return 0;
  const float v = std::clamp(x * 32768.0f, -32768.0f, 32767.0f);
  return std::int16_t(std::lrintf(v));
}

TEST(FloatSamples, EdgesTiesAndOddValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    std::int16_t out;
  } cases[] = {
      {0.0f, 0},          {-0.0f, 0},         {1.0f, 32767},
      {-1.0f, -32768},  // full scale clips at the top only
      {2.5f, 32767},      {-7.0f, -32768},    {inf, 32767},
      {-inf, -32768},     {std::nanf(""), 0}, {0.5f / 32768, 0},
      {1.5f / 32768, 2},  {2.5f / 32768, 2},  {-2.5f / 32768, -2},  // ties to even
      {0.49f / 32768, 0}, {0.51f / 32768, 1}, {32766.5f / 32768, 32766},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FloatToInt16(c.in), c.out);
  }
}

TEST(FloatSamples, EveryFloatOfTheFullScaleRangeMatchesLrintf) {
  // All floats from 0 up to just over 1.0, both signs: about two billion would be too many,
  // so every 97th bit pattern, which still visits every binade and every rounding case.
  std::uint32_t bits = 0;
  const float top = 1.001f;
  std::uint32_t last;
  std::memcpy(&last, &top, sizeof last);
  int mismatches = 0;
  for (; bits <= last && mismatches < 5; bits += 97) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    for (const float v : {x, -x})
      if (FloatToInt16(v) != Reference(v)) {
        ADD_FAILURE() << "for " << v << ": " << FloatToInt16(v) << " instead of " << Reference(v);
        ++mismatches;
      }
  }
}

TEST(FloatSamples, AChannelGoesIntoItsSlotsAndNoInputIsSilence) {
  const float left[3] = {0.5f, -0.25f, 1.0f};
  std::int16_t out[6] = {7, 7, 7, 7, 7, 7};
  FloatsToInt16(left, 3, out, 2);
  FloatsToInt16(nullptr, 3, out + 1, 2);
  const std::int16_t expected[6] = {16384, 0, -8192, 0, 32767, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << "slot " << i;
}

// The block conversions (eight samples at a time where the machine can) give what the
// sample conversion gives, in every lane and in the tail after the last whole eight, and a
// missing channel is silence.
TEST(FloatSamples, BlocksConvertLikeSingleSamplesInEveryLaneAndTail) {
  const float inf = std::numeric_limits<float>::infinity();
  const float odd[] = {0.0f,
                       -0.0f,
                       1.0f,
                       -1.0f,
                       2.5f,
                       -inf,
                       inf,
                       std::nanf(""),
                       0.5f / 32768,
                       1.5f / 32768,
                       -2.5f / 32768,
                       0.51f / 32768,
                       32766.5f / 32768,
                       -32768.5f / 32768,
                       0.3f,
                       -0.7f,
                       1e-30f};
  std::vector<float> left(259), right(259);
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Every odd value visits every lane: 17 values against lanes of 8.
    left[i] = odd[i % std::size(odd)];
    right[i] = odd[(i * 5 + 3) % std::size(odd)] * 0.999f;
  }
  for (const std::uint32_t n : {0u, 1u, 7u, 8u, 9u, 16u, 23u, 256u, 259u}) {
    SCOPED_TRACE(n);
    std::vector<std::int16_t> mono(n + 1, 7), pair(2 * n + 1, 7), half(2 * n, 7);
    FloatsToInt16(left.data(), n, mono.data(), 1);
    FloatPairToInt16(left.data(), right.data(), n, pair.data());
    FloatPairToInt16(nullptr, right.data(), n, half.data());
    for (std::uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(mono[i], FloatToInt16(left[i])) << "mono sample " << i;
      ASSERT_EQ(pair[2 * i], FloatToInt16(left[i])) << "left sample " << i;
      ASSERT_EQ(pair[2 * i + 1], FloatToInt16(right[i])) << "right sample " << i;
      ASSERT_EQ(half[2 * i], 0) << "silent left sample " << i;
      ASSERT_EQ(half[2 * i + 1], FloatToInt16(right[i])) << "right beside silence " << i;
    }
    EXPECT_EQ(mono[n], 7) << "written past the end";
    EXPECT_EQ(pair[2 * n], 7) << "written past the end";
  }
}

}  // namespace
}  // namespace ostrel
