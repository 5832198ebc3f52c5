#pragma once
// Float samples (full scale ±1.0, as JACK gives them) to 16-bit PCM.

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
namespace float_samples_detail {
// Eight samples exactly as FloatToInt16 gives them. The compiler does not vectorise the
// scalar form (its clipping compares may trap), and the audio thread converts 24 channels:
// NaN is cleared first (the min and max below would pass it on), and the conversion rounds
// in the current rounding mode, as the scalar form's adding and taking away does.
inline __m128i EightToInt16(const float* in) {
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  __m128 a = _mm_mul_ps(_mm_loadu_ps(in), scale);
  __m128 b = _mm_mul_ps(_mm_loadu_ps(in + 4), scale);
  a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
  b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
  a = _mm_min_ps(_mm_max_ps(a, low), high);
  b = _mm_min_ps(_mm_max_ps(b, low), high);
  return _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
}
}  // namespace float_samples_detail
#endif

// `n` samples of one channel into every `stride`-th slot of `out`; no input is silence.
inline void FloatsToInt16(const float* in, std::uint32_t n, std::int16_t* out, int stride) {
  if (!in) {
    for (std::uint32_t i = 0; i < n; ++i) out[i * stride] = 0;
    return;
  }
  std::uint32_t i = 0;
#if defined(__SSE2__)
  if (stride == 1)
    for (; i + 8 <= n; i += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       float_samples_detail::EightToInt16(in + i));
#endif
  for (; i < n; ++i) out[i * stride] = FloatToInt16(in[i]);
}

// `n` frames of two channels, interleaved into `out` (left first); a channel with no input
// is silence.
inline void FloatPairToInt16(const float* left, const float* right, std::uint32_t n,
                             std::int16_t* out) {
  std::uint32_t i = 0;
#if defined(__SSE2__)
  if (left && right) {
    for (; i + 8 <= n; i += 8) {
      const __m128i l = float_samples_detail::EightToInt16(left + i);
      const __m128i r = float_samples_detail::EightToInt16(right + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
  }
#endif
  FloatsToInt16(left ? left + i : nullptr, n - i, out + 2 * i, 2);
  FloatsToInt16(right ? right + i : nullptr, n - i, out + 2 * i + 1, 2);
}

}  // namespace ostrel
