#pragma once
// One desk per user and settings store. The first start holds a lock file and listens on a
// local socket, both in the user's runtime folder and named after the settings file. A
// later start finds the lock held, asks the running instance to bring its main window to
// the front, and ends, instead of running a second desk that would overwrite the first
// one's settings at close. A lock left by a killed instance is recognised (its process is
// gone) and taken over.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QLockFile;
class QSocketNotifier;
class QTimer;

namespace ostrel {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `storeFile` names the settings this instance runs on; `folder` is where the lock and the
  // socket live (empty: the user's runtime folder, see DefaultFolder).
  explicit SingleInstance(const QString& storeFile, QString folder = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process may run: it holds the lock and listens for raise requests.
  // Also true, with a line on standard error, when no lock can be kept at all (an
  // unwritable runtime folder must not keep the desk from starting).
  bool Acquire();
  // For a start that did not acquire: asks the running instance to come to the front.
  // True when it took the request within `timeoutMs`.
  bool AskRunningToRaise(int timeoutMs = 5000);
  // After AskRunningToRaise: the running instance is the headless service (no window).
  bool RunningIsService() const { return runningService_; }
  // This instance is the headless service: it answers so, and raises nothing.
  void SetService(bool service) { service_ = service; }

  QString LockPath() const { return base_ + QStringLiteral(".lock"); }
  QString SocketPath() const { return base_ + QStringLiteral(".socket"); }

  // $XDG_RUNTIME_DIR when it is the user's own private folder (owned, mode 0700), else
  // "ostrel" in the user's cache folder, created private; empty when neither can be had.
  static QString DefaultFolder();

  // A connection that asks nothing within this time is closed; at most kMaxPeers are
  // served at once.
  static constexpr int kQuietLimitMs = 2000;
  static constexpr int kMaxPeers = 4;
  void SetQuietLimit(int ms) { quietLimitMs_ = ms; }

 signals:
  // Another start asked for the main window.
  void RaiseRequested();

 private:
  // Takes a pending connection on the listening socket.
  void Accept();
  // Reads from a connected asker; answers and emits RaiseRequested on "raise".
  void ReadPeer(int fd);
  void DropPeer(int fd);

  QString base_;
  std::unique_ptr<QLockFile> lock_;
  // A plain local socket: the program needs no more of a network library than this.
  int listenFd_ = -1;
  QSocketNotifier* listenNotifier_ = nullptr;
  struct Peer {
    QSocketNotifier* notifier;
    QTimer* quiet;
    QByteArray received;
  };
  int quietLimitMs_ = kQuietLimitMs;
  bool service_ = false;
  bool runningService_ = false;
  std::map<int, Peer> peers_;
};

}  // namespace ostrel
