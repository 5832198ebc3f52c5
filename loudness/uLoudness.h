#pragma once
// The Loudness window: loudness and true peak of every stereo input of the current mode,
// one row per input labelled with its pair's LED labels, against a target: the window's, or
// one of the input's own with its tolerance and true-peak limit (a row's context menu). A
// tool window that stays on top; closing it only hides it. Loudness is measured all the
// time, shown or not, so the status endpoint has it and the integrated loudness covers the
// whole programme. "Reset" starts every input over; a row's context menu starts that input over
// alone. With alarms on, an input whose short-term loudness stays out of its tolerance for
// the set time, or whose true peak goes over its limit, is logged and runs the alarm
// actions' commands, once per stretch, with a return line.

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "loudness/LoudnessEngine.h"
#include "loudness/LoudnessLog.h"
#include "loudness/LoudnessTable.h"
#include "loudness/LoudnessWatch.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTimer;

namespace ostrel {

class TFileDialog;
class TLoudnessGrid;

class TfLoudness : public QWidget {
  Q_OBJECT
 public:
  // Values in columns after the labels, as LoudnessRowTexts has them.
  static constexpr int kValueColumns = kLoudnessColumns;
  static constexpr int kRefreshMs = 100;

  explicit TfLoudness(QWidget* parent = nullptr);
  ~TfLoudness() override;

  QComboBox* cb_target = nullptr;    // "EBU R128 (−23 LUFS)", "ATSC A/85 (−24 LKFS)"
  QPushButton* btn_reset = nullptr;  // "Reset"
  QPushButton* btn_save = nullptr;   // "Save…"
  QCheckBox* cb_alarm = nullptr;     // "Alarm after"
  QSpinBox* se_alarm = nullptr;      // seconds out of range before the alarm
  QCheckBox* cb_csvlog = nullptr;    // "CSV log": every input's values once a second
  QCheckBox* cb_history = nullptr;   // "History": M and S of the last five minutes per input
  TLoudnessGrid* grid = nullptr;     // the table and the bars
  QTimer* Timer1 = nullptr;          // refresh while shown
  QTimer* WatchTimer = nullptr;      // alarms and CSV log, once a second while either is on
  TFileDialog* SaveDialog1 = nullptr;

  void btn_resetClick();
  // Starts input k's measurement over (a row's context menu).
  void ResetInput(int k);
  // The loudness alarms' look at every input in view, and the CSV log's lines (WatchTimer's
  // handler).
  void WatchTimerTimer();
  // A row's context menu: reset, the input's target, tolerance and true-peak limit.
  void ShowRowMenu(int input, const QString& labels, const QPoint& where);
  void cb_alarmClick();
  void cb_csvlogClick();
  void cb_historyClick();
  // Where the CSV log goes: "Loudness Log Folder", else LoudnessCsvLog::DefaultFolder().
  static QString CsvLogFolder();

  // Input k's own target: kWindowTarget follows the window's choice, 0..kLoudnessTargets-1
  // is one of the list, kOwnTarget is OwnLufs. Stored per input as "Loudness Target k",
  // "Loudness Own k", "Loudness Tolerance k" and "Loudness Peak Limit k" (the last three in
  // tenths).
  static constexpr int kWindowTarget = -1;
  static constexpr int kOwnTarget = kLoudnessTargets;
  struct InputTarget {
    int target = kWindowTarget;
    double ownLufs = -23.0;
    double tolerance = kTargetTolerance;
    double truePeakLimit = kTruePeakLimit;
  };
  void SetInputTarget(int k, const InputTarget& target);
  const InputTarget& InputTargetOf(int k) const { return targets_[std::size_t(k)]; }
  // What input k is held to now.
  LoudnessLimits LimitsOf(int k) const;
  LoudnessWatch& Watch() { return watch_; }
  // The clock of the alarms' lines; replaceable for tests.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
  void btn_saveClick();
  void cb_targetChange();
  // Reads the inputs' latest values into the table (the refresh timer's handler).
  void Timer1Timer();

  // Stores place, target and visibility ("Loudness Left", "Loudness Top", "Loudness
  // Target", "Loudness Show"); the main window's close step calls it.
  void StoreSettings() const;

  // What the table shows, for the save file and for tests.
  struct Row {
    int input = 0;
    QString labels;
    LoudnessRowTexts texts;
    QColor colors[kValueColumns];
    double shortTerm = 0;  // for the bar; -inf when none
    bool barShown = false;
    QString tooltip;  // why the input cannot be measured
    LoudnessLimits limits;
    bool alarmed = false;   // a loudness or true-peak alarm holds
    QDateTime first, last;  // when the audio measured came, first and last
    // M and S of the last minutes, one point a second, while the history is shown.
    std::vector<LoudnessHistoryPoint> history;
    std::uint64_t historyPoints = 0;
  };
  // How wide the row's bar is drawn; -1 when none.
  static int BarPixels(const Row& row);
  const std::vector<Row>& Rows() const { return rows_; }
  // The lines "Save…" writes: a heading, then one line per input with the time.
  QStringList TableLines(const QDateTime& time) const;
  double TargetLufs() const;

  LoudnessEngine& Engine() { return engine_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void AttachInputs();
  void DetachInputs();
  // Sizes the table to its rows (and the history); true when the size changed.
  bool FitToRows();
  // Measuring runs all the time; the watch's timer while the alarms or the CSV log are on.
  void FollowWatch();
  QString LabelsOf(int k) const;
  int InputsInView() const;
  void LoadTargets();
  void ApplyPeakLimits();

  LoudnessEngine engine_;
  LoudnessWatch watch_;
  std::unique_ptr<LoudnessCsvLog> csvLog_;  // while the CSV log is on
  bool csvLogFailureTold_ = false;          // since its last good line
  std::array<InputTarget, LoudnessEngine::kInputs + 1> targets_{};
  std::vector<Row> rows_;
};

}  // namespace ostrel
