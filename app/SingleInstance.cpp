#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

namespace ostrel {

namespace {
constexpr QByteArrayView kRaise = "raise\n";
}

QString SingleInstance::DefaultFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QFileInfo info(runtime);
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && info.isDir() && info.isWritable())
    return QDir::cleanPath(runtime);
  const QString own = QDir::tempPath() + QStringLiteral("/ostrel-") + QString::number(::getuid());
  const QByteArray path = QFile::encodeName(own);
  ::mkdir(path.constData(), 0700);
  // Only a folder of our own will do: in a shared temporary folder anyone could have made it.
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return {};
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
  if (server_) server_->close();
}

bool SingleInstance::Acquire() {
  if (base_.isEmpty()) {
    std::fprintf(stderr, "Ostrel: no private runtime folder; a second start is not prevented\n");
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
  QLocalServer::removeServer(SocketPath());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->readAll().contains(kRaise.toByteArray())) return;
        peer->write("ok\n");
        peer->flush();
        emit RaiseRequested();
      });
    }
  });
  if (!server_->listen(SocketPath()))
    std::fprintf(stderr, "Ostrel: cannot listen on %s: %s\n", qUtf8Printable(SocketPath()),
                 qUtf8Printable(server_->errorString()));
  return true;
}

bool SingleInstance::AskRunningToRaise(int timeoutMs) {
  if (base_.isEmpty()) return false;
  const QDeadlineTimer deadline(timeoutMs);
  // The running instance may have taken the lock a moment ago and not listen yet.
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
      socket.write(kRaise.data(), kRaise.size());
      if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
        return false;
      while (!socket.canReadLine() &&
             socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
      }
      return socket.readLine().startsWith("ok");
    }
    QThread::msleep(100);
  }
  return false;
}

}  // namespace ostrel
