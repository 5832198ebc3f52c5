#pragma once
// Keeps watch over the capture inputs in use. An input that should capture but does not
// (its device failed or went away while capturing, refused to open, or its stored device is
// absent) is lost; every few checks a lost input is started again, and it is back once it
// captures. Each change is reported once through OnChange, on the GUI thread.
//
// Nothing here runs by itself: the owner calls Check on a timer (the main window once a
// second), so tests drive it by hand.

#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace ostrel {

class TMMCustomWaveIn;

class InputWatch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kInputs = 12;
  // A lost input is tried again at every this many-th check.
  static constexpr int kRetryChecks = 3;

  explicit InputWatch(QObject* parent = nullptr);

  // Input k (1..12); null leaves it unwatched.
  void SetInput(int k, TMMCustomWaveIn* input);
  // Whether input k should capture now (the mode uses it). An unwanted input is never lost.
  void SetWanted(int k, bool wanted);
  // Input k's stored device is absent: it stays lost with `reason` until FindDevice
  // finds its device again.
  void SetMissing(int k, const QString& reason);

  bool Lost(int k) const;
  QString Reason(int k) const;

  // Looks at every wanted input and reports the changes.
  void Refresh();
  // Refresh, and at every kRetryChecks-th call also starts the lost inputs.
  void Check();
  // Starts the lost inputs now.
  void Retry();

  // Called with (k, lost, reason) when input k is lost or back.
  std::function<void(int k, bool lost, const QString& reason)> OnChange;
  // For a missing input: finds its device again and gives it to the input; true when found.
  std::function<bool(int k)> FindDevice;

 private:
  struct Slot {
    TMMCustomWaveIn* input = nullptr;
    bool wanted = false;
    bool lost = false;
    bool missing = false;
    QString reason;
  };
  void Update(int k);
  void SetLost(int k, bool lost, const QString& reason);
  static QString Reason(const TMMCustomWaveIn& input);

  std::array<Slot, kInputs + 1> slots_{};
  int checks_ = 0;
  bool busy_ = false;  // a start pumps messages: a check inside it waits for the next
};

}  // namespace ostrel
