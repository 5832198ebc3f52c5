#pragma once
// The Loudness window: loudness and true peak of every stereo input of the current mode,
// one row per input labelled with its pair's LED labels, against a chosen target. A tool
// window that stays on top; closing it only hides it. Loudness is measured only while the
// window is shown, so a hidden window costs nothing. "Reset" starts every input over; a
// row's context menu starts that input over alone.

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "loudness/LoudnessEngine.h"
#include "loudness/LoudnessTable.h"

class QComboBox;
class QPushButton;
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
  TLoudnessGrid* grid = nullptr;     // the table and the bars
  QTimer* Timer1 = nullptr;          // refresh while shown
  TFileDialog* SaveDialog1 = nullptr;

  void btn_resetClick();
  // Starts input k's measurement over (a row's context menu).
  void ResetInput(int k);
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
  };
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
  void FitToRows();

  LoudnessEngine engine_;
  std::vector<Row> rows_;
};

}  // namespace ostrel
