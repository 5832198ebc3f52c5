#pragma once
// How well a text reads where it is drawn, judged on pixels: the same area rendered once with
// the text and once without it. The pixels that differ are the text's; each is compared with
// the ground the same spot shows without the text, so whatever drew the colours (palette,
// style sheet, gradient, a widget's own colours) is judged by its result.

#include <QImage>

#include "platform/Contrast.h"  // PixelContrast, which the checks of drawn text use

namespace ostrel {

struct TextReading {
  int inkPixels = 0;  // pixels the text changes
  // The box around them, in the images' pixels; empty when there is no ink.
  int inkLeft = 0, inkTop = 0, inkWidth = 0, inkHeight = 0;
  // Columns of the box with ink in them, and the widest run of columns without (a space
  // between words is narrow; a letter drawn in its ground's colour leaves a wide one).
  int inkColumns = 0, widestGap = 0;
  // The text's weakest stretch: along the text, stretches about two letters wide are taken in
  // turn, each judged by its strongest pixel (the middle of a stroke, not an anti-aliased
  // edge), and the weakest of them counts, so that a text fading into its ground over part of
  // its length reads as weak. 1 (no difference) to 21 (black on white); 0 when there is no ink.
  double contrast = 0;
};

// Both images must have the same size; they are compared pixel by pixel, alpha ignored.
TextReading ReadDrawnText(const QImage& with, const QImage& without);

}  // namespace ostrel
