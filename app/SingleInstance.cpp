#include "app/SingleInstance.h"

#include "platform/UserFolders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ostrel {

namespace {
constexpr QByteArrayView kRaise = "raise\n";
constexpr QByteArrayView kOk = "ok\n";
// The answer of a running headless service: it has no window to raise.
constexpr QByteArrayView kService = "service\n";
// An asker sends one short line; anything longer is not one of ours.
constexpr qsizetype kMaxRequest = 256;

// The socket address for `path`; false when the path does not fit.
bool SocketAddress(const QString& path, sockaddr_un* addr) {
  const QByteArray native = QFile::encodeName(path);
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (native.isEmpty() || std::size_t(native.size()) >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr->sun_path, native.constData(), std::size_t(native.size()));
  return true;
}

// Milliseconds left until `deadline`, at least 1 while it has not passed.
int Remaining(const QDeadlineTimer& deadline) {
  return int(std::clamp<qint64>(deadline.remainingTime(), 1, 60000));
}
}  // namespace

namespace {
// A folder that only this user can reach: a directory (not a link to one), owned by us,
// that no group or other user may write or enter.
bool PrivateFolder(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

// A file or socket in our folder that another user owns was not made by this program.
bool OwnedByAnother(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 && st.st_uid != ::getuid();
}
}  // namespace

QString SingleInstance::DefaultFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
    if (PrivateFolder(QFile::encodeName(runtime))) return QDir::cleanPath(runtime);
    std::fprintf(stderr,
                 "Ostrel: the runtime folder %s is not the user's own private folder; the "
                 "one-instance lock goes to the user's cache folder instead\n",
                 qUtf8Printable(runtime));
  }
  // The user's own cache folder, never a shared temporary one: there anyone could make the
  // folder first, or plant a lock or a socket in it.
  const QString own = UserCacheFolder();
  QDir().mkpath(own);
  const QByteArray path = QFile::encodeName(own);
  struct stat st {};
  if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
    ::chmod(path.constData(), 0700);
  if (!PrivateFolder(path)) return {};
  return own;
}

SingleInstance::SingleInstance(const QString& storeFile, QString folder, QObject* parent)
    : QObject(parent) {
  if (folder.isEmpty()) folder = DefaultFolder();
  const QByteArray id =
      QCryptographicHash::hash(QFile::encodeName(QFileInfo(storeFile).absoluteFilePath()),
                               QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  if (!folder.isEmpty()) base_ = folder + QStringLiteral("/ostrel-") + QString::fromLatin1(id);
}

SingleInstance::~SingleInstance() {
  for (auto& [fd, peer] : peers_) {
    delete peer.notifier;
    delete peer.quiet;
    ::close(fd);
  }
  if (listenFd_ >= 0) {
    delete listenNotifier_;
    ::close(listenFd_);
    ::unlink(QFile::encodeName(SocketPath()).constData());
  }
}

bool SingleInstance::Acquire() {
  if (base_.isEmpty()) {
    std::fprintf(stderr, "Ostrel: no private runtime folder; a second start is not prevented\n");
    return true;
  }
  // What another user left here is ignored, never obeyed: a lock held by someone else must
  // not keep this user's desk from running.
  for (const QString& planted : {LockPath(), SocketPath()})
    if (OwnedByAnother(QFile::encodeName(planted))) {
      std::fprintf(stderr,
                   "Ostrel: %s belongs to another user; it is ignored and a second start of "
                   "this desk is not prevented\n",
                   qUtf8Printable(planted));
      return true;
    }
  lock_ = std::make_unique<QLockFile>(LockPath());
  // Only a dead owner makes a lock stale, never its age: a desk runs for months.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    if (lock_->error() == QLockFile::LockFailedError) {
      lock_.reset();
      return false;
    }
    std::fprintf(stderr, "Ostrel: cannot create %s; a second start is not prevented\n",
                 qUtf8Printable(LockPath()));
    lock_.reset();
    return true;
  }
  // We hold the lock, so a socket file still there belongs to a killed instance.
  const QByteArray path = QFile::encodeName(SocketPath());
  ::unlink(path.constData());
  sockaddr_un addr;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Only this user may ask: the socket is made private before anyone can connect.
  const mode_t oldMask = ::umask(077);
  const bool listening = fd >= 0 && SocketAddress(SocketPath(), &addr) &&
                         ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::listen(fd, 8) == 0;
  const int error = errno;
  ::umask(oldMask);
  if (!listening) {
    std::fprintf(stderr, "Ostrel: cannot listen on %s: %s\n", path.constData(),
                 std::strerror(error));
    if (fd >= 0) ::close(fd);
    return true;
  }
  listenFd_ = fd;
  listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(listenNotifier_, &QSocketNotifier::activated, this, [this] { Accept(); });
  return true;
}

void SingleInstance::Accept() {
  while (true) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // Only this user's own starts are heard, and only a few at once: a process that opens
    // connections and says nothing cannot take the desk's attention.
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool ours = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                      peer.uid == ::getuid();
    if (!ours || int(peers_.size()) >= kMaxPeers) {
      ::close(fd);
      continue;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    auto* quiet = new QTimer(this);
    quiet->setSingleShot(true);
    connect(quiet, &QTimer::timeout, this, [this, fd] { DropPeer(fd); });
    quiet->start(quietLimitMs_);
    peers_[fd] = Peer{notifier, quiet, {}};
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { ReadPeer(fd); });
  }
}

void SingleInstance::ReadPeer(int fd) {
  auto it = peers_.find(fd);
  if (it == peers_.end()) return;
  char buffer[kMaxRequest];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    DropPeer(fd);  // the asker is gone
    return;
  }
  QByteArray& received = it->second.received;
  received.append(buffer, got);
  if (received.contains(kRaise.toByteArray())) {
    // The answer is a few bytes on a fresh socket: it never blocks.
    const QByteArrayView answer = service_ ? kService : kOk;
    const ssize_t sent = ::send(fd, answer.data(), std::size_t(answer.size()), MSG_NOSIGNAL);
    (void)sent;
    DropPeer(fd);
    emit RaiseRequested();
  } else if (received.size() > kMaxRequest) {
    DropPeer(fd);
  }
}

void SingleInstance::DropPeer(int fd) {
  auto it = peers_.find(fd);
  if (it == peers_.end()) return;
  it->second.notifier->setEnabled(false);
  it->second.notifier->deleteLater();
  it->second.quiet->stop();
  it->second.quiet->deleteLater();
  peers_.erase(it);
  ::close(fd);
}

bool SingleInstance::AskRunningToRaise(int timeoutMs) {
  if (base_.isEmpty()) return false;
  sockaddr_un addr;
  if (!SocketAddress(SocketPath(), &addr)) return false;
  if (OwnedByAnother(QFile::encodeName(SocketPath()))) {
    std::fprintf(stderr, "Ostrel: %s belongs to another user; it is not asked\n",
                 qUtf8Printable(SocketPath()));
    return false;
  }
  const QDeadlineTimer deadline(timeoutMs);
  // The running instance may have taken the lock a moment ago and not listen yet.
  while (!deadline.hasExpired()) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      ::poll(nullptr, 0, std::min(100, Remaining(deadline)));
      continue;
    }
    // Only an answer of this user's own counts: an "ok" from a process of another user
    // would end this start with no desk running.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      std::fprintf(stderr, "Ostrel: %s is served by another user's process; it is ignored\n",
                   qUtf8Printable(SocketPath()));
      ::close(fd);
      return false;
    }
    bool ok = ::send(fd, kRaise.data(), std::size_t(kRaise.size()), MSG_NOSIGNAL) ==
              ssize_t(kRaise.size());
    QByteArray answer;
    while (ok && !answer.contains('\n') && !deadline.hasExpired()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, Remaining(deadline)) <= 0) continue;
      char buffer[16];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      answer.append(buffer, got);
    }
    ::close(fd);
    runningService_ = ok && answer.startsWith("service");
    return ok && answer.startsWith("ok");
  }
  return false;
}

}  // namespace ostrel
