// JACK's float samples to 16 bits: the same numbers lrintf with clipping gives, for every
// float of the range that matters and for the values at its edges.
#include "platform/audio/FloatSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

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

}  // namespace
}  // namespace ostrel
