// Whole-display load: the real main window with all 24 meters fed a moving signal the way
// the program feeds them: twelve capture inputs (the simulated audio system, so no sound
// card is involved) filled by an audio thread every 1024 frames at 44100 Hz (a common host
// period, and the one the peer comparison gives JACK), the capture
// streams drained by the connectors' pump once per display frame, every reading released
// in order when due, the bars drawn once a frame. Runs for the given seconds, then prints
// how many frames a second updated the screen. CPU is measured from outside (see display_load.sh).
#include "app/Settings.h"
#include "app/uInfo.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/MMWavIn.h"
#include "display/FrameClock.h"
#include "metering/MMLevel.h"
#include "platform/audio/CaptureStream.h"
#include "platform/audio/SimulatedWaveIn.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;

// A 1 kHz tone whose level sweeps up and down over two seconds, its phase different per
// input so the bars move independently; the right channel at 0.6 of the left.
// The tone comes from a table of ten periods (441 samples); the envelope moves once per
// call, so the signal costs the audio thread next to nothing.
ostrel::SimulatedWaveIn::Source MovingSignal(int input) {
  static const std::vector<double> tone = [] {
    std::vector<double> t(441);
    for (std::size_t i = 0; i < t.size(); ++i)
      t[i] = std::sin(2 * M_PI * 1000.0 * double(i) / kRate);
    return t;
  }();
  return [input](std::uint8_t* out, std::size_t bytes, std::uint64_t offset) {
    const std::uint64_t first = offset / 4;
    const double t = double(first) / kRate + input * 0.17;
    const double envelope = 0.5 + 0.5 * std::sin(t * M_PI);
    const double level = 32000.0 * envelope * envelope;
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
      const auto l = std::int16_t(level * tone[(first + i / 4) % tone.size()]);
      const auto r = std::int16_t(l * 0.6);
      std::memcpy(out + i, &l, 2);
      std::memcpy(out + i + 2, &r, 2);
    }
  };
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  using namespace ostrel;
  // OSTREL_BENCH_QT_REPAINT=1: every bar copy goes through Qt's widget repaint, as before
  // the frame clock copied bars straight to the window (for a comparison in one build).
  if (qEnvironmentVariableIntValue("OSTREL_BENCH_QT_REPAINT") == 1)
    FrameClock::Instance().SetDirectCopies(false);
  auto sim = std::make_shared<SimulatedWaveIn>();
  sim->logCalls = false;
  for (int k = 1; k <= 12; ++k) {
    SimulatedWaveIn::Device d;
    d.name = "Bench input " + std::to_string(k);
    d.source = MovingSignal(k);
    sim->AddDevice(d);
  }
  TMMWaveIn::SetDefaultPlatform(sim);
  // No first-start setup window; all twelve inputs on their own device, 24 channels shown.
  WriteBool(QStringLiteral("is Sound"), true);
  WriteInt(QStringLiteral("rg Mode"), 4);
  for (int k = 1; k <= 12; ++k) WriteInt(QStringLiteral("multi_") + QString::number(k), k - 1);
  CreateWindowSet();
  FrmInfo->hide();
  fMain->move(0, 0);
  fMain->show();


  // The audio thread: every 1024 frames, as a sound card's callback would.
  std::atomic<bool> stop{false};
  std::thread audio;
  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(300, &app, [&] {
    std::vector<HWAVEIN> handles;
    for (int k = 1; k <= 12; ++k)
      if (fMain->MMWaveIn[k]->Handle()) handles.push_back(fMain->MMWaveIn[k]->Handle());
    std::printf("inputs running: %zu\n", handles.size());
    audio = std::thread([&stop, &sim, handles] {
      constexpr int kFrames = 1024;
      const auto period = std::chrono::microseconds(1000000LL * kFrames / kRate);
      auto next = std::chrono::steady_clock::now();
      while (!stop.load()) {
        next += period;
        std::this_thread::sleep_until(next);
        for (HWAVEIN h : handles) sim->Play(h, kFrames * 4);
      }
    });
  });
  long long firstFrames = 0;
  QElapsedTimer measured;
  QTimer::singleShot(2000, &app, [&] {
    firstFrames = FrameClock::Instance().FramesShown();
    measured.start();
  });
  // Two seconds to warm up, the measured span, and slack for the outside sampler.
  QTimer::singleShot(int(seconds * 1000 + 4000), &app, &QCoreApplication::quit);
  QApplication::exec();
  stop = true;
  if (audio.joinable()) audio.join();

  const double secs = measured.elapsed() / 1000.0;
  std::printf("frames with a screen update per second: %.1f\n",
              double(FrameClock::Instance().FramesShown() - firstFrames) / secs);
  std::printf("bar parts copied straight to the window: %lld\n",
              FrameClock::Instance().DirectCopyCount());
  std::printf("frames dropped: %llu\n",
              static_cast<unsigned long long>(CaptureStream::TotalDroppedFrames()));
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "VmRSS:", 6) == 0) std::printf("resident memory:%s", line + 6);
    std::fclose(f);
  }
  DestroyWindowSet();
  return 0;
}
