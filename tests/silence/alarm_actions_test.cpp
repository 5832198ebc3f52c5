// The "Alarm actions" window: its menu item, storing and refusing commands, the Test
// buttons, and the commands run by the program's own silence watch for a stretch of silence
// and its end.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdint>

#include "MenuText.h"
#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/uMultimode.h"
#include "audio_test_files.h"
#include "ballistics/uSet_Level.h"
#include "platform/controls/MMLEDSpin.h"
#include "metering/MMLevel.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/RadioGroup.h"
#include "platform/store/SqlProbe.h"
#include "silence/AlarmCommand.h"
#include "silence/uAlarmActions.h"
#include "silence/uLogFile.h"
#include "silence/uSilenceWatch.h"

namespace ostrel {
namespace {

// Each test builds the whole window set in SetUp and destroys it in TearDown, so every test starts
// with no stored commands and gets its own temporary directory for the files its commands write.
class AlarmActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The locale is fixed before the windows are built so that the details put into commands do
    // not follow the machine's locale; TearDown puts the system locale back.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    CreateWindowSet();
  }
  void TearDown() override {
    DestroyWindowSet();
    QLocale::setDefault(QLocale::system());
  }
  // A command that appends its arguments, each ended by "|", as one line to a file. The line
  // goes out in one write, so two channels' commands running at once never mix their lines.
  QString Appender(const QString& file, const QString& args) const {
    // The doubled %% reaches printf as a single %, so it prints each argument followed by "|". The
    // file path becomes the shell's $0 and the substituted arguments become $@, so
    // Appender("a.txt", "alarm %c") on channel 1 appends the line "alarm|1|".
    return "sh -c 'line=$(printf \"%%s|\" \"$@\"); echo \"$line\" >> \"$0\"' " +
           dir_.filePath(file) + " " + args;
  }
  QString Read(const QString& file) const {
    return QString::fromUtf8(test::ReadBytes(dir_.filePath(file)));
  }
  static bool Idle() {
    // Succeeds once the window's runner has no command left running, so the files a command writes
    // are complete before they are read.
    return test::PumpUntil([] { return fAlarmActions->Runner->Running() == 0; });
  }

  test::ScopedConfigHome config_;
  QTemporaryDir dir_;
};

TEST_F(AlarmActionsTest, TheSettingsMenuOpensItRightAfterShowLogfile) {
  // The first entry of the main menu bar holds the settings menu, and the new item must come
  // directly after ShowLogfile1 in it.
  const QList<QAction*> items = fMain->MainMenu1->actions()[0]->menu()->actions();
  const qsizetype at = items.indexOf(fMain->ShowLogfile1);
  // These two asserts make sure items[at + 1] exists before it is compared.
  ASSERT_GE(at, 0);
  ASSERT_LT(at + 1, items.size());
  EXPECT_EQ(items[at + 1], fMain->AlarmActions1);
  EXPECT_EQ(test::ShownCaption(fMain->AlarmActions1->text()), "Alarm actions");
  EXPECT_EQ(fMain->AlarmActions1->objectName(), "AlarmActions1");
  fMain->AlarmActions1->trigger();
  EXPECT_TRUE(fAlarmActions->isVisible());
  EXPECT_EQ(fAlarmActions->lab_alarm->text(), "Run on alarm");
  EXPECT_EQ(fAlarmActions->lab_return->text(), "Run on return");
  EXPECT_EQ(fAlarmActions->btn_testalarm->text(), "Test");
  EXPECT_EQ(fAlarmActions->btn_testreturn->text(), "Test");
}

TEST_F(AlarmActionsTest, OkStoresBothCommandsAndABrokenOneIsRefusedWithAMessage) {
  EXPECT_EQ(fAlarmActions->AlarmCommand(), "");
  EXPECT_EQ(fAlarmActions->ReturnCommand(), "");
  fAlarmActions->show();
  // The surrounding spaces are dropped when the command is stored, while the inner quoting and the
  // % details stay as written.
  fAlarmActions->ed_alarm->setText("  notify-send 'Silence on %c' %l ");
  fAlarmActions->ed_return->setText("notify-send Back");
  fAlarmActions->btn_ok->click();
  EXPECT_FALSE(fAlarmActions->isVisible());
  EXPECT_EQ(ReadString("Alarm Command", "none"), "notify-send 'Silence on %c' %l");
  EXPECT_EQ(ReadString("Return Command", "none"), "notify-send Back");
  EXPECT_EQ(fAlarmActions->AlarmCommand(), "notify-send 'Silence on %c' %l");

  const struct {
    const char* alarm;
    const char* ret;
    const char* message;
  } refused[] = {
      {"notify-send 'oops", "true",
       "Run on alarm: The command has a ' without its closing '. Nothing was stored."},
      {"true", R"(curl "http://x)",
       "Run on return: The command has a \" without its closing \". Nothing was stored."},
  };
  // For a refused command, the window stays open, and its message names the field and says nothing
  // was stored. The commands from the earlier OK are kept, including a valid one in the other
  // field.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    fAlarmActions->show();
    fAlarmActions->ed_alarm->setText(c.alarm);
    fAlarmActions->ed_return->setText(c.ret);
    fAlarmActions->btn_ok->click();
    EXPECT_TRUE(fAlarmActions->isVisible());
    EXPECT_EQ(fAlarmActions->lab_error->text(), c.message);
    EXPECT_EQ(ReadString("Alarm Command", "none"), "notify-send 'Silence on %c' %l");
    EXPECT_EQ(ReadString("Return Command", "none"), "notify-send Back");
    // Closing forgets the edits: the next showing has the stored commands and no message.
    fAlarmActions->close();
    fAlarmActions->show();
    EXPECT_EQ(fAlarmActions->ed_alarm->text(), "notify-send 'Silence on %c' %l");
    EXPECT_EQ(fAlarmActions->ed_return->text(), "notify-send Back");
    EXPECT_TRUE(fAlarmActions->lab_error->text().isEmpty());
  }

  // Emptying a field stores an empty command: nothing runs.
  fAlarmActions->ed_alarm->clear();
  // The window is still open from the showing inside the loop, so OK stores the cleared alarm
  // field.
  fAlarmActions->btn_ok->click();
  EXPECT_EQ(ReadString("Alarm Command", "none"), "");
}

TEST_F(AlarmActionsTest, TheStoredCommandsComeBackAtTheNextStart) {
  WriteString("Alarm Command", "echo alarm");
  WriteString("Return Command", "echo back");
  DestroyWindowSet();
  // Rebuilding the window set makes the window read the stored commands again, both into its
  // getters and into its fields.
  CreateWindowSet();
  EXPECT_EQ(fAlarmActions->AlarmCommand(), "echo alarm");
  EXPECT_EQ(fAlarmActions->ReturnCommand(), "echo back");
  EXPECT_EQ(fAlarmActions->ed_alarm->text(), "echo alarm");
}

TEST_F(AlarmActionsTest, TestRunsTheFieldOnceForChannelOne) {
  // The label of channel 1 becomes %l, and Test reports 0 seconds for %s. So the expected line is
  // "alarm|1|Git|0|".
  fMain->Led(1)->SetCaption("Git");
  fAlarmActions->show();
  fAlarmActions->ed_alarm->setText(Appender("alarm.txt", "alarm %c %l %s"));
  fAlarmActions->ed_return->setText(Appender("return.txt", "return %c %l %s"));
  fAlarmActions->btn_testalarm->click();
  fAlarmActions->btn_testreturn->click();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Read("alarm.txt"), "alarm|1|Git|0|\n");
  EXPECT_EQ(Read("return.txt"), "return|1|Git|0|\n");
  EXPECT_EQ(fAlarmActions->AlarmCommand(), "");  // testing stores nothing

  // A broken field shows the same kind of message as OK does, but ends with "Nothing was run", and
  // no process is started.
  fAlarmActions->ed_alarm->setText("echo 'oops");
  fAlarmActions->btn_testalarm->click();
  EXPECT_EQ(fAlarmActions->lab_error->text(),
            "Run on alarm: The command has a ' without its closing '. Nothing was run.");
  EXPECT_EQ(fAlarmActions->Runner->Running(), 0);
}

TEST_F(AlarmActionsTest, AProgramThatDoesNotExistWritesALogLine) {
  fAlarmActions->ed_alarm->setText("/no/such/notifier %c");
  // OK stores the field first because RunAlarm runs the stored command. The event gives channel 4,
  // label "Bas", level "-Inf", the current time and 0 seconds.
  fAlarmActions->btn_ok->click();
  fAlarmActions->RunAlarm(SilenceEvent{4, "Bas", "-Inf", QDateTime::currentDateTime(), 0});
  ASSERT_TRUE(Idle());
  ASSERT_EQ(fLogFile->Lines().size(), 1);
  EXPECT_TRUE(
      fLogFile->Lines()[0].startsWith("Alarm command \"/no/such/notifier\" could not be started: "))
      << fLogFile->Lines()[0].toStdString();
}

TEST_F(AlarmActionsTest, TheWatchRunsEachCommandOncePerStretchOfSilence) {
  // The program's own watch, wired to the window by the window set, with the checks and the
  // channel timers driven by hand.
  fmulti->rg_mode->SetItemIndex(0);
  fmulti->rg_modeClick();
  fMain->LogActive = true;
  fSetLevel->spin_dbChange();
  // The labels hold a quote and a $(x), and each must reach the command as one plain argument.
  fMain->Led(1)->SetCaption("a'b");
  fMain->Led(2)->SetCaption("$(x)");
  fAlarmActions->ed_alarm->setText(Appender("events.txt", "alarm %c %l"));
  fAlarmActions->ed_return->setText(Appender("events.txt", "return %c %l %s"));
  fAlarmActions->btn_ok->click();

  qint64 clock = 0;
  const QDateTime start(QDate(2024, 2, 1), QTime(13, 4, 5));
  // The watch reads this clock, which check moves on by one second. This makes the length of the
  // silence exactly twelve seconds when sound returns.
  fMain->Silence->Now = [&] { return start.addSecs(clock); };
  // Feeds the same constant block to both channels' meters: a peak of 0 is silence and a peak of
  // 20000 is sound.
  auto feed = [](int peak) {
    std::array<std::int16_t, 100> block{};
    for (auto& v : block) v = std::int16_t(peak);
    for (int n = 1; n <= 2; ++n) fMain->Level(n)->FeedData(block.data());
  };
  // Acts as one second of the watch: the off timer runs, each channel's start timer fires if it is
  // active, and then the clock advances.
  auto check = [&] {
    fMain->Silence->TimerOffTimer();
    for (int n = 1; n <= 2; ++n)
      if (fMain->TimerStart(n)->isActive()) fMain->Silence->TimerStartTimer(n);
    ++clock;
  };
  fSetLevel->sp_interval->SetValue(1);  // repeated alarms every second
  feed(0);
  for (int i = 0; i < 12; ++i) check();  // alarms from the sixth check on, every check
  // Sound returns at clock 12, so the return command gets 12 for %s.
  feed(20000);
  check();
  check();
  ASSERT_TRUE(Idle());
  // The two channels' commands run side by side, so the order of their lines is not fixed and the
  // lines are sorted first.
  QStringList events = Read("events.txt").split('\n', Qt::SkipEmptyParts);
  events.sort();
  EXPECT_EQ(events, QStringList({"alarm|1|a'b|", "alarm|2|$(x)|", "return|1|a'b|12|",
                                 "return|2|$(x)|12|"}));
  EXPECT_EQ(fLogFile->Lines().filter("back after 0:00:12").size(), 2);
  // Checks six to twelve log seven alarm lines per channel, yet the files hold one alarm line per
  // channel, so the repeats are logged without running the command again.
  EXPECT_EQ(fLogFile->Lines().filter(" dB  -->").size(), 2 * 7);
}

}  // namespace
}  // namespace ostrel
