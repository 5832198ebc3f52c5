// The silence detector driven by hand: the check (TimerOff), the per-channel timers and the
// end of the flash, with the settings on the level settings window, the counters on the main
// window and the lines in the log window. Meters are fed known blocks; the clock of the log
// lines and the alarm sound's output are replaced.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/uMultimode.h"
#include "audio_test_files.h"
#include "ballistics/uSet_Level.h"
#include "metering/MMLevel.h"
#include "platform/FileDialog.h"
#include "platform/Notice.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/controls/ImageControl.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/MMLEDPanel.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/MMNumberEdit.h"
#include "platform/controls/MMSpinButton.h"
#include "platform/controls/RadioGroup.h"
#include "platform/store/SqlProbe.h"
#include "silence/SilenceDetector.h"
#include "silence/SilenceLogLine.h"
#include "silence/uLogFile.h"
#include "silence/uSilenceControls.h"
#include "silence/uSilenceWatch.h"
#include "silence/uWatchedChannels.h"

namespace ostrel {
namespace {

constexpr int kLoud = 20000;
const char* const kTime = " Time: 01/02/2024 13:04:05";

class SilenceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    CreateWindowSet();
    watch_ = new SilenceWatch(*fMain);
    watch_->Now = [] { return QDateTime(QDate(2024, 2, 1), QTime(13, 4, 5)); };
    sink_ = std::make_shared<test::FakeSink>();
    fSetLevel->MMAudioPlayer1->SetSink(sink_);
    SetMode(4);  // 24 channels
    fMain->LogActive = true;
    SilenceControls::spin_dbChange(*fSetLevel);  // -40 dBFS: amplitude 351
    ASSERT_EQ(fSetLevel->led_db->Value(), 351);
    for (int n = 1; n <= 24; ++n) Feed(n, kLoud);
  }
  void TearDown() override {
    DestroyWindowSet();
    QLocale::setDefault(QLocale::system());
  }

  static void SetMode(int index) {
    fmulti->rg_mode->SetItemIndex(index);
    fmulti->rg_modeClick();  // also when the entry was selected already
  }
  // Gives meter n a block whose own channel peaks at `peak` (the other side stays loud).
  static void Feed(int n, int peak) {
    std::array<std::int16_t, 100> block{};  // 50 stereo frames, 200 bytes
    const int own = n % 2 ? 0 : 1;
    for (int f = 0; f < 50; ++f) block[2 * f + (1 - own)] = kLoud;
    block[2 * 10 + own] = std::int16_t(peak >= 32768 ? -32768 : -peak);
    fMain->Level(n)->FeedData(block.data());
    ASSERT_EQ(fMain->Level(n)->BlockPeak(), peak);
  }
  // One check period: the check, then one second later every channel timer it left running.
  void Period() {
    watch_->TimerOffTimer();
    for (int n = 1; n <= 24; ++n)
      if (fMain->TimerStart(n)->isActive()) watch_->TimerStartTimer(n);
  }
  static QStringList Lines() { return fLogFile->Lines(); }
  static bool Alarming(int n) {
    return !fMain->Led(n)->isVisibleTo(fMain) && fMain->Led(n)->InactiveColor() == clRed;
  }
  static bool PictureRed(int n) {
    QImage& p = fMain->ImaNordic(n)->Picture();
    return p.pixelColor(2, p.height() - 10) == QColor(Qt::red);
  }

  test::ScopedConfigHome config_;
  SilenceWatch* watch_ = nullptr;
  std::shared_ptr<test::FakeSink> sink_;
};

TEST_F(SilenceWatchTest, TheAlarmComesWithTheCheckAfterSilenceInXSecAndRepeatsWhileSilent) {
  ASSERT_EQ(fSetLevel->spin_sec->Value(), 5);
  fMain->Led(3)->SetCaption("Git");
  Feed(3, 140);
  for (int check = 1; check <= 5; ++check) {
    Period();
    SCOPED_TRACE(check);
    EXPECT_EQ(fMain->Detector().SilenceCount(3), check);
    EXPECT_FALSE(Alarming(3));
    EXPECT_FALSE(watch_->TimerOn(3)->isActive());
    EXPECT_FALSE(PictureRed(3));
  }
  EXPECT_TRUE(Lines().isEmpty());

  Period();  // the sixth silent check
  EXPECT_TRUE(Alarming(3));
  EXPECT_TRUE(watch_->TimerOn(3)->isActive());
  EXPECT_EQ(watch_->TimerOn(3)->interval(), 450);
  EXPECT_TRUE(PictureRed(3));
  EXPECT_EQ(Lines(), QStringList({QString("Level 3 : - Git-   -47.39 dB  -->") + kTime}));
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(fMain->Detector().SilenceCount(n), n == 3 ? 6 : 0) << n;

  // Still silent: counted every second, alarmed again every "Interval in x sec" (10).
  ASSERT_EQ(fSetLevel->sp_interval->Value(), 10);
  for (int check = 7; check <= 15; ++check) Period();
  EXPECT_EQ(fMain->Detector().SilenceCount(3), 15);
  EXPECT_EQ(Lines().size(), 1);
  Period();
  EXPECT_EQ(fMain->Detector().SilenceCount(3), 16);
  EXPECT_EQ(Lines().size(), 2);
  EXPECT_TRUE(Alarming(3));

  // End of the flash: label shown (still red), picture redrawn.
  watch_->TimerOnTimer(3);
  EXPECT_FALSE(watch_->TimerOn(3)->isActive());
  EXPECT_TRUE(fMain->Led(3)->isVisibleTo(fMain));
  EXPECT_EQ(fMain->Led(3)->InactiveColor(), clRed);
  EXPECT_FALSE(PictureRed(3));

  // A loud check ends it all and logs the channel's return.
  Feed(3, kLoud);
  Period();
  EXPECT_EQ(fMain->Detector().SilenceCount(3), 0);
  EXPECT_EQ(fMain->Led(3)->InactiveColor(), clBlack);
  EXPECT_FALSE(fMain->TimerStart(3)->isActive());
  ASSERT_EQ(Lines().size(), 3);
  EXPECT_EQ(Lines()[2], QString("Level 3 : - Git-   back after 0:00:00  -->") + kTime);
  // The check's period stays one second throughout.
  EXPECT_EQ(fMain->TimerOff->interval(), 1000);
}

// Every silence longer than "Silence in x sec" alarms, the first after a stretch of alarms as
// well, and repeated alarms come every "Interval in x sec" seconds: with 5 and 5, silences of
// 20 s out of every 40 s alarm at their 6th, 11th and 16th second, each time; with interval 1,
// every second.
TEST_F(SilenceWatchTest, EverySilenceLongerThanItsSecondsAlarmsAndRepeatsAtTheInterval) {
  const struct {
    int interval;
    std::vector<int> alarmSeconds;  // of a 20-second silence
  } cases[] = {{5, {6, 11, 16}}, {1, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval);
    fSetLevel->sp_interval->SetValue(c.interval);
    fLogFile->btn_clearClick();
    for (int cycle = 0; cycle < 3; ++cycle) {
      SCOPED_TRACE(cycle);
      std::vector<int> alarms;
      Feed(7, 0);
      for (int second = 1; second <= 20; ++second) {
        const int before = Lines().size();
        Period();
        if (Lines().size() > before) alarms.push_back(second);
      }
      EXPECT_EQ(alarms, c.alarmSeconds);
      Feed(7, kLoud);
      const int before = Lines().size();
      for (int second = 1; second <= 20; ++second) Period();
      EXPECT_EQ(Lines().size(), before + 1);  // its return line
    }
  }
}

// The check and the channel's tick both come every second; whichever the event loop serves
// first, a silent channel is counted once a second, not every other second.
TEST_F(SilenceWatchTest, EachCheckCountsOnceWhateverTheOrderOfTheTimers) {
  Feed(9, 0);
  // The check first: the tick of the previous check is still due when the next one comes.
  for (int check = 1; check <= 6; ++check) watch_->TimerOffTimer();
  EXPECT_EQ(fMain->Detector().SilenceCount(9), 5);  // the sixth check's tick is due a second later
  EXPECT_TRUE(fMain->TimerStart(9)->isActive());
  watch_->TimerStartTimer(9);
  EXPECT_EQ(fMain->Detector().SilenceCount(9), 6);
  EXPECT_TRUE(Alarming(9));
}

// An input set to none on purpose has nothing to watch: its two channels never count nor
// alarm, while a silent channel of a chosen input does.
TEST_F(SilenceWatchTest, TheChannelsOfAnInputSetToNoneAreNotWatched) {
  WriteInt("multi_2", -2);
  fMain->ResolveInputs();
  ASSERT_TRUE(fMain->InputIsNone(2));
  ASSERT_FALSE(fMain->InputIsNone(1));
  for (int n : {1, 3, 4}) Feed(n, 0);
  for (int check = 0; check < 8; ++check) Period();
  EXPECT_TRUE(Alarming(1));
  for (int n : {3, 4}) {
    EXPECT_EQ(fMain->Detector().SilenceCount(n), 0) << n;
    EXPECT_FALSE(Alarming(n)) << n;
    EXPECT_FALSE(fMain->TimerStart(n)->isActive()) << n;
  }
  for (const QString& line : Lines())
    EXPECT_FALSE(line.startsWith("Level 3 ")) << line.toStdString();
}

// A channel left out in "Watched channels" is silent without alarm, log line or action; the
// choice is kept and read back at the next start.
TEST_F(SilenceWatchTest, AChannelLeftOutOfTheWatchNeverAlarmsAndStaysLeftOut) {
  fMain->Led(5)->SetCaption("Talkback");
  TfWatchedChannels dialog(fSetLevel);
  dialog.Load(fMain->Detector(), [](int n) { return fMain->Led(n)->Caption(); });
  EXPECT_EQ(dialog.Watch[5]->text(), "5  Talkback");
  EXPECT_TRUE(dialog.Watch[5]->isChecked());
  dialog.Watch[5]->setChecked(false);
  dialog.Apply(fMain->Detector());
  EXPECT_TRUE(ReadBool("Silence Ignore5", false));
  EXPECT_FALSE(ReadBool("Silence Ignore6", true));
  int alarms = 0;
  watch_->OnAlarm = [&alarms](const SilenceEvent&) { ++alarms; };
  for (int n : {5, 6}) Feed(n, 0);
  for (int check = 0; check < 20; ++check) Period();
  EXPECT_TRUE(Alarming(6));
  EXPECT_FALSE(Alarming(5));
  EXPECT_EQ(alarms, 1);  // channel 6 only
  for (const QString& line : Lines())
    EXPECT_FALSE(line.startsWith("Level 5 ")) << line.toStdString();
  // Read back by the next start.
  fMain->Detector().SetIgnored(5, false);
  SilenceControls::LoadSettings(*fSetLevel);
  EXPECT_TRUE(fMain->Detector().Ignored(5));
  EXPECT_FALSE(fMain->Detector().Ignored(6));
}

// A label cannot forge log lines: its line breaks and other control characters show escaped
// in the one line of its alarm and of its return.
TEST_F(SilenceWatchTest, ALabelWithLineBreaksWritesOneLinePerEntry) {
  fMain->Led(5)->SetCaption(QString("x\r\nLevel 7 : - FAKE-   back after 0:00:01") + QChar(0x1B));
  Feed(5, 0);
  for (int check = 0; check < 6; ++check) Period();
  ASSERT_EQ(Lines().size(), 1);
  EXPECT_EQ(Lines()[0], QString("Level 5 : - x\\r\\nLevel 7 : - FAKE-   back after 0:00:01\\x1b-   "
                                "-Inf dB  -->") + kTime);
  Feed(5, kLoud);
  Period();
  ASSERT_EQ(Lines().size(), 2);
  EXPECT_TRUE(Lines()[1].startsWith("Level 5 : - x\\r\\nLevel 7")) << Lines()[1].toStdString();
  // And a line handed to the log with a raw break is still one entry.
  fLogFile->AddLine("one\ntwo");
  EXPECT_EQ(Lines().size(), 3);
  EXPECT_EQ(Lines()[2], "one\\ntwo");
}

TEST_F(SilenceWatchTest, APeakEqualToTheThresholdIsNotSilent) {
  const struct {
    int peak;
    bool silent;
  } cases[] = {{0, true}, {350, true}, {351, false}, {352, false}, {32768, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    Feed(1, c.peak);
    // The channel's tick has come: nothing is left to count before the check.
    watch_->TimerStartTimer(1);
    fMain->Detector().SetSilenceCount(1, 4);
    fMain->Led(1)->hide();
    fMain->Led(1)->SetInactiveColor(clRed);
    ASSERT_FALSE(fMain->TimerStart(1)->isActive());
    watch_->TimerOffTimer();
    EXPECT_EQ(fMain->TimerStart(1)->isActive(), c.silent);
    EXPECT_EQ(fMain->Detector().SilenceCount(1), c.silent ? 4 : 0);
    EXPECT_EQ(fMain->Led(1)->isVisibleTo(fMain), !c.silent);
    EXPECT_EQ(fMain->Led(1)->InactiveColor(), c.silent ? clRed : clBlack);
  }
}

TEST_F(SilenceWatchTest, DigitalSilenceLogsMinusInf) {
  Feed(4, 0);
  for (int check = 1; check <= 6; ++check) Period();
  EXPECT_EQ(Lines(), QStringList({QString("Level 4 : - 4-   -Inf dB  -->") + kTime}));
}

TEST_F(SilenceWatchTest, ALogLineNeedsTheChannelInViewAQuietTickAndAnActiveLog) {
  const struct {
    int channel, channels;
    bool quietSeen, logActive, logged;
  } cases[] = {
      {2, 2, true, true, true},     {3, 2, true, true, false},    {3, 4, true, true, true},
      {8, 4, true, true, false},    {8, 8, true, true, true},     {9, 8, true, true, false},
      {16, 16, true, true, true},   {17, 16, true, true, false},  {24, 24, true, true, true},
      {24, 24, false, true, false}, {24, 24, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " of " << c.channels);
    fLogFile->btn_clear->click();
    fMain->ChannelCount = c.channels;
    fMain->Detector().SetQuietSeen(c.channel, c.quietSeen);
    fMain->LogActive = c.logActive;
    fMain->Detector().SetSilenceCount(c.channel, 5);
    watch_->TimerStartTimer(c.channel);
    EXPECT_TRUE(Alarming(c.channel));  // the alarm itself comes in every case
    EXPECT_EQ(Lines().size(), c.logged ? 1 : 0);
  }
}

TEST_F(SilenceWatchTest, WithEightChannelsShownChannelsNineToTwentyFourAreLeftAlone) {
  SetMode(2);
  ASSERT_EQ(fMain->ChannelCount, 8);
  for (int n = 1; n <= 24; ++n) Feed(n, 0);
  fMain->Led(12)->hide();
  watch_->TimerOffTimer();
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(fMain->TimerStart(n)->isActive(), n <= 8) << n;

  // A channel 12 timer left running from a 16-channel mode still alarms, but logs nothing.
  fMain->TimerStart(12)->start();
  fMain->Detector().SetSilenceCount(12, 5);
  fMain->Detector().SetQuietSeen(12, true);
  watch_->TimerStartTimer(12);
  EXPECT_TRUE(Alarming(12));
  EXPECT_TRUE(Lines().isEmpty());

  for (int n = 1; n <= 24; ++n) fMain->Led(n)->hide();
  for (int n = 1; n <= 24; ++n) watch_->TimerOnTimer(n);
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(fMain->Led(n)->isVisibleTo(fMain), n <= 8) << n;
}

TEST_F(SilenceWatchTest, AModeOutsideTheListChecksAndShowsNoChannel) {
  Feed(1, 0);
  fMain->Led(1)->hide();
  fmulti->rg_mode->SetItemIndex(-1);
  EXPECT_EQ(watch_->ShownChannels(), 0);
  watch_->TimerOffTimer();
  watch_->TimerOnTimer(1);
  EXPECT_FALSE(fMain->TimerStart(1)->isActive());
  EXPECT_FALSE(fMain->Led(1)->isVisibleTo(fMain));
}

TEST_F(SilenceWatchTest, StopLogfileRestartsTheCountsAndStartLogfileBringsTheLinesBack) {
  Feed(5, 0);
  for (int check = 1; check <= 6; ++check) Period();
  ASSERT_EQ(Lines().size(), 1);

  fSetLevel->sp_interval->SetValue(1);  // an alarm at every silent second past the limit
  fLogFile->btn_stoplog->click();
  EXPECT_EQ(fMain->Detector().SilenceCount(5), 0);
  for (int check = 1; check <= 5; ++check) {
    Period();
    EXPECT_EQ(fMain->Detector().SilenceCount(5), check);
    // A quiet tick turns the label back to black.
    EXPECT_EQ(fMain->Led(5)->InactiveColor(), clBlack);
  }
  Period();
  EXPECT_TRUE(Alarming(5));
  EXPECT_EQ(Lines().size(), 1);  // stopped: no line

  fLogFile->btn_startlog->click();
  Period();
  EXPECT_EQ(Lines().size(), 2);
}

TEST_F(SilenceWatchTest, AnAlarmSetsTheIntervalBackToTheStoredOne) {
  fSetLevel->sp_interval->SetValue(3);
  SilenceControls::sp_intervalChange(*fSetLevel);
  fMain->Detector().SetSilenceCount(1, 5);
  watch_->TimerStartTimer(1);  // nothing stored: the interval stays
  EXPECT_EQ(fSetLevel->sp_interval->Value(), 3);

  WriteInt("rg Interval", 20);
  fMain->Detector().SetSilenceCount(1, 5);
  watch_->TimerStartTimer(1);
  EXPECT_EQ(fSetLevel->sp_interval->Value(), 20);
  // It paces the repeated alarms; the check itself keeps its one second.
  EXPECT_EQ(fMain->TimerOff->interval(), 1000);
}

TEST_F(SilenceWatchTest, TheCheckRunsExactlyWhileTheDetectorIsTicked) {
  fSetLevel->chb_detect->setChecked(true);
  SilenceControls::chb_detectClick(*fSetLevel);
  EXPECT_TRUE(fMain->TimerOff->isActive());
  fSetLevel->chb_detect->setChecked(false);
  SilenceControls::chb_detectClick(*fSetLevel);
  EXPECT_FALSE(fMain->TimerOff->isActive());
  // The end of a flash switches the check on only when the box is ticked.
  watch_->TimerOnTimer(1);
  EXPECT_FALSE(fMain->TimerOff->isActive());
  fSetLevel->chb_detect->setChecked(true);
  watch_->TimerOnTimer(1);
  EXPECT_TRUE(fMain->TimerOff->isActive());
}

TEST_F(SilenceWatchTest, SwitchingDetectionOffDropsTheCountsTheLastCheckLeftPending) {
  fSetLevel->chb_detect->setChecked(true);
  SilenceControls::chb_detectClick(*fSetLevel);
  Feed(3, 140);
  for (int check = 1; check <= 5; ++check) Period();
  watch_->TimerOffTimer();  // the sixth silent check: its count would alarm
  ASSERT_TRUE(fMain->TimerStart(3)->isActive());
  fSetLevel->chb_detect->setChecked(false);
  SilenceControls::chb_detectClick(*fSetLevel);
  EXPECT_FALSE(fMain->TimerStart(3)->isActive());  // a stopped timer never fires
  EXPECT_FALSE(Alarming(3));
  EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(SilenceWatchTest, EachChannelEndsOnlyItsOwnFlash) {
  // Whatever another channel does during channel 1's flash, channel 1's flash runs on to
  // its own end, and that end leaves the other channel's flash alone.
  const struct {
    const char* what;
    std::function<void()> meanwhile;
  } cases[] = {
      {"a quiet tick of channel 2", [this] { watch_->TimerStartTimer(2); }},
      {"an alarm of channel 2",
       [this] {
         fMain->Detector().SetSilenceCount(2, 5);
         watch_->TimerStartTimer(2);
       }},
      {"a loud check of channel 2", [this] { watch_->TimerOffTimer(); }},
      {"the end of channel 2's flash", [this] { watch_->TimerOnTimer(2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fMain->Detector().SetSilenceCount(1, 5);
    fMain->Detector().SetSilenceCount(2, 0);
    Feed(1, 0);
    watch_->TimerStartTimer(1);
    ASSERT_TRUE(Alarming(1));
    c.meanwhile();
    EXPECT_TRUE(watch_->TimerOn(1)->isActive());
    EXPECT_FALSE(fMain->Led(1)->isVisibleTo(fMain));
    EXPECT_TRUE(PictureRed(1));

    const bool twoFlashing = watch_->TimerOn(2)->isActive();
    watch_->TimerOnTimer(1);
    EXPECT_TRUE(fMain->Led(1)->isVisibleTo(fMain));
    EXPECT_FALSE(PictureRed(1));
    EXPECT_EQ(PictureRed(2), twoFlashing);
    EXPECT_EQ(fMain->Led(2)->isVisibleTo(fMain), !twoFlashing);
    watch_->TimerOnTimer(2);
    EXPECT_FALSE(PictureRed(2));
    EXPECT_TRUE(fMain->Led(2)->isVisibleTo(fMain));
  }
}

TEST_F(SilenceWatchTest, AnAlarmKeepsTheCheckRunningAtItsPeriod) {
  // Setting a running timer's interval restarts it: an alarm must leave the check alone, or
  // a long silence pushes every check a second later.
  fSetLevel->sp_interval->SetValue(3);
  fMain->TimerOff->start();
  for (int stored : {0, 3, 7}) {
    SCOPED_TRACE(stored);
    if (stored) WriteInt("rg Interval", stored);
    fMain->Detector().SetSilenceCount(1, 5);
    watch_->TimerStartTimer(1);
    EXPECT_TRUE(fMain->TimerOff->isActive());
    EXPECT_EQ(fMain->TimerOff->interval(), 1000);
  }
  fSetLevel->sp_interval->SetValue(2);
  EXPECT_EQ(fMain->TimerOff->interval(), 1000);
}

TEST_F(SilenceWatchTest, TheLevelTextUsesTheSystemsDecimalSeparator) {
  const struct {
    QLocale locale;
    int peak;
    const char* text;
  } cases[] = {{QLocale(QLocale::English, QLocale::UnitedKingdom), 140, "-47.39"},
               {QLocale(QLocale::German, QLocale::Germany), 140, "-47,39"},
               {QLocale(QLocale::French, QLocale::France), 16384, "-6,02"},
               {QLocale(QLocale::German, QLocale::Germany), 0, "-Inf"},
               {QLocale(QLocale::German, QLocale::Germany), 32768, "0,00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SilenceLevelText(c.peak, c.locale), c.text);
  }
  // The watch writes with the program's locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  fMain->Led(3)->SetCaption("Git");
  Feed(3, 140);
  for (int check = 1; check <= 6; ++check) Period();
  ASSERT_EQ(Lines().size(), 1);
  EXPECT_TRUE(Lines()[0].startsWith("Level 3 : - Git-   -47,39 dB  --> Time: 01.02.24"))
      << Lines()[0].toStdString();
}

TEST_F(SilenceWatchTest, SilentTimeReadsHoursMinutesSeconds) {
  const struct {
    qint64 seconds;
    const char* text;
  } cases[] = {{0, "0:00:00"},    {155, "0:02:35"},    {3599, "0:59:59"},
               {3600, "1:00:00"}, {97209, "27:00:09"}, {-5, "0:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(SilentTimeText(c.seconds), c.text) << c.seconds;
}

class SilenceReturnTest : public SilenceWatchTest {
 protected:
  void SetUp() override {
    SilenceWatchTest::SetUp();
    watch_->Now = [this] { return start_.addSecs(clock_); };
    watch_->OnAlarm = [this](const SilenceEvent& e) { alarms_.push_back(e); };
    watch_->OnReturn = [this](const SilenceEvent& e) { returns_.push_back(e); };
  }
  // One check period a second after the last.
  void Tick() {
    Period();
    ++clock_;
  }

  const QDateTime start_{QDate(2024, 2, 1), QTime(13, 4, 5)};
  qint64 clock_ = 0;
  std::vector<SilenceEvent> alarms_, returns_;
};

TEST_F(SilenceReturnTest, AChannelBackAtTheThresholdLogsOneLineWithItsSilentTime) {
  fMain->Led(3)->SetCaption("Git");
  fSetLevel->sp_interval->SetValue(1);  // repeated alarms every second
  Feed(3, 140);
  Tick();                       // 13:04:05, the first silent check
  while (clock_ < 155) Tick();  // alarms from the sixth check on
  Feed(3, 351);                 // at the threshold: not silent
  Tick();                       // 13:06:40
  Feed(3, kLoud);
  for (int i = 0; i < 3; ++i) Tick();

  const QStringList lines = Lines();
  ASSERT_EQ(lines.size(), 150 + 1);  // alarms at checks 6..155, then one return line
  EXPECT_EQ(lines.last(), "Level 3 : - Git-   back after 0:02:35  --> Time: 01/02/2024 13:06:40");
  EXPECT_FALSE(lines.mid(0, 150).join('\n').contains("back after"));

  // The alarm action once for the whole stretch, the return action once.
  ASSERT_EQ(alarms_.size(), 1u);
  EXPECT_EQ(alarms_[0].channel, 3);
  EXPECT_EQ(alarms_[0].label, "Git");
  EXPECT_EQ(alarms_[0].levelText, "-47.39");
  EXPECT_EQ(alarms_[0].when, start_.addSecs(5));
  EXPECT_EQ(alarms_[0].silentSeconds, 0);
  ASSERT_EQ(returns_.size(), 1u);
  EXPECT_EQ(returns_[0].channel, 3);
  EXPECT_EQ(returns_[0].levelText, "-39.40");
  EXPECT_EQ(returns_[0].when, start_.addSecs(155));
  EXPECT_EQ(returns_[0].silentSeconds, 155);

  // A second stretch is a new one: its own alarm action and return, timed from its start.
  Feed(3, 0);
  const qint64 second = clock_;
  for (int i = 0; i < 8; ++i) Tick();
  Feed(3, kLoud);
  Tick();
  EXPECT_EQ(alarms_.size(), 2u);
  ASSERT_EQ(returns_.size(), 2u);
  EXPECT_EQ(returns_[1].silentSeconds, clock_ - 1 - second);
  EXPECT_EQ(Lines().last(), "Level 3 : - Git-   back after 0:00:08  --> Time: 01/02/2024 13:06:52");
}

TEST_F(SilenceReturnTest, QuietChecksWithoutAnAlarmHaveNoReturn) {
  Feed(1, 0);
  for (int i = 0; i < 5; ++i) Tick();  // five silent checks: no alarm yet
  Feed(1, kLoud);
  Tick();
  EXPECT_TRUE(Lines().isEmpty());
  EXPECT_TRUE(alarms_.empty());
  EXPECT_TRUE(returns_.empty());
}

TEST_F(SilenceReturnTest, TheReturnLineFollowsTheRulesOfTheAlarmLine) {
  // The return line needs logging on and the channel in view; the return action runs anyway.
  const struct {
    const char* what;
    bool logActive;
    int channelCount;
    bool logged;
  } cases[] = {{"logging and in view", true, 24, true},
               {"logging stopped", false, 24, false},
               {"channel 9 not in view", true, 8, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fLogFile->btn_clear->click();
    returns_.clear();
    Feed(9, 0);
    for (int i = 0; i < 7; ++i) Tick();
    fMain->LogActive = c.logActive;
    fMain->ChannelCount = c.channelCount;
    Feed(9, kLoud);
    Tick();
    EXPECT_EQ(returns_.size(), 1u);
    const QStringList lines = Lines().filter("back after");
    EXPECT_EQ(lines.size(), c.logged ? 1 : 0);
    fMain->LogActive = true;
    fMain->ChannelCount = 24;
  }
}

TEST_F(SilenceWatchTest, ThresholdAmplitudeFollowsTheDbfsSetting) {
  const struct {
    int dbfs, amplitude;
  } cases[] = {{-40, 351}, {-20, 3468}, {-60, 35}, {-70, 11}, {-1, 30500}, {-99, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dbfs);
    fSetLevel->spin_db2->SetValue(c.dbfs);
    SilenceControls::spin_dbChange(*fSetLevel);
    EXPECT_EQ(fSetLevel->nEdit->Value(), c.dbfs);
    EXPECT_EQ(fSetLevel->spin_db->Value(), c.amplitude);
    EXPECT_EQ(fSetLevel->led_db->Value(), c.amplitude);
  }
}

// The window's silence controls edit the detector the check asks, and show what it holds.
TEST_F(SilenceWatchTest, TheSilenceControlsEditTheDetectorAndShowWhatItHolds) {
  SilenceDetector& d = fMain->Detector();
  fSetLevel->spin_db2->SetValue(-60);
  fSetLevel->spin_sec->SetValue(2);
  fSetLevel->sp_interval->SetValue(4);
  fSetLevel->chb_detect->setChecked(true);
  EXPECT_EQ(d.ThresholdDb(), -60);
  EXPECT_EQ(d.ThresholdAmplitude(), 35);
  EXPECT_EQ(d.SilenceSeconds(), 2);
  EXPECT_EQ(d.RepeatInterval(), 4);
  EXPECT_TRUE(d.DetectionOn());
  EXPECT_TRUE(fMain->TimerOff->isActive());
  // Two silent checks are allowed at the new threshold, the third alarms.
  Feed(6, 34);
  Feed(7, 35);
  for (int check = 1; check <= 3; ++check) {
    EXPECT_FALSE(Alarming(6)) << check;
    Period();
  }
  EXPECT_TRUE(Alarming(6));
  EXPECT_FALSE(Alarming(7));
  EXPECT_EQ(d.SilenceCount(7), 0);

  // Shown, not written back: showing runs no handler, so the check stays as it was.
  d.SetThresholdDb(-20);
  d.SetSilenceSeconds(7);
  d.SetRepeatInterval(9);
  d.SetDetectionOn(false);
  SilenceControls::ShowDetector(*fSetLevel);
  EXPECT_EQ(fSetLevel->spin_db2->Value(), -20);
  EXPECT_EQ(fSetLevel->nEdit->Value(), -20);
  EXPECT_EQ(fSetLevel->spin_db->Value(), 3468);
  EXPECT_EQ(fSetLevel->led_db->Value(), 3468);
  EXPECT_EQ(fSetLevel->spin_sec->Value(), 7);
  EXPECT_EQ(fSetLevel->sp_interval->Value(), 9);
  EXPECT_FALSE(fSetLevel->chb_detect->isChecked());
  EXPECT_TRUE(fMain->TimerOff->isActive());
  EXPECT_EQ(d.ThresholdDb(), -20);

  // Loading takes the stored values into the detector and the window, and the check
  // follows the stored switch; the stored amplitude follows from the stored dBFS.
  WriteInt("db_value", 9999);
  WriteInt("db_value2", -70);
  WriteInt("sec_value", 3);
  WriteBool("cb detect", true);
  SilenceControls::LoadSettings(*fSetLevel);
  EXPECT_EQ(d.ThresholdDb(), -70);
  EXPECT_EQ(d.ThresholdAmplitude(), 11);
  EXPECT_EQ(d.SilenceSeconds(), 3);
  EXPECT_TRUE(d.DetectionOn());
  EXPECT_EQ(d.RepeatInterval(), 9);  // read back by the alarms only
  EXPECT_EQ(fSetLevel->spin_db2->Value(), -70);
  EXPECT_EQ(fSetLevel->led_db->Value(), 11);
  EXPECT_EQ(fSetLevel->spin_sec->Value(), 3);
  EXPECT_TRUE(fSetLevel->chb_detect->isChecked());
  EXPECT_TRUE(fMain->TimerOff->isActive());
  WriteBool("cb detect", false);
  SilenceControls::LoadSettings(*fSetLevel);
  EXPECT_FALSE(fMain->TimerOff->isActive());
}

TEST_F(SilenceWatchTest, TheRepeatPauseFollowsRepetInXSec) {
  fSetLevel->sp_arlarm->SetValue(7);
  SilenceControls::sp_arlarmChange(*fSetLevel);
  EXPECT_EQ(fSetLevel->t_reset->interval(), 7000);
  EXPECT_FALSE(fSetLevel->t_reset->isActive());
}

TEST_F(SilenceWatchTest, LoadAudioFileTakesTheChosenFileAndACancelKeepsTheOldOne) {
  QTemporaryDir dir;
  const QString bell = dir.filePath("bell.wav");
  ASSERT_TRUE(test::WriteWav(bell, 1, 8000, {1000, -1000, 1000}));
  QString answer = bell;
  fSetLevel->MMWaveOpenDialog1->SetChooser([&](const TFileDialog& d) {
    EXPECT_EQ(d.Title, "Open Wave File");
    EXPECT_EQ(d.QtFilter(), "Wave Files(*.wav)");
    return answer;
  });
  SilenceControls::btn_loadClick(*fSetLevel);
  EXPECT_EQ(fSetLevel->MMAudioPlayer1->FileName(), bell);
  EXPECT_EQ(fSetLevel->lab_file->text(), "bell.wav");
  EXPECT_EQ(fSetLevel->lab_fileerror->text(), "");

  answer.clear();
  SilenceControls::btn_loadClick(*fSetLevel);
  EXPECT_EQ(fSetLevel->MMAudioPlayer1->FileName(), bell);
  EXPECT_EQ(fSetLevel->lab_file->text(), "bell.wav");
}

TEST_F(SilenceWatchTest, LoadAudioFileRefusesAFileThatCannotPlayAndSaysWhyInTheWindow) {
  QTemporaryDir dir;
  const QString bell = dir.filePath("bell.wav");
  ASSERT_TRUE(test::WriteWav(bell, 1, 8000, {1000, -1000, 1000}));
  fSetLevel->MMAudioPlayer1->SetFileName(bell);
  fSetLevel->lab_file->setText("bell.wav");
  fSetLevel->show();
  QString answer;
  fSetLevel->MMWaveOpenDialog1->SetChooser([&](const TFileDialog&) { return answer; });

  const std::vector<test::BadSoundFile> bad = test::MakeBadSoundFiles(dir.path());
  ASSERT_FALSE(bad.empty());
  for (const auto& file : bad) {
    SCOPED_TRACE(file.path.toStdString());
    answer = file.path;
    // The window's thread never waits on the named pipe, which has no writer.
    EXPECT_TRUE(test::FinishesWithoutHelp(dir.filePath("fifo.wav"),
                                          [] { SilenceControls::btn_loadClick(*fSetLevel); }));
    // The choice is not taken; the window says why, beside the detector's caption.
    EXPECT_EQ(fSetLevel->MMAudioPlayer1->FileName(), bell);
    EXPECT_EQ(fSetLevel->lab_file->text(), "bell.wav");
    const QString shown = fSetLevel->lab_fileerror->text();
    EXPECT_TRUE(shown.startsWith("Not taken: " + file.why)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(" (\"" + QFileInfo(file.path).fileName() + "\")"))
        << shown.toStdString();
    EXPECT_TRUE(fSetLevel->lab_fileerror->isVisible());
    EXPECT_TRUE(fSetLevel->lab_fileerror->toolTip().startsWith(file.path))
        << fSetLevel->lab_fileerror->toolTip().toStdString();
  }

  // A name that would break the line is shown escaped.
  answer = dir.filePath("two\nlines.wav");
  SilenceControls::btn_loadClick(*fSetLevel);
  EXPECT_EQ(fSetLevel->lab_fileerror->text(),
            "Not taken: the file does not exist (\"two\\nlines.wav\")");

  // A good choice is taken and clears the reason; so does the next showing of the window.
  answer = bell;
  SilenceControls::btn_loadClick(*fSetLevel);
  EXPECT_EQ(fSetLevel->lab_fileerror->text(), "");
  answer = bad[1].path;
  SilenceControls::btn_loadClick(*fSetLevel);
  EXPECT_NE(fSetLevel->lab_fileerror->text(), "");
  fSetLevel->hide();
  fSetLevel->show();
  EXPECT_EQ(fSetLevel->lab_fileerror->text(), "");
  fSetLevel->hide();
}

class AlarmSoundTest : public SilenceWatchTest {
 protected:
  void Alarm() {
    fMain->Detector().SetSilenceCount(1, 5);
    watch_->TimerStartTimer(1);
  }
  QTemporaryDir dir_;
};

TEST_F(AlarmSoundTest, TheSoundPlaysThenRestsUntilTheRepeatTimerReArmsIt) {
  const QString wav = dir_.filePath("bell.wav");
  ASSERT_TRUE(test::WriteWav(wav, 1, 8000, {1000, -1000, 1000}));
  fSetLevel->MMAudioPlayer1->SetFileName(wav);
  fSetLevel->cb_arlarm->setChecked(true);

  Alarm();
  ASSERT_TRUE(sink_->WaitPlaying());
  Alarm();  // while it plays: nothing more
  sink_->Finish();
  ASSERT_TRUE(test::PumpUntil([] { return !fSetLevel->MMAudioPlayer1->Playing(); }));
  // The end of the sound unticks "Play Sound File" and starts the repeat pause.
  EXPECT_FALSE(fSetLevel->cb_arlarm->isChecked());
  EXPECT_TRUE(fSetLevel->t_reset->isActive());
  EXPECT_EQ(sink_->Plays(), 1);

  Alarm();  // during the pause: no sound
  QCoreApplication::processEvents();
  EXPECT_FALSE(fSetLevel->MMAudioPlayer1->Playing());

  SilenceControls::t_resetTimer(*fSetLevel);
  EXPECT_TRUE(fSetLevel->cb_arlarm->isChecked());
  EXPECT_FALSE(fSetLevel->t_reset->isActive());
  Alarm();
  ASSERT_TRUE(sink_->WaitPlaying());
  EXPECT_EQ(sink_->Plays(), 2);
  sink_->Finish();
  ASSERT_TRUE(test::PumpUntil([] { return !fSetLevel->MMAudioPlayer1->Playing(); }));
}

TEST_F(AlarmSoundTest, PlaySoundFileWithoutAFileStaysTickedAndSilent) {
  fSetLevel->MMAudioPlayer1->SetFileName(QString());
  fSetLevel->cb_arlarm->setChecked(true);
  Alarm();
  QCoreApplication::processEvents();
  EXPECT_EQ(sink_->Plays(), 0);
  EXPECT_TRUE(fSetLevel->cb_arlarm->isChecked());
  EXPECT_FALSE(fSetLevel->t_reset->isActive());

  fSetLevel->MMAudioPlayer1->SetFileName(dir_.filePath("missing.wav"));
  Alarm();
  ASSERT_TRUE(test::PumpUntil([] { return !fSetLevel->MMAudioPlayer1->Playing(); }));
  EXPECT_EQ(sink_->Plays(), 0);
  EXPECT_TRUE(fSetLevel->cb_arlarm->isChecked());
}

TEST_F(AlarmSoundTest, ASoundThatCannotPlayIsToldOncePerStretchOfSilence) {
  // A file that was fine when chosen and is empty by the time of the alarm.
  const QString wav = dir_.filePath("bell.wav");
  ASSERT_TRUE(test::WriteBytes(wav, {}));
  fSetLevel->MMAudioPlayer1->SetFileName(wav);
  fSetLevel->cb_arlarm->setChecked(true);
  auto soundLines = [] { return fLogFile->Lines().filter("Alarm sound"); };
  // The program's own watch, which the player's failures reach through the window.
  SilenceWatch* watch = fMain->Silence;
  watch->Now = watch_->Now;
  auto alarmAndWait = [watch] {
    fMain->Detector().SetSilenceCount(1, 5);
    watch->TimerStartTimer(1);
    ASSERT_TRUE(test::PumpUntil([] { return !fSetLevel->MMAudioPlayer1->Playing(); }));
    QCoreApplication::processEvents();
  };
  const QString line = "Alarm sound \"" + wav +
                       "\" not played: the file is empty  --> Time:" + QString(kTime).mid(6);

  alarmAndWait();
  ASSERT_EQ(soundLines().size(), 1);
  EXPECT_EQ(soundLines()[0], line);
  QWidget* notice = NoticeWindow("alarm sound");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(static_cast<QMessageBox*>(notice)->text().startsWith(
      "Alarm sound \"" + wav + "\" not played: the file is empty."));
  notice->close();
  QCoreApplication::processEvents();  // the closed notice deletes itself
  // "Play Sound File" stays ticked: every alarm tries again.
  EXPECT_TRUE(fSetLevel->cb_arlarm->isChecked());

  // The same stretch: tried again, told no more.
  alarmAndWait();
  alarmAndWait();
  EXPECT_EQ(soundLines().size(), 1);
  EXPECT_EQ(NoticeWindow("alarm sound"), nullptr);

  // The channel comes back, then falls silent again: a new stretch is told anew, also when
  // the device is what refuses now.
  Feed(1, kLoud);
  watch->TimerOffTimer();
  ASSERT_TRUE(test::WriteWav(wav, 1, 8000, {1000, -1000, 1000}));
  sink_->SetRefuse(true, "the output device \"hw:9\" refused it (Device unavailable)");
  alarmAndWait();
  ASSERT_EQ(soundLines().size(), 2);
  EXPECT_EQ(soundLines()[1],
            "Alarm sound \"" + wav +
                "\" not played: the output device \"hw:9\" refused it (Device unavailable)"
                "  --> Time:" +
                QString(kTime).mid(6));
  EXPECT_NE(NoticeWindow("alarm sound"), nullptr);
  EXPECT_EQ(sink_->Plays(), 1);
}

}  // namespace
}  // namespace ostrel
