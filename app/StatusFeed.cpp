/*
 * Gathers the status endpoint's figures from the main window's live parts and hands them to a
 * publisher. At construction the publisher is given two callbacks: Take, which it calls for a
 * snapshot, and Tell, which reports its messages as a notice and a log line. Start reads the
 * address and token settings and passes them on, and Publish passes the publish request on. Take
 * fills the channels first, then the stereo inputs that pair them, and skips inputs left without a
 * source.
 */
#include "app/StatusFeed.h"

#include <cmath>
#include <limits>

#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/InputWatch.h"
#include "audio/MMWavIn.h"
#include "loudness/LoudnessWatch.h"
#include "loudness/uLoudness.h"
#include "metering/MMLevel.h"
#include "platform/Notice.h"
#include "platform/controls/MMLEDLabel.h"
#include "silence/AlarmCommand.h"
#include "silence/SilenceDetector.h"
#include "silence/SilenceLogLine.h"
#include "silence/uAlarmActions.h"
#include "silence/uLogFile.h"
#include "silence/uSilenceWatch.h"
#include "status/StatusAddress.h"

namespace ostrel {

namespace {
// Marks a loudness figure that was not measured, so a reader can tell "no figure" apart from a
// real level.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text goes to a notice and, when the log window exists, also to the log, with the same time
// suffix as the desk's other log lines.
void Tell(const QString& text) {
  ShowNotice(QStringLiteral("status endpoint"), QStringLiteral("Ostrel"), text);
  if (fLogFile)
    fLogFile->AddLine(text + QStringLiteral("  --> Time: ") +
                      SilenceLogTime(QDateTime::currentDateTime()));
}
}  // namespace

// 32768 is 16-bit full scale (0 dBFS). For example, 16384 gives 20*log10(0.5), about -6.02 dBFS.
// Zero or below gives -Inf, since log10(0) has no value.
double PeakDbfs(int blockPeak) {
  return blockPeak > 0 ? 20.0 * std::log10(double(blockPeak) / 32768.0)
                       : -std::numeric_limits<double>::infinity();
}

void FillInputLoudness(InputStatus& in, const LoudnessReading& r, const LoudnessWatch& watch) {
  // Every figure starts as NaN, so whatever the branch below leaves unset reads as not measured.
  in.momentaryLufs = in.shortTermLufs = in.integratedLufs = in.rangeLu = kNaN;
  in.truePeakLeftDbtp = in.truePeakRightDbtp = kNaN;
  const LoudnessValues& v = r.values;
  // A refused reading, or one without data, leaves everything NaN. Momentary and short-term also
  // need a live reading; integrated, range and true peak come from any reading that has data.
  if (r.refused.isEmpty() && v.hasData) {
    if (r.live && v.hasMomentary) in.momentaryLufs = v.momentary;
    if (r.live && v.hasShortTerm) in.shortTermLufs = v.shortTerm;
    in.integratedLufs = v.integrated;
    in.rangeLu = v.range;
    in.truePeakLeftDbtp = v.truePeak[0];
    in.truePeakRightDbtp = v.truePeak[1];
  }
  // The alarm flags come from the watch whatever the reading says. When loudness is off, a default
  // watch supplies them.
  in.loudnessAlarm = watch.LoudnessAlarmed(in.input);
  in.truePeakAlarm = watch.PeakAlarmed(in.input);
}

StatusFeed::StatusFeed(QObject* parent)
    : QObject(parent), publisher_([this] { return Take(); }, &Tell) {}

bool StatusFeed::Start() {
  return publisher_.Start(ReadString(QStringLiteral("Status Address"), DefaultStatusAddress()),
                          ReadString(QStringLiteral("Status Token"), {}));
}

StatusSnapshot StatusFeed::Take() {
  StatusSnapshot s;
  s.version = QStringLiteral(OSTREL_VERSION);
  // Without the main window, the snapshot carries only the version.
  if (!fMain) return s;
  const QDateTime now = QDateTime::currentDateTime();
  if (fLoudness) s.loudnessTargetLufs = fLoudness->TargetLufs();
  SilenceDetector& detector = fMain->Detector();
  // Clamping to 0..kChannels keeps a stray ChannelCount from looking up strips that do not exist.
  const int channels = std::clamp(fMain->ChannelCount, 0, TfMain::kChannels);
  for (int n = 1; n <= channels; ++n) {
    ChannelStatus c;
    c.channel = n;
    c.label = fMain->Led(n)->Caption();
    // Channels pair into stereo inputs: 1 and 2 give input 1, 3 and 4 give input 2.
    c.input = (n + 1) / 2;
    // Each call takes the largest block peak since the previous call, so any other caller of Take
    // would take peaks away from this one.
    c.peakDbfs = PeakDbfs(fMain->Level(n)->Core().TakeLargestBlockPeak());
    c.silent = detector.Alarmed(n);
    const QDateTime since = detector.SilentSince(n);
    // With no silence running, the value is 0. A silence that began 2500 ms ago gives 2.5.
    c.silenceSeconds = since.isValid() ? double(since.msecsTo(now)) / 1000.0 : 0.0;
    c.alarmsTotal = fMain->Silence ? fMain->Silence->AlarmsTotal(n) : 0;
    // A channel counts as watched only if the detector does not ignore it and its input has a
    // source.
    c.watched = !detector.Ignored(n) && !fMain->InputIsNone(c.input);
    s.channels.push_back(c);
  }
  // Inputs run over 1..(channels+1)/2. For example, 24 channels give 12 inputs and 3 channels give
  // 2.
  for (int k = 1; k <= (channels + 1) / 2; ++k) {
    if (fMain->InputIsNone(k)) continue;
    InputStatus in;
    in.input = k;
    in.source = fMain->SourceOf(k);
    if (fMain->InputWatch1) {
      in.lost = fMain->InputWatch1->Lost(k);
      in.lostReason = fMain->InputWatch1->Reason(k);
    }
    if (TMMWaveIn* w = fMain->MMWaveIn[std::size_t(k)])
      in.droppedFrames = w->Losses().droppedFrames;
    // With loudness off, an empty reading and a default watch leave every figure NaN.
    if (fLoudness && fLoudness->Engine().Enabled())
      FillInputLoudness(in, fLoudness->Engine().Snapshot(k), fLoudness->Watch());
    else
      FillInputLoudness(in, LoudnessReading{}, LoudnessWatch{});
    s.inputs.push_back(in);
  }
  // Failures are reported only when both the alarm actions window and its runner exist.
  if (fAlarmActions && fAlarmActions->Runner)
    s.alarmCommandFailures = fAlarmActions->Runner->Failures();
  if (fLogFile) s.logLines = fLogFile->NewestLines(kLogLines);
  return s;
}

void StatusFeed::Publish() {
  publisher_.Publish();
}

}  // namespace ostrel
