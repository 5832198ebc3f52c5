#pragma once
// What the status endpoint tells about a desk or a service at one moment, as plain values:
// the engine fills one of these and hands it over whole, and the renderers (StatusRender)
// read nothing else, so a request never reaches into the running meters.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace ostrel {

struct ChannelStatus {
  int channel = 0;  // 1..24
  QString label;    // the channel's LED label, as the user typed it
  int input = 0;    // stereo input 1..12 feeding it
  // The largest peak since the previous scrape, dBFS; -Inf for digital silence.
  double peakDbfs = 0.0;
  bool silent = false;        // its silence alarm holds
  double silenceSeconds = 0;  // length of the current quiet stretch, 0 while it sounds
  std::uint64_t alarmsTotal = 0;
  bool watched = true;  // false: left out of the silence watch
};

struct InputStatus {
  int input = 0;      // 1..12
  QString source;     // what feeds it, as the input setup names it
  bool lost = false;  // its device or ports went away
  QString lostReason;
  std::uint64_t droppedFrames = 0;
  // EBU R128 figures; -Inf while too quiet to measure, NaN before any measurement.
  double momentaryLufs = 0.0;
  double shortTermLufs = 0.0;
  double integratedLufs = 0.0;
  double rangeLu = 0.0;
  double truePeakLeftDbtp = 0.0;
  double truePeakRightDbtp = 0.0;
  // The loudness alarms that hold: short-term loudness out of its tolerance, true peak over
  // its limit (false while loudness alarms are off).
  bool loudnessAlarm = false;
  bool truePeakAlarm = false;
};

struct StatusSnapshot {
  QString version;
  double loudnessTargetLufs = -23.0;    // the target the loudness is held against
  std::vector<ChannelStatus> channels;  // the channels in view, in channel order
  std::vector<InputStatus> inputs;      // the inputs running, in input order
  std::uint64_t alarmCommandFailures = 0;
  QStringList logLines;  // the last lines of the silence log, oldest first
};

}  // namespace ostrel
