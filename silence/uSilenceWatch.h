#pragma once
// The silence detector's timers of the main window and what an alarm shows. The check
// (TimerOff) hands the block peak of every channel in view to the detector, which decides;
// a channel it finds silent gets its one-second timer (Timer_start1 .. Timer_start24), whose
// tick has the detector count it. The watch carries out each decision: past "Silence in x
// sec" the alarm (red blinking label, red scale picture, alarm sound, log line), and a return
// line when a channel that alarmed is loud again. Each channel's own flash timer (TimerOn1 ..
// TimerOn24) ends that channel's flash 450 ms after its alarm. Counters and settings live in
// the main window's detector; the level settings window shows and edits the settings.

#include <QDateTime>
#include <QObject>

#include <array>
#include <cstdint>
#include <functional>

#include "silence/AlarmCommand.h"
#include "silence/SilenceDetector.h"

class QTimer;

namespace ostrel {

class TfMain;

class SilenceWatch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kChannels = 24;
  static constexpr int kFlashMs = 450;

  explicit SilenceWatch(TfMain& main);

  // TimerOff: the check of the channels in view.
  void TimerOffTimer();
  // Timer_start1 .. Timer_start24: count and alarm of channel n (1..24).
  void TimerStartTimer(int n);
  // Kept for the described interface; the timers call TimerStartTimer(n).
  void Timer_start1Time() { TimerStartTimer(1); }
  // TimerOn n: end of channel n's alarm flash.
  void TimerOnTimer(int n);
  // Channel n's flash timer (named "TimerOn" + n), null outside 1..24.
  QTimer* TimerOn(int n) const;

  // TimerOff runs exactly while the detector's detection is on; switching on a running
  // check keeps its phase.
  void FollowDetection();

  // Channels the check and the end of the flash cover: 2, 4, 8, 16 or 24 after the input
  // setup window's mode list, none for any other entry.
  int ShownChannels() const;

  // The clock of the detector's decisions and of the log lines; replaceable for tests.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

  // The first alarm of a stretch of silence, and the return of a channel that alarmed.
  std::function<void(const SilenceEvent&)> OnAlarm;
  std::function<void(const SilenceEvent&)> OnReturn;

  // The alarm sound `file` could not be played, for the reason `why`: one log line and one
  // notice, then nothing more until a channel starts a new stretch of silence (the alarm,
  // and with it the attempt to play, comes at every check while a channel stays silent).
  void AlarmSoundFailed(const QString& file, const QString& why);

  // Stretches of silence of channel n that raised their alarm since the start.
  std::uint64_t AlarmsTotal(int n) const;

 private:
  SilenceDetector& Detector() const;
  // Carries out one decision of the detector for its channel.
  void Apply(const SilenceDetector::Outcome& o);
  void Alarm(const SilenceDetector::Outcome& o);

  TfMain& main_;
  std::array<QTimer*, kChannels + 1> flashEnd_{};
  bool soundFailureTold_ = false;  // since the last start of a stretch
  std::array<std::uint64_t, kChannels + 1> alarmsTotal_{};
};

}  // namespace ostrel
