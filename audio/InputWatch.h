#pragma once
// Keeps watch over the capture inputs in use. An input that should capture but does not
// (its device failed or went away while capturing, refused to open, or its stored source is
// absent or ambiguous) is lost; every few checks a lost input is looked for again and
// started, and it is back once it captures. An input deliberately set to no source is never
// lost. Each change is reported once through OnChange, on the GUI thread: a loss when it
// begins, a return only when the input really captures again. An input the mode leaves out
// is not shown lost, and leaving the mode is no return.
//
// Nothing here runs by itself: the owner calls Check on a timer (the main window once a
// second), so tests drive it by hand.

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace ostrel {

class TMMCustomWaveIn;

class InputWatch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kInputs = 12;
  // A lost input is tried again at every this many-th check.
  static constexpr int kRetryChecks = 3;
  // An input that captures but whose device has delivered nothing for this many checks in a
  // row is lost: a device that hangs without failing would freeze its meters at their last
  // level, and the silence watch would never see its silence.
  static constexpr int kStallChecks = 3;
  // Before its first audio a source may take longer: a network stream connects, reads and
  // decodes its first frames first. An input that has delivered nothing since it started is
  // lost after this many checks (a stream's own time limits tell the reason sooner).
  static constexpr int kFirstDataChecks = 20;

  explicit InputWatch(QObject* parent = nullptr);

  // Input k (1..12); null leaves it unwatched.
  void SetInput(int k, TMMCustomWaveIn* input);
  // Whether input k should capture now (the mode uses it). An unwanted input is never shown
  // lost.
  void SetWanted(int k, bool wanted);
  // Input k is deliberately left without a source: never lost, never started.
  void SetNone(int k, bool none);
  // Input k's stored source was not found (absent, ambiguous, not a source): it stays lost
  // with `reason` until FindDevice finds it.
  void SetMissing(int k, const QString& reason);

  // Wanted and lost.
  bool Lost(int k) const;
  bool None(int k) const;
  QString Reason(int k) const;

  // Looks at every wanted input and reports the changes.
  void Refresh();
  // Refresh, and at every kRetryChecks-th call also starts the lost inputs.
  void Check();
  // Looks for the lost inputs' sources again and starts them now.
  void Retry();

  // Called with (k, lost, reason) when input k is lost or back.
  std::function<void(int k, bool lost, const QString& reason)> OnChange;
  // Called whenever what Lost, None or Reason answer may have changed.
  std::function<void()> OnShow;
  // Called with (k, title) when what input k's source says plays now (a network stream's
  // title) changes to another title; a source that stops telling is no change.
  std::function<void(int k, const QString& title)> OnTitle;
  // What input k's source said plays now, while it captures; empty otherwise.
  QString Title(int k) const;
  // Looks for input k's stored source again and gives it to the input (closed first); true
  // when found, else false with why in `reason`.
  std::function<bool(int k, QString& reason)> FindDevice;

  // The loss of a component in plain words: what happened, without the names of the calls
  // that failed.
  static QString PlainReason(const TMMCustomWaveIn& input);

 private:
  struct Slot {
    TMMCustomWaveIn* input = nullptr;
    bool wanted = false;
    bool none = false;
    bool lost = false;  // as last reported through OnChange
    bool missing = false;
    QString reason;
    std::int64_t lastBytes = -1;  // what the input had recorded at the last check
    int stalled = 0;              // checks in a row that found nothing new
    // Started again while lost: back only once the device delivers, so a device that opens
    // but still hangs is never reported back (and lost again) at every retry.
    bool awaitingData = false;
    std::int64_t startBytes = 0;  // what it had recorded when it was started again
    QString title;                // the source's title, as last told through OnTitle
  };
  void Update(int k);
  void SetLost(int k, bool lost, const QString& reason);
  void Shown();
  // Loses the capturing inputs whose devices have stopped delivering.
  void WatchProgress();
  // Tells the titles of the capturing inputs' sources as they change.
  void WatchTitles();

  std::array<Slot, kInputs + 1> slots_{};
  int checks_ = 0;
  bool busy_ = false;  // a start pumps messages: a check inside it waits for the next
};

}  // namespace ostrel
