// One desk per user and settings: a second start finds the first, asks it to come to the
// front and gets its answer; a lock left by a killed instance does not block.
#include "app/SingleInstance.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <ios>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

// The second start asks the first to come to the front and waits for its answer on a thread
// of its own, while the first answers from its event loop. Whether the answer came.
bool AskTheFirstToRaise(SingleInstance& first, SingleInstance& second) {
  QEventLoop loop;
  QObject::connect(&first, &SingleInstance::RaiseRequested, &loop, &QEventLoop::quit);
  std::atomic<bool> answered{false};
  std::thread asker([&] { answered = second.AskRunningToRaise(20000); });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // only so that a failure cannot hang
  loop.exec();
  asker.join();
  return answered;
}

TEST(SingleInstance, ASecondStartOnTheSameSettingsAsksTheFirstToComeToTheFront) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  SingleInstance first("/settings/a.sqlite3", runtime.path());
  ASSERT_TRUE(first.Acquire());

  // Other settings are another desk: it may run beside the first.
  SingleInstance other("/settings/b.sqlite3", runtime.path());
  EXPECT_TRUE(other.Acquire());

  SingleInstance second("/settings/a.sqlite3", runtime.path());
  ASSERT_FALSE(second.Acquire());
  int raised = 0;
  QObject::connect(&first, &SingleInstance::RaiseRequested, [&] { ++raised; });
  EXPECT_TRUE(AskTheFirstToRaise(first, second));
  EXPECT_EQ(raised, 1);
}

TEST(SingleInstance, ALockLeftByAKilledInstanceDoesNotBlockTheNextStart) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const pid_t pid = ::fork();
  if (pid == 0) {
    SingleInstance killed("/settings/a.sqlite3", runtime.path());
    if (killed.Acquire()) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  SingleInstance next("/settings/a.sqlite3", runtime.path());
  ASSERT_TRUE(QFileInfo::exists(next.LockPath()));  // the killed one's lock is still there
  EXPECT_TRUE(next.Acquire());
  // The new start holds the lock as the killed one did.
  SingleInstance third("/settings/a.sqlite3", runtime.path());
  EXPECT_FALSE(third.Acquire());
}

// The socket is the user's own, a connection that says something else (or nothing) raises
// nothing and is let go, and the socket file goes with the instance.
TEST(SingleInstance, OnlyARaiseRequestRaisesAndTheSocketIsPrivate) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QString socketPath;
  {
    SingleInstance first("/settings/a.sqlite3", runtime.path());
    ASSERT_TRUE(first.Acquire());
    socketPath = first.SocketPath();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

    int raised = 0;
    QObject::connect(&first, &SingleInstance::RaiseRequested, [&] { ++raised; });
    const auto talk = [&](const QByteArray& said) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const QByteArray path = QFile::encodeName(socketPath);
      std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
      EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      if (!said.isEmpty()) {
        EXPECT_EQ(::write(fd, said.constData(), std::size_t(said.size())), said.size());
      }
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
      ::close(fd);
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    };
    talk({});
    talk("hello\n");
    talk(QByteArray(1000, 'x'));
    EXPECT_EQ(raised, 0);

    SingleInstance second("/settings/a.sqlite3", runtime.path());
    ASSERT_FALSE(second.Acquire());
    EXPECT_TRUE(AskTheFirstToRaise(first, second));
    EXPECT_EQ(raised, 1);
  }
  EXPECT_FALSE(QFileInfo::exists(socketPath));
}

// Where the lock and socket live: the runtime folder only when it is the user's own private
// folder, else a private folder the program makes in the user's cache folder.
TEST(SingleInstance, TheLockLivesOnlyInAFolderNoOneElseCanWrite) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldCache = qgetenv("XDG_CACHE_HOME");
  const QString runtime = home.path() + "/runtime", cache = home.path() + "/cache";
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
  struct Case {
    const char* what;
    mode_t mode;
    bool fallback;
  } cases[] = {
      {"private runtime folder", 0700, false},
      {"runtime folder others may write", 0777, true},
      {"runtime folder the group may enter", 0750, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(runtime).removeRecursively();
    ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), c.mode), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString folder = SingleInstance::DefaultFolder();
    EXPECT_EQ(folder, c.fallback ? cache + "/ostrel" : runtime);
    if (c.fallback) {
      struct stat st {};
      ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << st.st_mode;
    }
  }
  // A cache folder "ostrel" that is not a folder of ours gives none at all: no lock is
  // better than one someone else controls.
  QDir(cache + "/ostrel").removeRecursively();
  qunsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(::symlink("/tmp", QFile::encodeName(cache + "/ostrel").constData()), 0);
  EXPECT_EQ(SingleInstance::DefaultFolder(), QString());
  qputenv("XDG_RUNTIME_DIR", oldRuntime);
  qputenv("XDG_CACHE_HOME", oldCache);
  if (oldCache.isEmpty()) qunsetenv("XDG_CACHE_HOME");
  if (oldRuntime.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
}

// A connection that says nothing is closed after the quiet limit, and a few at once are all
// that is served: idle connections cannot keep a second start from being heard.
TEST(SingleInstance, IdleConnectionsAreLetGoAndCannotCrowdOutAStart) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  SingleInstance first("/settings/a.sqlite3", runtime.path());
  first.SetQuietLimit(100);
  ASSERT_TRUE(first.Acquire());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(first.SocketPath());
  std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
  std::vector<int> idle;
  for (int i = 0; i < 3 * SingleInstance::kMaxPeers; ++i) {
    // The instance accepts from its event loop; the backlog must not fill.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);
  }
  // Every idle connection is closed by the instance: beyond the few it serves at once, at
  // once; the others after the quiet limit. A closed connection reads as end of file.
  QDeadlineTimer limit(10000);
  std::size_t closed = 0;
  while (closed < idle.size() && !limit.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    closed = 0;
    for (int fd : idle) {
      pollfd p{fd, POLLIN, 0};
      char c;
      if (::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) ++closed;
    }
  }
  EXPECT_EQ(closed, idle.size());
  for (int fd : idle) ::close(fd);
  SingleInstance second("/settings/a.sqlite3", runtime.path());
  ASSERT_FALSE(second.Acquire());
  EXPECT_TRUE(AskTheFirstToRaise(first, second));
}

// What another user plants is ignored and reported, never obeyed: a lock of theirs does not
// keep the desk from running, and an "ok" from their process is no answer. Needs root, to
// act as another user.
TEST(SingleInstance, ALockOrAnAnswerOfAnotherUserIsIgnored) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  QTemporaryDir shared;
  ASSERT_TRUE(shared.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
  SingleInstance mine("/settings/a.sqlite3", shared.path());
  // Another user's process answers "ok" on our socket's name and holds a lock there.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const QByteArray lock = QFile::encodeName(mine.LockPath());
    const int lockFd = ::open(lock.constData(), O_CREAT | O_WRONLY, 0644);
    if (lockFd < 0 || ::write(lockFd, "1\n", 2) != 2) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray sp = QFile::encodeName(mine.SocketPath());
    std::memcpy(a.sun_path, sp.constData(), std::size_t(sp.size()));
    ::umask(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
      ::_exit(4);
    if (::write(ready[1], "r", 1) != 1) ::_exit(5);
    for (;;) {
      const int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      char buffer[64];
      if (::read(c, buffer, sizeof buffer) > 0 && ::write(c, "ok\n", 3) != 3) ::_exit(6);
      ::close(c);
    }
  }
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  EXPECT_FALSE(mine.AskRunningToRaise(2000));
  EXPECT_TRUE(mine.Acquire());  // the desk runs
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace ostrel
