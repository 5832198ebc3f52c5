// The Loudness window in the program: its menu item, the captured buffers it measures
// through each capture input's tap (only while it is shown), the colours against the
// target, Reset, Save… and the settings it keeps.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

#include "MenuText.h"
#include "ProgramTestEnv.h"
#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/MMConnectorService.h"
#include "audio/uMultimode.h"
#include "loudness/uLoudness.h"
#include "metering/MMLevel.h"
#include "platform/ExceptionReport.h"
#include "platform/FileDialog.h"
#include "platform/controls/MMGraphicControl.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/RadioGroup.h"
#include "silence/uLogFile.h"

namespace ostrel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A 1 kHz stereo sine at `dbfs` peak in both channels, at 44100 Hz (the capture inputs'
// rate until the user picks 48000).
SimulatedWaveIn::Source Sine(double dbfs) {
  const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0);
  return [amplitude](std::uint8_t* out, std::size_t bytes, std::uint64_t offset) {
    for (std::size_t i = 0; i < bytes; ++i) {
      const std::uint64_t pos = offset + i;
      const double t = double(pos / 4) / 44100.0;
      const auto v = std::int16_t(std::lround(amplitude * std::sin(2 * kPi * 1000.0 * t)));
      out[i] = std::uint8_t(std::uint16_t(v) >> ((pos % 2) * 8));
    }
  };
}

// Interleaved 16-bit stereo of a 1 kHz sine at `dbfs`, `seconds` long, at 48000 Hz.
std::vector<std::int16_t> SineBuffer(double dbfs, double seconds) {
  const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0);
  std::vector<std::int16_t> s;
  for (int i = 0; i < int(seconds * 48000); ++i) {
    const auto v = std::int16_t(std::lround(amplitude * std::sin(2 * kPi * 1000.0 * i / 48000)));
    s.push_back(v);
    s.push_back(v);
  }
  return s;
}

class LoudnessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatedWaveIn::Device device;
    device.name = "Sim Line";
    device.source = Sine(-23.0);
    env_.sim->AddDevice(device);
    TMMConnectorService::SetManualPump(true);
    CreateWindowSet();
    previousNotice_ = SetComponentMessageHandler(
        [this](const QString&, const QString& text) { messages_ << text; });
  }
  void TearDown() override {
    SetComponentMessageHandler(previousNotice_);
    DestroyWindowSet();
    TMMConnectorService::SetManualPump(false);
  }
  // Plays `seconds` of the device into input 1 as its audio callback would, one buffer at a
  // time, each delivered on the GUI thread.
  void PlayInput1(double seconds) {
    const HWAVEIN handle = fMain->MMWaveIn[1]->Handle();
    ASSERT_NE(handle, 0);
    for (int i = 0; i < int(seconds * 44100 * 4 / 2048); ++i) {
      ASSERT_TRUE(env_.sim->Play(handle, 2048));
      QCoreApplication::processEvents();
    }
  }
  // Measures what arrived and shows it, as the worker and the refresh timer would.
  const TfLoudness::Row& Row1() {
    fLoudness->Engine().ProcessPending();
    fLoudness->Timer1Timer();
    return fLoudness->Rows().at(0);
  }
  void Feed48k(int input, const std::vector<std::int16_t>& s) {
    fLoudness->Engine().Feed(input, s.data(), 2 * s.size(), 2, 16, 48000);
  }

  test::ProgramTestEnv env_;
  MessageNotice previousNotice_;
  QStringList messages_;
};

TEST_F(LoudnessWindowTest, SettingsMenuOpensItAsAToolWindowThatClosingOnlyHides) {
  QStringList items;
  QMenu* settings = fMain->MainMenu1->actions().at(0)->menu();
  for (QAction* a : settings->actions())
    items << (a->isSeparator() ? "-" : test::ShownCaption(a->text()));
  // Last of the window items, just above the separator.
  const auto at = items.indexOf("Loudness");
  ASSERT_GT(at, 0);
  EXPECT_EQ(items.at(at + 1), "-");
  EXPECT_TRUE(items.at(at - 1) == "Show Logfile" || items.at(at - 1) == "Alarm actions");

  fMain->Loudness1->trigger();
  EXPECT_TRUE(fLoudness->isVisible());
  EXPECT_EQ(fLoudness->windowTitle(), "Loudness");
  EXPECT_TRUE(fLoudness->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(fLoudness->windowFlags() & Qt::Tool);
  fLoudness->close();
  EXPECT_FALSE(fLoudness->isVisible());
  EXPECT_EQ(fLoudness, qobject_cast<TfLoudness*>(fLoudness));  // still there
  EXPECT_EQ(fLoudness->cb_target->itemText(0), QString::fromUtf8("EBU R128 (\u221223 LUFS)"));
  EXPECT_EQ(fLoudness->cb_target->itemText(1), QString::fromUtf8("ATSC A/85 (\u221224 LKFS)"));
  EXPECT_EQ(fLoudness->btn_save->text(), QString::fromUtf8("Save\u2026"));
}

TEST_F(LoudnessWindowTest, MeasuresTheCapturedBuffersShownOrNot) {
  fMain->show();
  fmulti->rg_mode->SetItemIndex(0);  // 2 channels: input 1 only
  // Hidden, with no alarm or log: measured all the same, for the status endpoint and for
  // an integrated loudness of the whole programme.
  ASSERT_FALSE(fLoudness->isVisible());
  PlayInput1(1.0);
  fLoudness->Engine().ProcessPending();
  const LoudnessReading hidden = fLoudness->Engine().Snapshot(1);
  ASSERT_TRUE(hidden.values.hasMomentary);
  EXPECT_NEAR(hidden.values.momentary, -23.0, 0.1);

  fLoudness->show();
  PlayInput1(3.0);
  const TfLoudness::Row& row = Row1();
  EXPECT_EQ(fLoudness->Rows().size(), 1u);
  EXPECT_EQ(row.labels, "1 / 2");
  for (int c : {0, 1, 2, 4, 5}) EXPECT_EQ(row.texts.cells[c], "-23.0") << c;
  EXPECT_EQ(row.texts.cells[3], "0.0");
  for (int c : {0, 1, 2}) EXPECT_EQ(row.colors[c], QColor(Qt::white)) << c;
  EXPECT_TRUE(row.barShown);

  // The pair's LED labels name the row; a mode of 8 channels shows four rows.
  fMain->Led(1)->SetCaption("VOX");
  fMain->Led(2)->SetCaption("GTR");
  fmulti->rg_mode->SetItemIndex(2);
  fLoudness->Timer1Timer();
  ASSERT_EQ(fLoudness->Rows().size(), 4u);
  EXPECT_EQ(fLoudness->Rows()[0].labels, "VOX / GTR");
  EXPECT_EQ(fLoudness->Rows()[3].labels, "7 / 8");
}

TEST_F(LoudnessWindowTest, ColoursAgainstEitherTarget) {
  fLoudness->show();
  const QColor normal(Qt::white), red(Qt::red);
  fMain->Level(1)->SetBar1Color(clAqua);
  const QColor low = ToQColor(clAqua);
  struct Case {
    double dbfs;
    int target;
    QColor loudness;
  };
  const Case cases[] = {
      {-23.0, 0, normal}, {-21.5, 0, red}, {-24.5, 0, low},
      {-24.5, 1, normal}, {-22.5, 1, red}, {-25.5, 1, low},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dbfs << " dBFS, target " << c.target);
    fLoudness->btn_reset->click();
    fLoudness->cb_target->setCurrentIndex(c.target);
    Feed48k(1, SineBuffer(c.dbfs, 4.0));
    const TfLoudness::Row& row = Row1();
    for (int col : {0, 1, 2}) EXPECT_EQ(row.colors[col], c.loudness) << col;
    EXPECT_EQ(row.colors[4], normal);
  }
  // A true peak above -1 dBTP is red, one at -1.5 is not.
  fLoudness->btn_reset->click();
  Feed48k(1, SineBuffer(-0.5, 1.0));
  EXPECT_EQ(Row1().colors[4], red);
  EXPECT_EQ(Row1().colors[5], red);
  fLoudness->btn_reset->click();
  Feed48k(1, SineBuffer(-1.5, 1.0));
  EXPECT_EQ(Row1().colors[4], normal);
}

TEST_F(LoudnessWindowTest, ResetForgetsTheIntegratedValueAndThePeaks) {
  fLoudness->show();
  Feed48k(1, SineBuffer(-23.0, 4.0));
  EXPECT_EQ(Row1().texts.cells[2], "-23.0");
  fLoudness->btn_reset->click();
  for (int c = 0; c < TfLoudness::kValueColumns; ++c)
    EXPECT_EQ(fLoudness->Rows()[0].texts.cells[c], kNoValue) << c;
  Feed48k(1, SineBuffer(-33.0, 4.0));
  EXPECT_EQ(Row1().texts.cells[2], "-33.0");
  EXPECT_EQ(Row1().texts.cells[4], "-33.0");
}

TEST_F(LoudnessWindowTest, SaveWritesOneLinePerInputWithTheTime) {
  QTemporaryDir dir;
  fMain->show();
  fmulti->rg_mode->SetItemIndex(1);  // 4 channels: inputs 1 and 2
  fLoudness->show();
  Feed48k(1, SineBuffer(-23.0, 4.0));
  fLoudness->Engine().ProcessPending();
  QString answer = dir.filePath("table.txt");
  QString title;
  fLoudness->SaveDialog1->SetChooser([&](const TFileDialog& d) {
    title = d.Title;
    return answer;
  });
  fLoudness->btn_save->click();
  EXPECT_EQ(title, "Save loudness table");
  QFile file(answer);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], TableHeading());
  const QStringList first = lines[1].split('\t');
  ASSERT_EQ(first.size(), 3 + TfLoudness::kValueColumns + 2);
  EXPECT_TRUE(QDateTime::fromString(first[0], "yyyy-MM-dd HH:mm:ss").isValid())
      << first[0].toStdString();
  EXPECT_EQ(first.mid(1, 13), QStringList({"1", "1 / 2", "-23.0", "-23.0", "-23.0", "0.0", "-23.0",
                                           "-23.0", "-23.0", "-23.0", "0.0", "0:00:04", "0"}));
  // When its audio came, first and last: the programme report's start and end.
  for (int f : {14, 15})
    EXPECT_TRUE(QDateTime::fromString(first[f], "yyyy-MM-dd HH:mm:ss").isValid()) << f;
  const QStringList second = lines[2].split('\t');
  EXPECT_EQ(second.mid(1), QStringList({"2", "3 / 4", kNoValue, kNoValue, kNoValue, kNoValue,
                                        kNoValue, kNoValue, kNoValue, kNoValue, kNoValue,
                                        kNoValue, kNoValue, "", ""}));
  // A name ending in .csv gets the same table as CSV.
  answer = dir.filePath("table.csv");
  fLoudness->btn_save->click();
  QFile csv(answer);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QStringList csvLines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(csvLines.size(), 3);
  EXPECT_TRUE(csvLines[0].startsWith("Time,Input,Labels,M (LUFS),")) << csvLines[0].toStdString();
  EXPECT_TRUE(csvLines[1].contains(",1,1 / 2,-23.0,")) << csvLines[1].toStdString();
  // A file that cannot be written is reported, not lost silently.
  answer = dir.filePath("missing/folder/table.txt");
  fLoudness->btn_save->click();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].contains("missing/folder/table.txt")) << messages_[0].toStdString();
}

// With alarms on, the window may be closed: the input is measured all the same, a stretch too
// loud for its own target is logged once and its return too; the input's target and the
// alarm setting are kept for the next start.
TEST_F(LoudnessWindowTest, LoudnessAlarmsWatchWithTheWindowClosedAgainstEachInputsTarget) {
  fMain->show();
  fmulti->rg_mode->SetItemIndex(0);  // input 1 only
  fLoudness->cb_alarm->click();
  fLoudness->se_alarm->setValue(3);
  ASSERT_FALSE(fLoudness->isVisible());
  EXPECT_TRUE(fLoudness->Engine().Enabled());
  EXPECT_TRUE(fLoudness->WatchTimer->isActive());
  // Input 1 is held to the streaming target of -16 LUFS, with a tolerance of 0.5 LU.
  TfLoudness::InputTarget target;
  target.target = int(LoudnessTarget::Streaming16);
  target.tolerance = 0.5;
  fLoudness->SetInputTarget(1, target);
  EXPECT_EQ(fLoudness->LimitsOf(1).lufs, -16.0);

  QDateTime now(QDate(2026, 12, 14), QTime(12, 0, 0));
  fLoudness->Now = [&now] { return now; };
  const qsizetype before = fLogFile->Lines().size();
  auto look = [&](int seconds) {  // the device plays -23 dBFS: 7 LU under the target
    PlayInput1(1.0);
    fLoudness->Engine().ProcessPending();
    now = now.addSecs(seconds);
    fLoudness->WatchTimerTimer();
  };
  for (int i = 0; i < 8; ++i) look(1);
  QStringList told = fLogFile->Lines().mid(before);
  ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
  EXPECT_TRUE(told[0].startsWith(QString::fromUtf8(
      "Input 1 (1 / 2) loudness -23.0 LUFS below -16.0 \u00B10.5 LUFS for 3 s")))
      << told[0].toStdString();
  EXPECT_TRUE(fLoudness->Watch().LoudnessAlarmed(1));

  // Held to the window's EBU target again, it is within: one return line.
  target.target = TfLoudness::kWindowTarget;
  fLoudness->SetInputTarget(1, target);
  look(1);
  told = fLogFile->Lines().mid(before);
  ASSERT_EQ(told.size(), 2);
  EXPECT_TRUE(told[1].startsWith("Input 1 (1 / 2) loudness back within -23.0")) << told[1].toStdString();

  // The history shows the stretch that alarmed, then the one within, one point a second.
  const int narrow = fLoudness->width();
  fLoudness->cb_history->click();
  fLoudness->Timer1Timer();
  EXPECT_GT(fLoudness->width(), narrow + 250);
  const TfLoudness::Row& row = fLoudness->Rows().at(0);
  ASSERT_GE(row.history.size(), 8u);  // nine looks of a little under a second each
  EXPECT_NEAR(row.history.back().shortTerm, -23.0, 0.2);

  // The CSV log, on with the window closed, writes input 1's values once a second.
  QTemporaryDir logs;
  WriteString("Loudness Log Folder", logs.path());
  fLoudness->cb_csvlog->click();
  look(1);
  look(1);
  const QStringList csv = [&] {
    QFile f(logs.filePath(LoudnessCsvLog::FileName(now.date(), 1)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                       : QStringList();
  }();
  ASSERT_EQ(csv.size(), 3);
  EXPECT_EQ(csv[0], LoudnessCsvLog::Heading());
  EXPECT_TRUE(csv[2].startsWith(now.toString(Qt::ISODate) + ",1,1 / 2,")) << csv[2].toStdString();

  // Kept for the next start.
  DestroyWindowSet();
  CreateWindowSet();
  EXPECT_TRUE(fLoudness->cb_alarm->isChecked());
  EXPECT_EQ(fLoudness->se_alarm->value(), 3);
  EXPECT_EQ(fLoudness->InputTargetOf(1).target, TfLoudness::kWindowTarget);
  EXPECT_DOUBLE_EQ(fLoudness->InputTargetOf(1).tolerance, 0.5);
  EXPECT_TRUE(fLoudness->Engine().Enabled());
  EXPECT_TRUE(fLoudness->cb_csvlog->isChecked());
  // Both off: the watch rests, and a closed window still measures, for the status endpoint.
  fLoudness->cb_csvlog->click();
  EXPECT_TRUE(fLoudness->Engine().Enabled());
  fLoudness->cb_alarm->click();
  EXPECT_TRUE(fLoudness->Engine().Enabled());
  EXPECT_FALSE(fLoudness->WatchTimer->isActive());
}

TEST_F(LoudnessWindowTest, PlaceTargetAndVisibilityComeBackAtTheNextStart) {
  fMain->show();
  fLoudness->show();
  fLoudness->move(321, 123);
  fLoudness->cb_target->setCurrentIndex(1);
  fMain->FormClose();  // the main window's close step stores them
  EXPECT_EQ(ReadInt("Loudness Left", -1), 321);
  EXPECT_EQ(ReadInt("Loudness Top", -1), 123);
  EXPECT_EQ(ReadInt("Loudness Target", -1), 1);
  EXPECT_EQ(ReadInt("Loudness Show", -1), 1);

  DestroyWindowSet();
  CreateWindowSet();
  EXPECT_EQ(fLoudness->pos(), QPoint(321, 123));
  EXPECT_EQ(fLoudness->cb_target->currentIndex(), 1);
  EXPECT_FALSE(fLoudness->isVisible());
  QCoreApplication::processEvents();  // opens once the program's loop runs
  EXPECT_TRUE(fLoudness->isVisible());

  fLoudness->close();
  fMain->FormClose();
  EXPECT_EQ(ReadInt("Loudness Show", -1), 0);
}

}  // namespace
}  // namespace ostrel
