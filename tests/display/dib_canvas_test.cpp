// The off-screen pixel surface: depths, clipped and dotted fills, copies, palette.
#include <gtest/gtest.h>

#include <QPainter>

#include "display/MMDIBCanvas.h"
#include "platform/MMError.h"
#include "platform/controls/MMDIBGraphicControl.h"

namespace ostrel {
namespace {

// Tests the off-screen pixel canvas at 8 and 24 bits, driving it through SetColor, fills and
// copies and reading each pixel back with PixelColor. The parameterized cases run once per depth,
// through the instantiation below, and cover clipped fills, dotted fills, whole and rectangle
// copies, and drawing onto a painter's device. The plain cases check that only those two depths
// are accepted and that an 8-bit palette is exact up to 256 colours, then nearest. They also check
// that rectangle copies keep colours across palettes and that a control's depth hook fires only on
// a real change.
class DibDepth : public ::testing::TestWithParam<int> {};

TEST_P(DibDepth, FillsClipToTheSurface) {
  TMMDIBCanvas c(GetParam());
  c.SetSize(6, 4);
  TMMDIBDrawScope draw(c);
  c.SetColor(clTeal);
  c.Fill();
  c.SetColor(clRed);
  // Before clipping the rectangle spans x 4..13 and y -2..1.
  c.FillRect(QRect(4, -2, 10, 4));  // covers columns 4..5, rows 0..1 once clipped
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(c.PixelColor(x, y), x >= 4 && y <= 1 ? clRed : clTeal) << x << "," << y;
  c.FillRect(QRect(-5, -5, 3, 3));  // entirely outside: nothing happens
  EXPECT_EQ(c.PixelColor(0, 0), clTeal);
}

TEST_P(DibDepth, DottedFillPaintsEvenOffsetsFromTheRectanglesOwnCorner) {
  TMMDIBCanvas c(GetParam());
  c.SetSize(7, 5);
  c.SetColor(clBlack);
  c.Fill();
  c.SetColor(clYellow);
  c.DottedFillRect(QRect(1, 1, 5, 3));
  c.SetColor(clLime);
  c.DottedFillRect(QRect(-1, -1, 3, 3));  // clipped: the grid stays at (-1,-1)
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      TColor want = clBlack;
      if (x >= 1 && x <= 5 && y >= 1 && y <= 3 && (x - 1) % 2 == 0 && (y - 1) % 2 == 0)
        want = clYellow;
      // The lime grid anchored at (-1,-1) falls on -1 and 1 on each axis, so only (1,1) is on the
      // surface, and it overwrites the yellow dot there.
      if (x == 1 && y == 1) want = clLime;
      EXPECT_EQ(c.PixelColor(x, y), want) << x << "," << y;
    }
}

TEST_P(DibDepth, CopiesWholeSurfacesAndSingleRectangles) {
  TMMDIBCanvas back(GetParam()), live(GetParam());
  back.SetSize(4, 4);
  live.SetSize(4, 4);
  back.SetColor(clMaroon);
  back.Fill();
  live.CopyFrom(back);
  live.SetColor(clAqua);
  live.Fill();
  // Only the 2x2 block at the same position is taken from back; the rest keeps the aqua fill.
  live.CopyRect(back, QRect(1, 1, 2, 2));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(live.PixelColor(x, y),
                (x == 1 || x == 2) && (y == 1 || y == 2) ? clMaroon : clAqua);
  TMMDIBCanvas other(GetParam());
  other.SetSize(3, 4);
  // A 3x4 source against a 4x4 target: whole-surface copies need equal sizes.
  EXPECT_THROW(live.CopyFrom(other), EMMDIBError);
}

TEST_P(DibDepth, DrawsOntoADeviceWithItsOwnColours) {
  TMMDIBCanvas c(GetParam());
  c.SetSize(2, 1);
  c.SetColor(clCream);
  c.FillRect(QRect(0, 0, 1, 1));
  c.SetColor(clNavy);
  c.FillRect(QRect(1, 0, 1, 1));
  QImage screen(4, 3, QImage::Format_RGB32);
  screen.fill(Qt::white);
  QPainter p(&screen);
  // The 2x1 canvas lands at (1,1) and (2,1), so column 0 of that row keeps the white fill.
  c.Draw(p, QRect(1, 1, 2, 1));
  p.end();
  EXPECT_EQ(FromQColor(screen.pixelColor(1, 1)), clCream);
  EXPECT_EQ(FromQColor(screen.pixelColor(2, 1)), clNavy);
  EXPECT_EQ(FromQColor(screen.pixelColor(0, 1)), clWhite);
}

INSTANTIATE_TEST_SUITE_P(BothDepths, DibDepth, ::testing::Values(8, 24));

TEST(DibCanvas, OnlyEightAndTwentyFourBitsAreSupported) {
  for (int bits : {1, 4, 15, 16, 32}) {
    TMMDIBCanvas c(8);
    try {
      c.SetBitCount(bits);
      ADD_FAILURE() << bits << " bits accepted";
    } catch (const EMMDIBError& e) {
      EXPECT_STREQ(e.what(), "Bitlength not supported yet");
    }
    // A rejected depth leaves the canvas at its previous 8 bits.
    EXPECT_EQ(c.BitCount(), 8);
  }
  EXPECT_THROW(TMMDIBCanvas(16), EMMDIBError);
  TMMDIBCanvas c(8);
  c.SetBitCount(24);
  EXPECT_EQ(c.BitCount(), 24);
  EXPECT_EQ(c.Image().format(), QImage::Format_RGB888);
}

TEST(DibCanvas, EightBitPaletteIsExactUpTo256ColoursThenNearest) {
  TMMDIBCanvas c(8);
  c.SetSize(257, 1);
  for (int i = 0; i < 256; ++i) {  // black is already the first entry
    // Shifting by 8 puts i in the green byte; for example, i = 255 gives 0x00FF00.
    c.SetColor(TColor(i) << 8);    // 256 greens, 0x000000 .. 0x00FF00
    c.FillRect(QRect(i, 0, 1, 1));
  }
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.PixelColor(i, 0), TColor(i) << 8);
  // With all 256 entries in use the colour cannot be added; 0x00FE00 differs from it by one in red
  // only.
  c.SetColor(0x01FE00);  // no room left: nearest entry
  c.FillRect(QRect(256, 0, 1, 1));
  EXPECT_EQ(c.PixelColor(256, 0), TColor(0x00FE00));
}

TEST(DibCanvas, RectangleCopyKeepsColoursWhenPalettesDiffer) {
  TMMDIBCanvas a(8), b(8);
  a.SetSize(2, 1);
  b.SetSize(2, 1);
  a.SetColor(clRed);  // a's palette: black, red, lime; b's: black, lime, red
  a.Fill();
  a.SetColor(clLime);
  a.FillRect(QRect(1, 0, 1, 1));
  b.SetColor(clLime);
  b.SetColor(clRed);
  // The same colours sit at different indices in the two palettes, so the copy must carry colours
  // rather than raw indices.
  b.CopyRect(a, QRect(0, 0, 2, 1));
  EXPECT_EQ(b.PixelColor(0, 0), clRed);
  EXPECT_EQ(b.PixelColor(1, 0), clLime);
}

class DepthWatcher : public TMMDIBGraphicControl {
 public:
  int changes = 0;

 protected:
  void DIBBitCountChanged() override { ++changes; }
};

TEST(DibGraphicControl, DepthChangesOnlyForNewSupportedDepths) {
  DepthWatcher w;
  EXPECT_EQ(w.DIBBitCount(), 8);
  // Setting the current depth again must not call the hook.
  w.SetDIBBitCount(8);
  EXPECT_EQ(w.changes, 0);
  EXPECT_THROW(w.SetDIBBitCount(16), EMMDIBError);
  EXPECT_EQ(w.DIBBitCount(), 8);
  EXPECT_EQ(w.changes, 0);
  w.SetDIBBitCount(24);
  EXPECT_EQ(w.DIBBitCount(), 24);
  EXPECT_EQ(w.changes, 1);
}

}  // namespace
}  // namespace ostrel
