// The floor under any Qt program that shows a window and wakes at the frame clock's pace: an
// empty window, and a timer that fires every frame and does nothing. What the peer comparison
// measures for it is the cost of the wake-ups alone (the event loop, the kernel, the
// hypervisor), which no display at 50 frames a second avoids. Runs until it is terminated.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "display/FrameClock.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Qt wake floor"));
  window.resize(1368, 720);  // about the main window with 24 meters
  window.show();
  QTimer frame;
  frame.setTimerType(Qt::PreciseTimer);
  frame.setInterval(ostrel::FrameClock::kDefaultIntervalMs);
  frame.start();
  return app.exec();
}
