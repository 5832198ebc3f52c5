// The alarm actions' commands: word splitting without a shell, the substitution of the
// channel's details (hostile labels included), and the runner with real programs: what it
// reports into the log for commands that cannot start, fail or hang.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

}  // namespace
}  // namespace ostrel
