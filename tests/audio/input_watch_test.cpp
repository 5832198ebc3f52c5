// The watch over the inputs in use: a device that fails while capturing, one that refuses to
// open and one that is absent are each reported lost once, with their reason in plain words,
// while the other inputs run on; a lost input is looked for and started again every few
// checks and reported back only once it captures; an input set to no source is never lost.
#include "audio/InputWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_test_support.h"
#include "platform/ExceptionReport.h"

namespace ostrel {
namespace {

using test::Settle;

struct Change {
  int k;
  bool lost;
  QString reason;
  bool operator==(const Change&) const = default;
};

void PrintTo(const Change& c, std::ostream* os) {
  *os << "{" << c.k << ", " << (c.lost ? "lost" : "back") << ", \"" << c.reason.toStdString()
      << "\"}";
}

class InputWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 1; k <= 2; ++k) {
      inputs_[k] = rig_.MakeWaveIn();
      inputs_[k]->SetDeviceID(k - 1);
      watch_.SetInput(k, inputs_[k].get());
      watch_.SetWanted(k, true);
    }
    watch_.OnChange = [this](int k, bool lost, const QString& reason) {
      changes_.push_back({k, lost, reason});
    };
    // The failing device's error is reported by the component; the watch is what tells.
    oldReporter_ = SetExceptionReporter([](std::exception_ptr) {});
  }
  void TearDown() override {
    for (auto& in : inputs_)
      if (in) in->Close();
    SetExceptionReporter(oldReporter_);
  }
  // Checks one second apart; meanwhile every device that captures delivers a buffer, as
  // a sound card does.
  void CheckTimes(int n) {
    for (int i = 0; i < n; ++i) {
      for (const auto& in : inputs_)
        if (in && in->StateHas(wiStarted)) rig_.sim->Play(in->Handle(), 2048);
      Settle();
      watch_.Check();
    }
  }

  test::SimRig rig_;
  std::unique_ptr<TMMWaveIn> inputs_[3];
  InputWatch watch_;
  std::vector<Change> changes_;
  ExceptionReporter oldReporter_;
};

TEST_F(InputWatchTest, AFailedDeviceIsLostOnceAndBackWhenItOpensAgain) {
  for (int k = 1; k <= 2; ++k) inputs_[k]->Start();
  Settle();
  watch_.Check();
  EXPECT_TRUE(changes_.empty());

  rig_.sim->FailDevice(inputs_[1]->Handle());
  rig_.sim->DeviceAt(0).openError = MMSYSERR_NODRIVER;  // and it stays away for a while
  Settle();
  watch_.Check();  // the second check of three: no retry yet
  const QString gone = "the device is no longer available";
  EXPECT_EQ(changes_, (std::vector<Change>{{1, true, gone}}));
  EXPECT_TRUE(watch_.Lost(1));
  EXPECT_EQ(watch_.Reason(1), gone);
  EXPECT_EQ(inputs_[2]->State(), wiOpened | wiStarted);

  CheckTimes(4);  // retried at the third and sixth check, still refused: no new report
  EXPECT_EQ(changes_.size(), 1u);
  EXPECT_EQ(inputs_[1]->State(), wiClosed);

  rig_.sim->DeviceAt(0).openError = MMSYSERR_NOERROR;
  CheckTimes(2);  // not yet the next retry
  EXPECT_EQ(changes_.size(), 1u);
  watch_.Check();  // the retry opens it; nothing has come from it yet
  EXPECT_EQ(changes_.size(), 1u);
  EXPECT_EQ(inputs_[1]->State(), wiOpened | wiStarted);
  CheckTimes(1);  // it delivers
  EXPECT_EQ(changes_.back(), (Change{1, false, {}}));
  EXPECT_FALSE(watch_.Lost(1));
  EXPECT_EQ(inputs_[1]->State(), wiOpened | wiStarted);
  EXPECT_EQ(inputs_[2]->State(), wiOpened | wiStarted);
}

TEST_F(InputWatchTest, AnInputThatCannotStartIsLostWithTheComponentsMessage) {
  rig_.sim->DeviceAt(1).queryError = WAVERR_BADFORMAT;  // refuses the rate
  for (int k = 1; k <= 2; ++k) {
    try {
      inputs_[k]->Start();
    } catch (const EMMWaveInError&) {
    }
  }
  watch_.Refresh();
  EXPECT_EQ(changes_,
            (std::vector<Change>{{2, true, "the device cannot record at the chosen 44100 Hz"}}));
}

TEST_F(InputWatchTest, ARefusedRateSaysBothRatesInPlainWords) {
  rig_.sim->DeviceAt(1).queryError = WAVERR_BADFORMAT;
  rig_.sim->DeviceAt(1).rate = 96000;
  inputs_[2]->SetSampleRate(48000);
  EXPECT_THROW(inputs_[2]->Start(), EMMWaveInError);
  inputs_[1]->Start();
  watch_.Refresh();
  EXPECT_EQ(
      changes_,
      (std::vector<Change>{{2, true,
                            "the device cannot record at the chosen 48000 Hz; it runs at 96000 Hz "
                            "(choose \"Follow the device\")"}}));
  // Following the device, the same input opens at the device's own rate.
  inputs_[2]->SetFollowDeviceRate(true);
  rig_.sim->DeviceAt(1).queryError = MMSYSERR_NOERROR;
  CheckTimes(4);  // started again at the third check, back once it has delivered
  EXPECT_EQ(changes_.back(), (Change{2, false, {}}));
  EXPECT_EQ(inputs_[2]->SampleRate(), 96000);
}

TEST_F(InputWatchTest, AnAbsentDeviceStaysLostUntilItIsFound) {
  inputs_[1]->Start();
  bool present = false;
  int asked = 0;
  watch_.FindDevice = [&](int k, QString& reason) {
    ++asked;
    if (present) inputs_[k]->SetDeviceID(1);
    if (!present) reason = QStringLiteral("Device \"Sim Line B\" is not present");
    return present;
  };
  watch_.SetMissing(2, QStringLiteral("Device \"Sim Line B\" is not present"));
  EXPECT_EQ(changes_, (std::vector<Change>{{2, true, "Device \"Sim Line B\" is not present"}}));
  CheckTimes(3);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(inputs_[2]->State(), wiClosed);  // never opened on whatever has its number
  present = true;
  CheckTimes(4);
  EXPECT_EQ(changes_.back(), (Change{2, false, {}}));
  EXPECT_EQ(inputs_[2]->DeviceID(), 1);
  EXPECT_EQ(inputs_[2]->State(), wiOpened | wiStarted);
}

TEST_F(InputWatchTest, AnInputTheModeDoesNotUseIsNeverLost) {
  watch_.SetWanted(2, false);
  inputs_[1]->Start();
  CheckTimes(3);
  EXPECT_TRUE(changes_.empty());
  EXPECT_EQ(inputs_[2]->State(), wiClosed);
  // A lost input that leaves the mode is no longer shown lost, but it is not back either.
  rig_.sim->FailDevice(inputs_[1]->Handle());
  rig_.sim->DeviceAt(0).openError = MMSYSERR_NODRIVER;
  Settle();
  watch_.Refresh();
  watch_.SetWanted(1, false);
  EXPECT_FALSE(watch_.Lost(1));
  EXPECT_EQ(changes_.size(), 1u);
  // Back in the mode and still away: not reported a second time; once it captures, back.
  watch_.SetWanted(1, true);
  CheckTimes(3);
  EXPECT_TRUE(watch_.Lost(1));
  EXPECT_EQ(changes_.size(), 1u);
  rig_.sim->DeviceAt(0).openError = MMSYSERR_NOERROR;
  CheckTimes(4);
  EXPECT_EQ(changes_.back(), (Change{1, false, {}}));
}

// A device that hangs without failing delivers nothing more: after a few checks its input is
// lost, so its meters do not freeze at their last level; it is started again, and back only
// once it delivers.
TEST_F(InputWatchTest, ADeviceThatStopsDeliveringIsLostAndStartedAgain) {
  for (int k = 1; k <= 2; ++k) inputs_[k]->Start();
  CheckTimes(2);
  EXPECT_TRUE(changes_.empty());
  const HWAVEIN hung = inputs_[1]->Handle();
  for (int i = 0; i < InputWatch::kStallChecks; ++i) {
    rig_.sim->Play(inputs_[2]->Handle(), 2048);  // only input 2 delivers
    Settle();
    watch_.Check();
  }
  EXPECT_EQ(changes_,
            (std::vector<Change>{{1, true, "no audio has come from the device for 3 seconds"}}));
  EXPECT_TRUE(watch_.Lost(1));
  EXPECT_FALSE(watch_.Lost(2));
  EXPECT_EQ(inputs_[2]->State(), wiOpened | wiStarted);
  // Retried: opened afresh, but it still delivers nothing. A device that opens and hangs is
  // not back, and not lost again at every retry either.
  for (int i = 0; i < 3 * InputWatch::kRetryChecks; ++i) {
    rig_.sim->Play(inputs_[2]->Handle(), 2048);
    Settle();
    watch_.Check();
  }
  EXPECT_NE(inputs_[1]->Handle(), hung);
  EXPECT_EQ(changes_.size(), 1u);
  EXPECT_TRUE(watch_.Lost(1));
  CheckTimes(InputWatch::kRetryChecks + 1);  // it delivers again, whenever it was started
  EXPECT_EQ(changes_.back(), (Change{1, false, {}}));
  EXPECT_EQ(changes_.size(), 2u);
}

// A source that has delivered nothing since it started (a network stream still connecting)
// is given longer before it counts as hung; then it is lost all the same.
TEST_F(InputWatchTest, ASourceSlowToDeliverItsFirstAudioIsGivenLonger) {
  for (int k = 1; k <= 2; ++k) inputs_[k]->Start();
  auto onlyInput2 = [&](int checks) {
    for (int i = 0; i < checks; ++i) {
      rig_.sim->Play(inputs_[2]->Handle(), 2048);
      Settle();
      watch_.Check();
    }
  };
  // The first check takes note of what each input has delivered; the count starts then.
  onlyInput2(InputWatch::kFirstDataChecks);
  EXPECT_TRUE(changes_.empty());
  onlyInput2(1);
  EXPECT_EQ(changes_, (std::vector<Change>{{1, true, QStringLiteral(
                          "no audio has come from the device for %1 seconds")
                                                  .arg(InputWatch::kFirstDataChecks)}}));
  EXPECT_FALSE(watch_.Lost(2));
}

TEST_F(InputWatchTest, APausedInputIsNotTakenForAHungDevice) {
  for (int k = 1; k <= 2; ++k) inputs_[k]->Start();
  CheckTimes(2);
  inputs_[1]->Pause();
  for (int i = 0; i < 2 * InputWatch::kStallChecks; ++i) {
    rig_.sim->Play(inputs_[2]->Handle(), 2048);
    Settle();
    watch_.Check();
  }
  EXPECT_TRUE(changes_.empty());
  EXPECT_TRUE(inputs_[1]->StateHas(wiStarted));
  inputs_[1]->Restart();
  CheckTimes(InputWatch::kStallChecks);
  EXPECT_TRUE(changes_.empty());
}

TEST_F(InputWatchTest, AnInputSetToNoneIsNeverLostNorStarted) {
  watch_.SetNone(2, true);
  inputs_[1]->Start();
  CheckTimes(6);
  EXPECT_TRUE(changes_.empty());
  EXPECT_FALSE(watch_.Lost(2));
  EXPECT_TRUE(watch_.None(2));
  EXPECT_EQ(inputs_[2]->State(), wiClosed);
  // A lost input set to none afterwards stops being lost without a return being told.
  watch_.SetMissing(1, QStringLiteral("gone"));
  watch_.SetNone(1, true);
  EXPECT_FALSE(watch_.Lost(1));
  EXPECT_EQ(changes_, (std::vector<Change>{{1, true, "gone"}}));
}


// A source that tells what plays now, as a network stream's server does.
class TitledSim : public SimulatedWaveIn {
 public:
  std::string title;
  std::string NowPlaying(int device) override { return device == 0 ? title : std::string(); }
};

TEST(InputWatchTitlesTest, EachNewTitleOfACapturingSourceIsToldOnce) {
  test::SimRig rig;
  auto titled = std::make_shared<TitledSim>();
  SimulatedWaveIn::Device device;
  device.name = "Radio 1";
  device.source = test::ConstantStereo(1000, 1000);
  titled->AddDevice(device);
  rig.sim = titled;
  auto input = rig.MakeWaveIn();
  input->SetDeviceID(0);
  InputWatch watch;
  watch.SetInput(1, input.get());
  watch.SetWanted(1, true);
  std::vector<QString> told;
  watch.OnTitle = [&](int k, const QString& title) {
    EXPECT_EQ(k, 1);
    told.push_back(title);
  };
  auto check = [&] {
    if (input->StateHas(wiStarted)) rig.sim->Play(input->Handle(), 2048);
    Settle();
    watch.Check();
  };
  titled->title = "Before the start";
  check();  // not capturing: nothing to tell
  input->Start();
  titled->title.clear();
  check();
  EXPECT_TRUE(told.empty());
  titled->title = "Artist - One";
  check();
  check();
  titled->title.clear();  // a source that stops telling leaves the last title standing
  check();
  EXPECT_EQ(watch.Title(1), "Artist - One");
  titled->title = "Artist - Two";
  check();
  EXPECT_EQ(told, (std::vector<QString>{"Artist - One", "Artist - Two"}));
  // Not capturing, it shows no title; back, its title is told again.
  input->Close();
  check();
  EXPECT_EQ(watch.Title(1), "");
  input->Start();
  check();
  EXPECT_EQ(told.back(), "Artist - Two");
  EXPECT_EQ(told.size(), 3u);
  input->Close();
}

}  // namespace
}  // namespace ostrel
