#include "platform/store/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtGlobal>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ostrel {

namespace {

// The layout administrators provision machines with; do not change a character.
constexpr const char* kCreateKeys =
    "CREATE TABLE IF NOT EXISTS keys (root INTEGER NOT NULL, path TEXT NOT NULL COLLATE "
    "NOCASE, PRIMARY KEY (root, path));";
constexpr const char* kCreateValues =
    "CREATE TABLE IF NOT EXISTS \"values\" (root INTEGER NOT NULL, path TEXT NOT NULL COLLATE "
    "NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data, PRIMARY KEY "
    "(root, path, name));";

constexpr const char* kInsertKey =
    "INSERT INTO keys (root, path) VALUES (?1, ?2) ON CONFLICT (root, path) DO NOTHING;";
constexpr const char* kKeyExists = "SELECT 1 FROM keys WHERE root = ?1 AND path = ?2;";
constexpr const char* kUpsertValue =
    "INSERT INTO \"values\" (root, path, name, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (root, path, name) DO UPDATE SET type = excluded.type, data = excluded.data;";
// A value is visible only while its key exists; the empty path is the root itself.
constexpr const char* kSelectValue =
    "SELECT v.type, v.data FROM \"values\" v WHERE v.root = ?1 AND v.path = ?2 AND "
    "v.name = ?3 AND (?2 = '' OR EXISTS (SELECT 1 FROM keys k WHERE k.root = ?1 AND "
    "k.path = ?2));";
constexpr const char* kSelectValueOnly =
    "SELECT type, data FROM \"values\" WHERE root = ?1 AND path = ?2 AND name = ?3;";

// Long enough to ride out another program's write, short enough not to hang the close.
constexpr int kBusyTimeoutMs = 5000;

bool IsDamage(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Identity of the file behind a path, so we never move aside a file that another
// program has already replaced with a fresh store.
struct FileId {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

FileId FileIdOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino};
}

// Renames without ever replacing an existing target.
bool RenameNoClobber(const QString& from, const QString& to) {
  const QByteArray src = QFile::encodeName(from);
  const QByteArray dst = QFile::encodeName(to);
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;  // else: the file system lacks it
#endif
  if (::link(src.constData(), dst.constData()) != 0) return false;
  ::unlink(src.constData());
  return true;
}

QString SystemReason(int err) {
  return QString::fromLocal8Bit(std::strerror(err));
}

QString FolderReason(const QString& folder, int err) {
  return QStringLiteral("folder \"%1\": %2")
      .arg(QDir::toNativeSeparators(folder), SystemReason(err));
}

// Creates every missing folder of `dir`; 0, or the system's error of the step that failed.
int MakeFolders(const QString& dir) {
  QString prefix;
  for (const QString& part : QDir::cleanPath(dir).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    prefix += QLatin1Char('/') + part;
    const QByteArray p = QFile::encodeName(prefix);
    struct stat st {};
    if (::stat(p.constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      continue;
    }
    if (errno != ENOENT) return errno;
    if (::mkdir(p.constData(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// 0 when the file can be opened for writing (nothing is changed), else the system's error.
int WriteError(const QString& path) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int FolderWriteError(const QString& dir) {
  return ::faccessat(AT_FDCWD, QFile::encodeName(dir).constData(), W_OK | X_OK, AT_EACCESS) == 0
             ? 0
             : errno;
}

// Every connection to a store in WAL mode holds a read lock in the lock bytes of its index
// file (the "-shm") for as long as it is open. A file we cannot even look at counts as used.
bool IndexInUse(const QString& shm) {
  const int fd = ::open(QFile::encodeName(shm).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno != ENOENT;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 120;  // the eight lock bytes and the "in use" byte after them
  lock.l_len = 9;
  const bool used = ::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
  ::close(fd);
  return used;
}

// Replaces `path` by a copy with every byte of it that we can write, with `mode`.
int RewriteWritable(const QString& path, mode_t mode) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return EACCES;
  const QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) return EIO;
  const QByteArray temp = QFile::encodeName(path + QStringLiteral(".rewrite"));
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  ::fchmod(fd, mode);  // whatever the umask
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
    const int err = ok ? errno : EIO;
    ::unlink(temp.constData());
    return err;
  }
  return 0;
}

void BindText(sqlite3_stmt* st, int index, const QString& text) {
  static const char16_t kEmpty[] = u"";
  const void* p = text.isEmpty() ? static_cast<const void*>(kEmpty) : text.utf16();
  sqlite3_bind_text16(st, index, p, int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

// Resets a kept statement when the step using it is done, whatever the outcome.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* st) : st_(st) {}
  ~StatementUse() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* st_;
};

// Path levels of a key, as the registry creates them: "A", "A\B", "A\B\C". Empty for an
// empty path (the root itself) and for a malformed one (an empty level).
bool KeyLevels(const QString& path, QStringList& levels) {
  levels.clear();
  if (path.isEmpty()) return true;
  const QStringList parts = path.split(QLatin1Char('\\'));
  QString prefix;
  for (const QString& part : parts) {
    if (part.isEmpty()) return false;
    if (!prefix.isEmpty()) prefix += QLatin1Char('\\');
    prefix += part;
    levels.push_back(prefix);
  }
  return true;
}

}  // namespace

struct RegistryStore::Connection {
  sqlite3* db = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* rollback = nullptr;
  sqlite3_stmt* insertKey = nullptr;
  sqlite3_stmt* keyExists = nullptr;
  sqlite3_stmt* upsertValue = nullptr;
  sqlite3_stmt* selectValue = nullptr;
  FileId id;
  // A damaged file is closed as it is: no checkpoint writes into it.
  bool leaveFileAlone = false;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (sqlite3_stmt* st :
         {begin, commit, rollback, insertKey, keyExists, upsertValue, selectValue})
      sqlite3_finalize(st);
    if (!db) return;
    if (leaveFileAlone) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db);
  }

  // Step to completion of a statement that returns no rows.
  int Exec(sqlite3_stmt* st) {
    StatementUse use(st);
    const int rc = sqlite3_step(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
  }

  void Rollback() {
    if (!sqlite3_get_autocommit(db)) Exec(rollback);
  }
};

RegistryStore::RegistryStore(QString filePath, Clock clock)
    : filePath_(std::move(filePath)), clock_(std::move(clock)) {}

RegistryStore::~RegistryStore() = default;

namespace {
QString& ChosenStoreFolder() {
  static QString folder;
  return folder;
}
}  // namespace

void RegistryStore::SetUserStoreFolder(const QString& folder) {
  ChosenStoreFolder() = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

QString RegistryStore::UserStoreFile() {
  if (!ChosenStoreFolder().isEmpty())
    return QDir::cleanPath(ChosenStoreFolder() + QStringLiteral("/registry.sqlite3"));
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.config";
  return QDir::cleanPath(base + "/ostrel/registry.sqlite3");
}

namespace {
std::mutex& CurrentUserMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<RegistryStore>& CurrentUserStore() {
  static std::shared_ptr<RegistryStore> store;
  return store;
}
}  // namespace

std::shared_ptr<RegistryStore> RegistryStore::ForCurrentUser() {
  const QString file = UserStoreFile();
  std::lock_guard lock(CurrentUserMutex());
  auto& store = CurrentUserStore();
  if (!store || store->FilePath() != file) store = std::make_shared<RegistryStore>(file);
  return store;
}

void RegistryStore::ReleaseCurrentUser() {
  std::shared_ptr<RegistryStore> released;
  {
    std::lock_guard lock(CurrentUserMutex());
    released.swap(CurrentUserStore());
  }
}

QString RegistryStore::ClearUnwritableLeftovers() {
  const QString shm = filePath_ + QStringLiteral("-shm");
  const QString wal = filePath_ + QStringLiteral("-wal");
  const int shmError = QFileInfo::exists(shm) ? WriteError(shm) : 0;
  const int walError = QFileInfo::exists(wal) ? WriteError(wal) : 0;
  if (!shmError && !walError) return {};
  const QString blocked = QStringLiteral("\"%1\": %2")
                              .arg(QDir::toNativeSeparators(walError ? wal : shm),
                                   SystemReason(walError ? walError : shmError));
  // Someone else has the store open and owns these files: theirs to keep.
  if (IndexInUse(shm)) return blocked;
  struct stat st {};
  if (::stat(QFile::encodeName(filePath_).constData(), &st) != 0) return blocked;
  // The journal may hold committed values: every byte of it is kept, in a file we can write.
  if (walError && RewriteWritable(wal, st.st_mode & 0777) != 0) return blocked;
  // The index holds nothing of its own; it is rebuilt from the file and its journal.
  if (shmError && ::unlink(QFile::encodeName(shm).constData()) != 0) return blocked;
  return {};
}

RegistryStore::Status RegistryStore::Unusable(const QString& reason) {
  conn_.reset();
  unusable_ = true;
  readOnly_ = false;
  reason_ = reason;
  return Status::kFailed;
}

RegistryStore::Status RegistryStore::Open() {
  conn_.reset();
  readOnly_ = false;
  reason_.clear();
  const QString dir = QFileInfo(filePath_).absolutePath();
  struct stat st {};
  if (::stat(QFile::encodeName(filePath_).constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Unusable(SystemReason(EISDIR));
    if (!S_ISREG(st.st_mode)) return Unusable(QStringLiteral("not a regular file"));
    // Tell read-only from writable before SQLite does: it would open a file it cannot write
    // read-only without a word, and leave an index beside it that blocks later writers.
    if (const int err = WriteError(filePath_)) return OpenReadOnly(SystemReason(err));
    if (const int err = FolderWriteError(dir)) return OpenReadOnly(FolderReason(dir, err));
    const QString leftovers = ClearUnwritableLeftovers();
    if (!leftovers.isEmpty()) return OpenReadOnly(leftovers);
  } else if (errno != ENOENT) {
    return Unusable(SystemReason(errno));
  } else {
    if (const int err = MakeFolders(dir)) return Unusable(FolderReason(dir, err));
    if (const int err = FolderWriteError(dir)) return Unusable(FolderReason(dir, err));
  }

  conn_ = std::make_unique<Connection>();
  Connection& c = *conn_;
  int rc =
      sqlite3_open_v2(QFile::encodeName(filePath_).constData(), &c.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString why = QString::fromUtf8(sqlite3_errstr(rc));
    return Unusable(why);
  }
  if (sqlite3_db_readonly(c.db, "main") == 1)
    return OpenReadOnly(QStringLiteral("the file cannot be opened for writing"));
  c.id = FileIdOf(filePath_);
  sqlite3_extended_result_codes(c.db, 1);
  sqlite3_busy_timeout(c.db, kBusyTimeoutMs);

  // Look before touching: a file that is set aside must keep every byte it had.
  Status s = CheckBeforeUse(c.db);
  if (s == Status::kDamaged) return s;
  const auto readOnlyFallback = [&] {
    const int err = sqlite3_system_errno(c.db);
    const QString why = err ? SystemReason(err) : QString::fromUtf8(sqlite3_errmsg(c.db));
    return OpenReadOnly(why);
  };
  if (s != Status::kOk) return readOnlyFallback();

  // WAL: a commit is one append, a killed writer leaves the file intact, and readers do
  // not block the writer. NORMAL sync keeps every commit across a killed process.
  for (const char* sql :
       {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;",
        // After a checkpoint the journal file is cut back to this size, so a store that
        // once took a burst of writes does not keep (or grow) a big journal beside it.
        "PRAGMA journal_size_limit=262144;", kCreateKeys, kCreateValues}) {
    rc = sqlite3_exec(c.db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) break;
  }
  if (rc == SQLITE_OK) {
    const struct {
      sqlite3_stmt** st;
      const char* sql;
    } statements[] = {
        {&c.begin, "BEGIN IMMEDIATE;"}, {&c.commit, "COMMIT;"},     {&c.rollback, "ROLLBACK;"},
        {&c.insertKey, kInsertKey},     {&c.keyExists, kKeyExists}, {&c.upsertValue, kUpsertValue},
        {&c.selectValue, kSelectValue},
    };
    for (const auto& st : statements) {
      rc = sqlite3_prepare_v3(c.db, st.sql, -1, SQLITE_PREPARE_PERSISTENT, st.st, nullptr);
      if (rc != SQLITE_OK) break;
    }
  }
  if (rc == SQLITE_OK) return Status::kOk;
  if (IsDamage(rc)) return Status::kDamaged;
  return readOnlyFallback();
}

RegistryStore::Status RegistryStore::OpenReadOnly(const QString& reason) {
  conn_.reset();
  // Without committed values waiting in a journal the file alone holds the store: opened
  // as immutable, SQLite creates nothing beside it (no index, no journal), so the folder
  // may be read-only and nothing is left behind. A journal with values is read through
  // when its index can be had; otherwise the file alone is still better than nothing.
  const bool journalHasData = QFileInfo(filePath_ + QStringLiteral("-wal")).size() > 0;
  const QByteArray base =
      QUrl::fromLocalFile(QFileInfo(filePath_).absoluteFilePath()).toEncoded(QUrl::FullyEncoded);
  QString why;
  for (const char* query : {journalHasData ? "?mode=ro" : nullptr, "?mode=ro&immutable=1"}) {
    if (!query) continue;
    conn_ = std::make_unique<Connection>();
    Connection& c = *conn_;
    c.leaveFileAlone = true;
    int rc = sqlite3_open_v2((base + query).constData(), &c.db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      why = QString::fromUtf8(sqlite3_errstr(rc));
      continue;
    }
    sqlite3_extended_result_codes(c.db, 1);
    sqlite3_busy_timeout(c.db, kBusyTimeoutMs);
    if (CheckBeforeUse(c.db) == Status::kOk) {
      rc = sqlite3_prepare_v3(c.db, kKeyExists, -1, SQLITE_PREPARE_PERSISTENT, &c.keyExists,
                              nullptr);
      if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v3(c.db, kSelectValue, -1, SQLITE_PREPARE_PERSISTENT, &c.selectValue,
                                nullptr);
      if (rc == SQLITE_OK) {
        readOnly_ = true;
        reason_ = reason;
        return Status::kOk;
      }
    }
    const int err = sqlite3_system_errno(c.db);
    why = err ? SystemReason(err)
              : QStringLiteral("not a usable settings file (%1)")
                    .arg(QString::fromUtf8(sqlite3_errmsg(c.db)));
  }
  return Unusable(why.isEmpty() ? reason : why);
}

RegistryStore::Access RegistryStore::Condition() {
  std::lock_guard lock(mutex_);
  EnsureOpen();
  if (unusable_ || !conn_) return Access::kUnusable;
  return readOnly_ ? Access::kReadOnly : Access::kWritable;
}

QString RegistryStore::ConditionReason() {
  std::lock_guard lock(mutex_);
  EnsureOpen();
  return reason_;
}

RegistryStore::Status RegistryStore::CheckBeforeUse(sqlite3* db) {
  auto classify = [](int rc) {
    // SQLITE_ERROR on our own fixed statements means the tables are not the ones we
    // rely on (missing columns or keys, a view or index under their name).
    return IsDamage(rc) || (rc & 0xFF) == SQLITE_ERROR ? Status::kDamaged : Status::kFailed;
  };
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      rc = text && qstrcmp(text, "ok") == 0 ? SQLITE_OK : SQLITE_CORRUPT;
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) return IsDamage(rc) ? Status::kDamaged : Status::kFailed;

  // Tables already there must take our statements; ones still missing get created.
  bool hasKeys = false, hasValues = false;
  rc = sqlite3_prepare_v2(db,
                          "SELECT lower(name), type FROM sqlite_master "
                          "WHERE lower(name) IN ('keys', 'values');",
                          -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      if (qstrcmp(type, "table") != 0) {
        rc = SQLITE_ERROR;
        break;
      }
      (qstrcmp(name, "keys") == 0 ? hasKeys : hasValues) = true;
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) return classify(rc);

  for (const char* sql :
       {hasKeys ? kInsertKey : nullptr, hasKeys ? kKeyExists : nullptr,
        hasValues ? kUpsertValue : nullptr, hasValues ? kSelectValueOnly : nullptr}) {
    if (!sql) continue;
    rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) return classify(rc);
  }
  return Status::kOk;
}

RegistryStore::Status RegistryStore::EnsureOpen() {
  if (unusable_) return Status::kFailed;
  if (conn_) return Status::kOk;
  if (Open() == Status::kDamaged) MoveAsideAndRestart();
  return conn_ ? Status::kOk : Status::kFailed;
}

void RegistryStore::MoveAsideAndRestart() {
  FileId opened;
  if (conn_) {
    opened = conn_->id;
    conn_->leaveFileAlone = true;
    conn_.reset();
  }

  // Another program may have moved it already and started afresh; then just use theirs.
  const FileId current = FileIdOf(filePath_);
  if (current.valid && (!opened.valid || current == opened)) {
    const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
    const QString base =
        filePath_ + QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside;
    for (int n = 0; n < 1000 && aside.isEmpty(); ++n) {
      const QString candidate = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
      if (QFileInfo::exists(candidate) || QFileInfo::exists(candidate + "-wal")) continue;
      if (RenameNoClobber(filePath_, candidate)) {
        aside = candidate;
      } else if (!QFileInfo::exists(candidate)) {
        break;  // not a name clash: the folder will not let us
      }
    }
    if (aside.isEmpty()) {
      unusable_ = true;
      reason_ = QStringLiteral("the file is damaged and cannot be moved aside");
      qWarning(
          "Settings store %s is damaged and cannot be moved aside; settings will not be "
          "kept",
          qUtf8Printable(QDir::toNativeSeparators(filePath_)));
      return;
    }
    // The journals belong to the damaged file; left here they would be replayed into the
    // fresh one. The shared-memory index is rebuilt from nothing.
    for (const char* suffix : {"-wal", "-journal"}) {
      const QString from = filePath_ + suffix;
      if (QFileInfo::exists(from) && !RenameNoClobber(from, aside + suffix)) QFile::remove(from);
    }
    QFile::remove(filePath_ + "-shm");
    qWarning("Settings store %s was damaged; moved it to %s and started a fresh one",
             qUtf8Printable(QDir::toNativeSeparators(filePath_)),
             qUtf8Printable(QDir::toNativeSeparators(aside)));
  }

  if (Open() == Status::kDamaged) {
    // Even the fresh file fails: stop here rather than move files around in a loop.
    conn_->leaveFileAlone = true;
    conn_.reset();
    unusable_ = true;
    reason_ = QStringLiteral("not a usable settings file");
    qWarning("Settings store %s cannot be used; settings will not be kept",
             qUtf8Printable(QDir::toNativeSeparators(filePath_)));
  }
}

template <class Op>
RegistryStore::Status RegistryStore::Run(Op op) {
  std::lock_guard lock(mutex_);
  Status s = EnsureOpen();
  // Damage found by a statement: move the file aside and do the call once more on the
  // fresh store, so a write is not lost to it.
  for (int attempt = 0; s == Status::kOk && attempt < 2; ++attempt) {
    s = op(*conn_);
    if (s != Status::kDamaged || readOnly_) return s == Status::kOk ? s : Status::kFailed;
    MoveAsideAndRestart();
    s = conn_ ? Status::kOk : Status::kFailed;
  }
  return Status::kFailed;
}

bool RegistryStore::CreateKey(std::uint32_t root, const QString& path) {
  return WriteKeyAndValue(root, path, nullptr, nullptr);
}

bool RegistryStore::WriteValue(std::uint32_t root, const QString& path, const QString& name,
                               const RegistryValue& value) {
  return WriteKeyAndValue(root, path, &name, &value);
}

namespace {
// What failed, in the system's words where the system said something.
QString WriteErrorOf(sqlite3* db, int rc) {
  // SQLite keeps the system's error only for some failures; right after the failed call,
  // errno still holds it for the others (a write the file size limit or a quota refused).
  const int lastErrno = errno;
  const QString what = QString::fromUtf8(sqlite3_errstr(rc));
  int err = sqlite3_system_errno(db);
  if (err == 0 && ((rc & 0xFF) == SQLITE_IOERR || (rc & 0xFF) == SQLITE_FULL)) err = lastErrno;
  if (err == 0 || (rc & 0xFF) == SQLITE_CONSTRAINT) return what;
  // "disk I/O error" alone does not say that the disk is full.
  return what + QStringLiteral(" (") + SystemReason(err) + QLatin1Char(')');
}
}  // namespace

bool RegistryStore::BeginGroup() {
  std::lock_guard lock(mutex_);
  if (groupDepth_ > 0) {
    ++groupDepth_;
    return !groupFailed_;
  }
  if (EnsureOpen() != Status::kOk || readOnly_) return false;
  const int rc = conn_->Exec(conn_->begin);
  if (rc != SQLITE_OK) {
    lastWriteError_ = WriteErrorOf(conn_->db, rc);
    return false;
  }
  groupDepth_ = 1;
  groupFailed_ = false;
  return true;
}

bool RegistryStore::EndGroup() {
  std::lock_guard lock(mutex_);
  if (groupDepth_ == 0) return false;
  if (--groupDepth_ > 0) return !groupFailed_;
  if (!conn_) return false;
  Connection& c = *conn_;
  if (!groupFailed_) {
    const int rc = c.Exec(c.commit);
    if (rc == SQLITE_OK) {
      // Empties the journal into the file now, while there is room for it.
      sqlite3_wal_checkpoint_v2(c.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      lastWriteError_.clear();
      return true;
    }
    lastWriteError_ = WriteErrorOf(c.db, rc);
  }
  c.Rollback();
  groupFailed_ = false;
  return false;
}

QString RegistryStore::LastWriteError() {
  std::lock_guard lock(mutex_);
  return lastWriteError_;
}

bool RegistryStore::WriteKeyAndValue(std::uint32_t root, const QString& path, const QString* name,
                                     const RegistryValue* value) {
  QStringList levels;
  if (!KeyLevels(path, levels)) return false;
  if (groupDepth_ > 0 && groupFailed_) return false;  // the group is lost already
  const Status s = Run([&](Connection& c) {
    if (readOnly_) return Status::kFailed;  // touches nothing: the file stays as it is
    const bool grouped = groupDepth_ > 0;
    auto fail = [&](int rc) {
      lastWriteError_ = WriteErrorOf(c.db, rc);
      if (grouped) {
        // The whole group goes back at its end; the damage check waits for then too.
        groupFailed_ = true;
        return Status::kFailed;
      }
      c.Rollback();
      return IsDamage(rc) ? Status::kDamaged : Status::kFailed;
    };
    int rc = grouped ? SQLITE_OK : c.Exec(c.begin);
    if (rc != SQLITE_OK) return fail(rc);
    for (const QString& level : levels) {
      sqlite3_bind_int64(c.insertKey, 1, root);
      BindText(c.insertKey, 2, level);
      rc = c.Exec(c.insertKey);
      if (rc != SQLITE_OK) return fail(rc);
    }
    if (name && value) {
      sqlite3_stmt* st = c.upsertValue;
      sqlite3_bind_int64(st, 1, root);
      BindText(st, 2, path);
      BindText(st, 3, *name);
      sqlite3_bind_int(st, 4, value->type);
      if (const auto* i = std::get_if<std::int64_t>(&value->data)) {
        sqlite3_bind_int64(st, 5, *i);
      } else if (const auto* t = std::get_if<QString>(&value->data)) {
        BindText(st, 5, *t);
      } else if (const auto* b = std::get_if<QByteArray>(&value->data)) {
        sqlite3_bind_blob(st, 5, b->constData(), int(b->size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(st, 5);
      }
      rc = c.Exec(st);
      if (rc != SQLITE_OK) return fail(rc);
    }
    rc = grouped ? SQLITE_OK : c.Exec(c.commit);
    if (rc != SQLITE_OK) return fail(rc);
    if (!grouped) lastWriteError_.clear();
    return Status::kOk;
  });
  return s == Status::kOk;
}

bool RegistryStore::KeyExists(std::uint32_t root, const QString& path) {
  QStringList levels;
  if (!KeyLevels(path, levels)) return false;
  if (levels.isEmpty()) return true;  // the root itself
  bool exists = false;
  const Status s = Run([&](Connection& c) {
    StatementUse use(c.keyExists);
    sqlite3_bind_int64(c.keyExists, 1, root);
    BindText(c.keyExists, 2, path);
    const int rc = sqlite3_step(c.keyExists);
    exists = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return Status::kOk;
    return IsDamage(rc) ? Status::kDamaged : Status::kFailed;
  });
  return s == Status::kOk && exists;
}

std::optional<RegistryValue> RegistryStore::ReadValue(std::uint32_t root, const QString& path,
                                                      const QString& name) {
  QStringList levels;
  if (!KeyLevels(path, levels)) return std::nullopt;
  std::optional<RegistryValue> result;
  const Status s = Run([&](Connection& c) {
    result.reset();
    sqlite3_stmt* st = c.selectValue;
    StatementUse use(st);
    sqlite3_bind_int64(st, 1, root);
    BindText(st, 2, path);
    BindText(st, 3, name);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return Status::kOk;
    if (rc != SQLITE_ROW) return IsDamage(rc) ? Status::kDamaged : Status::kFailed;
    RegistryValue v;
    const sqlite3_int64 type = sqlite3_column_int64(st, 0);
    v.type = type >= 0 && type <= 0xFFFF ? int(type) : -1;  // no such registry type
    switch (sqlite3_column_type(st, 1)) {
      case SQLITE_INTEGER:
        v.data = std::int64_t(sqlite3_column_int64(st, 1));
        break;
      case SQLITE_TEXT: {
        const void* p = sqlite3_column_text16(st, 1);
        const int bytes = sqlite3_column_bytes16(st, 1);
        v.data = QString::fromUtf16(static_cast<const char16_t*>(p), bytes / 2);
        break;
      }
      case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(st, 1);
        const int bytes = sqlite3_column_bytes(st, 1);
        v.data = QByteArray(static_cast<const char*>(p), bytes);
        break;
      }
      default:
        break;
    }
    result = std::move(v);
    return Status::kOk;
  });
  if (s != Status::kOk) return std::nullopt;
  return result;
}

}  // namespace ostrel
