/*
 * Turns periodic readings into alarm and return events per input, and formats those events as log
 * lines. Check keeps one State per input in states_, where index 0 is unused and inputs run
 * 1..kInputs. outSince marks when short-term loudness left the tolerance, and the alarm fires once
 * that stretch reaches alarmSeconds_. The peak side follows the reading's secondsSinceOver. Clear
 * drops a state without events; the caller logs the returned events and acts on them.
 */
#include "loudness/LoudnessWatch.h"

#include <algorithm>
#include <cmath>

#include "loudness/LoudnessTable.h"
#include "platform/OneLine.h"
#include "silence/SilenceLogLine.h"

namespace ostrel {

void LoudnessWatch::SetAlarmSeconds(int seconds) {
  // A value of 0 becomes 1 and 5000 becomes 3600.
  alarmSeconds_ = std::clamp(seconds, kMinAlarmSeconds, kMaxAlarmSeconds);
}

bool LoudnessWatch::LoudnessAlarmed(int input) const {
  return input >= 1 && input <= kInputs && states_[std::size_t(input)].loudnessAlarmed;
}

bool LoudnessWatch::PeakAlarmed(int input) const {
  return input >= 1 && input <= kInputs && states_[std::size_t(input)].peakAlarmed;
}

void LoudnessWatch::Clear(int input) {
  if (input >= 1 && input <= kInputs) states_[std::size_t(input)] = State{};
}

std::vector<LoudnessWatch::Event> LoudnessWatch::Check(int input, const LoudnessReading& reading,
                                                       const LoudnessLimits& limits,
                                                       const QDateTime& when) {
  std::vector<Event> events;
  if (input < 1 || input > kInputs) return events;
  State& s = states_[std::size_t(input)];
  const LoudnessValues& v = reading.values;
  // Only outSince is dropped. An alarm raised earlier stays raised, so no second alarm and no
  // return line come until a reading is judged within again.
  if (!reading.live || !reading.refused.isEmpty() || !v.hasShortTerm) {
    // Nothing to judge; a stretch out of range starts again when the input does.
    s.outSince = QDateTime();
    return events;
  }
  const bool out = ZoneOf(v.shortTerm, limits.lufs, limits.tolerance) != LoudnessZone::Within;
  if (out) {
    if (!s.outSince.isValid()) s.outSince = when;
    // With alarmSeconds_ at 10, a stretch out of range first seen at 12:00:00 and checked each
    // second raises the alarm at 12:00:10 with seconds 10, and only once for the whole stretch.
    const qint64 seconds = s.outSince.secsTo(when);
    if (!s.loudnessAlarmed && seconds >= alarmSeconds_) {
      s.loudnessAlarmed = true;
      events.push_back({Event::LoudnessAlarm, input, v.shortTerm, limits, when, seconds});
    }
  } else {
    if (s.loudnessAlarmed) {
      s.loudnessAlarmed = false;
      // The return tells how long the stretch lasted. It reports 0 when outSince was dropped by an
      // unjudged reading and the next judged reading was already within.
      events.push_back({Event::LoudnessReturn, input, v.shortTerm, limits, when,
                        s.outSince.isValid() ? s.outSince.secsTo(when) : 0});
    }
    s.outSince = QDateTime();
  }

  // An over counts while its age in seconds lies in [0, kPeakHoldSeconds); a negative age means no
  // over. The loudness and peak sides are independent, so one call can return two events.
  const bool recentOver = v.secondsSinceOver >= 0 && v.secondsSinceOver < kPeakHoldSeconds;
  if (recentOver && !s.peakAlarmed) {
    s.peakAlarmed = true;
    s.overSince = when;
    events.push_back(
        {Event::PeakAlarm, input, std::max(v.truePeak[0], v.truePeak[1]), limits, when, 0});
  } else if (!recentOver && s.peakAlarmed) {
    s.peakAlarmed = false;
    // The return's seconds run from the check that raised the peak alarm, not from the last over.
    events.push_back({Event::PeakReturn, input, std::max(v.truePeak[0], v.truePeak[1]), limits,
                      when, s.overSince.secsTo(when)});
  }
  return events;
}

QString LoudnessWatch::LogLine(const Event& e, const QString& labels) {
  const QString who = QStringLiteral("Input %1 (%2) ").arg(e.input).arg(OneLine(labels));
  const QString range = QStringLiteral("%1 \u00B1%2 LUFS")
                            .arg(ValueText(e.limits.lufs), ValueText(e.limits.tolerance));
  QString what;
  switch (e.kind) {
    case Event::LoudnessAlarm:
      // The three-argument arg fills %1 to %3 at once and leaves %4 for the seconds, giving
      // "loudness -18.4 LUFS above -23.0 ±1.0 LUFS for 10 s".
      what = QStringLiteral("loudness %1 LUFS %2 %3 for %4 s")
                 .arg(ValueText(e.value),
                      e.value > e.limits.lufs ? QStringLiteral("above") : QStringLiteral("below"),
                      range)
                 .arg(e.seconds);
      break;
    case Event::LoudnessReturn:
      what =
          QStringLiteral("loudness back within %1 after %2").arg(range, SilentTimeText(e.seconds));
      break;
    case Event::PeakAlarm:
      what = QStringLiteral("true peak over %1 dBTP (highest %2 dBTP)")
                 .arg(ValueText(e.limits.truePeakLimit), ValueText(e.value));
      break;
    case Event::PeakReturn:
      what = QStringLiteral("true peak back under %1 dBTP after %2")
                 .arg(ValueText(e.limits.truePeakLimit), SilentTimeText(e.seconds));
      break;
  }
  return who + what + QStringLiteral("  --> Time: ") + SilenceLogTime(e.when);
}

}  // namespace ostrel
