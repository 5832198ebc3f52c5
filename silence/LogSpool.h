#pragma once
// Where the log's lines are kept: in a file of the program's own that no other process can
// open (it has no name in any folder and goes away with the program, however it ends), so a
// desk that logs for months does not grow by its log. Up to a given number of the newest
// lines are kept; older ones are counted and let go. When no such file can be made or
// written (no writable folder, a full disk), the lines are kept in memory instead and
// Problem() says why, until the log is cleared.

#include <QString>
#include <QStringList>

#include <deque>

namespace ostrel {

class LogSpool {
 public:
  // The folders tried in turn for the file; by default (DefaultFolders) the user's cache
  // folder, then the system's temporary folder.
  LogSpool();
  explicit LogSpool(QStringList folders);
  ~LogSpool();
  LogSpool(const LogSpool&) = delete;
  LogSpool& operator=(const LogSpool&) = delete;

  static QStringList DefaultFolders();

  // Adds one line (control characters escaped, so one entry stays one line) and lets the
  // oldest go while more than `maxLines` are kept.
  void Add(const QString& line, int maxLines);
  void Clear();

  qint64 Kept() const { return kept_; }
  qint64 Dropped() const { return dropped_; }
  // The newest `n` kept lines (all of them when fewer), oldest first.
  QStringList Newest(qint64 n) const;
  QStringList All() const { return Newest(kept_); }

  // Empty while the lines are on disk; otherwise why they are in memory.
  const QString& Problem() const { return problem_; }
  bool OnDisk() const { return fd_ >= 0; }

 private:
  bool Open();
  void ToMemory(const QString& why);
  // Rewrites the file with the kept lines only, so it stays near the size they need.
  void Compact();
  // Byte offset of the first kept line in the file.
  qint64 FirstKeptOffset() const;
  QStringList ReadLines(qint64 from, qint64 count) const;

  QStringList folders_;
  QString folder_;  // where the file is
  int fd_ = -1;
  bool tried_ = false;  // the file is made at the first line, and tried once per clear
  qint64 fileSize_ = 0;
  qint64 fileLines_ = 0;  // lines in the file, let-go ones not yet compacted away included
  qint64 kept_ = 0;
  qint64 dropped_ = 0;
  std::deque<QString> memory_;
  QString problem_;
};

}  // namespace ostrel
