// The registry file: its published layout, key levels, matching without case, safe
// handling of any name, and what happens to a file that is not a usable database.
#include "platform/store/RegistryStore.h"

#include "platform/store/SqlProbe.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>

#include <csignal>
#include <sys/resource.h>

namespace ostrel {
namespace {

using test::CreatePublishedSchema;
using test::DamagedCopies;
using test::ReadAll;
using test::ScopedConfigHome;
using test::SqlProbe;
using test::WarningCatcher;
using test::WriteAll;

// The root passed to every call in this file; 0x80000001 is 2147483649 in decimal, the number the
// raw SQL statements below write into the root column.
constexpr std::uint32_t kCurrentUser = 0x80000001u;
const QString kKey = QStringLiteral("Quandrel\\Brisolt 2013");

// Builds REG_DWORD values whose data is the std::int64_t alternative, which is the alternative
// DwordData reads back.
RegistryValue Dword(std::int64_t v) {
  return {REG_DWORD, v};
}
// Builds REG_SZ values whose data is the QString alternative.
RegistryValue Text(const QString& s) {
  return {REG_SZ, s};
}

// Returns -999999 when the value is missing, is not a REG_DWORD, or holds another alternative. No
// test stores that number, so a failed read can never pass for a stored one.
std::int64_t DwordData(const std::optional<RegistryValue>& v) {
  if (!v || v->type != REG_DWORD) return -999999;
  const auto* n = std::get_if<std::int64_t>(&v->data);
  return n ? *n : -999999;
}

// Members are initialised in declaration order, so home_ exists before file_ asks it for the store
// path.
class RegistryStoreTest : public ::testing::Test {
 protected:
  ScopedConfigHome home_;
  QString file_ = home_.StoreFile();
};

TEST(RegistryStoreLocation, FollowsXdgConfigHomeElseHomeConfig) {
  // Both variables are saved so the last two statements can put them back for the tests that run
  // after this one.
  const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
  const QByteArray oldHome = qgetenv("HOME");
  QTemporaryDir home;
  // HOME points at a private folder, so the fallback path under .config is known in advance.
  qputenv("HOME", QFile::encodeName(home.path()));
  // A trailing slash gives the same path as no slash. Both an empty value and a relative value
  // fall back to HOME/.config.
  const struct {
    const char* xdg;
    QString expected;
  } cases[] = {
      {"/srv/cfg", "/srv/cfg/ostrel/registry.sqlite3"},
      {"/srv/cfg/", "/srv/cfg/ostrel/registry.sqlite3"},
      {"", home.path() + "/.config/ostrel/registry.sqlite3"},
      // A relative value is not a valid location; the file must not move with the
      // working folder.
      {"relative/cfg", home.path() + "/.config/ostrel/registry.sqlite3"},
  };
  for (const auto& c : cases) {
    qputenv("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(RegistryStore::UserStoreFile(), c.expected) << c.xdg;
  }
  // An unset variable is a separate case from one set to an empty string; both must reach the
  // fallback.
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(RegistryStore::UserStoreFile(), home.path() + "/.config/ostrel/registry.sqlite3");
  qputenv("XDG_CONFIG_HOME", oldXdg);
  qputenv("HOME", oldHome);
}

TEST_F(RegistryStoreTest, CreatesFolderAndPublishedTablesInWalMode) {
  // Neither the folder nor the file exists yet, so the first write has to create both.
  ASSERT_FALSE(QDir(home_.Path() + "/ostrel").exists());
  RegistryStore store(file_);
  ASSERT_TRUE(store.WriteValue(kCurrentUser, kKey, "Point1", Dword(58)));
  ASSERT_TRUE(QFile::exists(file_));

  SqlProbe probe(file_);
  // The stored CREATE text is compared exactly, so any change of column order, collation, quoting
  // or key makes this fail. "values" is quoted because VALUES is an SQL keyword.
  EXPECT_EQ(probe.Scalar("SELECT sql FROM sqlite_master WHERE name = 'keys'").toString(),
            "CREATE TABLE keys (root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE, "
            "PRIMARY KEY (root, path))");
  EXPECT_EQ(probe.Scalar("SELECT sql FROM sqlite_master WHERE name = 'values'").toString(),
            "CREATE TABLE \"values\" (root INTEGER NOT NULL, path TEXT NOT NULL COLLATE "
            "NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data, PRIMARY "
            "KEY (root, path, name))");
  // WAL mode is recorded in the database file, so a second connection reports it too.
  EXPECT_EQ(probe.Scalar("PRAGMA journal_mode").toString(), "wal");
}

TEST_F(RegistryStoreTest, ReadsAFileProvisionedByAnAdministrator) {
  QDir().mkpath(home_.Path() + "/ostrel");
  {
    // The probe is scoped so its connection is closed before the store opens the file.
    SqlProbe admin(file_);
    CreatePublishedSchema(admin);
    // Both levels get a row because a value is only read under an existing key row. The type
    // numbers 4, 1 and 3 are REG_DWORD, REG_SZ and REG_BINARY, as the checks below confirm.
    ASSERT_TRUE(
        admin.Exec("INSERT INTO keys VALUES (2147483649, 'Quandrel'), "
                   "(2147483649, 'Quandrel\\Brisolt 2013')"));
    ASSERT_TRUE(admin.Exec(
        "INSERT INTO \"values\" VALUES (2147483649, 'Quandrel\\Brisolt 2013', 'rg Mode', 4, 3), "
        "(2147483649, 'Quandrel\\Brisolt 2013', 'skin', 1, '/opt/skins/Blue.skn'), "
        "(2147483649, 'Quandrel\\Brisolt 2013', 'raw', 3, x'0102030405060708')"));
  }
  RegistryStore store(file_);
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "rg Mode")), 3);
  // Asking for "SKIN" finds the row stored as 'skin' because the name column uses NOCASE.
  const auto skin = store.ReadValue(kCurrentUser, kKey, "SKIN");
  ASSERT_TRUE(skin.has_value());
  EXPECT_EQ(skin->type, REG_SZ);
  EXPECT_EQ(std::get<QString>(skin->data), "/opt/skins/Blue.skn");
  const auto raw = store.ReadValue(kCurrentUser, kKey, "raw");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->type, REG_BINARY);
  EXPECT_EQ(std::get<QByteArray>(raw->data), QByteArray::fromHex("0102030405060708"));
}

TEST_F(RegistryStoreTest, KeysAreCreatedLevelByLevelAndNeverByReading) {
  RegistryStore store(file_);
  // Neither a key check nor a read may add rows; the count below stays 0.
  EXPECT_FALSE(store.KeyExists(kCurrentUser, kKey));
  EXPECT_FALSE(store.ReadValue(kCurrentUser, kKey, "Point1").has_value());
  SqlProbe probe(file_);
  EXPECT_EQ(probe.Scalar("SELECT count(*) FROM keys").toLongLong(), 0);

  // One call makes every missing level: "A\B\C" gives the three rows A, A\B and A\B\C.
  ASSERT_TRUE(store.CreateKey(kCurrentUser, "A\\B\\C"));
  EXPECT_EQ(probe.Query("SELECT root, path FROM keys ORDER BY path"),
            (QList<QVariantList>{{qlonglong(kCurrentUser), "A"},
                                 {qlonglong(kCurrentUser), "A\\B"},
                                 {qlonglong(kCurrentUser), "A\\B\\C"}}));
  // Paths match without case.
  EXPECT_TRUE(store.KeyExists(kCurrentUser, "a\\b"));
  // Each root has its own tree: the same path under another root does not exist.
  EXPECT_FALSE(store.KeyExists(kCurrentUser + 1, "A"));
}

TEST_F(RegistryStoreTest, AValueIsOnlyVisibleUnderAnExistingKey) {
  RegistryStore store(file_);
  ASSERT_TRUE(store.WriteValue(kCurrentUser, kKey, "Point1", Dword(58)));
  SqlProbe probe(file_);
  // An administrator removed the key row but left the value row behind.
  ASSERT_TRUE(probe.Exec("DELETE FROM keys WHERE path = ?", {kKey}));
  // The leftover value row is hidden because reads check for the key row first.
  EXPECT_FALSE(store.ReadValue(kCurrentUser, kKey, "Point1").has_value());
  ASSERT_TRUE(store.CreateKey(kCurrentUser, kKey));
  // Creating the key again makes the old row visible with its earlier data.
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "Point1")), 58);
}

TEST_F(RegistryStoreTest, NamesAndPathsMatchWithoutCaseAndKeepTheFirstSpelling) {
  RegistryStore store(file_);
  ASSERT_TRUE(store.WriteValue(kCurrentUser, kKey, "Window Top", Dword(100)));
  // The second write differs from the first only in case, so it updates the same row instead of
  // adding one.
  ASSERT_TRUE(store.WriteValue(kCurrentUser, "QUANDREL\\brisolt 2013", "WINDOW TOP", Dword(7)));
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "window top")), 7);

  SqlProbe probe(file_);
  // A single row remains, with the new data and the path and name spelled as they were first
  // written.
  EXPECT_EQ(probe.Query("SELECT path, name, data FROM \"values\""),
            (QList<QVariantList>{{kKey, "Window Top", qlonglong(7)}}));
  // Two key rows: "Quandrel" and the full path.
  EXPECT_EQ(probe.Scalar("SELECT count(*) FROM keys").toLongLong(), 2);
}

TEST_F(RegistryStoreTest, AnyCharactersInNamesAndPathsAreStoredAsGiven) {
  RegistryStore store(file_);
  // The names cover quotes, SQL text, non-ASCII characters, printf and placeholder markers, the
  // empty name and an embedded NUL. Each gets its own number from 1 to 7, in order.
  const QString names[] = {
      "it's",
      "say \"hi\"",
      "x'); DROP TABLE keys; --",
      QString::fromUtf8("Pegel Ä ö ß ✓ 音"),
      "percent %s %n and ? and ?1",
      "",  // the key's default value
      QString("nul") + QChar(0) + "inside",
  };
  const QString path = QString::fromUtf8("Quandrel\\Brisolt \"2013\" ü's");
  int i = 0;
  for (const QString& name : names) {
    ASSERT_TRUE(store.WriteValue(kCurrentUser, path, name, Dword(++i))) << name.toStdString();
  }
  i = 0;
  for (const QString& name : names) {
    // Read back in the same order, each name must give its own number. Two names sharing a row, or
    // a name cut off at the NUL, would show here.
    EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, path, name)), ++i) << name.toStdString();
  }
  SqlProbe probe(file_);
  EXPECT_EQ(probe.Scalar("SELECT count(*) FROM \"values\" WHERE path = ?", {path}).toLongLong(),
            qlonglong(std::size(names)));
  // The path has one separator, so there are two key rows: "Quandrel" and the full path.
  EXPECT_EQ(probe.Scalar("SELECT count(*) FROM keys").toLongLong(), 2);
  // Data 3 belongs to the SQL text name, which shows it was stored as plain data and its DROP
  // TABLE was never run.
  EXPECT_EQ(probe.Scalar("SELECT name FROM \"values\" WHERE data = 3").toString(), names[2]);
}

TEST_F(RegistryStoreTest, MalformedKeyPathsStoreNothing) {
  RegistryStore store(file_);
  // Leading, trailing and doubled separators, and a lone separator, all contain an empty level.
  const QStringList malformed = {"\\Quandrel", "Quandrel\\", "Quandrel\\\\Brisolt", "\\"};
  for (const QString& path : malformed) {
    EXPECT_FALSE(store.WriteValue(kCurrentUser, path, "x", Dword(1))) << path.toStdString();
    EXPECT_FALSE(store.ReadValue(kCurrentUser, path, "x").has_value());
  }
  // The empty path is the root itself, which always exists.
  EXPECT_TRUE(store.WriteValue(kCurrentUser, "", "x", Dword(5)));
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, "", "x")), 5);
  SqlProbe probe(file_);
  // No key rows: the root needs none, and the malformed paths created none.
  EXPECT_EQ(probe.Scalar("SELECT count(*) FROM keys").toLongLong(), 0);
  EXPECT_EQ(probe.Scalar("SELECT count(*) FROM \"values\"").toLongLong(), 1);
}

TEST_F(RegistryStoreTest, AStoreInAnUncreatableFolderFailsQuietly) {
  // A plain file sits where the store's parent folder must go, so the folder cannot be made.
  ASSERT_TRUE(WriteAll(home_.Path() + "/blocker", "a file, not a folder"));
  RegistryStore store(home_.Path() + "/blocker/ostrel/registry.sqlite3");
  // Each operation reports failure instead of throwing.
  EXPECT_FALSE(store.WriteValue(kCurrentUser, kKey, "x", Dword(1)));
  EXPECT_FALSE(store.ReadValue(kCurrentUser, kKey, "x").has_value());
  EXPECT_FALSE(store.CreateKey(kCurrentUser, kKey));
}

TEST_F(RegistryStoreTest, CurrentUserStoreFollowsTheConfigFolder) {
  // The handle follows the config folder the fixture set up.
  auto first = RegistryStore::ForCurrentUser();
  EXPECT_EQ(first->FilePath(), file_);
  ASSERT_TRUE(first->WriteValue(kCurrentUser, kKey, "x", Dword(1)));
  // While the config folder stays the same, later calls return the same handle.
  EXPECT_EQ(RegistryStore::ForCurrentUser(), first);  // one connection kept
  {
    ScopedConfigHome other;
    // Under another config folder, a different store is returned; it has its own file and none of
    // the first store's values.
    auto second = RegistryStore::ForCurrentUser();
    EXPECT_EQ(second->FilePath(), other.StoreFile());
    EXPECT_FALSE(second->ReadValue(kCurrentUser, kKey, "x").has_value());
  }
  // After the inner folder's scope ends, the handle points at the first file again and the value
  // written there is back.
  EXPECT_EQ(DwordData(RegistryStore::ForCurrentUser()->ReadValue(kCurrentUser, kKey, "x")), 1);
}

// --- Damaged files -----------------------------------------------------------------------

// A real store with enough rows to span many pages.
QByteArray FilledStoreBytes(const QString& scratch) {
  {
    // The store is scoped so its connection is closed before the file's bytes are read.
    RegistryStore store(scratch);
    // 400 values of 200 characters each, 80,000 characters in all, enough for the file to have
    // many pages.
    for (int i = 0; i < 400; ++i)
      store.WriteValue(kCurrentUser, kKey, QString("Value %1").arg(i), Text(QString(200, 'x')));
  }
  return ReadAll(scratch);
}

QByteArray StoreWithForeignTables(const QString& scratch) {
  {
    // A well-formed SQLite file, but its keys table has other columns and there is no values
    // table.
    SqlProbe other(scratch);
    other.Exec("CREATE TABLE keys (id INTEGER PRIMARY KEY, label TEXT)");
    other.Exec("INSERT INTO keys (label) VALUES ('not ours')");
  }
  return ReadAll(scratch);
}

QByteArray StoreWithoutPrimaryKeys(const QString& scratch) {
  {
    SqlProbe other(scratch);
    // The column names are right, but there are no primary keys and no NOCASE, so the schema
    // differs from the published one.
    other.Exec("CREATE TABLE keys (root INTEGER, path TEXT)");
    other.Exec("CREATE TABLE \"values\" (root INTEGER, path TEXT, name TEXT, type INTEGER, data)");
  }
  return ReadAll(scratch);
}

QByteArray Garbage(int size) {
  // Xorshift with a fixed nonzero seed, so each run produces the same bytes and a failure can be
  // repeated.
  QByteArray bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte takes the low 8 bits of the current state.
    b = char(x);
  }
  return bytes;
}

struct DamageCase {
  const char* label;
  // Builds the bytes of one damaged file; the scratch path is a separate place for any real store
  // it needs to build first.
  std::function<QByteArray(const QString& scratch)> make;
};
// Lets gtest print the case's label instead of its raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.label;
}

class DamagedStoreTest : public RegistryStoreTest,
                         public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStoreTest, IsMovedAsideIntactAndAFreshStoreTakesOver) {
  QTemporaryDir scratchDir;
  // The damaged bytes are built in a scratch folder, away from file_, and only then copied over
  // it.
  const QByteArray original = GetParam().make(scratchDir.path() + "/scratch.sqlite3");
  ASSERT_FALSE(original.isEmpty());
  QDir().mkpath(home_.Path() + "/ostrel");
  ASSERT_TRUE(WriteAll(file_, original));

  // Exactly one warning is expected for the whole open, read and write sequence.
  WarningCatcher warnings;
  {
    RegistryStore store(file_);
    // Nothing from the damaged file is readable; the store that took over starts empty.
    EXPECT_FALSE(store.ReadValue(kCurrentUser, kKey, "Value 1").has_value());
    EXPECT_TRUE(store.WriteValue(kCurrentUser, kKey, "Point1", Dword(42)));
    EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "Point1")), 42);
  }
  const QStringList aside = DamagedCopies(file_);
  ASSERT_EQ(aside.size(), 1);
  // The moved-aside copy must match the damaged bytes byte for byte.
  EXPECT_EQ(ReadAll(aside[0]), original);
  ASSERT_EQ(warnings.Lines().size(), 1);
  EXPECT_TRUE(warnings.Lines()[0].contains(QDir::toNativeSeparators(aside[0])));

  // The write went into a sound fresh file and is there for the next start.
  SqlProbe probe(file_);
  EXPECT_EQ(probe.IntegrityCheck(), "ok");
  EXPECT_EQ(probe.Scalar("SELECT data FROM \"values\" WHERE name = 'Point1'").toLongLong(), 42);
  // Reopening makes no second copy, so the new file is not taken for damaged.
  RegistryStore again(file_);
  EXPECT_EQ(DwordData(again.ReadValue(kCurrentUser, kKey, "Point1")), 42);
  EXPECT_EQ(DamagedCopies(file_).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedStoreTest,
    ::testing::Values(
        DamageCase{"TextFile", [](const QString&) { return QByteArray("my settings\n"); }},
        DamageCase{"RandomBytes", [](const QString&) { return Garbage(8192); }},
        DamageCase{"TruncatedStore",
                   [](const QString& s) {
                     const QByteArray full = FilledStoreBytes(s);
                     // Keeps half the file plus 100 bytes; a 90,000-byte store would keep 45,100.
                     return full.left(full.size() / 2 + 100);
                   }},
        DamageCase{"HeaderOnly", [](const QString& s) { return FilledStoreBytes(s).left(60); }},
        DamageCase{"BTreePagesOverwritten",
                   [](const QString& s) {
                     QByteArray bytes = FilledStoreBytes(s);
                     const QByteArray junk = Garbage(bytes.size());
                     // Keeps the first 4096 bytes, the first page at SQLite's default page size,
                     // and replaces every byte after it.
                     bytes.replace(4096, bytes.size() - 4096, junk.mid(4096));
                     return bytes;
                   }},
        DamageCase{"ForeignTables", StoreWithForeignTables},
        DamageCase{"TablesWithoutPrimaryKeys", StoreWithoutPrimaryKeys}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryStoreTest, DamagedFilesNeverReplaceEarlierCopies) {
  const QDateTime fixed(QDate(2024, 3, 5), QTime(7, 8, 9));
  // The first copy's name: the store file plus ".damaged-" and the clock's time as
  // yyyyMMdd-hhmmss.
  const QString first = file_ + ".damaged-20240305-070809";
  QDir().mkpath(home_.Path() + "/ostrel");
  for (const QByteArray& bytes :
       {QByteArray("first damaged"), QByteArray("second damaged"), QByteArray("third damaged")}) {
    ASSERT_TRUE(WriteAll(file_, bytes));
    // The second argument supplies the clock, so all three copies get the same time stamp. A clash
    // is settled with "-1", then "-2", instead of overwriting.
    RegistryStore store(file_, [&] { return fixed; });
    EXPECT_TRUE(store.WriteValue(kCurrentUser, kKey, "x", Dword(1)));
  }
  EXPECT_EQ(ReadAll(first), "first damaged");
  EXPECT_EQ(ReadAll(first + "-1"), "second damaged");
  EXPECT_EQ(ReadAll(first + "-2"), "third damaged");
}

TEST_F(RegistryStoreTest, JournalsOfADamagedFileGoWithIt) {
  QDir().mkpath(home_.Path() + "/ostrel");
  ASSERT_TRUE(WriteAll(file_, Garbage(4096)));
  // Journal and index files beside the damaged file must be moved with it.
  ASSERT_TRUE(WriteAll(file_ + "-wal", "old journal"));
  ASSERT_TRUE(WriteAll(file_ + "-shm", Garbage(32768)));
  RegistryStore store(file_, [] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
  EXPECT_TRUE(store.WriteValue(kCurrentUser, kKey, "x", Dword(1)));
  // The journal gets the copy's name plus "-wal", so it stays paired with the copy.
  EXPECT_EQ(ReadAll(file_ + ".damaged-20240102-030405-wal"), "old journal");
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "x")), 1);
}

TEST_F(RegistryStoreTest, DamageFoundWhileOpenMovesTheFileAsideAndKeepsTheWrite) {
  RegistryStore store(file_);
  // This value exists only in the file that is damaged below.
  ASSERT_TRUE(store.WriteValue(kCurrentUser, kKey, "before", Dword(1)));
  {
    // Another program fills the store and checkpoints it into the main file; then the
    // disk spoils every page after the first.
    SqlProbe other(file_);
    for (int i = 0; i < 300; ++i)
      other.Exec("INSERT INTO \"values\" VALUES (2147483649, ?, ?, 1, ?)",
                 {kKey, QString("v%1").arg(i), QString(200, 'y')});
    // The checkpoint's first result column is 0 when it was not blocked; TRUNCATE also empties the
    // journal, so all rows are in the main file.
    ASSERT_EQ(other.Scalar("PRAGMA wal_checkpoint(TRUNCATE)").toLongLong(), 0);
  }
  QByteArray bytes = ReadAll(file_);
  // More than three pages, so the damage below reaches pages beyond the first.
  ASSERT_GT(bytes.size(), 3 * 4096);
  // The garbage has the same length as the replaced part, so the file size is unchanged.
  bytes.replace(4096, bytes.size() - 4096, Garbage(int(bytes.size()) - 4096));
  ASSERT_TRUE(WriteAll(file_, bytes));

  WarningCatcher warnings;
  // The damage is found during this write on the already open store; the file is moved aside and
  // the write goes into a new file.
  EXPECT_TRUE(store.WriteValue(kCurrentUser, kKey, "after", Dword(2)));
  ASSERT_EQ(DamagedCopies(file_).size(), 1);
  EXPECT_EQ(ReadAll(DamagedCopies(file_)[0]), bytes);
  EXPECT_EQ(warnings.Lines().size(), 1);
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "after")), 2);
  // "before" lived only in the damaged file, so it is gone.
  EXPECT_FALSE(store.ReadValue(kCurrentUser, kKey, "before").has_value());
  SqlProbe probe(file_);
  EXPECT_EQ(probe.IntegrityCheck(), "ok");
}

// A group is stored whole or not at all; a store that cannot grow (here: a file size limit,
// as a full disk or a quota would) keeps the complete set it had, says why, and its journal
// is emptied into the file after each group rather than left to grow.
TEST_F(RegistryStoreTest, AGroupIsStoredWholeOrNotAtAllAndAStoreThatCannotGrowSaysWhy) {
  RegistryStore store(file_);
  ASSERT_TRUE(store.BeginGroup());
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(store.WriteValue(kCurrentUser, kKey, QString("v%1").arg(i), Dword(i)));
  ASSERT_TRUE(store.EndGroup());
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "v299")), 299);
  EXPECT_TRUE(store.LastWriteError().isEmpty());
  // Checkpointed: the journal holds nothing once the group is in the file.
  EXPECT_EQ(QFileInfo(file_ + "-wal").size(), 0);

  // Nested groups commit with the outermost.
  ASSERT_TRUE(store.BeginGroup());
  ASSERT_TRUE(store.BeginGroup());
  ASSERT_TRUE(store.WriteValue(kCurrentUser, kKey, "v0", Dword(1000)));
  ASSERT_TRUE(store.EndGroup());
  ASSERT_TRUE(store.EndGroup());
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "v0")), 1000);

  // The files may not grow any more: a group of new, larger values fails as a whole.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = 4096;  // less than one page of the journal
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  // The loop stops at the first failed write.
  bool stored = store.BeginGroup();
  for (int i = 0; i < 300 && stored; ++i)
    stored = store.WriteValue(kCurrentUser, kKey, QString("v%1").arg(i),
                              Text(QString(200, QChar('x'))));
  // EndGroup is called first, so it runs even when a write has already failed and the group is
  // always closed.
  stored = store.EndGroup() && stored;
  const QString why = store.LastWriteError();
  // A single write fails as well, and says so.
  const bool single = store.WriteValue(kCurrentUser, kKey, "extra", Text(QString(9000, 'y')));
  const QString singleWhy = store.LastWriteError();
  // The limit is put back before any check, so a failed assertion cannot leave later tests unable
  // to grow files.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_FALSE(stored);
  EXPECT_TRUE(why.contains("File too large")) << why.toStdString() << " | " << singleWhy.toStdString();
  EXPECT_FALSE(single);
  EXPECT_FALSE(singleWhy.isEmpty());
  // Every value is the one stored before.
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "v0")), 1000);
  for (int i = 1; i < 300; ++i)
    ASSERT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, QString("v%1").arg(i))), i) << i;
  EXPECT_FALSE(store.ReadValue(kCurrentUser, kKey, "extra"));
  // Room again: the next group is stored.
  ASSERT_TRUE(store.BeginGroup());
  // With the old limit back, the store accepts a group again.
  ASSERT_TRUE(store.WriteValue(kCurrentUser, kKey, "v1", Dword(7)));
  EXPECT_TRUE(store.EndGroup());
  EXPECT_EQ(DwordData(store.ReadValue(kCurrentUser, kKey, "v1")), 7);
}

}  // namespace
}  // namespace ostrel
