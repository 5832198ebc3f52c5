#pragma once
// The watch without a desk: the chosen capture inputs, their meters' measurement, the
// lost-input watch, the silence watch with its log lines, alarm sound and alarm commands,
// and the loudness of every input, run from the same settings store as the desk, with no
// window and nothing drawn. What it finds goes to the service log (standard error and a file)
// and to the status endpoint.
//
// Everything runs on the thread of the event loop that owns it, as on the desk; the capture
// and the loudness measurement have threads of their own.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/InputChoice.h"
#include "audio/InputSet.h"
#include "loudness/LoudnessEngine.h"
#include "loudness/LoudnessLog.h"
#include "loudness/LoudnessWatch.h"
#include "metering/TickService.h"
#include "silence/AlarmCommand.h"
#include "silence/SilenceDetector.h"
#include "status/StatusSnapshot.h"

namespace ostrel {

class InputWatch;
class LevelMeterCore;
class ServiceLog;
class TMMAudioPlayer;
class TMMConnector;
class TMMWaveIn;

class HeadlessService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kInputs = 12;
  static constexpr int kChannels = 24;

  explicit HeadlessService(ServiceLog& log, QObject* parent = nullptr);
  ~HeadlessService() override;

  // Reads the settings, finds each input's stored source and starts the inputs of the
  // channel mode, the silence watch and the loudness measurement.
  void Start();
  // The settings read again (SIGHUP): every input closed, found again and restarted, the
  // watch's settings, labels and commands taken anew. Alarm counts since the start stay.
  void Reload();
  // Closes every input (the end of the service).
  void Stop();

  // The figures of this moment for the status endpoint (the channels' largest peaks since
  // the previous call).
  StatusSnapshot Snapshot();

  // The clock of the silence watch's decisions and log lines; replaceable for tests.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

  // For tests and the status: what the service runs.
  int ChannelCount() const { return channelCount_; }
  const SilenceDetector& Detector() const { return detector_; }
  LevelMeterCore& Level(int n) const { return *levels_[std::size_t(n)]; }
  TMMWaveIn* Input(int k) const { return inputs_[std::size_t(k)]; }
  InputWatch& Watch() const { return *watch_; }
  QString Label(int n) const { return labels_[std::size_t(n)]; }
  std::uint64_t AlarmsTotal(int n) const { return alarmsTotal_[std::size_t(n)]; }
  AlarmCommandRunner& Commands() { return commands_; }
  LoudnessEngine& Loudness() { return loudness_; }

  // The silence watch's check of every channel in use (its one-second timer's step) and a
  // channel's count (the channel's own one-second timer): public for tests.
  void CheckSilence();
  void CountSilence(int n);
  // The input watch's check (its one-second timer's step).
  void CheckInputs();
  // The loudness alarms' look at every input in use and the CSV log's lines (once a second
  // while either is on, as on the desk).
  void WatchLoudness();
  // What input k (1..12) is held to: its own target, or the one of "Loudness Target".
  LoudnessLimits LimitsOf(int k) const;

 private:
  void Build();
  void ReadSettings();
  void StartInputs();
  void CloseInputs();
  bool FindStoredInput(int k, QString& reason);
  bool InputIsNone(int k) const { return inputSet_.IsNone(k); }
  void InputChanged(int k, bool lost, const QString& reason);
  void Apply(const SilenceDetector::Outcome& o);
  void Log(const QString& line);

  ServiceLog& log_;
  TickService ticks_{TickService::Mode::kManual};  // no peak markers: nothing is drawn
  std::array<std::unique_ptr<LevelMeterCore>, kChannels + 1> levels_{};
  std::array<TMMWaveIn*, kInputs + 1> inputs_{};
  std::array<TMMConnector*, kInputs + 1> connectors_{};
  InputWatch* watch_ = nullptr;
  QTimer inputTimer_;

  SilenceDetector detector_;
  QTimer silenceTimer_;
  std::array<QTimer*, kChannels + 1> countTimers_{};
  std::array<std::uint64_t, kChannels + 1> alarmsTotal_{};
  std::array<QString, kChannels + 1> labels_{};
  int channelCount_ = 2;
  int modeIndex_ = 0;

  AlarmCommandRunner commands_;
  QString alarmCommand_, returnCommand_;
  TMMAudioPlayer* player_ = nullptr;
  bool soundFailureTold_ = false;

  LoudnessEngine loudness_;
  LoudnessWatch loudnessWatch_;
  QTimer loudnessTimer_;
  bool loudnessAlarms_ = false;
  std::unique_ptr<LoudnessCsvLog> csvLog_;  // while "Loudness Log" is on
  bool csvFailureTold_ = false;
  std::array<LoudnessLimits, kInputs + 1> limits_{};
  // The pair's labels as the loudness lines name an input ("VOX / GTR", a number where none).
  QString LabelsOf(int k) const;
  void ReadLoudnessSettings();

  InputSet inputSet_;  // which source feeds each of inputs_, as the settings choose
};

}  // namespace ostrel
