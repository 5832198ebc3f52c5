/*
 * Runs the watch without a window. Build wires each input's capture source into a connector that
 * drives two level meters, and taps its audio into the loudness meter. Start reads the settings,
 * binds and opens the inputs and starts the loudness worker and timers. A one-second silence timer
 * asks the detector about each channel's block peak, and Apply turns each outcome into a
 * per-channel count timer, log lines and commands. A second one-second timer feeds the loudness
 * CSV log and alarms, and Snapshot reads the same meters, detector and watch for the status.
 * Reload closes the inputs and runs Start again.
 */
#include "service/HeadlessService.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/Settings.h"
#include "app/StatusFeed.h"
#include "app/StoredInputs.h"
#include "audio/InputEntries.h"
#include "audio/InputWatch.h"
#include "audio/MMConect.h"
#include "audio/MMWavIn.h"
#include "loudness/LoudnessTable.h"
#include "metering/LevelMeterCore.h"
#include "platform/DisplayPace.h"
#include "platform/OneLine.h"
#include "platform/audio/AudioPlayer.h"
#include "service/ServiceLog.h"
#include "silence/SilenceLogLine.h"

namespace ostrel {

namespace {

// Indexed by the "Samplerate" setting: 0 picks 44100 and 1 picks 48000, while kFollowDevice lets
// each input follow its device.
constexpr int kRates[2] = {44100, 48000};
constexpr int kFollowDevice = 2;  // "Samplerate": each input takes its device's rate
constexpr int kDefaultMode = 2;   // "rg Mode": 8 channels
// "Loudness Target k": the window's choice, one of the list, or the input's own.
constexpr int kWindowTarget = -1;
// One past the range below it, so the clamp in ReadLoudnessSettings keeps a stored choice within
// kWindowTarget..kOwnTarget, and values in between are read from the target list.
constexpr int kOwnTarget = kLoudnessTargets;
// Given as the true-peak limit while loudness alarms are off.
constexpr double kNoPeakLimit = 1000.0;  // dBTP: no signal goes over it
// The captured audio is taken in ten times a second: nothing is drawn, the readings are only
// summed up between reports and checks of a second, and each wake-up of the GUI and loudness
// threads costs more than the audio it takes. The capture rings hold over a second.
constexpr int kPaceMs = 100;

}  // namespace

// The input set's callback reads inputs_[1], which exists only once Build has run.
HeadlessService::HeadlessService(ServiceLog& log, QObject* parent)
    : QObject(parent),
      log_(log),
      commands_(this),
      inputSet_(&ReadStoredChoice, [this] { ApplyStoredStreams(inputs_[1]->Platform()); }) {
  Build();
}

// The pace goes back to the default, and every timer and the loudness worker stop before anything
// below is deleted, so no timeout runs into freed members.
HeadlessService::~HeadlessService() {
  DisplayPace::SetUndrawnIntervalMs(DisplayPace::kDefaultIntervalMs);
  inputTimer_.stop();
  loudnessTimer_.stop();
  silenceTimer_.stop();
  for (QTimer* t : countTimers_)
    if (t) t->stop();
  loudness_.StopWorker();
  // The watch drops every input before any input is deleted, so it holds no pointer to a freed
  // one.
  if (watch_)
    for (int k = 1; k <= kInputs; ++k) watch_->SetInput(k, nullptr);
  // The inputs first: closing one still hands its last buffers down to the meters.
  for (int k = 1; k <= kInputs; ++k) {
    if (inputs_[k]) {
      // The taps capture this and feed loudness_, so they are cleared before the delete hands down
      // its last buffers.
      inputs_[k]->CapturedBufferTap = nullptr;
      inputs_[k]->CapturedFloatTap = nullptr;
    }
    inputSet_.SetInput(k, nullptr);
    delete inputs_[k];
    inputs_[k] = nullptr;
  }
  for (int k = 1; k <= kInputs; ++k) {
    // Connectors are deleted only after every input, since each input outputs into its connector.
    delete connectors_[k];
    connectors_[k] = nullptr;
  }
}

void HeadlessService::Log(const QString& line) {
  log_.AddLine(line);
}

void HeadlessService::Build() {
  // Restored to the default by the destructor.
  DisplayPace::SetUndrawnIntervalMs(kPaceMs);
  // Odd channels are left and even ones right, so channels 2k-1 and 2k form input k's pair; input
  // 3 drives levels 5 and 6.
  for (int n = 1; n <= kChannels; ++n) {
    auto level = std::make_unique<LevelMeterCore>(ticks_);
    level->SetChannel(n % 2 ? chLeft : chRight);
    level->SetMode(mStereo);
    level->SetBitLength(b16Bit);
    // Measured whether or not anything shows it.
    level->SetShown(true);
    levels_[std::size_t(n)] = std::move(level);
  }
  for (int k = 1; k <= kInputs; ++k) {
    auto* wave = new TMMWaveIn(this);
    wave->setObjectName(QStringLiteral("MMWaveIn") + QString::number(k));
    wave->SetStreamName(QStringLiteral("Ostrel input ") + QString::number(k));
    wave->SetDeviceID(MapperId);
    wave->SetMode(mStereo);
    wave->SetChannels(2);
    wave->SetBitLength(b16Bit);
    wave->SetSampleRate(44100);
    // Inputs 2 to 4 get five capture buffers; the others get two.
    wave->SetNumBuffers(k >= 2 && k <= 4 ? 5 : 2);
    // The refresh is posted to the event loop rather than run inside the failing call. A failure
    // before watch_ is built is ignored.
    wave->OnNotifyFailure = [this](std::exception_ptr) {
      if (watch_) QTimer::singleShot(0, watch_, &InputWatch::Refresh);
    };
    // A source that delivers floats is measured from them alone, before the conversion to
    // 16 bits clips what lies above full scale.
    wave->CapturedBufferTap = [this, k](const TMMCustomWaveIn& source, const TWaveHdr& header) {
      // Float sources return here because CapturedFloatTap measures them. Other sources pass their
      // raw bytes at 8 bits for b8Bit and 16 bits otherwise.
      if (source.DeliversFloats()) return;
      loudness_.Feed(k, header.Data(), header.dwBytesRecorded, source.Channels(),
                     source.BitLength() == b8Bit ? 8 : 16, source.SampleRate(),
                     header.CaptureTime());
    };
    wave->CapturedFloatTap = [this, k](const TMMCustomWaveIn& source, const float* stereo,
                                       std::size_t frames, bool gap) {
      loudness_.FeedFloats(k, stereo, frames, source.SampleRate(), gap);
    };
    auto* connector = new TMMConnector(this);
    connector->setObjectName(QStringLiteral("MMConnector") + QString::number(k));
    if (k == 1) connector->SetTriggerMode(tmDownFlank);
    wave->SetOutput(connector);
    connector->SetLevel1(levels_[std::size_t(2 * k - 1)].get());
    connector->SetLevel2(levels_[std::size_t(2 * k)].get());
    inputs_[std::size_t(k)] = wave;
    inputSet_.SetInput(k, wave);
    connectors_[std::size_t(k)] = connector;
  }
  TMMConnector::SetEnterIdle(false);

  watch_ = new InputWatch(this);
  for (int k = 1; k <= kInputs; ++k) watch_->SetInput(k, inputs_[std::size_t(k)]);
  watch_->OnChange = [this](int k, bool lost, const QString& reason) {
    InputChanged(k, lost, reason);
  };
  // Lets the watch ask FindStoredInput to find input k's stored device again.
  watch_->FindDevice = [this](int k, QString& reason) { return FindStoredInput(k, reason); };
  inputTimer_.setInterval(1000);
  connect(&inputTimer_, &QTimer::timeout, this, &HeadlessService::CheckInputs);

  silenceTimer_.setInterval(1000);
  connect(&silenceTimer_, &QTimer::timeout, this, &HeadlessService::CheckSilence);
  // Apply starts channel n's single-shot timer on a Silent outcome, so the detector counts that
  // channel one second later.
  for (int n = 1; n <= kChannels; ++n) {
    auto* t = new QTimer(this);
    t->setInterval(1000);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, [this, n] { CountSilence(n); });
    countTimers_[std::size_t(n)] = t;
  }

  commands_.Report = [this](const QString& line) { Log(line); };

  loudnessTimer_.setInterval(1000);
  connect(&loudnessTimer_, &QTimer::timeout, this, &HeadlessService::WatchLoudness);

  player_ = new TMMAudioPlayer(this);
  // Only the first failure is logged. soundFailureTold_ is cleared by each settings read and each
  // first alarm.
  player_->OnFail = [this](const QString& file, const QString& why) {
    if (soundFailureTold_) return;
    soundFailureTold_ = true;
    Log(QStringLiteral("Alarm sound \"%1\" not played: %2  --> Time: %3")
            .arg(OneLine(file), OneLine(why), SilenceLogTime(Now())));
  };
}

void HeadlessService::ReadSettings() {
  // Unset values read as on the desk: 8 channels, each device at its own rate.
  modeIndex_ = std::clamp(ReadInt(QStringLiteral("rg Mode"), kDefaultMode), 0, 4);
  channelCount_ = 2 * InputSet::kInputsOfMode[modeIndex_];
  const int rate = ReadInt(QStringLiteral("Samplerate"), kFollowDevice);
  for (int k = 1; k <= kInputs; ++k) {
    TMMWaveIn& input = *inputs_[std::size_t(k)];
    input.SetFollowDeviceRate(rate == kFollowDevice);
    // Other stored values neither follow the device nor change the input's rate.
    if (rate == 0 || rate == 1) input.SetSampleRate(kRates[rate]);  // the inputs are closed
  }
  for (int n = 1; n <= kChannels; ++n)
    labels_[std::size_t(n)] = ReadString(QStringLiteral("Edit ") + QString::number(n), {});

  // An unset key keeps the detector's current value, so a reload does not reset what is missing.
  detector_.SetThresholdDb(ReadInt(QStringLiteral("db_value2"), detector_.ThresholdDb()));
  detector_.SetSilenceSeconds(ReadInt(QStringLiteral("sec_value"), detector_.SilenceSeconds()));
  detector_.SetRepeatInterval(ReadInt(QStringLiteral("rg Interval"), detector_.RepeatInterval()));
  detector_.SetDetectionOn(ReadBool(QStringLiteral("cb detect"), false));
  for (int n = 1; n <= kChannels; ++n)
    detector_.SetIgnored(n, ReadBool(QStringLiteral("Silence Ignore%1").arg(n), false));

  alarmCommand_ = ReadString(QStringLiteral("Alarm Command"), {}).trimmed();
  returnCommand_ = ReadString(QStringLiteral("Return Command"), {}).trimmed();
  // The check only logs a command that cannot run. The command is kept as read and still handed to
  // Run.
  for (const auto& [what, command] :
       {std::pair{QStringLiteral("Alarm Command"), alarmCommand_},
        std::pair{QStringLiteral("Return Command"), returnCommand_}}) {
    QString error;
    if (!SplitCommand(command, nullptr, &error))
      Log(QStringLiteral("\"%1\" cannot run: %2").arg(what, OneLine(error)));
  }

  ReadLoudnessSettings();

  player_->SetFileName(ReadString(QStringLiteral("arlam file"), {}));
  player_->SetDeviceID(StoredOutputDevice(ReadInt(QStringLiteral("out"), 0),
                                          ReadString(QStringLiteral("out name"), {})));
  // A sound failure after this read is logged again.
  soundFailureTold_ = false;
}

void HeadlessService::Start() {
  ReadSettings();
  // ReadSettings comes first: the rates it sets need closed inputs, and StartInputs opens as many
  // inputs as the mode read there names.
  inputSet_.Resolve();
  StartInputs();
  loudness_.SetEnabled(true);
  loudness_.StartWorker();
  // The silence timer starts only while detection is on. With detection off, this start leaves it
  // stopped.
  detector_.ResetCounts();
  if (detector_.DetectionOn()) silenceTimer_.start();
  QStringList inputs;
  for (int k = 1; k <= InputSet::kInputsOfMode[modeIndex_]; ++k)
    inputs << QStringLiteral("%1 \"%2\"").arg(k).arg(OneLine(inputSet_.Source(k)));
  Log(QStringLiteral("Ostrel %1 watches %2 channels without a window (inputs %3); silence "
                     "watch %4  --> Time: %5")
          .arg(QStringLiteral(OSTREL_VERSION))
          .arg(channelCount_)
          .arg(inputs.join(QStringLiteral(", ")))
          .arg(detector_.DetectionOn() ? QStringLiteral("on") : QStringLiteral("off"))
          .arg(SilenceLogTime(Now())));
}

void HeadlessService::Reload() {
  Log(QStringLiteral("Settings read again  --> Time: %1").arg(SilenceLogTime(Now())));
  // The silence and count timers stop before the inputs close. inputTimer_ keeps running
  // (StartInputs restarts it only when inactive), and ReadLoudnessSettings starts or stops
  // loudnessTimer_. Bindings are forgotten so that Resolve binds the inputs anew.
  silenceTimer_.stop();
  for (QTimer* t : countTimers_)
    if (t) t->stop();
  CloseInputs();
  inputSet_.ForgetBindings();
  Start();
}

void HeadlessService::Stop() {
  inputTimer_.stop();
  loudnessTimer_.stop();
  silenceTimer_.stop();
  for (QTimer* t : countTimers_)
    if (t) t->stop();
  CloseInputs();
  loudness_.StopWorker();
}

// ---- Inputs --------------------------------------------------------------------------------

void HeadlessService::StartInputs() {
  // Only the inputs of the current mode are started; the check timer is started once.
  inputSet_.Start(InputSet::kInputsOfMode[modeIndex_], *watch_);
  if (!inputTimer_.isActive()) inputTimer_.start();
}

void HeadlessService::CloseInputs() {
  inputSet_.Close(watch_);
}

bool HeadlessService::FindStoredInput(int k, QString& reason) {
  bool waitsForUser = false;
  // True when the stored device was found. Otherwise waitsForUser tells whether only the user can
  // settle it.
  if (inputSet_.Find(k, reason, waitsForUser)) return true;
  // What only the user can settle is told even while the input is lost for another reason.
  if (waitsForUser && watch_->Lost(k) && watch_->Reason(k) != reason) InputChanged(k, true, reason);
  return false;
}

void HeadlessService::CheckInputs() {
  watch_->Check();
}

void HeadlessService::InputChanged(int k, bool lost, const QString& reason) {
  if (k < 1 || k > kInputs) return;
  // Both channels of a lost input drop their block peak.
  if (lost)
    for (int n : {2 * k - 1, 2 * k}) levels_[std::size_t(n)]->ClearBlockPeak();
  // The same words as the desk's log, which scripts match: "Input k (Level a+b) lost: " and
  // "Input k (Level a+b) is back".
  QString line;
  if (lost) {
    line = InputSet::Name(k) + QStringLiteral(" lost: ") + OneLine(inputSet_.LostText(k, reason));
  } else {
    line = InputSet::Name(k) + QStringLiteral(" is back: \"") + OneLine(inputSet_.Source(k)) +
           QStringLiteral("\"");
  }
  Log(line + QStringLiteral("  --> Time: ") + SilenceLogTime(Now()));
}

// ---- Silence watch ------------------------------------------------------------------------

void HeadlessService::CheckSilence() {
  // Channel n belongs to input (n+1)/2; channels 5 and 6 are skipped when input 3 is None.
  detector_.Check(
      Now(), channelCount_, [this](int n) { return levels_[std::size_t(n)]->BlockPeak(); },
      [this](const SilenceDetector::Outcome& o) { Apply(o); },
      [this](int n) { return !InputIsNone((n + 1) / 2); });
}

void HeadlessService::CountSilence(int n) {
  if (n < 1 || n > kChannels) return;
  Apply(detector_.Count(n, Now()));
}

void HeadlessService::Apply(const SilenceDetector::Outcome& o) {
  using Outcome = SilenceDetector::Outcome;
  const int n = o.channel;
  if (n < 1 || n > kChannels) return;
  QTimer* timer = countTimers_[std::size_t(n)];
  const QString& label = labels_[std::size_t(n)];
  switch (o.kind) {
    case Outcome::None:
      return;
    case Outcome::Silent:
      timer->start();  // this check's count comes a second from now
      return;
    case Outcome::Unwatched:
    case Outcome::Quiet:
    case Outcome::Held:
    case Outcome::Loud:
      timer->stop();
      return;
    case Outcome::Return: {
      timer->stop();
      // The return line is logged only when the channel count reaches the channel's
      // SilenceLogThreshold and quiet was seen. The return command runs either way.
      if (channelCount_ >= SilenceLogThreshold(n) && o.quietSeen)
        Log(SilenceReturnLine(n, label, o.silentSeconds, o.when));
      commands_.Run(QStringLiteral("Return command"), returnCommand_,
                    SilenceEvent{n, label, SilenceLevelText(levels_[std::size_t(n)]->BlockPeak()),
                                 o.when, o.silentSeconds});
      return;
    }
    case Outcome::Alarm: {
      timer->stop();
      // Only the first alarm of a stretch adds to alarmsTotal_ and lets a sound failure be logged
      // again.
      if (o.firstAlarm) {
        ++alarmsTotal_[std::size_t(n)];
        soundFailureTold_ = false;
      }
      const int peak = levels_[std::size_t(n)]->BlockPeak();
      if (channelCount_ >= SilenceLogThreshold(n) && o.quietSeen)
        Log(SilenceLogLine(n, label, peak, o.when));
      // The sound plays at every alarm, repeats included, whenever a file is set.
      if (!player_->FileName().isEmpty()) player_->Play();
      // The command runs once per stretch of silence, not at every repeated alarm.
      if (o.firstAlarm)
        commands_.Run(QStringLiteral("Alarm command"), alarmCommand_,
                      SilenceEvent{n, label, SilenceLevelText(peak), o.when, 0});
      return;
    }
  }
}

// ---- Loudness alarms and log -------------------------------------------------------------

void HeadlessService::ReadLoudnessSettings() {
  // Settings are stored in tenths, clamped, then divided. The default -230 gives -23.0 LUFS, and a
  // stored tolerance of 1500 clamps to 100, which gives 10.0.
  auto tenths = [](const QString& name, int def, int low, int high) {
    return std::clamp(ReadInt(name, def), low, high) / 10.0;
  };
  // The common target, used by every input whose choice is kWindowTarget.
  const double common = TargetInfo(ReadInt(QStringLiteral("Loudness Target"), 0)).lufs;
  loudnessAlarms_ = ReadInt(QStringLiteral("Loudness Alarm"), 0) == 1;
  loudnessWatch_.SetAlarmSeconds(ReadInt(QStringLiteral("Loudness Alarm Seconds"), 10));
  for (int k = 1; k <= kInputs; ++k) {
    const int target = std::clamp(ReadInt(QStringLiteral("Loudness Target %1").arg(k), kWindowTarget),
                                  kWindowTarget, kOwnTarget);
    LoudnessLimits& l = limits_[std::size_t(k)];
    // kOwnTarget reads the input's own value, kWindowTarget takes the common target, and any other
    // choice takes that list entry's LUFS.
    l.lufs = target == kOwnTarget    ? tenths(QStringLiteral("Loudness Own %1").arg(k), -230, -700, 0)
             : target == kWindowTarget ? common
                                       : TargetInfo(target).lufs;
    l.tolerance = tenths(QStringLiteral("Loudness Tolerance %1").arg(k), 10, 1, 100);
    l.truePeakLimit = tenths(QStringLiteral("Loudness Peak Limit %1").arg(k), -10, -200, 30);
    // Overs are looked for only while alarms need them (it costs interpolating every block).
    loudness_.SetTruePeakLimit(k, loudnessAlarms_ ? l.truePeakLimit : kNoPeakLimit);
    loudnessWatch_.Clear(k);
  }
  // Each read drops the old log. A stored folder is used only when it is absolute; otherwise the
  // default folder is used.
  csvLog_.reset();
  if (ReadInt(QStringLiteral("Loudness Log"), 0) == 1) {
    const QString stored = ReadString(QStringLiteral("Loudness Log Folder"), {});
    csvLog_ = std::make_unique<LoudnessCsvLog>(
        !stored.isEmpty() && QDir::isAbsolutePath(stored) ? QDir::cleanPath(stored)
                                                          : LoudnessCsvLog::DefaultFolder());
    csvFailureTold_ = false;
  }
  // The timer runs only while alarms or the CSV log need readings.
  if (loudnessAlarms_ || csvLog_)
    loudnessTimer_.start();
  else
    loudnessTimer_.stop();
}

LoudnessLimits HeadlessService::LimitsOf(int k) const {
  // An input number out of range yields default limits.
  return k >= 1 && k <= kInputs ? limits_[std::size_t(k)] : LoudnessLimits{};
}

QString HeadlessService::LabelsOf(int k) const {
  auto label = [this](int n) {
    const QString caption = labels_[std::size_t(n)].trimmed();
    return caption.isEmpty() ? QString::number(n) : caption;
  };
  // Empty labels fall back to channel numbers: an empty label 5 and a label "Studio" for 6 give "5
  // / Studio". Tabs then become spaces.
  QString labels = label(2 * k - 1) + QStringLiteral(" / ") + label(2 * k);
  labels.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return labels;
}

void HeadlessService::WatchLoudness() {
  const QDateTime when = Now();
  for (int k = 1; k <= InputSet::kInputsOfMode[modeIndex_]; ++k) {
    // Inputs set to None get neither log lines nor alarms.
    if (InputIsNone(k)) continue;
    const LoudnessReading reading = loudness_.Snapshot(k);
    const QString labels = LabelsOf(k);
    if (csvLog_) {
      QString error;
      // A written line lets the next failure be told again.
      if (csvLog_->Write(k, labels, reading, when, &error)) {
        csvFailureTold_ = false;
      } else if (!csvFailureTold_) {
        // Once, until a line is written again: a full disk must not fill the log.
        csvFailureTold_ = true;
        Log(error + QStringLiteral(" The loudness log misses lines until it can write again."
                                   "  --> Time: ") +
            SilenceLogTime(when));
      }
    }
    // With alarms off, only the CSV log is fed.
    if (!loudnessAlarms_) continue;
    for (const LoudnessWatch::Event& e : loudnessWatch_.Check(k, reading, LimitsOf(k), when)) {
      Log(LoudnessWatch::LogLine(e, labels));
      // The pair's first channel, both labels and the value, as a silence alarm tells them.
      const SilenceEvent told{2 * k - 1, labels, ValueText(e.value), e.when, e.seconds};
      // Every other event kind runs the return command.
      const bool alarm = e.kind == LoudnessWatch::Event::LoudnessAlarm ||
                         e.kind == LoudnessWatch::Event::PeakAlarm;
      commands_.Run(alarm ? QStringLiteral("Alarm command") : QStringLiteral("Return command"),
                    alarm ? alarmCommand_ : returnCommand_, told);
    }
  }
}

// ---- Status ---------------------------------------------------------------------------------

StatusSnapshot HeadlessService::Snapshot() {
  StatusSnapshot s;
  s.version = QStringLiteral(OSTREL_VERSION);
  // Read from the settings at each call, not kept from Start.
  s.loudnessTargetLufs = TargetInfo(ReadInt(QStringLiteral("Loudness Target"), 0)).lufs;
  const QDateTime now = Now();
  for (int n = 1; n <= channelCount_; ++n) {
    ChannelStatus c;
    c.channel = n;
    c.label = labels_[std::size_t(n)];
    c.input = (n + 1) / 2;
    c.peakDbfs = PeakDbfs(levels_[std::size_t(n)]->TakeLargestBlockPeak());
    c.silent = detector_.Alarmed(n);
    const QDateTime since = detector_.SilentSince(n);
    // Seconds since the silence began, or 0 when the channel is not silent; a start 12.5 seconds
    // ago gives 12.5.
    c.silenceSeconds = since.isValid() ? double(since.msecsTo(now)) / 1000.0 : 0.0;
    c.alarmsTotal = alarmsTotal_[std::size_t(n)];
    // A channel counts as watched only when it is not ignored and its input is not None.
    c.watched = !detector_.Ignored(n) && !InputIsNone(c.input);
    s.channels.push_back(c);
  }
  // Inputs beyond the mode and None inputs are left out of the list.
  for (int k = 1; k <= InputSet::kInputsOfMode[modeIndex_]; ++k) {
    if (InputIsNone(k)) continue;
    InputStatus in;
    in.input = k;
    in.source = inputSet_.Source(k);
    in.lost = watch_->Lost(k);
    in.lostReason = watch_->Reason(k);
    in.droppedFrames = inputs_[std::size_t(k)]->Losses().droppedFrames;
    FillInputLoudness(in, loudness_.Snapshot(k), loudnessWatch_);
    s.inputs.push_back(in);
  }
  s.alarmCommandFailures = commands_.Failures();
  // Only the 20 newest log lines are sent.
  s.logLines = log_.NewestLines(20);
  return s;
}

}  // namespace ostrel
