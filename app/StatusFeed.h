#pragma once
// What the desk tells its facility's monitoring: once a second the figures of the channels
// and inputs in view (peaks, silence alarms, lost inputs, dropped audio, loudness, failed
// alarm commands, the last log lines) go to the status endpoint's board, which its server
// answers from on a thread of its own. The endpoint listens on "Status Address" (loopback
// by default; empty turns it off) and asks for "Status Token" when one is set. A failure to
// listen is told in a notice and the log, and the meters and the watch run on.

#include <QObject>
#include <QString>

#include "status/StatusPublisher.h"

namespace ostrel {

struct LoudnessReading;
class LoudnessWatch;

// The figures of the status endpoint that the desk and the headless service take alike:
// a block peak in dBFS (-Inf for none), and input k's loudness and loudness alarms (NaN for
// figures not measured or not live).
double PeakDbfs(int blockPeak);
void FillInputLoudness(InputStatus& in, const LoudnessReading& r, const LoudnessWatch& watch);

class StatusFeed : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLogLines = 20;

  explicit StatusFeed(QObject* parent = nullptr);

  // Reads the address and token and serves on them; false when the endpoint is off or
  // could not listen (told to the user).
  bool Start();
  // The figures of this moment, from the main window's parts (the channels' largest peaks
  // since the last call).
  StatusSnapshot Take();
  // Take, handed to the board (the timer's handler).
  void Publish();

  StatusBoard& Board() { return publisher_.Board(); }
  StatusServer& Server() { return publisher_.Server(); }

 private:
  StatusPublisher publisher_;
};

}  // namespace ostrel
