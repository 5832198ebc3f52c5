#pragma once
// The ways a desk program is ended from outside: SIGTERM (a shutdown, a reboot, `kill`),
// SIGINT (Ctrl+C in its terminal), SIGHUP (its terminal or session went away) and the
// session manager's logout. Each of them runs the same ending as closing the main window,
// so the settings are stored and the one-instance lock and socket are removed. A service,
// which has no terminal to lose, may take SIGHUP as "read the settings again" instead.
//
// The signal handler only writes a byte to a pipe; the GUI thread reads it in its event loop
// and does the work there.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ostrel {

class EndSignals : public QObject {
  Q_OBJECT
 public:
  // `end` runs on the GUI thread for the first signal; a second one of the same kind while
  // the program is still ending ends it at once (the user insists).
  explicit EndSignals(std::function<void()> end, QObject* parent = nullptr);
  // With `reload`, SIGHUP runs it instead of the ending (a service re-reads its settings).
  EndSignals(std::function<void()> end, std::function<void()> reload, QObject* parent = nullptr);
  ~EndSignals() override;

  // The signal that arrived last (0 when none), for the program's exit status.
  int Received() const { return received_; }

 private:
  void Read();

  std::function<void()> end_;
  std::function<void()> reload_;
  QSocketNotifier* notifier_ = nullptr;
  int received_ = 0;
  bool ending_ = false;
};

}  // namespace ostrel
