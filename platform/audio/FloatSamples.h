#pragma once
// Float samples (full scale ±1.0, as JACK gives them) to 16-bit PCM.

#include <algorithm>
#include <cstdint>

namespace ostrel {

// Rounded to nearest with ties to even (as lrintf does in the default rounding mode), clipped
// to the 16-bit range, NaN as silence. Written without a library call so that the compiler
// can convert several samples at once: 24 channels at 48 kHz are over a million conversions
// a second on the audio thread.
inline std::int16_t FloatToInt16(float x) {
  float v = x * 32768.0f;
  v = v == v ? v : 0.0f;
  v = std::min(std::max(v, -32768.0f), 32767.0f);
  // Adding and taking away 1.5 * 2^23 leaves v rounded to an integer in the current rounding
  // mode; exact for |v| < 2^22, which the clip guarantees.
  constexpr float kRound = 12582912.0f;
  v = (v + kRound) - kRound;
  return std::int16_t(std::int32_t(v));
}

// `n` samples of one channel into every `stride`-th slot of `out`; no input is silence.
inline void FloatsToInt16(const float* in, std::uint32_t n, std::int16_t* out, int stride) {
  if (!in) {
    for (std::uint32_t i = 0; i < n; ++i) out[i * stride] = 0;
    return;
  }
  for (std::uint32_t i = 0; i < n; ++i) out[i * stride] = FloatToInt16(in[i]);
}

}  // namespace ostrel
