// `ostrel --get` and `ostrel --set` on the program itself, with a settings folder of the
// test's own given by --config: what --set stores is what --get prints and what the
// program's own reader finds; a refused name or value stores nothing, and says why.
#include "app/Settings.h"
#include "platform/store/RegistryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace ostrel {
namespace {

struct ProgramRun {
  int status = -1;
  QString out;
  QString err;
};

class SettingsCommandTest : public ::testing::Test {
 protected:
  // The program reads and writes the test's folder; so does this process's reader.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    RegistryStore::ReleaseCurrentUser();
    RegistryStore::SetUserStoreFolder(Folder());
  }
  void TearDown() override {
    RegistryStore::ReleaseCurrentUser();
    RegistryStore::SetUserStoreFolder({});
  }

  QString Folder() const { return folder_.path() + QStringLiteral("/desk"); }

  ProgramRun Program(QStringList args) const {
    args.prepend(Folder());
    args.prepend(QStringLiteral("--config"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Anything the program would take from the usual place lands here, to be seen.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.path() + QStringLiteral("/usual"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(OSTREL_PROGRAM), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

  // What the program's own reader finds, in the kind of `kind`; nothing when not stored.
  static std::optional<SettingValue> Stored(const QString& name, const SettingValue& kind) {
    RegistryStore::ReleaseCurrentUser();  // read what the program committed, afresh
    auto v = ReadStoredSetting(HKEY_CURRENT_USER, kProgramKey, name, kind);
    RegistryStore::ReleaseCurrentUser();
    return v;
  }

  QTemporaryDir folder_;
};

TEST_F(SettingsCommandTest, StoresWhatTheProgramTakesAndReadsItBack) {
  const struct {
    const char* assignment;
    const char* name;  // as the program's reader asks for it
    SettingValue stored;
    const char* printed;
  } cases[] = {
      {"Level Decay3=7", "Level Decay3", std::int32_t(7), "7"},
      {"level decay4=16", "Level Decay4", std::int32_t(16), "16"},
      {"LedColor24=0x0000FF", "LedColor24", std::int32_t(255), "255"},
      {"db_value2=-99", "db_value2", std::int32_t(-99), "-99"},
      {"Window Top=-30", "Window top", std::int32_t(-30), "-30"},
      {"Din=80", "DIN", std::int32_t(80), "80"},
      {"multi_1=-1", "multi_1", std::int32_t(-1), "-1"},
      {"cb detect=yes", "cb detect", true, "true"},
      {"Leave Peaks=false", "Leave Peaks", false, "false"},
      {"Silence Ignore7=on", "Silence Ignore7", true, "true"},
      {"Edit 5=Mic \"1\"", "Edit 5", QStringLiteral("Mic \"1\""), "Mic \"1\""},
      {"Edit 6=", "Edit 6", QString(), ""},
      {"multi_12 name=hw:CARD=USB,DEV=0", "multi_12 name", QStringLiteral("hw:CARD=USB,DEV=0"),
       "hw:CARD=USB,DEV=0"},
      {"Alarm Command=notify-send \"%c silent\"", "Alarm Command",
       QStringLiteral("notify-send \"%c silent\""), "notify-send \"%c silent\""},
      {"Status Address=[::1]:9100", "Status Address", QStringLiteral("[::1]:9100"), "[::1]:9100"},
      {"Status Address=", "Status Address", QString(), ""},
      {"Status Token=abc-123==", "Status Token", QStringLiteral("abc-123=="), "abc-123=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    const ProgramRun set = Program({QStringLiteral("--set"), QString::fromUtf8(c.assignment)});
    EXPECT_EQ(set.status, 0) << set.err.toStdString();
    EXPECT_EQ(set.out + set.err, QString());
    const ProgramRun get = Program({QStringLiteral("--get"), QString::fromUtf8(c.name)});
    EXPECT_EQ(get.status, 0) << get.err.toStdString();
    EXPECT_EQ(get.out, QString::fromUtf8(c.printed) + '\n');
    EXPECT_EQ(Stored(QString::fromUtf8(c.name), c.stored), c.stored);
  }
  // The store is the one --config named, never the usual one.
  EXPECT_TRUE(QFileInfo::exists(Folder() + QStringLiteral("/registry.sqlite3")));
  EXPECT_FALSE(QFileInfo::exists(folder_.path() + QStringLiteral("/usual")));
}

TEST_F(SettingsCommandTest, RefusesBadNamesAndValuesAndStoresNothing) {
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"--set", "Bogus=1"}, "'Bogus' is not a setting of the program"},
      {{"--set", "Level Decay25=3"}, "'Level Decay25' is not a setting of the program"},
      {{"--set", "Level Decay03=3"}, "'Level Decay03' is not a setting of the program"},
      {{"--set", "Level Decay3=17"}, "'Level Decay3' takes a whole number from 1 to 16, not '17'"},
      {{"--set", "Level Decay3=abc"},
       "'Level Decay3' takes a whole number from 1 to 16, not 'abc'"},
      {{"--set", "rg Mode=5"}, "'rg Mode' takes a whole number from 0 to 4, not '5'"},
      {{"--set", "cb detect=maybe"}, "'cb detect' takes true or false, not 'maybe'"},
      {{"--set", "LedColor1=0x1000000"}, "takes a whole number from 0 to 16777215"},
      {{"--set", "multi_13=0"}, "'multi_13' is not a setting of the program"},
      {{"--set", "Status Address=localhost"}, "no port: write host:port"},
      {{"--set", "Status Address=127.0.0.1:70000"}, "the port must be a number from 1 to 65535"},
      {{"--set", "Status Token=two words"}, "'Status Token' takes a bearer token"},
      {{"--set", "Level Decay3"}, "--set takes NAME=VALUE, not 'Level Decay3'"},
      // One refused value keeps every other of the same run out too.
      {{"--set", "Level Decay3=7", "--set", "db_value2=0"},
       "'db_value2' takes a whole number from -99 to -1, not '0'"},
      {{"--get", "Level Decay3", "--set", "Level Decay3=7"},
       "--get and --set cannot be given together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ProgramRun run = Program(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("ostrel: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
  }
  // Nothing was written: the store was never even made.
  EXPECT_FALSE(QFileInfo::exists(Folder()));
  // With a store in place, a refused run leaves the values as they were.
  ASSERT_EQ(Program({"--set", "Level Decay3=9"}).status, 0);
  EXPECT_EQ(Program({"--set", "Level Decay3=7", "--set", "Status Token=a b"}).status, 2);
  EXPECT_EQ(Stored(QStringLiteral("Level Decay3"), 0), SettingValue(std::int32_t(9)));
}

TEST_F(SettingsCommandTest, GetPrintsDefaultsOfValuesNeverStored) {
  const ProgramRun run =
      Program({"--get", "rg Mode", "--get", "STATUS ADDRESS", "--get=Status Token", "--get",
               "Samplerate", "--get", "arlam sec", "--get", "Window Left", "--get", "DIN2", "--get",
               "Silence Ignore3", "--get", "skin"});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  const QStringList lines = run.out.split('\n');
  ASSERT_EQ(lines.size(), 10) << run.out.toStdString();
  // A window's place has no default of its own: the window manager picks it.
  EXPECT_EQ(lines.mid(0, 8),
            (QStringList{"2", "127.0.0.1:9673", "", "2", "10", "", "58", "false"}));
  EXPECT_TRUE(lines[8].endsWith(QStringLiteral("/skins/iTunes.skn"))) << lines[8].toStdString();
  EXPECT_EQ(lines[9], QString());
  // Asking creates no store.
  EXPECT_FALSE(QFileInfo::exists(Folder()));

  const ProgramRun unknown = Program({"--get", "rg Mode", "--get", "Bogus"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, QString());
  EXPECT_EQ(unknown.err,
            "ostrel: 'Bogus' is not a setting of the program (the manual lists them)\n");
}

TEST_F(SettingsCommandTest, GetOfAValueStoredInAnotherKindPrintsWhatTheProgramUses) {
  // The program reads a number stored as text as its default: --get says the same.
  WriteString(QStringLiteral("rg Mode"), QStringLiteral("four"));
  RegistryStore::ReleaseCurrentUser();
  EXPECT_EQ(Program({"--get", "rg Mode"}).out, QStringLiteral("2\n"));
  EXPECT_EQ(ReadInt(QStringLiteral("rg Mode"), 2), 2);
}

}  // namespace
}  // namespace ostrel
