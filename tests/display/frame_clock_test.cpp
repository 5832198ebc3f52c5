// The frame clock: screen copies requested between two frames reach Qt once, as the union
// of their rectangles; a control that went away in between is skipped; an idle clock stops.
#include "FrameCopyTestSource.h"
#include "display/FrameClock.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <memory>

namespace ostrel {
namespace {

using test::CopySource;

class PaintRecorder : public QWidget {
 public:
  QRegion painted;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent* e) override {
    painted += e->region();
    ++paints;
  }
};

TEST(FrameClock, RequestsBetweenFramesArriveOnceAsTheirUnion) {
  PaintRecorder w;
  w.resize(40, 200);
  w.show();
  QCoreApplication::processEvents();
  w.painted = QRegion();
  w.paints = 0;

  FrameClock& clock = FrameClock::Instance();
  clock.RequestUpdate(&w, QRect(0, 100, 40, 5));
  clock.RequestUpdate(&w, QRect(0, 90, 40, 5));
  clock.RequestUpdate(&w, QRect());  // nothing to copy
  QCoreApplication::processEvents();
  EXPECT_EQ(w.paints, 0) << "nothing reaches the screen before the frame";
  EXPECT_TRUE(clock.Pending());

  clock.Flush();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.paints, 1);
  EXPECT_TRUE(w.painted.contains(QRect(0, 90, 40, 15)));
  EXPECT_FALSE(clock.Pending());
}

TEST(FrameClock, ControlDestroyedBeforeTheFrameIsSkipped) {
  FrameClock& clock = FrameClock::Instance();
  auto w = std::make_unique<QWidget>();
  w->resize(10, 10);
  clock.RequestUpdate(w.get(), QRect(0, 0, 10, 10));
  w.reset();
  clock.Flush();  // must not touch the destroyed control
  EXPECT_FALSE(clock.Pending());
}

// While the connectors' pump paces the frames, the clock's own timer rests (one wake-up a
// frame, not two); the pump's Flush copies the requests, and when the pump stops with a
// request pending the clock ticks again by itself.
TEST(FrameClock, UnderAnExternalPaceItsOwnTimerRests) {
  PaintRecorder w;
  w.resize(40, 200);
  w.show();
  QCoreApplication::processEvents();
  w.paints = 0;
  FrameClock& clock = FrameClock::Instance();
  clock.Flush();
  clock.Flush();  // idle: the timer stops
  ASSERT_FALSE(clock.Ticking());

  clock.SetExternalPace(true);
  clock.RequestUpdate(&w, QRect(0, 0, 40, 5));
  EXPECT_FALSE(clock.Ticking());
  EXPECT_TRUE(clock.Pending());
  clock.Flush();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.paints, 1);

  clock.RequestUpdate(&w, QRect(0, 10, 40, 5));
  clock.SetExternalPace(false);
  EXPECT_TRUE(clock.Ticking()) << "a pending request is not left waiting";
  clock.Flush();
  clock.Flush();
  EXPECT_FALSE(clock.Ticking());
}

// The source sits in a panel, as a meter sits in its strip; the controls that could be
// drawn over it are hidden until a case shows one.
struct CopyWindow {
  QWidget window;
  QWidget* panel;
  CopySource* source;
  QWidget* cover;    // the panel's sibling, stacked above the panel
  QWidget* sibling;  // the source's sibling in the panel, stacked above it
  QWidget* child;    // a child of the source
  QWidget* under;    // the source's sibling in the panel, stacked below it
  static QWidget* Patch(QWidget* parent, const QRect& geometry) {
    auto* w = new QWidget(parent);
    w->setGeometry(geometry);
    w->setAutoFillBackground(true);
    w->setPalette(QPalette(Qt::blue));
    w->hide();
    return w;
  }
  CopyWindow() {
    window.resize(200, 200);
    window.setAutoFillBackground(true);
    panel = new QWidget(&window);
    panel->setGeometry(5, 5, 150, 190);
    under = Patch(panel, QRect(0, 60, 30, 20));
    source = new CopySource(panel);
    source->setGeometry(5, 5, 40, 150);  // at (10, 10) in the window
    source->SetPicture(QImage::Format_RGB888, Qt::red);
    cover = Patch(&window, QRect(30, 50, 60, 20));
    sibling = Patch(panel, QRect(25, 75, 60, 20));
    child = Patch(source, QRect(0, 80, 10, 10));
    window.show();
    // Shown once, so that showing one again sends nothing but its show event.
    for (QWidget* patch : {cover, sibling, child, under}) {
      patch->show();
      patch->hide();
    }
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    source->paints = 0;
  }
  QColor At(int x, int y) {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage().pixelColor(x, y);
  }
};

// A part of a control that offers its own picture reaches the window's pixels at the
// frame without a paint event; anything that could be on top of it, or a window not on
// screen, sends it the ordinary way.
// Picture formats: 8 bits with a colour table (meters' usual one) and 24 bits, converted row
// by row; 32 bits, copied; one with an alpha channel, drawn by a painter. A colour with three
// different channels shows a swap of red and blue; the pixels just outside the part show an edge
// copied one off.
TEST(FrameClock, AClearPartIsCopiedStraightToTheWindow) {
  const QColor colour(200, 40, 90);
  for (QImage::Format format : {QImage::Format_Indexed8, QImage::Format_RGB888,
                                QImage::Format_RGB32, QImage::Format_ARGB32}) {
    SCOPED_TRACE(format);
    CopyWindow w;
    w.source->SetPicture(format, colour);
    FrameClock& clock = FrameClock::Instance();
    const long long copies = clock.DirectCopyCount();
    // Rows 100..109 of the control, all its columns; the picture leaves out column 0 and
    // columns 39 on (the control is at (10, 10) in the window).
    clock.RequestUpdate(w.source, QRect(0, 100, 40, 10), w.source);
    clock.Flush();
    EXPECT_EQ(clock.DirectCopyCount(), copies + 1);
    const QImage shot = [&] {
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      return w.window.screen()->grabWindow(w.window.winId()).toImage();
    }();
    for (QPoint inside : {QPoint(11, 110), QPoint(48, 119), QPoint(30, 115)})
      EXPECT_EQ(shot.pixelColor(inside), colour)
          << "inside the part at " << inside.x() << "," << inside.y();
    for (QPoint outside : {QPoint(10, 115), QPoint(49, 115), QPoint(30, 109), QPoint(30, 120)})
      EXPECT_EQ(shot.pixelColor(outside), QColor(Qt::gray))
          << "outside the part at " << outside.x() << "," << outside.y();
    EXPECT_EQ(w.source->paints, 0);
  }
}

// A window resized since its backing store was last painted: the store is smaller than the
// window until Qt paints again, and a part at the window's new size would be written past
// its image. The frame leaves the part to the ordinary update, which catches the store up.
TEST(FrameClock, AWindowWhoseStoreLagsItsSizeTakesTheOrdinaryUpdate) {
  CopyWindow w;
  FrameClock& clock = FrameClock::Instance();
  w.window.resize(260, 260);
  ASSERT_NE(w.window.backingStore()->size(), w.window.size()) << "the store is behind";
  const long long copies = clock.DirectCopyCount();
  clock.RequestUpdate(w.source, QRect(0, 100, 40, 10), w.source);
  clock.Flush();
  EXPECT_EQ(clock.DirectCopyCount(), copies);
  EXPECT_EQ(w.At(30, 115), QColor(Qt::gray));
  EXPECT_GE(w.source->paints, 1);
}

// Each case starts from a frame that copied straight to the window, so that where the
// controls lie is already known: the change must be noticed.
TEST(FrameClock, APartThatMayBeCoveredTakesTheOrdinaryUpdate) {
  struct Case {
    const char* what;
    std::function<void(CopyWindow&)> before;  // before the first frame
    std::function<void(CopyWindow&)> arrange;
  };
  const auto nothing = [](CopyWindow&) {};
  const Case cases[] = {
      {"a sibling of its parent, stacked above, is shown over it", nothing,
       [](CopyWindow& w) { w.cover->show(); }},
      {"a sibling above is shown over it", nothing, [](CopyWindow& w) { w.sibling->show(); }},
      {"a child of its own is shown over it", nothing, [](CopyWindow& w) { w.child->show(); }},
      {"a sibling above moves over it",
       [](CopyWindow& w) {
         w.sibling->move(90, 170);
         w.sibling->show();
       },
       [](CopyWindow& w) { w.sibling->move(25, 75); }},
      {"a sibling below is raised above it", [](CopyWindow& w) { w.under->show(); },
       [](CopyWindow& w) { w.under->raise(); }},
      {"direct copies are off", nothing,
       [](CopyWindow&) { FrameClock::Instance().SetDirectCopies(false); }},
      {"the control is hidden", nothing, [](CopyWindow& w) { w.source->hide(); }},
      {"the same frame also asked for an ordinary update", nothing,
       [](CopyWindow& w) { FrameClock::Instance().RequestUpdate(w.source, QRect(0, 0, 5, 5)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyWindow w;
    FrameClock& clock = FrameClock::Instance();
    c.before(w);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    long long copies = clock.DirectCopyCount();
    clock.RequestUpdate(w.source, QRect(0, 140, 40, 5), w.source);
    clock.Flush();
    ASSERT_EQ(clock.DirectCopyCount(), copies + 1) << "the first frame copies straight";

    c.arrange(w);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    w.source->paints = 0;
    copies = clock.DirectCopyCount();
    clock.RequestUpdate(w.source, QRect(0, 40, 40, 60), w.source);
    clock.Flush();
    EXPECT_EQ(clock.DirectCopyCount(), copies);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    if (w.source->isVisible()) {
      EXPECT_EQ(w.source->paints, 1);
      EXPECT_EQ(w.At(20, 100), QColor(Qt::gray));
    }
    for (QWidget* cover : {w.cover, w.sibling, w.child, w.under}) {
      if (!cover->isVisible()) continue;
      const QPoint inside = cover->mapTo(&w.window, QPoint(5, 5));
      EXPECT_EQ(w.At(inside.x(), inside.y()), QColor(Qt::blue)) << "the cover stays on top";
    }
    clock.SetDirectCopies(true);
  }
}

}  // namespace
}  // namespace ostrel
