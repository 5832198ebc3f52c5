// Cost of one display frame of the main window's 24 meters: every meter asked for a part of
// its bar, then the frame clock's Flush, which finds where each meter lies and what could
// cover it, copies the parts into the window's backing store and flushes them. The window
// is built the way the main window is (a scroll area, a host, 24 strips each holding a
// meter, a picture, a hidden scale and a label), so the walk up to the window meets the same
// controls. Offscreen by default (our side only); under an X server
// (QT_QPA_PLATFORM=xcb DISPLAY=...) it includes the flush to the server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include "display/FrameClock.h"
#include "metering/MMLevel.h"
#include "metering/TickService.h"

namespace {

using namespace ostrel;

constexpr int kMeters = 24;
constexpr int kStripWidth = 57, kStripHeight = 688, kBarHeight = 640;

struct Desk {
  QWidget window;
  std::vector<TMMLevel*> meters;
  explicit Desk(TickService& ticks) {
    window.resize(kMeters * kStripWidth, kStripHeight + 80);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("title panel"), &window);
    column->addWidget(title);
    auto* scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget;
    host->setFixedSize(kMeters * kStripWidth, kStripHeight);
    for (int n = 0; n < kMeters; ++n) {
      auto* strip = new QWidget(host);
      strip->setGeometry(n * kStripWidth, 0, kStripWidth, kStripHeight);
      auto* meter = new TMMLevel(strip, ticks);
      meter->SetKind(lkVertical);
      meter->SetBounds(1, 11, 18, kBarHeight);
      meters.push_back(meter);
      auto* picture = new QLabel(strip);
      picture->setGeometry(20, 1, 37, kBarHeight);
      auto* scale = new QLabel(strip);
      scale->setGeometry(20, 12, 37, kBarHeight);
      scale->hide();
      auto* label = new QLabel(QString::number(n + 1), strip);
      label->setGeometry(1, 661, 55, 26);
    }
    scroll->setWidget(host);
    column->addWidget(scroll, 1);
    window.show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
  }
};

// Every meter's changed part is `rows` high and moves down the bar from frame to frame, as
// with a moving signal. The second argument forces the path (display/Display.h): 2 X requests
// (on an X server; elsewhere the same as 1), 1 the backing store, 0 Qt's repaint.
void BM_FrameOf24Meters(benchmark::State& state) {
  TickService ticks(TickService::Mode::kManual);
  Desk desk(ticks);
  FrameClock& clock = FrameClock::Instance();
  const int path = int(state.range(1));
  clock.SetDirectCopies(path != 0);
  clock.SetX11Puts(path == 2);
  const int rows = int(state.range(0));
  int top = 0;
  for (auto _ : state) {
    for (TMMLevel* m : desk.meters) clock.RequestUpdate(m, QRect(1, 1 + top, 16, rows), m);
    clock.Flush();
    top = (top + 37) % (kBarHeight - rows - 2);
    // Ordinary updates are painted by the event loop.
    if (path == 0) QApplication::processEvents();
  }
  static const char* const kPaths[] = {"Qt's repaint", "backing store", "X requests"};
  state.SetLabel(std::to_string(rows) + " rows a meter, " + kPaths[path]);
  clock.SetDirectCopies(true);
  clock.SetX11Puts(true);
}
BENCHMARK(BM_FrameOf24Meters)->ArgsProduct({{8, 200}, {2, 1, 0}});

}  // namespace
