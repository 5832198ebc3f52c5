/*
 * Computes the contrast ratio of two colours: each channel is converted to linear light, the
 * channels are weighted into a luminance, and the lighter luminance plus 0.05 is divided by the
 * darker plus 0.05. PixelContrast reads the linear values from a 256-entry table built once, on
 * its first call.
 */
#include "platform/Contrast.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel {

namespace {

// An sRGB channel (0..1) in linear light.
double Linear(double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double Luminance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// White against black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1; the order of
// the two arguments does not change the result.
double Ratio(double la, double lb) { return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05); }

// Linear light of every 8-bit channel value.
const std::array<double, 256>& LinearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[std::size_t(i)] = Linear(i / 255.0);
    return t;
  }();
  return table;
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  return Ratio(Luminance(Linear(a.redF()), Linear(a.greenF()), Linear(a.blueF())),
               Luminance(Linear(b.redF()), Linear(b.greenF()), Linear(b.blueF())));
}

double PixelContrast(QRgb a, QRgb b) {
  const auto& lin = LinearTable();
  const auto luminance = [&lin](QRgb c) {
    return Luminance(lin[std::size_t(qRed(c))], lin[std::size_t(qGreen(c))],
                     lin[std::size_t(qBlue(c))]);
  };
  return Ratio(luminance(a), luminance(b));
}

}  // namespace ostrel
