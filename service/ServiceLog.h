#pragma once
// The headless service's log: the lines the desk's log window shows (silence alarms and
// returns, lost and returning inputs, failed alarm commands) and the service's own (start,
// reload, end). Every line goes to standard error, where a service manager's journal keeps
// it, and is appended to a file ("ostrel.log" in the user's state folder by default) that
// outlives the process, so the history of an unattended watch survives a restart.
//
// The file keeps at least the newest `maxLines` lines, like the window: once it holds half
// again as many, the newest `maxLines` are copied into a new file that is renamed over the
// old one, so a crash midway leaves one whole file. A file that cannot be opened or written
// is told once on standard error (the lines still go there) and tried again at the next line
// a minute later; its return is told too.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>

namespace ostrel {

class ServiceLog {
 public:
  static constexpr int kMaxLines = 100000;
  static constexpr int kNewestKept = 50;  // in memory, for the status endpoint
  static constexpr std::int64_t kRetryMs = 60000;

  // `path` empty: no file, standard error only. `echo` null: no standard error (tests).
  explicit ServiceLog(QString path, std::FILE* echo = stderr, int maxLines = kMaxLines);
  ~ServiceLog();
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  // $XDG_STATE_HOME/ostrel/ostrel.log (~/.local/state/ostrel/ostrel.log without it).
  static QString DefaultPath();

  // One line; control characters are escaped so that it stays one line.
  void AddLine(const QString& line);
  // The newest `n` lines added in this run (at most kNewestKept), oldest first.
  QStringList NewestLines(int n) const;

  const QString& Path() const { return path_; }
  // Empty while the file takes the lines; otherwise why it does not.
  const QString& Problem() const { return problem_; }
  // Lines in the file now (after the last rewrite), for tests.
  std::int64_t FileLines() const { return fileLines_; }

  // Milliseconds of a monotonic clock; replaceable for tests of the retry.
  std::function<std::int64_t()> Clock;

 private:
  bool Open();
  void Close();
  void Fail(const QString& why);
  void Compact();
  void Echo(const QString& text) const;

  QString path_;
  std::FILE* echo_;
  int maxLines_;
  int fd_ = -1;
  std::int64_t fileLines_ = 0;
  QString problem_;
  std::int64_t failedAt_ = 0;
  std::deque<QString> newest_;
};

}  // namespace ostrel
