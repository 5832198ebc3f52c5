// The inputs as the stored settings choose them, shared by the desk and the headless service:
// each stored choice finds its source, a choice of none leaves its input alone and unwatched, a
// missing source is lost with its reason and found again later, and a graph client bound once
// stays the input's source when a second client of the same name joins.
#include "audio/InputSet.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "audio/InputWatch.h"
#include "audio_test_support.h"
#include "platform/ExceptionReport.h"

namespace ostrel {
namespace {

using test::Settle;

// A graph client with a stereo pair of ports, as JACK lists one.
SimulatedWaveIn::Device Client(const std::string& name, const std::string& instance) {
  SimulatedWaveIn::Device d;
  d.name = name;
  for (const char* side : {":out_L", ":out_R"}) {
    TSourcePort p;
    p.name = name + side;
    p.client = name;
    p.instance = instance;
    d.ports.push_back(p);
  }
  return d;
}

class InputSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 1; k <= 4; ++k) {
      inputs_[k] = rig_.MakeWaveIn();
      set_.SetInput(k, inputs_[k].get());
      watch_.SetInput(k, inputs_[k].get());
    }
    oldReporter_ = SetExceptionReporter([](std::exception_ptr) {});
  }
  void TearDown() override {
    set_.Close(&watch_);
    SetExceptionReporter(oldReporter_);
  }
  StoredChoice ByName(const char* name) {
    StoredChoice c;
    c.name = QString::fromUtf8(name);
    return c;
  }

  test::SimRig rig_;
  std::map<int, StoredChoice> stored_;
  int streamsApplied_ = 0;
  InputSet set_{[this](int k) { return stored_.count(k) ? stored_[k] : StoredChoice{}; },
                [this] { ++streamsApplied_; }};
  std::unique_ptr<TMMWaveIn> inputs_[5];
  InputWatch watch_;
  ExceptionReporter oldReporter_;
};

TEST_F(InputSetTest, EachStoredChoiceFeedsItsInputAndOnlyTheWantedOnesStart) {
  stored_[1] = ByName("Sim Line B");
  stored_[2].number = -2;  // none on purpose
  stored_[3] = ByName("Gone Device");
  stored_[4] = ByName("Sim Mic A");
  set_.Resolve();
  EXPECT_EQ(streamsApplied_, 1);  // streams are sources before any choice is looked up
  set_.Start(3, watch_);
  Settle();

  EXPECT_EQ(inputs_[1]->DeviceID(), 1);
  EXPECT_EQ(inputs_[1]->State(), wiOpened | wiStarted);
  EXPECT_EQ(set_.Source(1), "Sim Line B");
  EXPECT_TRUE(set_.Missing(1).isEmpty());
  EXPECT_FALSE(watch_.Lost(1));

  EXPECT_TRUE(set_.IsNone(2));
  EXPECT_EQ(inputs_[2]->State(), wiClosed);
  EXPECT_FALSE(watch_.Lost(2));

  EXPECT_FALSE(set_.Missing(3).isEmpty());
  EXPECT_EQ(set_.Source(3), "Gone Device");
  EXPECT_EQ(inputs_[3]->State(), wiClosed);
  EXPECT_TRUE(watch_.Lost(3));
  EXPECT_EQ(watch_.Reason(3), set_.Missing(3));
  // The reason of a source not found names it already; a device's failure gets its name.
  EXPECT_EQ(set_.LostText(3, set_.Missing(3)), set_.Missing(3));
  EXPECT_EQ(set_.LostText(1, "the device is no longer available"),
            "\"Sim Line B\": the device is no longer available");

  // Beyond the mode's count: given its source, but neither started nor watched.
  EXPECT_EQ(inputs_[4]->DeviceID(), 0);
  EXPECT_EQ(inputs_[4]->State(), wiClosed);
  EXPECT_FALSE(watch_.Lost(4));
  EXPECT_FALSE(set_.IsNone(4));

  // Out of range asks nothing of any input.
  EXPECT_FALSE(set_.IsNone(0));
  EXPECT_TRUE(set_.Source(13).isEmpty());
}

TEST_F(InputSetTest, AMissingSourceIsFoundOnceItIsThere) {
  stored_[1] = ByName("Gone Device");
  set_.Resolve();
  set_.Start(1, watch_);
  QString reason;
  bool waitsForUser = true;
  EXPECT_FALSE(set_.Find(1, reason, waitsForUser));
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_FALSE(waitsForUser);  // it may come back by itself

  SimulatedWaveIn::Device d;
  d.name = "Gone Device";
  const int number = rig_.sim->AddDevice(d);
  reason.clear();
  EXPECT_TRUE(set_.Find(1, reason, waitsForUser));
  EXPECT_EQ(inputs_[1]->DeviceID(), number);
  EXPECT_EQ(set_.Source(1), "Gone Device");
  EXPECT_TRUE(set_.Missing(1).isEmpty());
}

TEST_F(InputSetTest, ABoundClientStaysTheSourceUntilTheBindingsAreForgotten) {
  const int first = rig_.sim->AddDevice(Client("player-1", "player#1"));
  stored_[1].source = "player-1:out_L|player-1:out_R";
  set_.Resolve();
  EXPECT_EQ(set_.Bound(1), "player#1");

  // The program restarts under a new instance number: still the one meant, and bound anew.
  rig_.sim->DeviceAt(first).ports.clear();
  rig_.sim->AddDevice(Client("player-2", "player#2"));
  set_.Resolve();
  EXPECT_TRUE(set_.Missing(1).isEmpty());
  EXPECT_EQ(set_.Bound(1), "player#2");
  const std::vector<std::string> second{"player-2:out_L", "player-2:out_R"};
  EXPECT_EQ(inputs_[1]->SourcePorts(), second);

  // A second instance joins: the bound one stays the source.
  rig_.sim->AddDevice(Client("player-3", "player#3"));
  QString reason;
  bool waitsForUser = true;
  EXPECT_TRUE(set_.Find(1, reason, waitsForUser));
  EXPECT_EQ(inputs_[1]->SourcePorts(), second);

  // Without the binding (the settings read again) the two cannot be told apart: only the
  // user can settle it.
  set_.ForgetBindings();
  EXPECT_FALSE(set_.Find(1, reason, waitsForUser));
  EXPECT_TRUE(waitsForUser);
  EXPECT_TRUE(reason.contains("player-2")) << reason.toStdString();
  EXPECT_TRUE(reason.contains("player-3")) << reason.toStdString();
}

}  // namespace
}  // namespace ostrel
