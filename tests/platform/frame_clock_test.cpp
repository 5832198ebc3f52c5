// The frame clock: screen copies requested between two frames reach Qt once, as the union
// of their rectangles; a control that went away in between is skipped; an idle clock stops.
#include "platform/FrameClock.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <memory>

namespace ostrel {
namespace {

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

// A control with a picture of its own: its paint event draws grey, its frame copy draws
// the colour it holds, so the window's pixels tell which way a part reached the screen.
class CopySource : public QWidget, public FrameCopySource {
 public:
  explicit CopySource(QWidget* parent) : QWidget(parent) {}
  QColor copyColour = Qt::red;
  int paints = 0;
  void PaintFrameCopy(QPainter& p, const QRect& rect) const override {
    p.fillRect(rect, copyColour);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    ++paints;
    QPainter(this).fillRect(e->rect(), Qt::gray);
  }
};

struct CopyWindow {
  QWidget window;
  CopySource* source;
  QWidget* cover;  // a sibling stacked above the source, hidden until a case shows it
  CopyWindow() {
    window.resize(200, 200);
    window.setAutoFillBackground(true);
    source = new CopySource(&window);
    source->setGeometry(10, 10, 40, 150);
    cover = new QWidget(&window);
    cover->setGeometry(30, 50, 60, 20);
    cover->setAutoFillBackground(true);
    cover->setPalette(QPalette(Qt::blue));
    cover->hide();
    window.show();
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
TEST(FrameClock, AClearPartIsCopiedStraightToTheWindow) {
  CopyWindow w;
  FrameClock& clock = FrameClock::Instance();
  const long long copies = clock.DirectCopyCount();
  clock.RequestUpdate(w.source, QRect(0, 100, 40, 10), w.source);
  clock.Flush();
  EXPECT_EQ(clock.DirectCopyCount(), copies + 1);
  EXPECT_EQ(w.At(20, 115), QColor(Qt::red)) << "window pixel inside the copied part";
  EXPECT_EQ(w.At(20, 50), QColor(Qt::gray)) << "outside the part the window is unchanged";
  EXPECT_EQ(w.source->paints, 0);
}

TEST(FrameClock, APartThatMayBeCoveredTakesTheOrdinaryUpdate) {
  struct Case {
    const char* what;
    std::function<void(CopyWindow&)> arrange;
  };
  const Case cases[] = {
      {"a sibling above overlaps it", [](CopyWindow& w) { w.cover->show(); }},
      {"direct copies are off", [](CopyWindow&) { FrameClock::Instance().SetDirectCopies(false); }},
      {"the control is hidden", [](CopyWindow& w) { w.source->hide(); }},
      {"the same frame also asked for an ordinary update",
       [](CopyWindow& w) { FrameClock::Instance().RequestUpdate(w.source, QRect(0, 0, 5, 5)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyWindow w;
    FrameClock& clock = FrameClock::Instance();
    c.arrange(w);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    w.source->paints = 0;
    const long long copies = clock.DirectCopyCount();
    clock.RequestUpdate(w.source, QRect(0, 40, 40, 60), w.source);
    clock.Flush();
    EXPECT_EQ(clock.DirectCopyCount(), copies);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    if (w.source->isVisible()) {
      EXPECT_EQ(w.source->paints, 1);
      EXPECT_EQ(w.At(20, 100), QColor(Qt::gray));
    }
    if (w.cover->isVisible()) {
      EXPECT_EQ(w.At(40, 60), QColor(Qt::blue)) << "the cover stays on top";
    }
    clock.SetDirectCopies(true);
  }
}

}  // namespace
}  // namespace ostrel
