#pragma once
// The silence detector's timers of the main window. The check (TimerOff) looks at the
// block peak of every channel in view and starts that channel's one-second timer while it is
// below the threshold; each channel timer counts silent checks and, past "Silence in x sec",
// raises the alarm: red blinking label, red scale picture, alarm sound, log line. Each
// channel's own flash timer (TimerOn1 .. TimerOn24) ends that channel's flash 450 ms after
// its alarm. A channel that alarmed and is loud again at a check gets a return line. The
// settings are read straight from the level settings window's controls, the counters live in
// the main window.

#include <QDateTime>
#include <QObject>

#include <array>
#include <functional>

#include "silence/AlarmCommand.h"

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
  void Timer_start1Time() { TimerStartTimer(1); }
  // TimerOn n: end of channel n's alarm flash.
  void TimerOnTimer(int n);
  // Channel n's flash timer (named "TimerOn" + n), null outside 1..24.
  QTimer* TimerOn(int n) const;

  // Channels the check and the end of the flash cover: 2, 4, 8, 16 or 24 after the input
  // setup window's mode list, none for any other entry.
  int ShownChannels() const;

  // The clock of the log lines and of the silent time; replaceable for tests.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

  // The first alarm of a stretch of silence, and the return of a channel that alarmed.
  std::function<void(const SilenceEvent&)> OnAlarm;
  std::function<void(const SilenceEvent&)> OnReturn;

  // The alarm sound `file` could not be played, for the reason `why`: one log line and one
  // notice, then nothing more until a channel starts a new stretch of silence (the alarm,
  // and with it the attempt to play, comes at every check while a channel stays silent).
  void AlarmSoundFailed(const QString& file, const QString& why);

 private:
  TfMain& main_;
  std::array<QTimer*, kChannels + 1> flashEnd_{};
  // Per channel: when the first silent check of the current stretch was (invalid while loud)
  // and whether that stretch has raised its alarm.
  std::array<QDateTime, kChannels + 1> silentSince_{};
  std::array<bool, kChannels + 1> alarmed_{};
  bool soundFailureTold_ = false;  // since the last start of a stretch
};

}  // namespace ostrel
