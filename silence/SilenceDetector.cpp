#include "silence/SilenceDetector.h"

#include <algorithm>
#include <climits>

#include "silence/SilenceThreshold.h"

namespace ostrel {

SilenceDetector::SilenceDetector() {
  amplitude_ = SilenceThresholdAmplitude(thresholdDb_);
}

void SilenceDetector::SetThresholdDb(int dbfs) {
  thresholdDb_ = std::clamp(dbfs, kMinThresholdDb, kMaxThresholdDb);
  amplitude_ = SilenceThresholdAmplitude(thresholdDb_);
}

void SilenceDetector::SetSilenceSeconds(int seconds) {
  seconds_ = std::clamp(seconds, kMinSeconds, kMaxSeconds);
}

void SilenceDetector::SetRepeatInterval(int seconds) {
  interval_ = std::clamp(seconds, kMinInterval, kMaxInterval);
}

int SilenceDetector::SilenceCount(int n) const {
  return Valid(n) ? channels_[n].count : 0;
}

bool SilenceDetector::QuietSeen(int n) const {
  return Valid(n) && channels_[n].quietSeen;
}

bool SilenceDetector::Alarmed(int n) const {
  return Valid(n) && channels_[n].alarmed;
}

QDateTime SilenceDetector::SilentSince(int n) const {
  return Valid(n) ? channels_[n].since : QDateTime();
}

bool SilenceDetector::CountDue(int n) const {
  return Valid(n) && channels_[n].due;
}

void SilenceDetector::SetSilenceCount(int n, int count) {
  if (Valid(n)) channels_[n].count = count;
}

void SilenceDetector::SetQuietSeen(int n, bool seen) {
  if (Valid(n)) channels_[n].quietSeen = seen;
}

void SilenceDetector::ResetCounts() {
  for (Channel& c : channels_) c.count = 0;
}

SilenceDetector::Outcome SilenceDetector::Make(Outcome::Kind kind, int n,
                                               const QDateTime& now) const {
  Outcome o;
  o.kind = kind;
  o.channel = n;
  o.when = now;
  if (Valid(n)) {
    o.count = channels_[n].count;
    o.quietSeen = channels_[n].quietSeen;
  }
  return o;
}

void SilenceDetector::Check(const QDateTime& now, int shown, const std::function<int(int)>& peakOf,
                            const Raise& raise, const std::function<bool(int)>& watchedOf) {
  const int last = std::min(shown, kChannels);
  for (int n = 1; n <= last; ++n) {
    // One channel at a time, each one's outcomes raised before the next is looked at: what
    // the caller does about an alarm (the interval read back) holds for the channels after.
    const bool watched = !ignored_[std::size_t(n)] && (!watchedOf || watchedOf(n));
    CheckChannel(n, now, watched ? peakOf(n) : 0, watched, raise);
  }
}

void SilenceDetector::CheckChannel(int n, const QDateTime& now, int blockPeak, bool watched,
                                   const Raise& raise) {
  if (!Valid(n)) return;
  Channel& c = channels_[n];
  if (!watched || ignored_[std::size_t(n)]) {
    c.due = false;
    c.count = 0;
    c.alarmed = false;
    c.since = QDateTime();
    if (raise) raise(Make(Outcome::Unwatched, n, now));
    return;
  }
  if (blockPeak < amplitude_) {
    // The stretch starts at its first silent check.
    if (!c.since.isValid()) c.since = now;
    // The count of the last check is still due: it counts now, so each check counts once.
    if (c.due) {
      const Outcome counted = Count(n, now);
      if (raise) raise(counted);
    }
    c.due = true;
    if (raise) raise(Make(Outcome::Silent, n, now));
    return;
  }
  c.due = false;
  c.count = 0;
  Outcome o = Make(Outcome::Loud, n, now);
  if (c.alarmed) {
    o.kind = Outcome::Return;
    o.silentSince = c.since;
    o.silentSeconds = c.since.isValid() ? c.since.secsTo(now) : 0;
  }
  c.alarmed = false;
  c.since = QDateTime();
  if (raise) raise(o);
}

void SilenceDetector::SetIgnored(int n, bool ignored) {
  if (Valid(n)) ignored_[std::size_t(n)] = ignored;
}

bool SilenceDetector::Ignored(int n) const {
  return Valid(n) && ignored_[std::size_t(n)];
}

SilenceDetector::Outcome SilenceDetector::Count(int n, const QDateTime& now) {
  if (!Valid(n)) return Make(Outcome::None, n, now);
  Channel& c = channels_[n];
  if (ignored_[std::size_t(n)]) {
    // A count still due from before the channel was left out: it counts nothing.
    c = Channel{};
    return Make(Outcome::Unwatched, n, now);
  }
  c.due = false;
  // A count that reached the top stays there rather than wrap to a negative one.
  if (c.count < INT_MAX) ++c.count;
  if (c.count <= seconds_) {
    c.quietSeen = true;
    return Make(Outcome::Quiet, n, now);
  }
  // Past the allowed checks: the first alarm now, then one every interval's count.
  if (c.alarmed && (c.count - seconds_ - 1) % interval_ != 0) return Make(Outcome::Held, n, now);
  Outcome o = Make(Outcome::Alarm, n, now);
  o.firstAlarm = !c.alarmed;
  if (!c.alarmed) {
    c.alarmed = true;
    // A count that no check asked for starts its stretch itself.
    if (!c.since.isValid()) c.since = now;
  }
  o.silentSince = c.since;
  o.silentSeconds = c.since.secsTo(now);
  return o;
}

}  // namespace ostrel
