/*
 * Each line goes to an in-memory queue of the newest lines, to the echo stream, and to a file
 * opened for appending. A failed open or write closes the file, records the reason once and stamps
 * the retry clock. AddLine reopens only once kRetryMs have passed since the last failure. When the
 * file's line count reaches one and a half times maxLines_, Compact copies the newest maxLines_
 * lines into a ".new" file, syncs it, renames it over the log and reopens it. Open counts the
 * lines already in the file, so the cap holds across runs.
 */
#include "service/ServiceLog.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/OneLine.h"
#include "platform/UserFolders.h"

namespace ostrel {

namespace {

QString ErrnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `data`, retrying interrupted and partial writes; false with errno set.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

std::int64_t SteadyMs() {
  // Started on first use, so the values are milliseconds since then; only their differences are
  // used, for the retry delay.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

}  // namespace

ServiceLog::ServiceLog(QString path, std::FILE* echo, int maxLines)
    : Clock(&SteadyMs), path_(std::move(path)), echo_(echo), maxLines_(std::max(1, maxLines)) {
  if (!path_.isEmpty()) Open();
}

ServiceLog::~ServiceLog() {
  Close();
}

QString ServiceLog::DefaultPath() {
  return UserStateFolder() + QStringLiteral("/ostrel.log");
}

void ServiceLog::Echo(const QString& text) const {
  if (!echo_) return;
  const QByteArray bytes = text.toUtf8();
  std::fprintf(echo_, "%s\n", bytes.constData());
  std::fflush(echo_);
}

bool ServiceLog::Open() {
  Close();
  // Open first closes any descriptor it holds, so reopening never leaks one.
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
    Fail(QStringLiteral("its folder cannot be made"));
    return false;
  }
  const QByteArray name = QFile::encodeName(path_);
  // Only a regular file of our own is written: a planted link or a FIFO would send the log
  // elsewhere or block the service.
  const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW |
                                              O_NONBLOCK,
                        0600);
  if (fd < 0) {
    Fail(ErrnoText(errno));
    return false;
  }
  // fstat checks the descriptor that was actually opened, not the path looked up again; O_NONBLOCK
  // only keeps the open itself from waiting on a FIFO and is cleared afterwards.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(QStringLiteral("not a regular file"));
    return false;
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  // Count what an earlier run left, so the cap holds across restarts.
  fileLines_ = 0;
  if (QFile in(path_); in.open(QIODevice::ReadOnly)) {
    char buffer[65536];
    for (qint64 n; (n = in.read(buffer, sizeof buffer)) > 0;)
      fileLines_ += std::count(buffer, buffer + n, '\n');
  }
  fd_ = fd;
  // The recovery is told only after a recorded failure; a first successful open says nothing.
  if (!problem_.isEmpty()) {
    problem_.clear();
    Echo(QStringLiteral("Ostrel: the log file \"%1\" takes the lines again").arg(OneLine(path_)));
  }
  return true;
}

void ServiceLog::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ServiceLog::Fail(const QString& why) {
  Close();
  // Every failure restarts the retry clock, so each failed retry waits another full minute, while
  // the reason told stays the first one.
  failedAt_ = Clock();
  if (!problem_.isEmpty()) return;  // told once per failure
  problem_ = why;
  Echo(QStringLiteral("Ostrel: the log file \"%1\" cannot be written (%2); the log goes to "
                      "standard error only until it can")
           .arg(OneLine(path_), OneLine(why)));
}

void ServiceLog::AddLine(const QString& line) {
  const QString text = AsOneLine(line);
  newest_.push_back(text);
  while (newest_.size() > std::size_t(kNewestKept)) newest_.pop_front();
  Echo(text);
  if (path_.isEmpty()) return;
  // Even while the file is skipped, the line has already been kept in memory and echoed.
  if (fd_ < 0 && (problem_.isEmpty() || Clock() - failedAt_ >= kRetryMs)) Open();
  if (fd_ < 0) return;
  const QByteArray bytes = text.toUtf8() + '\n';
  if (!WriteAll(fd_, bytes.constData(), std::size_t(bytes.size()))) {
    Fail(ErrnoText(errno));
    return;
  }
  // With the default 100000, compaction runs when the file reaches 150000 lines and leaves 100000.
  if (++fileLines_ >= std::int64_t(maxLines_) + maxLines_ / 2) Compact();
}

void ServiceLog::Compact() {
  // The newest maxLines_ lines into a new file beside the old, then renamed over it.
  QFile in(path_);
  if (!in.open(QIODevice::ReadOnly)) return;
  // The number of oldest lines to drop from the front of the file.
  std::int64_t skip = fileLines_ - maxLines_;
  const QString temporary = path_ + QStringLiteral(".new");
  const QByteArray name = QFile::encodeName(temporary);
  ::unlink(name.constData());
  const int out = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) return;  // the file grows on and is tried again at the next line
  std::int64_t kept = 0;
  bool ok = true;
  char buffer[65536];
  for (qint64 n; ok && (n = in.read(buffer, sizeof buffer)) > 0;) {
    const char* p = buffer;
    const char* end = buffer + n;
    while (skip > 0 && p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
      // A line that runs past this buffer is skipped across the next read too, because skip is not
      // lowered until its newline is found.
      if (!nl) {
        p = end;
        break;
      }
      p = nl + 1;
      --skip;
    }
    if (p < end) {
      // Only lines ending in a newline are counted, so an unfinished last fragment is copied but
      // not counted.
      kept += std::count(p, end, '\n');
      ok = WriteAll(out, p, std::size_t(end - p));
    }
  }
  ok = ok && in.error() == QFile::NoError && ::fsync(out) == 0;
  ::close(out);
  // fileLines_ is left unchanged here, so the next line added tries the compaction again.
  if (!ok || ::rename(name.constData(), QFile::encodeName(path_).constData()) != 0) {
    // No room for the copy: the old file serves on, a little longer than the cap.
    ::unlink(name.constData());
    return;
  }
  Close();
  // There is no O_CREAT here: the renamed file must already exist.
  const int fd = ::open(QFile::encodeName(path_).constData(),
                        O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    Fail(ErrnoText(errno));
    return;
  }
  fd_ = fd;
  fileLines_ = kept;
}

QStringList ServiceLog::NewestLines(int n) const {
  QStringList lines;
  // For example, n = 10 with 50 lines held returns the lines at indices 40 to 49; a negative n
  // returns none.
  const std::size_t count = std::min<std::size_t>(std::size_t(std::max(0, n)), newest_.size());
  for (std::size_t i = newest_.size() - count; i < newest_.size(); ++i) lines << newest_[i];
  return lines;
}

}  // namespace ostrel
