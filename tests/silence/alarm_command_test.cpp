// The alarm actions' commands: word splitting without a shell, the substitution of the
// channel's details (hostile labels included), and the runner with real programs: what it
// reports into the log for commands that cannot start, fail or hang, and that at the limit
// nothing a command started is left running.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio_test_files.h"
#include "silence/AlarmCommand.h"

namespace ostrel {
namespace {

TEST(AlarmCommandSplit, WordsAsAShellSplitsThem) {
  const struct {
    const char* command;
    QStringList words;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"notify-send Silence", {"notify-send", "Silence"}},
      {"  a \t b  c ", {"a", "b", "c"}},
      {R"(notify-send "Silence on %c" '%l is quiet')",
       {"notify-send", "Silence on %c", "%l is quiet"}},
      {R"(a\ b c)", {"a b", "c"}},
      {R"(x"y z"'w')", {"xy zw"}},
      {R"("" '')", {"", ""}},
      {R"("say \"hi\" \\ \$HOME \` \n")", {R"(say "hi" \ $HOME ` \n)"}},
      {R"('a\b "c"')", {R"(a\b "c")"}},
      {R"(sh -c 'echo "$1" >> "$0"' /tmp/f %l)",
       {"sh", "-c", R"(echo "$1" >> "$0")", "/tmp/f", "%l"}},
      {"echo $(date) ; rm", {"echo", "$(date)", ";", "rm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    QStringList words = {"left over"};
    QString error;
    ASSERT_TRUE(SplitCommand(QString::fromUtf8(c.command), &words, &error)) << error.toStdString();
    EXPECT_EQ(words, c.words);
  }
}

TEST(AlarmCommandSplit, UnbalancedQuotesAndALoneBackslashAreRefused) {
  const struct {
    const char* command;
    const char* error;
  } cases[] = {{"echo 'oops", "The command has a ' without its closing '."},
               {R"(echo "oops)", "The command has a \" without its closing \"."},
               {R"(echo "it's)", "The command has a \" without its closing \"."},
               {R"(echo oops\)", "The command ends with a lone backslash."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    QStringList words = {"kept"};
    QString error;
    EXPECT_FALSE(SplitCommand(QString::fromUtf8(c.command), &words, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(words, QStringList({"kept"}));
  }
}

TEST(AlarmCommandSubstitute, DetailsGoIntoEachArgumentAsPlainText) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  const SilenceEvent event{3, "Git", "-47.39", QDateTime(QDate(2024, 2, 1), QTime(13, 4, 5)), 155};
  EXPECT_EQ(SubstituteCommand({"notify-send", "Silence on %c (%l)", "%d dB at %t", "%s s", "100%%",
                               "%x", "50%", "%"},
                              event),
            QStringList({"notify-send", "Silence on 3 (Git)", "-47.39 dB at 01/02/2024 13:04:05",
                         "155 s", "100%", "%x", "50%", "%"}));

  // Labels that a shell would act on stay one argument, exactly as written.
  const char* const hostile[] = {R"(a"b)", "x; rm -rf ~", "$(touch pwned)", "`id`", "'", "a b",
                                 "%c",     R"(\)"};
  for (const char* label : hostile) {
    SCOPED_TRACE(label);
    SilenceEvent e = event;
    e.label = QString::fromUtf8(label);
    EXPECT_EQ(SubstituteCommand({"prog", "%l", "[%l]"}, e),
              QStringList({"prog", e.label, "[" + e.label + "]"}));
  }
  QLocale::setDefault(QLocale::system());
}

class AlarmCommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    runner_.Report = [this](const QString& line) { reports_ << line; };
  }
  bool Done() {
    return test::PumpUntil([this] { return runner_.Running() == 0; });
  }
  QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir_;
  AlarmCommandRunner runner_;
  QStringList reports_;
  const SilenceEvent event_{1, "Git", "-Inf", QDateTime(QDate(2024, 2, 1), QTime(13, 4, 5)), 0};
};

TEST_F(AlarmCommandRunnerTest, AHostileLabelReachesTheProgramAsOneArgumentAndIsNeverRun) {
  const QString out = Path("out.txt");
  const QString pwned = Path("pwned");
  SilenceEvent e = event_;
  e.label = "$(touch " + pwned + "); `touch " + pwned + "` ; echo \"x'";
  ASSERT_TRUE(runner_.Run("Alarm command",
                          "sh -c 'printf \"%%s|\" \"$@\" >> \"$0\"' " + out + " %c %l", e));
  ASSERT_TRUE(Done());
  EXPECT_EQ(test::ReadBytes(out), ("1|" + e.label + "|").toUtf8());
  EXPECT_FALSE(QFile::exists(pwned));
  EXPECT_TRUE(reports_.isEmpty()) << reports_.join('\n').toStdString();
}

TEST_F(AlarmCommandRunnerTest, CommandsThatCannotStartFailOrHangAreReportedAndEnded) {
  runner_.LimitMs = 200;
  const struct {
    const char* command;
    const char* report;  // start of the line, or empty for none
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"true", ""},
      {"/no/such/program --flag", "Alarm command \"/no/such/program\" could not be started: "},
      {"sh -c 'exit 3'", "Alarm command \"sh\" failed with exit code 3"},
      {"sh -c 'kill -9 $$'", "Alarm command \"sh\" ended abnormally"},
      {"sleep 60", "Alarm command \"sleep\" did not finish within 0.2 s and was ended"},
      {"echo 'unbalanced", "Alarm command not run: The command has a ' without its closing '."},
      // A name that would break the log line is shown escaped.
      {"'/no/such\nFAKE line'", R"(Alarm command "/no/such\nFAKE line" could not be started: )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    reports_.clear();
    runner_.Run("Alarm command", QString::fromUtf8(c.command), event_);
    ASSERT_TRUE(Done());
    if (!*c.report) {
      EXPECT_TRUE(reports_.isEmpty()) << reports_.join('\n').toStdString();
      continue;
    }
    ASSERT_EQ(reports_.size(), 1);
    EXPECT_TRUE(reports_[0].startsWith(QString::fromUtf8(c.report))) << reports_[0].toStdString();
    EXPECT_TRUE(reports_[0].contains("  --> Time: ")) << reports_[0].toStdString();
    EXPECT_FALSE(reports_[0].contains('\n'));
  }
}

TEST_F(AlarmCommandRunnerTest, SeveralCommandsRunSideBySide) {
  // A hanging command does not hold up the next one.
  runner_.Run("Alarm command", "sleep 60", event_);
  runner_.Run("Return command", "sh -c 'echo done > \"$0\"' " + Path("second"), event_);
  EXPECT_EQ(runner_.Running(), 2);
  ASSERT_TRUE(test::PumpUntil([this] { return runner_.Running() == 1; }));
  EXPECT_EQ(test::ReadBytes(Path("second")), "done\n");
}

// What /proc tells of a process: its command name, state letter, parent and environment.
struct ProcessInfo {
  std::string name;
  char state = 0;
  long ppid = 0;
  std::vector<std::string> environment;
};

// The whole of a /proc file; empty when the process has gone meanwhile.
std::string ReadProcFile(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  ::close(fd);
  return n < 0 ? std::string() : out;
}

bool ReadProcess(const std::string& pid, ProcessInfo* info) {
  const std::string line = ReadProcFile("/proc/" + pid + "/stat");
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
    return false;
  info->name = line.substr(open + 1, close - open - 1);
  info->state = line[close + 2];
  info->ppid = std::strtol(line.c_str() + close + 4, nullptr, 10);
  const std::string environment = ReadProcFile("/proc/" + pid + "/environ");
  info->environment.clear();
  std::string::size_type from = 0;
  for (auto end = environment.find('\0'); end != std::string::npos;
       from = end + 1, end = environment.find('\0', from))
    info->environment.push_back(environment.substr(from, end - from));
  return true;
}

// Every process /proc lists, by its id.
std::vector<std::pair<std::string, ProcessInfo>> Processes() {
  std::vector<std::pair<std::string, ProcessInfo>> out;
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    pid.toLong(&number);
    ProcessInfo info;
    if (number && ReadProcess(pid.toStdString(), &info)) out.emplace_back(pid.toStdString(), info);
  }
  return out;
}

// The names of the living processes whose environment holds `mark` (an ended one that is not
// yet collected has no environment left to read).
QStringList Marked(const std::string& mark) {
  QStringList names;
  for (const auto& [pid, info] : Processes())
    if (info.state != 'Z' &&
        std::find(info.environment.begin(), info.environment.end(), mark) != info.environment.end())
      names << QString::fromStdString(info.name);
  return names;
}

// Children of this test that ended and were never collected.
int OwnZombies() {
  int n = 0;
  for (const auto& [pid, info] : Processes())
    if (info.ppid == long(::getpid()) && info.state == 'Z') ++n;
  return n;
}

// The runner with its limit and grace run by hand.
class AlarmCommandLimitTest : public AlarmCommandRunnerTest {
 protected:
  static constexpr int kLimit = 500, kGrace = 2000;
  void SetUp() override {
    AlarmCommandRunnerTest::SetUp();
    runner_.LimitMs = kLimit;
    runner_.GraceMs = kGrace;
    runner_.Schedule = [this](int ms, QObject* context, std::function<void()> action) {
      pending_.push_back({ms, context, std::move(action)});
    };
  }
  // Whether an action for a command still there waits for `ms`.
  bool Waiting(int ms) const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [ms](const Pending& p) { return p.ms == ms && p.context; });
  }
  // Runs the waiting actions scheduled for `ms`, as if that time had passed.
  void Fire(int ms) {
    std::vector<Pending> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->ms == ms) {
        due.push_back(std::move(*it));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    for (Pending& p : due)
      if (p.context) p.action();
  }
  // Runs `command` with a mark in its environment, which everything it starts inherits.
  std::string RunMarked(const QString& command) {
    const std::string mark =
        "OSTREL_TEST_MARK=" + std::to_string(::getpid()) + "-" + std::to_string(++marks_);
    const auto eq = mark.find('=');
    qputenv(mark.substr(0, eq).c_str(), QByteArray::fromStdString(mark.substr(eq + 1)));
    runner_.Run("Alarm command", command, event_);
    qunsetenv(mark.substr(0, eq).c_str());
    return mark;
  }

  struct Pending {
    int ms;
    QPointer<QObject> context;
    std::function<void()> action;
  };
  std::vector<Pending> pending_;
  int marks_ = 0;
};

TEST_F(AlarmCommandLimitTest, AtTheLimitEverythingACommandStartedIsEndedAndCollected) {
  const struct {
    const char* command;
    int sleeps;      // its processes that never end by themselves
    bool shellEnds;  // the shell itself ends at once
    bool deaf;       // they ignore SIGTERM
    const char* report;
  } cases[] = {
      // A shell waiting for one child while another runs in the background.
      {"sh -c 'sleep 300 & sleep 300'", 2, false, false,
       "did not finish within 0.5 s and was ended"},
      // The manual's form, `echo … | mail …`, with a reader that hangs.
      {"sh -c 'echo alarm | sleep 300'", 1, false, false,
       "did not finish within 0.5 s and was ended"},
      // A writer stuck on a full pipe to a reader that hangs.
      {"sh -c 'yes | sleep 300'", 1, false, false, "did not finish within 0.5 s and was ended"},
      // The shell ends at once; what it started in the background runs on.
      {"sh -c 'sleep 300 &'", 1, true, false,
       "left processes running; they were ended after 0.5 s"},
      // Deaf to SIGTERM, children included: the forced end after the grace.
      {R"(sh -c 'trap "" TERM; sleep 300 & sleep 300')", 2, false, true,
       "did not finish within 0.5 s and was ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    reports_.clear();
    const std::string mark = RunMarked(QString::fromUtf8(c.command));
    // Everything started; a shell that ends by itself has ended and been collected.
    ASSERT_TRUE(test::PumpUntil([&] {
      const QStringList now = Marked(mark);
      return now.count("sleep") >= c.sleeps &&
             (!c.shellEnds || (!now.contains("sh") && OwnZombies() == 0));
    })) << Marked(mark).join(' ').toStdString();
    EXPECT_EQ(runner_.Running(), 1);
    ASSERT_TRUE(Waiting(kLimit));

    Fire(kLimit);
    if (c.deaf) {
      // SIGTERM changed nothing; the grace is waiting.
      QCoreApplication::processEvents();
      EXPECT_EQ(Marked(mark).count("sleep"), c.sleeps);
      EXPECT_EQ(runner_.Running(), 1);
      EXPECT_TRUE(Waiting(kGrace));
    } else {
      // SIGTERM alone ends them all.
      EXPECT_TRUE(test::PumpUntil([&] { return Marked(mark).isEmpty(); }))
          << Marked(mark).join(' ').toStdString();
    }
    Fire(kGrace);
    EXPECT_TRUE(test::PumpUntil([&] { return runner_.Running() == 0 && Marked(mark).isEmpty(); }))
        << Marked(mark).join(' ').toStdString();
    EXPECT_EQ(OwnZombies(), 0);
    ASSERT_EQ(reports_.size(), 1);
    EXPECT_TRUE(reports_[0].startsWith("Alarm command \"sh\" " + QString::fromUtf8(c.report)))
        << reports_[0].toStdString();
  }
}

TEST_F(AlarmCommandLimitTest, ACommandThatEndsWithEverythingItStartedIsLetGoAtOnce) {
  const std::string mark = RunMarked("sh -c 'sleep 0.1 & wait'");
  ASSERT_TRUE(Done());
  EXPECT_TRUE(Marked(mark).isEmpty());
  EXPECT_FALSE(Waiting(kLimit));  // its limit went with it
  EXPECT_TRUE(reports_.isEmpty()) << reports_.join('\n').toStdString();
}

TEST_F(AlarmCommandLimitTest, FloodingOutputIsThrownAwayWithoutHoldingTheCommandUp) {
  // Far more than a pipe holds, on both outputs: with a reader that lagged, the command would
  // block until its limit.
  runner_.Run("Alarm command", "sh -c 'head -c 50000000 /dev/zero; head -c 50000000 /dev/zero >&2'",
              event_);
  ASSERT_TRUE(Done());
  EXPECT_TRUE(reports_.isEmpty()) << reports_.join('\n').toStdString();
}

TEST_F(AlarmCommandLimitTest, EndingTheRunnerEndsTheGroupsItStarted) {
  auto runner = std::make_unique<AlarmCommandRunner>();
  runner->Schedule = [](int, QObject*, std::function<void()>) {};
  const std::string markName = "OSTREL_TEST_MARK";
  const std::string mark = markName + "=" + std::to_string(::getpid()) + "-end";
  qputenv(markName.c_str(), QByteArray::fromStdString(mark.substr(markName.size() + 1)));
  runner->Run("Alarm command", "sh -c 'sleep 300 & sleep 300'", event_);
  qunsetenv(markName.c_str());
  ASSERT_TRUE(test::PumpUntil([&] { return Marked(mark).count("sleep") >= 2; }));
  runner.reset();
  EXPECT_TRUE(test::PumpUntil([&] { return Marked(mark).isEmpty(); }))
      << Marked(mark).join(' ').toStdString();
  EXPECT_EQ(OwnZombies(), 0);
}

}  // namespace
}  // namespace ostrel
