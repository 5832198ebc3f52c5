#pragma once
// The silence detector's state and decisions, apart from any window or timer. Per channel
// (1..24): the count of silent checks, whether the count of the last silent check is still
// due, when the current stretch of silence began, whether it has raised its alarm, and
// whether the channel ever had a check end without alarm. For all channels: the threshold,
// the checks allowed before the alarm, the pacing of repeated alarms and whether detection
// is on. The caller brings the time and the block peaks, and carries out what it is told
// (labels, scale pictures, sound, log lines, commands); the detector never reads a clock.
//
// A check looks at each channel once; a silent channel is counted one second later (Count),
// or at the next check if that comes first, so that it is counted once per check whatever
// the order of the two. The alarm comes with the count that passes "Silence in x sec", then
// again every "Interval in x sec" counts while the silence lasts.

#include <QDateTime>

#include <array>
#include <functional>

namespace ostrel {

class SilenceDetector {
 public:
  static constexpr int kChannels = 24;
  // The ranges the level settings window offers; values outside are clamped to them.
  static constexpr int kMinThresholdDb = -99;
  static constexpr int kMaxThresholdDb = -1;
  static constexpr int kMinSeconds = 1;
  static constexpr int kMaxSeconds = 32768;
  static constexpr int kMinInterval = 1;
  static constexpr int kMaxInterval = 999;

  // What a check or a count decided for one channel.
  struct Outcome {
    enum Kind {
      None,       // a channel outside 1..24: nothing happened
      Unwatched,  // nothing to watch (its input has no source): count, alarm and stretch
                  // cleared, no return
      Loud,       // at or above the threshold: count cleared; no stretch had alarmed
      Return,     // at or above the threshold after a stretch that raised its alarm
      Silent,     // below the threshold: a count is due (one second later)
      Quiet,      // counted, not past "Silence in x sec" yet
      Held,       // counted past it, between two alarms of the stretch
      Alarm,      // counted and alarmed: the first of its stretch or a repeat
    };
    Kind kind = None;
    int channel = 0;
    QDateTime when;            // the time the caller gave
    int count = 0;             // the channel's count after the decision
    bool firstAlarm = false;   // Alarm: the first of its stretch
    bool quietSeen = false;    // the channel had a count end without alarm before
    QDateTime silentSince;     // Return, Alarm: the first silent check of the stretch
    qint64 silentSeconds = 0;  // Return, Alarm: from silentSince to `when`
  };
  using Raise = std::function<void(const Outcome&)>;

  SilenceDetector();

  // ---- Settings ------------------------------------------------------------------------
  // Threshold in whole dBFS; the block peaks are compared with its amplitude, strictly:
  // a peak equal to the amplitude is not silent. -40 dBFS (amplitude 351) at first.
  int ThresholdDb() const { return thresholdDb_; }
  void SetThresholdDb(int dbfs);
  int ThresholdAmplitude() const { return amplitude_; }
  // "Silence in x sec": counts that pass without alarm; 5 at first.
  int SilenceSeconds() const { return seconds_; }
  void SetSilenceSeconds(int seconds);
  // "Interval in x sec": counts from one alarm of a stretch to the next; 10 at first.
  int RepeatInterval() const { return interval_; }
  void SetRepeatInterval(int seconds);
  // Whether the checks run at all; the caller runs them (off at first).
  bool DetectionOn() const { return on_; }
  void SetDetectionOn(bool on) { on_ = on; }

  // A channel left out of the watch (a source meant to be quiet, "Silence Ignore n"): it is
  // treated as having nothing to watch, so it never counts, alarms or runs an action, and a
  // stretch it was in ends without a return line.
  void SetIgnored(int n, bool ignored);
  bool Ignored(int n) const;

  // ---- Per-channel state (channels outside 1..24 read as idle) ---------------------------
  // The count and the flag are the described per-channel fields. Kept for the described
  // interface; this program does not call these readers and setters (it reads the state in
  // the outcomes).
  int SilenceCount(int n) const;
  bool QuietSeen(int n) const;
  bool Alarmed(int n) const;
  QDateTime SilentSince(int n) const;  // invalid while no stretch runs
  bool CountDue(int n) const;
  // A channel's count and flag set directly, the rest of its state kept: for tests that
  // start from a given point of a stretch.
  void SetSilenceCount(int n, int count);
  void SetQuietSeen(int n, bool seen);
  // Every count back to 0, nothing else ("Stop Logfile", the start-up): a channel in alarm
  // needs "Silence in x sec" + 1 further silent counts before it alarms again.
  void ResetCounts();

  // ---- Decisions -----------------------------------------------------------------------
  // The check of channels 1..shown (at most 24) at `now`: peakOf(n) is channel n's block
  // peak, watchedOf(n) whether it has anything to watch (all, when not given). Raises per
  // channel, in channel order: the count of the previous check when it is still due, then
  // Silent, Loud, Return or Unwatched.
  void Check(const QDateTime& now, int shown, const std::function<int(int)>& peakOf,
             const Raise& raise, const std::function<bool(int)>& watchedOf = {});
  // The check of channel n alone, as above.
  void CheckChannel(int n, const QDateTime& now, int blockPeak, bool watched, const Raise& raise);
  // Counts one silent check of channel n at `now` (the channel's own timer): Quiet, Held or
  // Alarm. Counts whether or not a check asked for it.
  Outcome Count(int n, const QDateTime& now);

 private:
  struct Channel {
    int count = 0;
    bool due = false;
    bool quietSeen = false;
    bool alarmed = false;
    QDateTime since;
  };
  static bool Valid(int n) { return n >= 1 && n <= kChannels; }
  Outcome Make(Outcome::Kind kind, int n, const QDateTime& now) const;

  int thresholdDb_ = -40;
  int amplitude_ = 0;
  int seconds_ = 5;
  int interval_ = 10;
  bool on_ = false;
  std::array<Channel, kChannels + 1> channels_{};  // index 1..24
  std::array<bool, kChannels + 1> ignored_{};
};

}  // namespace ostrel
