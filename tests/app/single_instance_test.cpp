// One desk per user and settings: a second start finds the first, asks it to come to the
// front and gets its answer; a lock left by a killed instance does not block.
#include "app/SingleInstance.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoreApplication>
#include <QFile>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ios>
#include <thread>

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

}  // namespace
}  // namespace ostrel
