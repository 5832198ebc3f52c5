/*
 * Finds a text's ink by comparing two same-sized renderings pixel by pixel, one with the text and
 * one without. It sums the ink up as a TextReading: its box, its inked columns and widest gap, and
 * the contrast of its weakest stretch. Each column keeps its strongest contrast, which both the
 * gap count and the stretch scan read.
 */
#include "platform/skin/DrawnText.h"

#include <algorithm>
#include <vector>

#include "platform/Contrast.h"

namespace ostrel {

TextReading ReadDrawnText(const QImage& withText, const QImage& withoutText) {
  TextReading r;
  // Mismatched or null images give the all-zero reading, as does a rendering with no ink below.
  if (withText.size() != withoutText.size() || withText.isNull()) return r;
  const QImage with = withText.convertToFormat(QImage::Format_RGB32);
  const QImage without = withoutText.convertToFormat(QImage::Format_RGB32);
  const int w = with.width(), h = with.height();
  // The strongest contrast of each column's ink; 0 where a column has none.
  std::vector<double> column(std::size_t(w), 0.0);
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(with.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      // Only colour counts; the top byte, alpha, is masked off.
      if ((a[x] & 0xffffff) == (b[x] & 0xffffff)) continue;
      ++r.inkPixels;
      double& best = column[std::size_t(x)];
      best = std::max(best, PixelContrast(a[x], b[x]));
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (r.inkPixels == 0) return r;
  r.inkLeft = left;
  r.inkTop = top;
  r.inkWidth = right - left + 1;
  r.inkHeight = bottom - top + 1;
  int gap = 0;
  for (int x = left; x <= right; ++x) {
    if (column[std::size_t(x)] > 0) {
      ++r.inkColumns;
      gap = 0;
    } else {
      r.widestGap = std::max(r.widestGap, ++gap);
    }
  }
  // About two letters: a letter is roughly half as wide as the text is high.
  const int stretch = std::max(4, r.inkHeight);
  r.contrast = 21;
  for (int from = left; from <= right; from += stretch) {
    int to = std::min(right, from + stretch - 1);
    // A short remainder joins the stretch before it.
    if (right - to < stretch / 2) to = right;
    double best = 0;
    for (int x = from; x <= to; ++x) best = std::max(best, column[std::size_t(x)]);
    if (best > 0) r.contrast = std::min(r.contrast, best);
    if (to == right) break;
  }
  return r;
}

}  // namespace ostrel
