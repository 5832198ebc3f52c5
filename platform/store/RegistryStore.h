#pragma once
// The per-user registry, kept in one SQLite file: keys and typed named values under the
// predefined roots. The table layout is read and written by administrators' tools too, so
// it is fixed:
//   keys     (root, path)                   one row per key, every level of a path
//   "values" (root, path, name, type, data) REG_SZ/REG_EXPAND_SZ as TEXT, REG_BINARY as
//                                           BLOB, REG_DWORD as signed INTEGER
// Paths and names match without regard to (ASCII) letter case.
//
// Every write is committed before it returns (WAL journal), so a killed program loses at
// most the write in flight; writes grouped with BeginGroup/EndGroup are committed together.
// The journal is emptied back into the file after every group and kept small, so that a
// full disk cannot be filled further by it. A file that turns out not to be a usable database is moved
// aside under a new name beside it and a fresh store takes its place.
//
// A store that cannot be opened for writing (a read-only file or folder, a locked-down
// image) is opened read-only: its values read as stored, every write fails at once and
// touches nothing, and nothing is left beside the file. A path that cannot hold a store at
// all (a folder in its place, a folder that cannot be created) is unusable: reads yield
// nothing. Either condition holds until the store is opened anew.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

struct sqlite3;

namespace ostrel {

// Registry value types as the `type` column holds them.
inline constexpr int REG_SZ = 1;
inline constexpr int REG_EXPAND_SZ = 2;
inline constexpr int REG_BINARY = 3;
inline constexpr int REG_DWORD = 4;

// One stored value: its registry type and its data in the storage class the row holds
// (INTEGER, TEXT or BLOB; anything else reads as monostate).
struct RegistryValue {
  int type = 0;
  std::variant<std::monostate, std::int64_t, QString, QByteArray> data;
};

class RegistryStore {
 public:
  // Source of the time stamp in a damaged file's new name; tests pin it.
  using Clock = std::function<QDateTime()>;

  // Nothing is opened until the first call; the folder is created then.
  explicit RegistryStore(QString filePath, Clock clock = {});
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const QString& FilePath() const { return filePath_; }

  enum class Access { kWritable, kReadOnly, kUnusable };
  // Opens the store when it is not open yet and tells how it can be used.
  Access Condition();
  // Why the store is not writable, in the system's words ("Permission denied",
  // "Is a directory", ...); empty while it is.
  QString ConditionReason();

  // Opening or creating a key on its own is the registry's described operation. Kept for the
  // described interface; this program does not call these (WriteValue creates the path).
  // Creates the key and every missing level of its path. False on any failure.
  bool CreateKey(std::uint32_t root, const QString& path);
  // True when the key's own row exists; never creates anything.
  bool KeyExists(std::uint32_t root, const QString& path);
  // Creates the key path when needed and stores the value, all in one committed
  // transaction. A name that matches a stored one keeps the stored spelling.
  bool WriteValue(std::uint32_t root, const QString& path, const QString& name,
                  const RegistryValue& value);
  // Writes between BeginGroup and EndGroup are committed as one: the store then holds all of
  // them or, when any of them or the commit fails, none (the values stored before stay as
  // they were). Groups nest; the outermost one commits. BeginGroup is false when the store
  // cannot be written; EndGroup tells whether the whole group was stored.
  bool BeginGroup();
  bool EndGroup();
  // Why the last write failed, in the system's words ("No space left on device", "disk
  // I/O error", "File too large"); empty after a write that succeeded.
  QString LastWriteError();

  // The stored value, or nothing when the key or the value does not exist or on failure.
  std::optional<RegistryValue> ReadValue(std::uint32_t root, const QString& path,
                                         const QString& name);

  // registry.sqlite3 in the folder chosen with SetUserStoreFolder, else
  // $XDG_CONFIG_HOME/ostrel/registry.sqlite3 (~/.config when the variable is unset, empty
  // or not an absolute path).
  static QString UserStoreFile();
  // Chooses the folder of the user's store for the rest of the run (the command line's
  // --config); a relative folder is taken from the current one, an empty one restores the
  // usual place. Set before any thread uses the store.
  static void SetUserStoreFolder(const QString& folder);
  // The store of UserStoreFile(); one connection is kept per process and replaced when the
  // file location changes. Never null.
  static std::shared_ptr<RegistryStore> ForCurrentUser();
  // Closes the kept connection; the next ForCurrentUser() opens a new one, as a new run of
  // the program would (tests start over with it).
  static void ReleaseCurrentUser();

 private:
  struct Connection;
  enum class Status { kOk, kFailed, kDamaged };

  Status EnsureOpen();
  Status Open();
  // Opens the file read-only for `reason`; kFailed leaves the store unusable.
  Status OpenReadOnly(const QString& reason);
  Status Unusable(const QString& reason);
  // Empties the way for writing: an index or journal file left unwritable by an earlier
  // read-only run is replaced, when no one has the store open. Returns why the store must
  // be read-only, or an empty string.
  QString ClearUnwritableLeftovers();
  static Status CheckBeforeUse(sqlite3* db);
  void MoveAsideAndRestart();
  template <class Op>
  Status Run(Op op);
  bool WriteKeyAndValue(std::uint32_t root, const QString& path, const QString* name,
                        const RegistryValue* value);

  const QString filePath_;
  const Clock clock_;
  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
  // Damaged and could not be moved aside, or no store can be kept at the path: every call
  // fails until the store is recreated, so the warning is logged once.
  bool unusable_ = false;
  bool readOnly_ = false;
  QString reason_;
  int groupDepth_ = 0;
  bool groupFailed_ = false;
  QString lastWriteError_;
};

}  // namespace ostrel
