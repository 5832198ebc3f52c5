// Plays an alarm file through the program's alarm player to an output that takes the sound
// as fast as it comes (no device pace), converted to a rate when one is given, and says how
// much resident memory the playing added at its peak:
//   alarm_memory FILE [RATE]
#include <QCoreApplication>
#include <QEventLoop>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/audio/AudioPlayer.h"

namespace {

// Resident memory of this process now, in kB.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

class DrainSink : public ostrel::TAudioSink {
 public:
  explicit DrainSink(int rate) : rate_(rate) {}
  bool Play(int, ostrel::TSoundStream& sound, const std::atomic<bool>& stop, QString*) override {
    std::vector<float> piece(2 * 1024);
    peakKb = std::max(peakKb, ResidentKb());
    for (std::int64_t n; !stop.load() && (n = sound.Read(piece.data(), 1024)) > 0;) {
      frames += n;
      if (++pieces % 64 == 0) peakKb = std::max(peakKb, ResidentKb());
      maxHeld = std::max(maxHeld, sound.HeldFrames());
    }
    rate = sound.SampleRate();
    return true;
  }
  int PlayableRate(int, int rate) override { return rate_ ? rate_ : rate; }

  long peakKb = 0;  // read once the player has reported the end
  std::int64_t frames = 0, pieces = 0, maxHeld = 0;
  int rate = 0;

 private:
  int rate_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: alarm_memory FILE [RATE]\n");
    return 2;
  }
  auto sink = std::make_shared<DrainSink>(argc > 2 ? std::atoi(argv[2]) : 0);
  ostrel::TMMAudioPlayer player(nullptr, sink);
  player.SetFileName(QString::fromLocal8Bit(argv[1]));
  bool ended = false, failed = false;
  QString why;
  player.OnStop = [&] { ended = true; };
  player.OnFail = [&](const QString&, const QString& reason) {
    failed = ended = true;
    why = reason;
  };
  const long before = ResidentKb();
  player.Play();
  while (!ended) app.processEvents(QEventLoop::WaitForMoreEvents);
  if (failed) {
    std::fprintf(stderr, "not played: %s\n", qUtf8Printable(why));
    return 1;
  }
  std::printf(
      "%lld frames at %d Hz; resident before %ld kB, peak while playing %ld kB "
      "(+%ld kB); at most %lld frames held\n",
      static_cast<long long>(sink->frames), sink->rate, before, sink->peakKb, sink->peakKb - before,
      static_cast<long long>(sink->maxHeld));
  return 0;
}
