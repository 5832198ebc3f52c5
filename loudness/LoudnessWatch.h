#pragma once
// The loudness alarms, apart from any window or timer: per input, short-term loudness
// outside its target's tolerance for a set time raises one alarm for the stretch and a
// return line when it is back within; a true peak over the input's limit raises one alarm
// and a return once no over has come for kPeakHoldSeconds of audio. The caller brings the
// readings and the time, and carries out what it is told (log lines, alarm commands).

#include <QDateTime>
#include <QString>

#include <array>
#include <vector>

#include "loudness/LoudnessEngine.h"

namespace ostrel {

// What an input is held to.
struct LoudnessLimits {
  double lufs = -23.0;
  double tolerance = 1.0;       // LU either way
  double truePeakLimit = -1.0;  // dBTP
};

class LoudnessWatch {
 public:
  static constexpr int kInputs = LoudnessEngine::kInputs;
  static constexpr double kPeakHoldSeconds = 3.0;
  static constexpr int kMinAlarmSeconds = 1;
  static constexpr int kMaxAlarmSeconds = 3600;

  struct Event {
    enum Kind { LoudnessAlarm, LoudnessReturn, PeakAlarm, PeakReturn };
    Kind kind = LoudnessAlarm;
    int input = 0;
    double value = 0.0;  // LoudnessAlarm: S (LUFS); PeakAlarm: the largest true peak (dBTP)
    LoudnessLimits limits;
    QDateTime when;
    qint64 seconds = 0;  // how long the stretch had lasted (out of range, or since the over)
    bool operator==(const Event&) const = default;
  };

  // Short-term loudness out of range this long (seconds) raises the alarm.
  void SetAlarmSeconds(int seconds);
  int AlarmSeconds() const { return alarmSeconds_; }

  // One look at input k (1..12). An input that is not live, cannot be measured or has no
  // short-term value yet is left as it is.
  std::vector<Event> Check(int input, const LoudnessReading& reading, const LoudnessLimits& limits,
                           const QDateTime& when);
  // Forgets input k's stretches (after a reset of its measurement), without return lines.
  void Clear(int input);

  bool LoudnessAlarmed(int input) const;
  bool PeakAlarmed(int input) const;

  // The log line of an event for the input labelled `labels`.
  static QString LogLine(const Event& event, const QString& labels);

 private:
  struct State {
    QDateTime outSince;  // invalid while within the tolerance
    bool loudnessAlarmed = false;
    QDateTime overSince;
    bool peakAlarmed = false;
  };
  std::array<State, kInputs + 1> states_{};
  int alarmSeconds_ = 10;
};

}  // namespace ostrel
