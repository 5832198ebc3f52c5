#pragma once
// How well text stands out from its ground: the contrast ratio of the web's accessibility
// guidelines, shared by the skin checks and the controls that keep their text readable.

#include <QColor>
#include <QRgb>

namespace ostrel {

// The contrast ratio of two colours, 1 (the same colour) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// The same for two 8-bit pixels, through a table: the drawn-text checks ask it of every
// pixel of a rendered window.
double PixelContrast(QRgb a, QRgb b);

}  // namespace ostrel
