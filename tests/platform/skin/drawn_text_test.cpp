// Reading a text on its pixels: the pixels that differ between a rendering with the text and
// one without are its ink, each judged against the ground the same spot shows without it, and
// the text counts as strong as its weakest stretch. Drawn here by hand: bars stand for letters.
#include "platform/skin/DrawnText.h"

#include <gtest/gtest.h>
#include <QPainter>

#include <functional>

namespace ostrel {
namespace {

constexpr int kWidth = 120, kHeight = 30;
// Eight "letters" 4 pixels wide and 12 high, 2 apart, from x = 10: ink from 10 to 55.
constexpr int kLetters = 8, kLetterWidth = 4, kLetterGap = 2, kLeft = 10, kTop = 9, kTall = 12;

QImage Ground(const QColor& colour) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// The letters drawn over `ground`, letter i in colour(i).
QImage Written(const QImage& ground, const std::function<QColor(int)>& colour) {
  QImage image = ground;
  QPainter p(&image);
  for (int i = 0; i < kLetters; ++i)
    p.fillRect(kLeft + i * (kLetterWidth + kLetterGap), kTop, kLetterWidth, kTall, colour(i));
  return image;
}

TEST(DrawnTextTest, ContrastIsThatOfTheWeakestStretchOfInkAgainstItsOwnGround) {
  const QImage white = Ground(Qt::white);
  // A ground that darkens from left to right: each letter is judged on what lies under it.
  QImage shaded(kWidth, kHeight, QImage::Format_RGB32);
  for (int x = 0; x < kWidth; ++x)
    for (int y = 0; y < kHeight; ++y) shaded.setPixelColor(x, y, QColor::fromHsv(0, 0, 255 - x));
  struct Case {
    const char* what;
    QImage with, without;
    double contrast;  // expected, to two decimals
  } const cases[] = {
      {"black on white", Written(white, [](int) { return QColor(Qt::black); }), white, 21.0},
      {"grey #767676 on white: the guidelines' 4.54 : 1",
       Written(white, [](int) { return QColor(0x76, 0x76, 0x76); }), white, 4.54},
      // Strong letters on the left, the right half faded almost to the ground: the faded part
      // counts, not the strong one.
      {"fading half",
       Written(white, [](int i) { return i < 4 ? QColor(Qt::black) : QColor(0xee, 0xee, 0xee); }),
       white, 1.16},
      // Text the colour of its ground at every spot: no ink at all.
      {"ground-coloured", shaded, shaded, 0.0},
      // White letters on the darkening ground, each against its own spot: the weakest stretch
      // is the first (columns 10 to 21, two letters), its strongest pixel white over 255 - 19.
      {"white on a shaded ground", Written(shaded, [](int) { return QColor(Qt::white); }), shaded,
       PixelContrast(qRgb(255, 255, 255), qRgb(236, 236, 236))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextReading r = ReadDrawnText(c.with, c.without);
    EXPECT_NEAR(r.contrast, c.contrast, 0.006);
  }
}

TEST(DrawnTextTest, InkIsMeasuredWhereverItFallsAndAnAntiAliasedEdgeDoesNotWeakenIt) {
  const QImage white = Ground(Qt::white);
  const QImage letters = Written(white, [](int) { return QColor(Qt::black); });
  TextReading r = ReadDrawnText(letters, white);
  EXPECT_EQ(r.inkPixels, kLetters * kLetterWidth * kTall);
  EXPECT_EQ(r.inkLeft, kLeft);
  EXPECT_EQ(r.inkTop, kTop);
  EXPECT_EQ(r.inkWidth, kLetters * (kLetterWidth + kLetterGap) - kLetterGap);
  EXPECT_EQ(r.inkHeight, kTall);
  EXPECT_EQ(r.inkColumns, kLetters * kLetterWidth);
  EXPECT_EQ(r.widestGap, kLetterGap);

  // Grey fringes on both sides of every letter (anti-aliasing): more ink, the same strength.
  QImage fringed = letters;
  {
    QPainter p(&fringed);
    for (int i = 0; i < kLetters; ++i) {
      const int x = kLeft + i * (kLetterWidth + kLetterGap);
      p.fillRect(x - 1, kTop, 1, kTall, QColor(0xc0, 0xc0, 0xc0));
      p.fillRect(x + kLetterWidth, kTop, 1, kTall, QColor(0xe0, 0xe0, 0xe0));
    }
  }
  r = ReadDrawnText(fringed, white);
  EXPECT_DOUBLE_EQ(r.contrast, 21.0);
  EXPECT_EQ(r.widestGap, 0);

  // Letters missing in the middle (drawn in their ground's colour) leave a wide gap.
  const QImage holed =
      Written(white, [](int i) { return i >= 2 && i < 6 ? QColor(Qt::white) : QColor(Qt::black); });
  r = ReadDrawnText(holed, white);
  EXPECT_EQ(r.inkColumns, 4 * kLetterWidth);
  EXPECT_EQ(r.widestGap, 4 * (kLetterWidth + kLetterGap) + kLetterGap);

  // Nothing differs: no ink, nothing to read.
  r = ReadDrawnText(white, white);
  EXPECT_EQ(r.inkPixels, 0);
  EXPECT_EQ(r.contrast, 0.0);
  // Renderings that cannot be compared read as no text.
  EXPECT_EQ(ReadDrawnText(letters, Ground(Qt::white).scaled(10, 10)).inkPixels, 0);
}

}  // namespace
}  // namespace ostrel
