#pragma once
// The alarm actions' commands: a command line split into program and arguments as a shell
// splits words (quotes and backslashes, but no shell: nothing in it is ever run as shell
// code), the channel's details put into the arguments, and a runner that starts each command
// detached from the GUI's work, ends one that runs too long and tells the log what went wrong.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace ostrel {

// What a command is told about a channel's alarm or return.
struct SilenceEvent {
  int channel = 0;
  QString label;
  QString levelText;  // as in the log line, e.g. "-47.39" or "-Inf"
  QDateTime when;
  qint64 silentSeconds = 0;  // 0 for an alarm
};

// Splits `command` into words: blanks separate words; '…' keeps everything literally;
// "…" keeps everything but lets \" \\ \$ \` stand for the character; outside quotes a
// backslash makes the next character literal. Returns false with a message for the user in
// `error` for an unbalanced quote or a trailing backslash. An empty or blank command gives
// no words.
bool SplitCommand(const QString& command, QStringList* words, QString* error);

// Each word with %c (channel number), %l (label), %d (level text), %t (date and time as the
// log writes it), %s (silent seconds) and %% (a percent sign) replaced; any other % stays.
// Replaced text is never split again: a label with blanks, quotes or $(…) stays one plain
// argument.
QStringList SubstituteCommand(const QStringList& words, const SilenceEvent& event);

// Starts commands and watches them on the GUI thread's event loop without ever waiting for
// them there. Each command runs in a process group of its own with its output thrown away,
// so that whatever it starts (the `mail` behind a pipe, a background job) belongs to it and
// ends with it: at the limit the whole group gets SIGTERM, and what is still there after a
// short grace gets SIGKILL. A group whose first process ended but left others running is
// watched until they end or the limit comes.
class AlarmCommandRunner : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLimitMs = 30000;
  static constexpr int kGraceMs = 2000;

  explicit AlarmCommandRunner(QObject* parent = nullptr);
  ~AlarmCommandRunner() override;

  // Runs `command` for `event`; `what` names it in reports ("Alarm command"). An empty
  // command runs nothing. Returns false (after reporting) when it could not be split.
  bool Run(const QString& what, const QString& command, const SilenceEvent& event);

  // Commands whose process group still has a living process.
  int Running() const { return int(commands_.size()); }
  // Commands that could not be split or started, failed or were ended, since the start.
  std::uint64_t Failures() const { return failures_; }

  // How long a command may run before its group is ended; 30 s unless a test shortens it.
  int LimitMs = kLimitMs;
  // How long a group has after SIGTERM before SIGKILL.
  int GraceMs = kGraceMs;
  // Runs `action` once after `ms` on the GUI thread unless `context` is gone by then: the
  // limit and the grace. Tests replace it to run them when they choose.
  std::function<void(int ms, QObject* context, std::function<void()> action)> Schedule;
  // Receives one line for every command that could not be started, failed or was ended.
  std::function<void(const QString&)> Report;

 private:
  class Command;
  void Tell(const QString& line);
  void Limit(Command* command);
  void Grace(Command* command);
  void Done(Command* command);
  std::vector<Command*> commands_;  // started and not yet done
  std::uint64_t failures_ = 0;
};

}  // namespace ostrel
