// The frame clock on a real X server: a meter's changed part goes to the X window as a
// request of our own, past the backing store's paint and flush. The server's pixels must show
// it, and so must the backing store, which Qt flushes again on its own (an expose, a repaint
// of other controls) and which would otherwise put the old picture back on screen.
#include "FrameCopyTestSource.h"
#include "app/ProgramIdentity.h"
#include "display/FrameClock.h"
#include "display/X11WindowPut.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace ostrel {
namespace {

using test::CopySource;

struct Window {
  QWidget window;
  CopySource* source;
  explicit Window(bool translucent = false) {
    // The X11 platform takes the program's name for every window's class from the first
    // window made; the program's other tests here check it.
    SetProgramIdentity();
    if (translucent) window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(120, 200);
    source = new CopySource(&window);
    source->setGeometry(20, 30, 40, 150);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    source->paints = 0;
  }
  // The window's pixels as the X server holds them.
  QImage Shot() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
};

// Rows 100..109 of the control (rows 130..139 of the window; the picture leaves out the
// control's edge, columns 20 and 59 of the window), in each picture format the copy
// converts; a colour with three different channels shows a swap of red and blue, and the
// pixels just outside the part show one copied one off.
TEST(FrameClockOnX, APartGoesToTheServerAndIntoTheBackingStore) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run this program through on_xvfb.sh";
  const QColor colour(200, 40, 90);
  for (QImage::Format format :
       {QImage::Format_Indexed8, QImage::Format_RGB888, QImage::Format_RGB32}) {
    SCOPED_TRACE(format);
    Window w;
    ASSERT_TRUE(x11_put::Usable(w.window.windowHandle()));
    w.source->SetPicture(format, colour);
    FrameClock& clock = FrameClock::Instance();
    const long long puts = x11_put::PutCount();
    clock.RequestUpdate(w.source, QRect(0, 100, 40, 10), w.source);
    clock.Flush();
    EXPECT_EQ(x11_put::PutCount(), puts + 1);
    const auto check = [&](const char* when) {
      const QImage shot = w.Shot();
      for (QPoint inside : {QPoint(21, 130), QPoint(58, 139), QPoint(40, 135)})
        EXPECT_EQ(shot.pixelColor(inside), colour)
            << when << ": inside the part at " << inside.x() << "," << inside.y();
      for (QPoint outside : {QPoint(20, 135), QPoint(59, 135), QPoint(40, 129), QPoint(40, 140)})
        EXPECT_EQ(shot.pixelColor(outside), QColor(Qt::gray))
            << when << ": outside the part at " << outside.x() << "," << outside.y();
    };
    check("after the frame");
    // Qt puts its whole picture on screen again: the part must be in it.
    w.window.backingStore()->flush(QRegion(w.window.rect()), w.window.windowHandle());
    check("after the backing store's own flush");
    EXPECT_EQ(w.source->paints, 0);
  }
}

// A window with an alpha channel (depth 32) is not one the requests fit: its parts still reach
// the screen, through the backing store.
TEST(FrameClockOnX, AWindowWithAlphaTakesTheBackingStoresWay) {
  Window w(/*translucent=*/true);
  ASSERT_GT(w.window.windowHandle()->format().alphaBufferSize(), 0)
      << "the X server offers no visual with alpha";
  EXPECT_FALSE(x11_put::Usable(w.window.windowHandle()));
  const QColor colour(200, 40, 90);
  w.source->SetPicture(QImage::Format_RGB32, colour);
  FrameClock& clock = FrameClock::Instance();
  const long long puts = x11_put::PutCount();
  const long long copies = clock.DirectCopyCount();
  clock.RequestUpdate(w.source, QRect(0, 100, 40, 10), w.source);
  clock.Flush();
  EXPECT_EQ(x11_put::PutCount(), puts);
  EXPECT_EQ(clock.DirectCopyCount(), copies + 1);
  EXPECT_EQ(w.Shot().pixelColor(40, 135), colour);
}

}  // namespace
}  // namespace ostrel
