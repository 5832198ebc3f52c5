// The three ways a meter's changed bar reaches the screen (display/Display.h) leave the same
// pixels: Qt's ordinary paint, a copy into the backing store, and X requests of our own. The
// same desk of meters goes through the same readings and frames once per path, on a real X
// server; after every frame the window's pixels as the server holds them, and the backing
// store's image, must equal those of the ordinary paint.
#include "display/FrameClock.h"
#include "display/X11WindowPut.h"
#include "metering/MMLevel.h"
#include "metering/TickService.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

enum class Path { kOrdinary, kBackingStore, kX11 };

const char* Name(Path p) {
  switch (p) {
    case Path::kOrdinary:
      return "ordinary paint";
    case Path::kBackingStore:
      return "backing store";
    case Path::kX11:
      return "X requests";
  }
  return "?";
}

// What one frame left: the window's pixels on the server and in its backing store.
struct Frame {
  QImage server;
  QImage store;
};

constexpr int kFrames = 26;

// Meters laid out as the main window lays them out (a panel, strips, a meter in each), in
// the shapes and depths the program uses and a few it allows: 8 and 24 bits, spaced and solid
// spots, several marker spots, dotted unlit spots, reversed, horizontal and symmetric bars.
// A control stacked above covers part of one meter, and moves to another during the run; one
// strip is hidden for a few frames.
struct Desk {
  TickService ticks{TickService::Mode::kManual};  // outlives the meters
  QWidget window;
  std::vector<TMMLevel*> meters;
  QWidget* panel;
  QWidget* hiddenStrip = nullptr;
  QWidget* cover;

  QWidget* Strip(const QRect& geometry) {
    auto* strip = new QWidget(panel);
    strip->setGeometry(geometry);
    return strip;
  }
  TMMLevel* Meter(QWidget* strip, TMMLevelKind kind, const QRect& bounds, int bits) {
    auto* m = new TMMLevel(strip, ticks);
    m->SetDIBBitCount(bits);
    m->SetKind(kind);
    m->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    m->Bevel()->SetBevelOuter(bvRaised);
    m->SetLogAmp(false);
    m->SetPeakDelay(2);
    m->SetPeakSpeed(1);
    TPCMWaveFormat mono;
    mono.nChannels = 1;
    mono.nBlockAlign = 2;
    mono.nAvgBytesPerSec = 88200;
    m->SetPCMFormat(mono);
    meters.push_back(m);
    return m;
  }

  Desk() {
    window.resize(300, 250);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(QColor(60, 60, 60)));
    panel = new QWidget(&window);
    panel->setGeometry(5, 5, 290, 240);

    TMMLevel* m = Meter(Strip({0, 0, 30, 230}), lkVertical, {2, 2, 18, 222}, 8);
    m->SetSpotWidth(2);
    m->SetSpotSpace(1);

    m = Meter(Strip({30, 0, 30, 230}), lkVertical, {2, 2, 18, 222}, 24);
    m->SetSpotWidth(1);
    m->SetSpotSpace(0);
    m->SetNumPeaks(3);
    m->SetBar2Color(clLime);
    m->SetInactiveDoted(true);
    m->SetDirection(dirReversed);

    m = Meter(Strip({60, 0, 30, 230}), lkVertical, {2, 2, 18, 222}, 8);
    m->SetSpotWidth(3);
    m->SetSpotSpace(2);
    m->SetActiveDoted(true);
    m->SetBar1Color(clYellow);

    hiddenStrip = Strip({90, 0, 30, 230});
    m = Meter(hiddenStrip, lkVertical, {2, 2, 18, 222}, 24);
    m->SetSpotWidth(2);
    m->SetSpotSpace(1);
    m->SetNumPeaks(2);

    QWidget* wide = Strip({125, 0, 160, 60});
    m = Meter(wide, lkHorizontal, {0, 2, 158, 16}, 8);
    m->SetSpotWidth(2);
    m->SetSpotSpace(1);
    m = Meter(wide, lkHorizontal, {0, 24, 158, 16}, 24);
    m->SetSpotWidth(3);
    m->SetSpotSpace(1);
    m->SetDirection(dirSymetric);

    // Stacked above every strip (made after them): over rows 90..129 of the third meter.
    cover = new QWidget(panel);
    cover->setGeometry(55, 90, 40, 40);
    cover->setAutoFillBackground(true);
    cover->setPalette(QPalette(QColor(20, 90, 200)));

    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    Settle();
  }

  static void Settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }

  // One display frame: the peak markers' tick runs, every meter takes a few readings
  // (composed once, as under the connectors' pump), and the clock hands the frame on.
  void RunFrame(int frame) {
    if (frame == 8) hiddenStrip->hide();
    if (frame == 14) hiddenStrip->show();
    if (frame == 17) cover->move(0, 150);  // now over the first meter's lower part
    // Rising for twelve frames, then falling, each meter at its own height; the markers stay
    // up for a while and then fall spot by spot.
    // The markers' tick runs before the readings: what it moved shows at the next reading.
    for (int t = 0; t < 2; ++t) ticks.RunPeriod();
    const double envelope = frame < 12 ? frame / 11.0 : std::max(0.0, (23 - frame) / 11.0);
    for (std::size_t i = 0; i < meters.size(); ++i) {
      TMMLevel* m = meters[i];
      TMMCustomLevel::DrawHold hold(m);
      for (int reading = 0; reading < 4; ++reading) {
        const double scale = (0.55 + 0.09 * double(i)) * (0.9 + 0.05 * reading);
        const int peak = std::min(32767, int(32767 * envelope * scale));
        std::vector<std::int16_t> block(std::size_t(m->BlockFrames()), std::int16_t(peak / 4));
        block[block.size() / 2] = std::int16_t(peak);
        m->FeedData(block.data());
      }
    }
    FrameClock::Instance().Flush();
    Settle();
  }

  Frame Shot() {
    Frame f;
    f.server = window.screen()
                   ->grabWindow(window.winId())
                   .toImage()
                   .convertToFormat(QImage::Format_RGB32);
    QPaintDevice* device = window.backingStore()->paintDevice();
    if (device && device->devType() == QInternal::Image)
      f.store = static_cast<QImage*>(device)->copy();
    return f;
  }
};

struct PathRun {
  std::vector<Frame> frames;  // frame 0: before the first reading
  long long directCopies = 0;
  long long puts = 0;
  int framesWithPuts = 0;
};

PathRun Drive(Path path) {
  FrameClock& clock = FrameClock::Instance();
  clock.SetDirectCopies(path != Path::kOrdinary);
  clock.SetX11Puts(path == Path::kX11);
  // The test's frames only: the clock's own timer would hand a frame on in between.
  clock.SetExternalPace(true);
  PathRun run;
  {
    Desk desk;
    run.frames.push_back(desk.Shot());
    const long long copies = clock.DirectCopyCount();
    const long long puts = x11_put::PutCount();
    for (int frame = 1; frame <= kFrames; ++frame) {
      const long long before = x11_put::PutCount();
      desk.RunFrame(frame);
      run.frames.push_back(desk.Shot());
      if (x11_put::PutCount() > before) ++run.framesWithPuts;
    }
    run.directCopies = clock.DirectCopyCount() - copies;
    run.puts = x11_put::PutCount() - puts;
  }
  clock.SetExternalPace(false);
  clock.SetDirectCopies(true);
  clock.SetX11Puts(true);
  return run;
}

// Empty when equal, else where and how many pixels differ.
std::string Difference(const QImage& got, const QImage& want) {
  if (got.isNull() || want.isNull()) return "no picture";
  if (got.size() != want.size())
    return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height()) +
           " against " + std::to_string(want.width()) + "x" + std::to_string(want.height());
  int count = 0;
  std::string first;
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x) {
      const QRgb g = got.pixel(x, y), w = want.pixel(x, y);
      if (g == w) continue;
      if (count++ == 0)
        first = "first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                QColor::fromRgba(g).name(QColor::HexArgb).toStdString() + " instead of " +
                QColor::fromRgba(w).name(QColor::HexArgb).toStdString();
    }
  return count ? std::to_string(count) + " pixels differ, " + first : std::string();
}

TEST(DisplayPaths, TheThreePathsLeaveTheSamePixels) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run this program through on_xvfb.sh";
  const PathRun ordinary = Drive(Path::kOrdinary);
  const PathRun store = Drive(Path::kBackingStore);
  const PathRun x11 = Drive(Path::kX11);

  // Each path was the one taken.
  EXPECT_EQ(ordinary.directCopies, 0);
  EXPECT_EQ(ordinary.puts, 0);
  EXPECT_GT(store.directCopies, kFrames) << "the backing store took the parts";
  EXPECT_EQ(store.puts, 0);
  EXPECT_GT(x11.directCopies, kFrames);
  EXPECT_EQ(x11.puts, x11.directCopies) << "every part went to the server";
  EXPECT_GE(x11.framesWithPuts, kFrames - 6);

  // The run shows something: the bars rise, then fall, and the markers fall after them.
  const auto& f = ordinary.frames;
  EXPECT_FALSE(Difference(f[6].server, f[0].server).empty());
  EXPECT_FALSE(Difference(f[11].server, f[6].server).empty());
  EXPECT_FALSE(Difference(f[20].server, f[16].server).empty());
  EXPECT_FALSE(Difference(f[kFrames].server, f[kFrames - 2].server).empty());

  for (std::size_t i = 0; i < f.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const QImage want = f[i].server;
    for (const PathRun* run : {&store, &x11}) {
      const Path path = run == &store ? Path::kBackingStore : Path::kX11;
      const Frame& got = run->frames[i];
      EXPECT_EQ(Difference(got.server, want), "") << Name(path) << ": the server's pixels";
      EXPECT_EQ(Difference(got.store, f[i].store), "") << Name(path) << ": the backing store";
    }
  }
}

}  // namespace
}  // namespace ostrel
