#include "silence/LogSpool.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/OneLine.h"
#include "platform/UserFolders.h"

namespace ostrel {

namespace {

constexpr qint64 kChunk = 64 * 1024;

QString Reason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// A file with no name: nothing else can open it, and it is gone when the program ends,
// even by a crash, so a log file is never left behind.
int OpenNameless(const QString& folder, int* error) {
  QDir().mkpath(folder);
  const QByteArray dir = QFile::encodeName(folder);
  int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without nameless files: make one with a name and take the name away.
  QByteArray name = dir + "/ostrel-log-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  ::unlink(name.constData());
  return fd;
}

bool WriteAt(int fd, qint64 offset, const char* data, qint64 size, int* error) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    size -= n;
    offset += n;
  }
  return true;
}

qint64 ReadAt(int fd, qint64 offset, char* data, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size_t(size - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

LogSpool::LogSpool() = default;

LogSpool::LogSpool(QStringList folders) : folders_(std::move(folders)) {}

LogSpool::~LogSpool() {
  if (fd_ >= 0) ::close(fd_);
}

QStringList LogSpool::DefaultFolders() {
  QStringList folders{UserCacheFolder()};
  // Empty when TMPDIR names no folder; a file must never land in the working folder.
  const QString temp = QDir::tempPath();
  if (QDir::isAbsolutePath(temp)) folders << temp;
  return folders;
}

bool LogSpool::Open() {
  QStringList reasons;
  // The default folders are looked up when the first line comes, not before.
  for (const QString& folder : folders_.isEmpty() ? DefaultFolders() : folders_) {
    int error = ENOENT;
    if (QDir::isAbsolutePath(folder)) fd_ = OpenNameless(folder, &error);
    if (fd_ >= 0) {
      folder_ = folder;
      fileSize_ = 0;
      fileLines_ = 0;
      problem_.clear();
      return true;
    }
    reasons << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder), Reason(error));
  }
  problem_ = QStringLiteral("no file can be made for them in %1").arg(reasons.join(", "));
  return false;
}

void LogSpool::ToMemory(const QString& why) {
  const QStringList lines = All();
  memory_.assign(lines.begin(), lines.end());
  ::close(fd_);
  fd_ = -1;
  problem_ = why;
}

void LogSpool::Add(const QString& line, int maxLines) {
  if (fd_ < 0 && !tried_) {
    tried_ = true;
    Open();
  }
  const QString one = AsOneLine(line);
  if (fd_ >= 0) {
    QByteArray bytes = one.toUtf8();
    bytes += '\n';
    int error = 0;
    if (WriteAt(fd_, fileSize_, bytes.constData(), bytes.size(), &error)) {
      fileSize_ += bytes.size();
      ++fileLines_;
    } else {
      // Whatever part of the line did reach the file goes, so that it ends at a whole line.
      while (::ftruncate(fd_, off_t(fileSize_)) < 0 && errno == EINTR) {
      }
      ToMemory(QStringLiteral("their file in %1 cannot be written (%2)")
                   .arg(QDir::toNativeSeparators(folder_), Reason(error)));
      memory_.push_back(one);
    }
  } else {
    memory_.push_back(one);
  }
  ++kept_;
  while (kept_ > std::max(maxLines, 0)) {
    --kept_;
    ++dropped_;
    if (fd_ < 0 && !memory_.empty()) memory_.pop_front();
  }
  // The file holds at most half as many let-go lines as kept ones before it is rewritten.
  if (fd_ >= 0 && fileLines_ - kept_ > std::max<qint64>(kept_ / 2, 1)) Compact();
}

void LogSpool::Clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  tried_ = false;  // a disk that was full may have room again
  memory_.clear();
  problem_.clear();
  fileSize_ = fileLines_ = kept_ = dropped_ = 0;
}

qint64 LogSpool::FirstKeptOffset() const {
  qint64 skip = fileLines_ - kept_;
  if (skip <= 0) return 0;
  QByteArray chunk(int(kChunk), Qt::Uninitialized);
  for (qint64 at = 0; at < fileSize_;) {
    const qint64 n = ReadAt(fd_, at, chunk.data(), std::min(kChunk, fileSize_ - at));
    if (n <= 0) break;
    for (qint64 i = 0; i < n; ++i)
      if (chunk[int(i)] == '\n' && --skip == 0) return at + i + 1;
    at += n;
  }
  return fileSize_;
}

void LogSpool::Compact() {
  const qint64 from = FirstKeptOffset();
  int error = 0;
  const int fresh = OpenNameless(folder_, &error);
  if (fresh < 0) return;  // the old file serves on; it is only longer
  QByteArray chunk(int(kChunk), Qt::Uninitialized);
  bool ok = true;
  for (qint64 at = from; ok && at < fileSize_;) {
    const qint64 n = ReadAt(fd_, at, chunk.data(), std::min(kChunk, fileSize_ - at));
    ok = n > 0 && WriteAt(fresh, at - from, chunk.constData(), n, &error);
    at += n;
  }
  if (!ok) {  // no room for a second copy: keep the first, and nothing is lost
    ::close(fresh);
    return;
  }
  ::close(fd_);
  fd_ = fresh;
  fileSize_ -= from;
  fileLines_ = kept_;
}

QStringList LogSpool::ReadLines(qint64 from, qint64 count) const {
  QByteArray bytes(int(fileSize_ - from), Qt::Uninitialized);
  bytes.resize(int(ReadAt(fd_, from, bytes.data(), bytes.size())));
  QStringList lines;
  lines.reserve(int(count));
  qint64 start = 0;
  for (qint64 i = 0; i < bytes.size(); ++i) {
    if (bytes[int(i)] != '\n') continue;
    lines << QString::fromUtf8(bytes.constData() + start, int(i - start));
    start = i + 1;
  }
  return lines;
}

QStringList LogSpool::Newest(qint64 n) const {
  n = std::clamp<qint64>(n, 0, kept_);
  if (n == 0) return {};
  if (fd_ < 0) {
    QStringList lines;
    lines.reserve(int(n));
    for (auto it = memory_.end() - n; it != memory_.end(); ++it) lines << *it;
    return lines;
  }
  // From the end back: the file ends with a line feed; the n-th one before it ends the
  // line before the first wanted one.
  qint64 seen = 0, from = 0;
  QByteArray chunk(int(kChunk), Qt::Uninitialized);
  for (qint64 end = fileSize_ - 1; end > 0 && from == 0;) {
    const qint64 size = std::min(kChunk, end);
    const qint64 at = end - size;
    if (ReadAt(fd_, at, chunk.data(), size) != size) break;
    for (qint64 i = size - 1; i >= 0; --i) {
      if (chunk[int(i)] == '\n' && ++seen == n) {
        from = at + i + 1;
        break;
      }
    }
    end = at;
  }
  return ReadLines(from, n);
}

}  // namespace ostrel
