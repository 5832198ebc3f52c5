// A store the program cannot write, seen by an ordinary user. The kernel's permission
// checks are what is tested, so the store code runs in a child process that has dropped to
// `nobody` when the tests run as root (root writes anything); a non-root run uses its own
// identity. The child reports what it saw through a pipe.
#include "platform/store/RegistryStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>

namespace ostrel {
namespace {

constexpr std::uint32_t kCurrentUser = 0x80000001u;
const QString kKey = QStringLiteral("Quandrel\\Brisolt 2013");
constexpr uid_t kNobody = 65534;

bool IsRoot() {
  return ::geteuid() == 0;
}

// What the store did for the unprivileged user.
struct Seen {
  int access = -1;      // RegistryStore::Access
  long long mode = -1;  // "rg Mode" as read, -1 when nothing was read
  bool wrote = false;   // the write of "Window Left" reported success
  long long readBack = -1;
  char reason[256] = {};
};

long long DwordOf(const std::optional<RegistryValue>& v) {
  if (!v || v->type != REG_DWORD) return -1;
  const auto* n = std::get_if<std::int64_t>(&v->data);
  return n ? *n : -1;
}

// Opens the store at `file` as the unprivileged user, reads, writes and reads back.
Seen UseStoreUnprivileged(const QString& file) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Seen seen;
    const bool dropped = !IsRoot() || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 &&
                                       ::setuid(kNobody) == 0);
    if (dropped) {
      RegistryStore store(file);
      seen.access = int(store.Condition());
      seen.mode = DwordOf(store.ReadValue(kCurrentUser, kKey, QStringLiteral("rg Mode")));
      seen.wrote =
          store.WriteValue(kCurrentUser, kKey, QStringLiteral("Window Left"), {REG_DWORD, 77});
      seen.readBack = DwordOf(store.ReadValue(kCurrentUser, kKey, QStringLiteral("Window Left")));
      const QByteArray reason = store.ConditionReason().toUtf8();
      std::strncpy(seen.reason, reason.constData(), sizeof seen.reason - 1);
    }
    [[maybe_unused]] const ssize_t n = ::write(fds[1], &seen, sizeof seen);
    ::_exit(0);
  }
  ::close(fds[1]);
  Seen seen;
  ssize_t got = 0;
  while (got < ssize_t(sizeof seen)) {
    const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&seen) + got, sizeof seen - got);
    if (n <= 0) break;
    got += n;
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return got == ssize_t(sizeof seen) ? seen : Seen{};
}

// Gives a path to the unprivileged user (when we are root), with `mode`.
void GiveToUser(const QString& path, mode_t mode) {
  const QByteArray p = QFile::encodeName(path);
  if (IsRoot()) {
    ASSERT_EQ(::chown(p.constData(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(p.constData(), mode), 0);
}

// Makes a path something the unprivileged user may read but not write.
void MakeUnwritable(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  struct stat st {};
  ASSERT_EQ(::stat(p.constData(), &st), 0);
  if (IsRoot()) {
    ASSERT_EQ(::chown(p.constData(), 0, 0), 0);
  }
  ASSERT_EQ(::chmod(p.constData(), S_ISDIR(st.st_mode) ? 0555 : 0444), 0);
}

// Every file of a folder with a digest of its bytes.
std::map<QString, QByteArray> Snapshot(const QString& folder) {
  std::map<QString, QByteArray> files;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    QFile f(folder + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) continue;
    files[name] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
  }
  return files;
}

// Leaves a value committed only in the journal (no checkpoint at close) and the index beside
// it, as a program killed or run read-only would.
void CommitIntoJournalOnly(const QString& file, int mode) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const QByteArray sql = QStringLiteral(
                             "PRAGMA wal_autocheckpoint=0; UPDATE \"values\" SET data = %1 "
                             "WHERE name = 'rg Mode';")
                             .arg(mode)
                             .toUtf8();
  EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_TRUE(QFile::exists(file + "-wal"));
  ASSERT_TRUE(QFile::exists(file + "-shm"));
}

struct StoreCase {
  const char* name;
  // Turns a valid, writable store ("rg Mode" = 3) into the case.
  std::function<void(const QString& folder, const QString& file)> prepare;
  RegistryStore::Access access;
  long long mode;      // "rg Mode" as the user reads it
  const char* reason;  // part of the reason the store gives; empty when writable
  // Put right what made the store read-only (nothing for the other cases).
  std::function<void(const QString& folder, const QString& file)> fix;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << c.name;
}

class UnwritableStoreTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(UnwritableStoreTest, ReadsWhatItCanWritesNothingAndLeavesNothingBehind) {
  const StoreCase& c = GetParam();
  // Under /tmp itself: a private temporary folder ($TMPDIR) may be closed to `nobody`.
  QTemporaryDir base(QStringLiteral("/tmp/ostrel-store-XXXXXX"));
  ASSERT_TRUE(base.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
  const QString folder = base.path() + "/ostrel";
  const QString file = folder + "/registry.sqlite3";
  {
    RegistryStore seed(file);
    ASSERT_TRUE(seed.WriteValue(kCurrentUser, kKey, QStringLiteral("rg Mode"), {REG_DWORD, 3}));
  }
  GiveToUser(folder, 0755);
  GiveToUser(file, 0644);
  c.prepare(folder, file);
  const auto before = Snapshot(folder);

  const Seen seen = UseStoreUnprivileged(file);
  EXPECT_EQ(seen.access, int(c.access)) << seen.reason;
  EXPECT_EQ(seen.mode, c.mode);
  EXPECT_THAT(std::string(seen.reason), ::testing::HasSubstr(c.reason));
  if (c.access == RegistryStore::Access::kWritable) {
    EXPECT_TRUE(seen.wrote);
    EXPECT_EQ(seen.readBack, 77);
    return;
  }
  // Nothing written, nothing created or changed beside the store.
  EXPECT_FALSE(seen.wrote);
  EXPECT_EQ(seen.readBack, -1);
  if (QFileInfo(file).isFile()) {
    EXPECT_EQ(Snapshot(folder), before);
  }
  if (!c.fix) return;

  // Once the cause is put right, the next start saves again.
  c.fix(folder, file);
  const Seen fixed = UseStoreUnprivileged(file);
  EXPECT_EQ(fixed.access, int(RegistryStore::Access::kWritable)) << fixed.reason;
  EXPECT_EQ(fixed.mode, 3);
  EXPECT_TRUE(fixed.wrote);
  EXPECT_EQ(fixed.readBack, 77);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableStoreTest,
    ::testing::Values(
        StoreCase{"ReadOnlyFolder",
                  [](const QString& folder, const QString&) { MakeUnwritable(folder); },
                  RegistryStore::Access::kReadOnly, 3, "Permission denied",
                  [](const QString& folder, const QString&) { GiveToUser(folder, 0755); }},
        StoreCase{"ReadOnlyFile", [](const QString&, const QString& file) { MakeUnwritable(file); },
                  RegistryStore::Access::kReadOnly, 3, "Permission denied",
                  [](const QString&, const QString& file) { GiveToUser(file, 0644); }},
        StoreCase{"DirectoryInPlaceOfTheStore",
                  [](const QString&, const QString& file) {
                    ASSERT_TRUE(QFile::remove(file));
                    ASSERT_TRUE(QDir().mkdir(file));
                    GiveToUser(file, 0755);
                  },
                  RegistryStore::Access::kUnusable, -1, "Is a directory", nullptr},
        StoreCase{"UnwritableJournalAndIndexLeftBehind",
                  [](const QString&, const QString& file) {
                    CommitIntoJournalOnly(file, 4);
                    MakeUnwritable(file + "-wal");
                    MakeUnwritable(file + "-shm");
                  },
                  RegistryStore::Access::kWritable, 4, "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
