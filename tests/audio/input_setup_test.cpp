// The input setup window with simulated capture devices: its lists, the stored device
// numbers, the mode and rate it applies, and the main window's "Select audio input".
#include "ProgramTestEnv.h"
#include "app/DropNotice.h"
#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/InputWatch.h"
#include "audio/MMConnectorService.h"
#include "audio/MMWavIn.h"
#include "audio/uMultimode.h"
#include "audio_test_support.h"
#include "metering/MMLevel.h"
#include "platform/ExceptionReport.h"
#include "platform/audio/SimulatedWaveIn.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/RadioGroup.h"
#include "platform/store/SqlProbe.h"
#include "silence/uLogFile.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <tuple>
#include <vector>

namespace ostrel {
namespace {

class InputSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Studio In 1-2", "Studio In 3-4", "USB Mic"}) {
      SimulatedWaveIn::Device device;
      device.name = name;
      sim_->AddDevice(device);
    }
    sim_->SetDefaultDevice(0);
    CreateWindowSet();
  }
  void TearDown() override { DestroyWindowSet(); }
  // Shows the window modally and runs `whileOpen` inside its loop.
  void RunModal(std::function<void()> whileOpen) {
    WhenShown(std::move(whileOpen));
    fmulti->exec();
  }
  // Runs `action` once the setup window is on screen. Closing the inputs pumps messages
  // before the window opens, so a plain zero timer could fire too early.
  static void WhenShown(std::function<void()> action) {
    auto* poll = new QTimer(fmulti);
    QObject::connect(poll, &QTimer::timeout, fmulti, [poll, action] {
      if (!fmulti->isVisible()) return;
      poll->deleteLater();
      poll->stop();
      action();
    });
    poll->start(0);
  }

  test::ProgramTestEnv env_{false};
  std::shared_ptr<SimulatedWaveIn> sim_ = env_.sim;
};

// A JACK or PipeWire client of the simulated graph: its ports `client:<suffix>`, one per
// channel, and the instance it runs as.
SimulatedWaveIn::Device GraphClient(const std::string& client, const std::string& instance,
                                    std::initializer_list<const char*> suffixes) {
  SimulatedWaveIn::Device d;
  d.name = client;
  d.channels = int(suffixes.size());
  for (const char* suffix : suffixes) {
    TSourcePort p;
    p.name = client + ":" + suffix;
    p.client = client;
    p.instance = instance;
    d.ports.push_back(p);
  }
  return d;
}

QStringList Entries(QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

TEST_F(InputSetupTest, ListsHoldTheDefaultThenEveryDeviceAndShowingAgainDoesNotGrowThem) {
  for (int round = 0; round < 2; ++round) {
    fmulti->show();
    for (int k = 1; k <= 12; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Entries(fmulti->cb[k]),
                QStringList({"Studio In 1-2", "Studio In 1-2", "Studio In 3-4", "USB Mic",
                             "None (no input)"}));
      // Nothing stored yet: entry 1, the first real device.
      EXPECT_EQ(fmulti->cb[k]->currentIndex(), 1);
      // A narrow list shows a long name whole where the pointer rests.
      EXPECT_EQ(fmulti->cb[k]->toolTip(), "Studio In 1-2");
      EXPECT_EQ(fmulti->cb[k]->itemData(3, Qt::ToolTipRole).toString(), "USB Mic");
    }
    fmulti->hide();
  }
}

TEST_F(InputSetupTest, StoredNumbersSelectTheirEntriesAndAbsentOnesShowAsAbsent) {
  WriteInt("multi_1", -1);  // system default
  WriteInt("multi_2", 2);
  WriteInt("multi_3", 7);   // gone since
  WriteInt("multi_4", -2);  // none on purpose
  fmulti->show();
  EXPECT_EQ(fmulti->cb[1]->currentIndex(), 0);
  EXPECT_EQ(fmulti->cb[2]->currentIndex(), 3);
  // Never a blank entry: what is stored shows, marked absent, and only in its own list.
  EXPECT_EQ(fmulti->cb[3]->currentText(), "device number 7 (absent)");
  EXPECT_EQ(fmulti->SelectedEntry(3)->kind, InputEntry::kStored);
  EXPECT_EQ(fmulti->cb[2]->findText("device number 7 (absent)"), -1);
  EXPECT_EQ(fmulti->cb[4]->currentText(), "None (no input)");
}

TEST_F(InputSetupTest, OkStoresEntryMinusOneAndGivesTheInputsTheirDevices) {
  WriteInt("multi_3", 7);  // a device that is gone: its list selects nothing
  RunModal([] {
    fmulti->cb[1]->setCurrentIndex(0);   // default device
    fmulti->cb[2]->setCurrentIndex(3);   // device 2
    fmulti->cb[3]->setCurrentIndex(-1);  // no selection
    fmulti->rg_sample->SetItemIndex(1);
    fmulti->btnOk->click();
  });
  EXPECT_EQ(ReadInt("multi_1", 99), -1);
  EXPECT_EQ(ReadInt("multi_2", 99), 2);
  // Nothing selected keeps what was stored: the device may come back.
  EXPECT_EQ(ReadInt("multi_3", 99), 7);
  EXPECT_EQ(ReadInt("multi_12", 99), 0);
  EXPECT_EQ(ReadInt("Samplerate", 99), 1);
  EXPECT_TRUE(ReadBool("is Sound", false));
  EXPECT_EQ(fMain->MMWaveIn[1]->DeviceID(), -1);
  EXPECT_EQ(fMain->MMWaveIn[2]->DeviceID(), 2);
  EXPECT_EQ(fMain->MMWaveIn[3]->DeviceID(), InvalidId);
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(fMain->MMWaveIn[k]->SampleRate(), 48000);
}

TEST_F(InputSetupTest, CancelStoresNothingButKeepsTheModeChosen) {
  RunModal([] {
    fmulti->rg_mode->SetItemIndex(0);
    fmulti->cb[1]->setCurrentIndex(2);
    fmulti->btnCancel->click();
  });
  EXPECT_EQ(ReadInt("multi_1", 99), 99);
  EXPECT_FALSE(ReadBool("is Sound", false));
  EXPECT_EQ(fMain->width(), 114);
  EXPECT_EQ(fMain->ChannelCount, 2);
}

TEST_F(InputSetupTest, ModeEnablesTheListsOfThePairsItUses) {
  const int used[5] = {1, 2, 4, 8, 12};
  for (int mode : {0, 3, 4, 1, 2}) {
    SCOPED_TRACE(mode);
    fmulti->rg_mode->SetItemIndex(mode);
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(fmulti->cb[k]->isEnabled(), k <= used[mode]) << k;
    EXPECT_EQ(fMain->width(), Tfmulti::kModeWidths[mode]);
  }
  fmulti->rg_mode->SetItemIndex(3);
  EXPECT_TRUE(fMain->N16Channels1->isChecked());
}

TEST_F(InputSetupTest, SelectAudioInputClosesAllAndStartsThoseOfTheModeSkippingFailures) {
  fmulti->rg_mode->SetItemIndex(1);  // inputs 1 and 2
  for (int k = 1; k <= 12; ++k) fMain->MMWaveIn[k]->SetDeviceID(k == 1 ? 0 : 2);
  sim_->DeviceAt(0).openError = 2;  // input 1's device is busy
  WhenShown([] { fmulti->btnCancel->click(); });
  fMain->Input1Click();
  EXPECT_EQ(fMain->MMWaveIn[1]->State(), wiClosed);  // failed, skipped without a message
  EXPECT_NE(fMain->MMWaveIn[2]->State(), wiClosed);  // still started after the failure
  EXPECT_EQ(fMain->MMWaveIn[3]->State(), wiClosed);  // not used by the mode

  // Opening the window again closes the running input first.
  WhenShown([] {
    EXPECT_EQ(fMain->MMWaveIn[2]->State(), wiClosed);
    fmulti->btnCancel->click();
  });
  fMain->Input1Click();
}

TEST_F(InputSetupTest, PairsOfAMultichannelDeviceAreListedAndOkStoresTheirText) {
  sim_->DeviceAt(1).channels = 5;
  RunModal([] {
    EXPECT_EQ(Entries(fmulti->cb[1]),
              QStringList({"Studio In 1-2", "Studio In 1-2", "Studio In 3-4", "Studio In 3-4 (3+4)",
                           "Studio In 3-4 (5)", "USB Mic", "None (no input)"}));
    fmulti->cb[1]->setCurrentIndex(3);
    fmulti->cb[2]->setCurrentIndex(4);
    fmulti->cb[3]->setCurrentIndex(5);
    fmulti->btnOk->click();
  });
  // The number stays the device's own (entry - 1 in a list without pairs).
  EXPECT_EQ(ReadInt("multi_1", 99), 1);
  EXPECT_EQ(ReadString("multi_1 name", {}), "Studio In 3-4 (3+4)");
  EXPECT_EQ(ReadInt("multi_2", 99), 1);
  EXPECT_EQ(ReadString("multi_2 name", {}), "Studio In 3-4 (5)");
  EXPECT_EQ(ReadInt("multi_3", 99), 2);
  EXPECT_EQ(ReadString("multi_3 name", {}), "USB Mic");
  EXPECT_EQ(ReadString("out name", {}), fmulti->cb_out->itemText(0));
  const TMMWaveIn& one = *fMain->MMWaveIn[1];
  const TMMWaveIn& two = *fMain->MMWaveIn[2];
  EXPECT_EQ((std::tuple{one.DeviceID(), one.FirstChannel(), one.DeviceChannels()}),
            (std::tuple{1, 2, 2}));
  EXPECT_EQ((std::tuple{two.DeviceID(), two.FirstChannel(), two.DeviceChannels()}),
            (std::tuple{1, 4, 1}));

  // Started, the inputs open exactly those channels.
  fMain->StartInputsOfMode(1);
  EXPECT_EQ(sim_->PickOf(one.Handle()).first, 2);
  EXPECT_EQ(sim_->PickOf(two.Handle()).count, 1);
  fMain->CloseAllInputs();
}

TEST_F(InputSetupTest, AStoredNameWinsOverTheNumberAndAnAbsentOneIsKept) {
  WriteInt("multi_1", 0);
  WriteString("multi_1 name", "USB Mic");  // renumbered since it was chosen
  WriteInt("multi_2", 1);
  WriteString("multi_2 name", "Gone Interface");
  RunModal([] {
    EXPECT_EQ(fmulti->cb[1]->currentIndex(), 3);
    // Not whatever has number 1 now: the stored name, marked absent.
    EXPECT_EQ(fmulti->cb[2]->currentText(), "Gone Interface (absent)");
    fmulti->btnOk->click();
  });
  EXPECT_EQ(ReadInt("multi_1", 99), 2);
  EXPECT_EQ(ReadString("multi_2 name", {}), "Gone Interface");
  EXPECT_EQ(ReadInt("multi_2", 99), 1);
  EXPECT_EQ(fMain->MMWaveIn[1]->DeviceID(), 2);
  EXPECT_EQ(fMain->MMWaveIn[2]->DeviceID(), InvalidId);
}

TEST_F(InputSetupTest, MainWindowShowsMissingAndFailedInputsAsLostAndTheirReturn) {
  // A capture device that fails is told as its input's loss, never as the component's raw
  // message ("WaveInAddBuffer: ...").
  int reported = 0;
  auto old = SetExceptionReporter([&reported](std::exception_ptr) { ++reported; });
  WriteInt("multi_1", 0);
  WriteString("multi_1 name", "Gone Interface");
  WriteInt("multi_2", 1);
  fmulti->rg_mode->SetItemIndex(1);  // inputs 1 and 2
  fMain->ResolveInputs();
  fMain->StartInputsOfMode(1);
  InputWatch& watch = *fMain->InputWatch1;
  EXPECT_TRUE(watch.Lost(1));
  EXPECT_EQ(fMain->MMWaveIn[1]->State(), wiClosed);
  EXPECT_FALSE(fMain->LostPanel->isHidden());
  EXPECT_EQ(fMain->LostPanel->text(), "Lost 1");
  EXPECT_EQ(fMain->Led(1)->toolTip(),
            "Input 1 (Level 1+2) lost: \"Gone Interface\" is not present");
  EXPECT_NE(fMain->Led(1)->graphicsEffect(), nullptr);
  EXPECT_EQ(fMain->Led(3)->graphicsEffect(), nullptr);
  ASSERT_FALSE(fLogFile->Lines().isEmpty());
  EXPECT_TRUE(fLogFile->Lines().last().startsWith(
      "Input 1 (Level 1+2) lost: \"Gone Interface\" is not present  --> Time: "));

  // Input 2 captures, then its device goes away: lost, and its meters read silence.
  ASSERT_EQ(fMain->MMWaveIn[2]->State(), wiOpened | wiStarted);
  sim_->DeviceAt(1).source = test::ConstantStereo(20000, 10000);
  sim_->Play(fMain->MMWaveIn[2]->Handle(), 4096);
  test::Settle();
  TMMConnectorService::Instance()->RunPump();
  test::Settle();
  ASSERT_GT(fMain->Level(3)->BlockPeak(), 0);
  sim_->FailDevice(fMain->MMWaveIn[2]->Handle());
  sim_->DeviceAt(1).openError = MMSYSERR_NODRIVER;
  test::Settle();
  watch.Refresh();
  EXPECT_TRUE(watch.Lost(2));
  EXPECT_EQ(fMain->Level(3)->BlockPeak(), 0);
  EXPECT_EQ(fMain->Level(4)->BlockPeak(), 0);
  EXPECT_EQ(fMain->LostPanel->text(), "Lost 1,2");
  EXPECT_TRUE(fLogFile->Lines().last().startsWith(
      "Input 2 (Level 3+4) lost: \"Studio In 3-4\": the device is no longer available  --> "))
      << fLogFile->Lines().last().toStdString();

  // Back by itself at a later check, once it delivers again.
  sim_->DeviceAt(1).openError = MMSYSERR_NOERROR;
  for (int i = 0; i < InputWatch::kRetryChecks; ++i) watch.Check();
  EXPECT_TRUE(watch.Lost(2));  // opened again, nothing from it yet
  sim_->Play(fMain->MMWaveIn[2]->Handle(), 4096);
  test::Settle();
  watch.Check();
  EXPECT_FALSE(watch.Lost(2));
  EXPECT_EQ(fMain->MMWaveIn[2]->State(), wiOpened | wiStarted);
  EXPECT_EQ(fMain->Led(3)->graphicsEffect(), nullptr);
  EXPECT_EQ(fMain->LostPanel->text(), "Lost 1");
  EXPECT_TRUE(fLogFile->Lines().last().startsWith(
      "Input 2 (Level 3+4) is back: \"Studio In 3-4\"  --> Time: "))
      << fLogFile->Lines().last().toStdString();
  fMain->CloseAllInputs();
  EXPECT_TRUE(fMain->LostPanel->isHidden());
  EXPECT_EQ(reported, 0);
  for (const QString& line : fLogFile->Lines())
    EXPECT_FALSE(line.contains("WaveIn")) << line.toStdString();
  SetExceptionReporter(old);
}

// OK in the setup window closes and starts the inputs again: an input whose source is still
// absent is not "back", and is not reported lost a second time; one set to none is never lost.
TEST_F(InputSetupTest, OkLogsNoReturnForASourceStillAbsentAndNoneIsNeverLost) {
  WriteInt("multi_1", 0);
  WriteString("multi_1 name", "Gone Interface");
  WriteInt("multi_2", -2);  // none on purpose
  WriteBool("is Sound", true);
  fmulti->rg_mode->SetItemIndex(1);  // inputs 1 and 2
  fMain->ResolveInputs();
  fMain->StartInputsOfMode(1);
  ASSERT_TRUE(fMain->InputWatch1->Lost(1));
  EXPECT_FALSE(fMain->InputWatch1->Lost(2));
  EXPECT_EQ(fMain->LostPanel->text(), "Lost 1");
  const int before = fLogFile->Lines().size();
  WhenShown([] {
    EXPECT_EQ(fmulti->cb[1]->currentText(), "Gone Interface (absent)");
    EXPECT_EQ(fmulti->cb[2]->currentText(), "None (no input)");
    fmulti->btnOk->click();
  });
  fMain->Input1Click();
  EXPECT_TRUE(fMain->InputWatch1->Lost(1));
  EXPECT_FALSE(fMain->InputWatch1->Lost(2));
  EXPECT_EQ(fMain->MMWaveIn[2]->State(), wiClosed);
  EXPECT_EQ(fLogFile->Lines().size(), before) << fLogFile->Lines().join("\n").toStdString();
  // Stored choices are kept as they were: nothing was chosen anew.
  EXPECT_EQ(ReadString("multi_1 name", {}), "Gone Interface");
  EXPECT_EQ(ReadInt("multi_2", 99), -2);
  fMain->CloseAllInputs();
}

// Two present sources of one name: the input is never bound by guess. It shows ambiguous with
// the candidates until the user chooses one; the chosen one then stays its source.
TEST_F(InputSetupTest, AnAmbiguousSourceWaitsForTheUsersChoice) {
  sim_->AddDevice(GraphClient("pw-play", "uuid-A", {"out_L", "out_R"}));
  const int second = sim_->AddDevice(GraphClient("pw-play-61", "uuid-B", {"out_L", "out_R"}));
  WriteInt("multi_1", 3);
  WriteString("multi_1 name", "pw-play");
  WriteString("multi_1 source", "pw-play:out_L|pw-play:out_R");
  WriteBool("is Sound", true);
  fmulti->rg_mode->SetItemIndex(0);
  fMain->ResolveInputs();
  fMain->StartInputsOfMode(0);
  ASSERT_TRUE(fMain->InputWatch1->Lost(1));
  EXPECT_EQ(fMain->MMWaveIn[1]->State(), wiClosed);  // neither player is taken
  EXPECT_TRUE(fLogFile->Lines().last().startsWith(
      "Input 1 (Level 1+2) lost: \"pw-play\" is ambiguous: 2 sources fit (pw-play, pw-play-61); "
      "choose one in the input setup"))
      << fLogFile->Lines().last().toStdString();
  EXPECT_TRUE(fMain->Led(1)->toolTip().contains("pw-play-61"));

  WhenShown([second] {
    EXPECT_TRUE(fmulti->cb[1]->currentText().startsWith("pw-play (ambiguous: pw-play, pw-play-61)"))
        << fmulti->cb[1]->currentText().toStdString();
    const int entry = fmulti->cb[1]->findText("pw-play-61");
    ASSERT_GE(entry, 0);
    fmulti->cb[1]->setCurrentIndex(entry);
    ASSERT_EQ(fmulti->SelectedEntry(1)->device, second);
    fmulti->btnOk->click();
  });
  fMain->Input1Click();
  EXPECT_FALSE(fMain->InputWatch1->Lost(1));
  EXPECT_EQ(fMain->MMWaveIn[1]->State(), wiOpened | wiStarted);
  EXPECT_EQ(sim_->PortsOf(fMain->MMWaveIn[1]->Handle()),
            (std::vector<std::string>{"pw-play-61:out_L", "pw-play-61:out_R"}));
  EXPECT_EQ(ReadString("multi_1 source", {}), "pw-play-61:out_L|pw-play-61:out_R");
  // Shown again in this run, the list shows the choice, not an ambiguity.
  WhenShown([] {
    EXPECT_EQ(fmulti->cb[1]->currentText(), "pw-play-61");
    fmulti->btnCancel->click();
  });
  fMain->Input1Click();
  // Looked for again in this run (as after a loss), the very client chosen is still meant.
  fMain->CloseAllInputs();
  fMain->ResolveInputs();
  fMain->StartInputsOfMode(0);
  EXPECT_EQ(sim_->PortsOf(fMain->MMWaveIn[1]->Handle()),
            (std::vector<std::string>{"pw-play-61:out_L", "pw-play-61:out_R"}));
  fMain->CloseAllInputs();
}

// A JACK client that went away and came back beside a twin of its name (they restarted in
// the other order): the input, already lost, is not bound by guess, and the log says that
// it waits for the user, naming both candidates, once.
TEST_F(InputSetupTest, AnInputLostFirstThenAmbiguousSaysSoInTheLog) {
  auto old = SetExceptionReporter([](std::exception_ptr) {});
  auto client = [](const std::string& name, const std::string& instance) {
    return GraphClient(name, instance, {"out_1", "out_2"});
  };
  const int twin = sim_->AddDevice(client("twin", "11"));
  WriteInt("multi_1", twin);
  WriteString("multi_1 name", "twin");
  WriteString("multi_1 source", "twin:out_1|twin:out_2");
  fmulti->rg_mode->SetItemIndex(0);  // input 1 only
  fMain->ResolveInputs();
  fMain->StartInputsOfMode(0);
  ASSERT_EQ(fMain->MMWaveIn[1]->State(), wiOpened | wiStarted);

  // The client stops; the other one takes its name, and it comes back as "twin-01".
  sim_->FailDevice(fMain->MMWaveIn[1]->Handle());
  sim_->DeviceAt(twin) = client("twin", "12");
  sim_->AddDevice(client("twin-01", "13"));
  test::Settle();
  InputWatch& watch = *fMain->InputWatch1;
  watch.Refresh();
  ASSERT_TRUE(watch.Lost(1));
  ASSERT_TRUE(fLogFile->Lines().last().startsWith(
      "Input 1 (Level 1+2) lost: \"twin\": the device is no longer available  --> "))
      << fLogFile->Lines().last().toStdString();

  const QString ambiguous =
      "Input 1 (Level 1+2) lost: \"twin\" is ambiguous: 2 sources fit (twin, twin-01); choose "
      "one in the input setup";
  for (int i = 0; i < InputWatch::kRetryChecks; ++i) watch.Check();
  EXPECT_TRUE(watch.Lost(1));
  EXPECT_EQ(fMain->MMWaveIn[1]->State(), wiClosed);
  EXPECT_EQ(fMain->Led(1)->toolTip(), ambiguous);
  EXPECT_TRUE(fLogFile->Lines().last().startsWith(ambiguous + "  --> Time: "))
      << fLogFile->Lines().last().toStdString();
  // Told once: the searches that follow find the same.
  const auto lines = fLogFile->Lines().size();
  for (int i = 0; i < 2 * InputWatch::kRetryChecks; ++i) watch.Check();
  EXPECT_EQ(fLogFile->Lines().size(), lines);
  fMain->CloseAllInputs();
  SetExceptionReporter(old);
}

// "Ports…" takes any two ports of the graph, of one client or of two, for pairs the lists do
// not offer; they are stored as the input's ports and opened as they are.
TEST_F(InputSetupTest, PortsChosenOneByOneAreStoredAndOpened) {
  for (const char* client : {"mixer", "tone"})
    sim_->AddDevice(GraphClient(client, std::string(client) + "#1", {"out_1", "out_2", "out_3"}));
  WriteBool("is Sound", true);
  fmulti->rg_mode->SetItemIndex(0);
  WhenShown([] {
    // The dialog is modal: it is answered from inside its own loop.
    QTimer::singleShot(0, [] {
      auto* ask = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(ask, nullptr);
      ASSERT_EQ(ask->objectName(), "PortsDialog");
      auto* left = ask->findChild<QComboBox*>("cb_left");
      auto* right = ask->findChild<QComboBox*>("cb_right");
      left->setCurrentIndex(left->findData(QStringLiteral("tone:out_3")));
      right->setCurrentIndex(right->findData(QStringLiteral("mixer:out_1")));
      ask->accept();
    });
    fmulti->btnPorts[1]->click();
    EXPECT_EQ(fmulti->cb[1]->currentText(), "tone:out_3 + mixer:out_1");
    fmulti->btnOk->click();
  });
  fMain->Input1Click();
  EXPECT_EQ(ReadString("multi_1 ports", {}), "tone:out_3|mixer:out_1");
  EXPECT_EQ(ReadString("multi_1 source", {}), "");
  ASSERT_EQ(fMain->MMWaveIn[1]->State(), wiOpened | wiStarted);
  EXPECT_EQ(sim_->PortsOf(fMain->MMWaveIn[1]->Handle()),
            (std::vector<std::string>{"tone:out_3", "mixer:out_1"}));
  // Shown again, the list shows the stored ports as the choice.
  WhenShown([] {
    EXPECT_EQ(fmulti->cb[1]->currentText(), "tone:out_3 + mixer:out_1");
    fmulti->btnCancel->click();
  });
  fMain->Input1Click();
  fMain->CloseAllInputs();
}

// Overruns and dropped frames are told per input in the "audio dropped" notice, and an
// input keeps its count when it is closed and opened again.
TEST_F(InputSetupTest, AudioDroppedSaysWhichInputLostIt) {
  WriteInt("multi_1", 0);
  WriteInt("multi_2", 1);
  fmulti->rg_mode->SetItemIndex(1);  // inputs 1 and 2
  fMain->ResolveInputs();
  fMain->StartInputsOfMode(1);
  fMain->DropNotice1->Poll();
  sim_->Overrun(fMain->MMWaveIn[2]->Handle());
  sim_->Overrun(fMain->MMWaveIn[2]->Handle());
  fMain->DropNotice1->Poll();
  ASSERT_TRUE(fMain->DropNotice1->Showing());
  const QString tip = fMain->DropNotice1->Label()->toolTip();
  EXPECT_TRUE(tip.contains("\nInput 2 (Level 3+4): 0 frames dropped, 2 overruns"))
      << tip.toStdString();
  EXPECT_FALSE(tip.contains("Input 1 ")) << tip.toStdString();
  fMain->CloseAllInputs();
  fMain->StartInputsOfMode(1);
  EXPECT_EQ(fMain->MMWaveIn[2]->Losses().overruns, 2u);
  fMain->CloseAllInputs();
}

// Closing an input waits for its last buffers with the event loop running. Quitting while
// inputs capture must let none of the main window's timers fire inside that wait: the input
// watch would find the input being closed "lost" and read the inputs already freed, and the
// start-up pass would reach the level settings window, already gone.
TEST_F(InputSetupTest, QuittingWhileInputsCaptureRunsNoTimerOfTheMainWindow) {
  WriteInt("multi_1", 0);
  WriteInt("multi_2", 1);
  fmulti->rg_mode->SetItemIndex(1);  // inputs 1 and 2
  fMain->ResolveInputs();
  fMain->StartInputsOfMode(1);
  ASSERT_EQ(fMain->MMWaveIn[1]->State(), wiOpened | wiStarted);
  ASSERT_EQ(fMain->MMWaveIn[2]->State(), wiOpened | wiStarted);
  std::vector<int> reported;
  fMain->InputWatch1->OnChange = [&reported](int k, bool, const QString&) {
    reported.push_back(k);
  };
  // Due at every pass of the event loop.
  fMain->TimerInputs->start(0);
  fMain->Timer1->start(0);
  DestroyWindowSet();
  EXPECT_EQ(reported, std::vector<int>{});
}

// With no device at all the window says so, readably: the whole text inside its label and
// the label clear of OK, Cancel and the other controls beside it.
TEST(InputSetupNothing, SaysSoWhereNothingCoversIt) {
  test::ProgramTestEnv env(false);
  CreateWindowSet();
  fmulti->show();
  const QLabel* label = fmulti->lb_nothing;
  EXPECT_FALSE(label->isHidden());
  EXPECT_TRUE(label->text().startsWith("No capture device")) << label->text().toStdString();
  EXPECT_LE(label->heightForWidth(label->width()), label->height());
  for (const QWidget* other : std::initializer_list<const QWidget*>{
           fmulti->btnOk, fmulti->btnCancel, fmulti->rg_sample, fmulti->lb_jackRate})
    EXPECT_FALSE(label->geometry().intersects(other->geometry()) && other->isVisible())
        << other->objectName().toStdString();
  fmulti->hide();
  DestroyWindowSet();
}

}  // namespace
}  // namespace ostrel
