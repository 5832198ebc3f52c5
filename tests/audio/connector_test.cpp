// The connector: readings of a buffer, real-time pacing against an injected clock, the
// shared pump, enabling, stopping, pausing with the silence feed, and its error rules.

#include <gtest/gtest.h>

#include <QThread>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio_test_support.h"
#include "platform/ExceptionReport.h"

namespace ostrel {
namespace {

using test::Settle;

// 2048 bytes of 16-bit stereo (512 frames); frames of reading k (50 frames each) carry
// left = 100 (k + 1) and right = -(50 (k + 1)), so a meter's BlockPeak names the reading.
std::vector<std::uint8_t> NumberedBuffer(int bytes = 2048, int scale = 1) {
  // Reading k covers frames 50k to 50k+49, which is 200 bytes. With bytes not a multiple of 4 the
  // last few bytes stay zero.
  std::vector<std::uint8_t> data(std::size_t(bytes), 0);
  for (int frame = 0; frame < bytes / 4; ++frame) {
    const int k = frame / 50;
    // With scale 30 the loudest left value is 100 × 10 × 30 = 30000, which still fits in 16 bits.
    const std::int16_t l = std::int16_t(100 * (k + 1) * scale);
    const std::int16_t r = std::int16_t(-50 * (k + 1) * scale);
    std::memcpy(&data[std::size_t(frame) * 4], &l, 2);
    std::memcpy(&data[std::size_t(frame) * 4 + 2], &r, 2);
  }
  return data;
}

class ConnectorTest : public ::testing::Test {
 protected:
  // The manual tick service runs a period only when a test calls RunPeriod.
  TickService ticks{TickService::Mode::kManual};
  TMMLevel left{nullptr, ticks};
  TMMLevel right{nullptr, ticks};
  std::unique_ptr<TMMConnector> c;
  // Time in microseconds. The injected clock reads this field on every call, so a test moves time
  // by assigning to it.
  std::int64_t now = 1'000'000;

  void SetUp() override {
    // With the manual pump, a pump cycle runs only when RunPump is called.
    TMMConnectorService::SetManualPump(true);
    left.SetChannel(chLeft);
    right.SetChannel(chRight);
    c = MakeConnector();
  }
  void TearDown() override {
    // The connector is destroyed first, while the manual pump and the test's message step are
    // still in place.
    c.reset();
    TMMConnectorService::SetMessageStep({});
    TMMConnectorService::SetManualPump(false);
  }

  // Without meters, a test can bind a connector to meters of its own.
  std::unique_ptr<TMMConnector> MakeConnector(bool withMeters = true) {
    auto k = std::make_unique<TMMConnector>(nullptr, ticks);
    k->SetClock([this] { return now; });
    const TWaveFormatEx f = MakePCMFormat(2, 16, 44100);
    k->SetWaveFormat(&f);
    if (withMeters) {
      k->SetLevel1(&left.Core());
      k->SetLevel2(&right.Core());
    }
    return k;
  }

  // What the chain walk of a capture start does, then the start message.
  static void OpenAndStart(TMMConnector& k) {
    // Running becomes true only once the queued start message arrives, which is why Settle
    // follows.
    k.SetBufferSize(2048);
    k.Opened();
    k.Started();
    Settle();
  }

  // The reading each meter shows now: k + 1 for reading k, 0 for none.
  int LeftReading() const { return left.BlockPeak() / 100; }
  int RightReading() const { return right.BlockPeak() / 50; }
};

// 50 frames × 4 bytes = 200 bytes per reading. Synchronize is off so the readings do not wait for
// real time.
TEST_F(ConnectorTest, A2048ByteBufferGivesTenReadingsAtOffsets0To1800) {
  c->SetSynchronize(false);
  OpenAndStart(*c);
  ASSERT_TRUE(c->Running());
  ASSERT_EQ(left.BlockBytes(), 200);
  const auto data = NumberedBuffer();
  c->ProcessData(data.data(), int(data.size()));
  std::vector<int> readings, positions;
  // Twelve triggers for ten readings: the extra two show that the last reading stays.
  for (int i = 0; i < 12; ++i) {
    c->DoTrigger();
    readings.push_back(LeftReading());
    positions.push_back(c->LevelPosition());
    EXPECT_EQ(RightReading(), LeftReading()) << "both meters get the same reading";
  }
  // Offsets 0, 200, ... 1800; the last 48 bytes are never shown.
  EXPECT_EQ(readings, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}));
  // After the tenth reading the position is 2000, and the 48 bytes left are less than one reading.
  EXPECT_EQ(positions[9], 2000);
  EXPECT_FALSE(c->LevelPending());
}

TEST_F(ConnectorTest, EachReadingWaitsForItsRealTimePosition) {
  OpenAndStart(*c);
  const std::int64_t arrival = now;
  const auto data = NumberedBuffer();
  c->ProcessData(data.data(), int(data.size()));
  EXPECT_EQ(c->ArrivalTime(), arrival);
  // Trunc(1 000 000 x offset / 176400) microseconds after arrival, offset = 200 k.
  const std::vector<std::int64_t> due = {0, 1133, 2267, 3401, 4535, 5668, 6802, 7936, 9070, 10204};
  for (int k = 0; k < 10; ++k) {
    if (due[k] > 0) {
      // One microsecond before the due time, the previous reading must still show.
      now = arrival + due[k] - 1;
      c->DoTrigger();
      EXPECT_EQ(LeftReading(), k) << "reading " << k << " delivered early";
    }
    now = arrival + due[k];
    c->DoTrigger();
    EXPECT_EQ(LeftReading(), k + 1) << "reading " << k << " not delivered when due";
  }
}

TEST_F(ConnectorTest, ANewBufferWaitsBehindTheReadingsStillDue) {
  c->SetSynchronize(false);
  OpenAndStart(*c);
  const auto first = NumberedBuffer();
  c->ProcessData(first.data(), int(first.size()));
  for (int i = 0; i < 3; ++i) c->DoTrigger();
  EXPECT_EQ(LeftReading(), 3);
  // With scale 10 the second buffer's readings are 1000, 2000 and so on, clearly apart from the
  // first buffer's.
  const auto second = NumberedBuffer(2048, 10);  // readings 1000, 2000, ...
  c->ProcessData(second.data(), int(second.size()));
  EXPECT_EQ(c->LevelPosition(), 600);  // still within the first buffer
  EXPECT_EQ(c->QueuedBuffers(), 2);
  // 1000 appears twice: the first buffer's last reading (10 × 100) and the second buffer's first
  // (1 × 100 × 10).
  std::vector<int> peaks;
  for (int i = 0; i < 10; ++i) {
    c->DoTrigger();
    peaks.push_back(left.BlockPeak());
  }
  // The seven readings left of the first buffer, then the second from its start.
  EXPECT_EQ(peaks, (std::vector<int>{400, 500, 600, 700, 800, 900, 1000, 1000, 2000, 3000}));
}

TEST_F(ConnectorTest, ShortAndOverlongBuffers) {
  c->SetSynchronize(false);
  OpenAndStart(*c);
  // 196 bytes are less than one 200-byte reading, so nothing is shown and nothing is pending.
  const auto shortData = NumberedBuffer(196);
  c->ProcessData(shortData.data(), int(shortData.size()));
  c->DoTrigger();
  EXPECT_EQ(left.BlockPeak(), 0);
  EXPECT_FALSE(c->LevelPending());
  const auto longData = NumberedBuffer(4096);
  c->ProcessData(longData.data(), int(longData.size()));
  // The part beyond the opened buffer size of 2048 is dropped.
  EXPECT_EQ(c->DataLength(), 2048);
  for (int i = 0; i < 15; ++i) c->DoTrigger();
  EXPECT_EQ(LeftReading(), 10);
}

TEST_F(ConnectorTest, NothingIsTakenWhileStoppedOrDisabled) {
  const auto data = NumberedBuffer();
  c->ProcessData(data.data(), int(data.size()));  // never started
  EXPECT_EQ(c->DataLength(), 0);
  OpenAndStart(*c);
  // Once stopped, the connector takes no data and holds no display data.
  c->Stopped();
  c->ProcessData(data.data(), int(data.size()));
  EXPECT_EQ(c->DataLength(), 0);
  EXPECT_EQ(c->DisplayData(), nullptr);
}

TEST_F(ConnectorTest, TheSharedPumpDeliversToEveryRunningConnector) {
  TMMLevel l2{nullptr, ticks}, r2{nullptr, ticks};
  l2.SetChannel(chLeft);
  auto other = MakeConnector(false);
  other->SetLevel1(&l2.Core());
  other->SetLevel2(&r2.Core());
  c->SetSynchronize(false);
  other->SetSynchronize(false);
  OpenAndStart(*c);
  OpenAndStart(*other);
  auto* service = TMMConnectorService::Instance();
  ASSERT_NE(service, nullptr);
  // Each running connector is counted once its start message has arrived.
  EXPECT_EQ(service->MessageDrivenCount(), 2);
  EXPECT_TRUE(service->PumpRequested());
  const auto data = NumberedBuffer();
  c->ProcessData(data.data(), int(data.size()));
  other->ProcessData(data.data(), int(data.size()));
  // Each pump cycle delivers one reading to each running connector, so after two cycles both show
  // reading 2 (raw peak 200 for l2).
  service->RunPump();
  service->RunPump();
  EXPECT_EQ(LeftReading(), 2);
  EXPECT_EQ(l2.BlockPeak(), 200);
  EXPECT_TRUE(service->PumpRequested());  // re-armed while connectors run
  c->Stopped();
  other->Stopped();
  EXPECT_EQ(service->MessageDrivenCount(), 0);
  // With no connector running, this cycle does not ask for another.
  service->RunPump();
  EXPECT_FALSE(service->PumpRequested());  // nothing runs: the pump rests
}

TEST_F(ConnectorTest, SpeedSetsHowOftenThePumpLetsMessagesThrough) {
  int steps = 0;
  TMMConnectorService::SetMessageStep([&] { ++steps; });
  OpenAndStart(*c);
  auto* service = TMMConnectorService::Instance();
  // At the starting speed, one pump cycle takes one message step.
  service->RunPump();
  EXPECT_EQ(steps, 1);
  steps = 0;
  // Speed is kept between 1 and 5000; at speed 1 a cycle takes 5000 message steps, and the
  // service's MaxSpeed follows the connector.
  c->SetSpeed(0);
  EXPECT_EQ(c->Speed(), 1);
  EXPECT_EQ(service->MaxSpeed(), 1);
  service->RunPump();
  EXPECT_EQ(steps, 5000);
  c->SetSpeed(9000);
  EXPECT_EQ(c->Speed(), 5000);
}

TEST_F(ConnectorTest, AFailingDeliveryIsReportedAndHaltsThePumpUntilTheNextStart) {
  std::vector<std::string> reported;
  // The previous reporter is returned and put back at the end, so other tests keep theirs.
  auto old = SetExceptionReporter(
      [&](std::exception_ptr e) { reported.push_back(ExceptionText(e).toStdString()); });
  // Full-scale left samples trip the overflow callback, which throws inside the pump's delivery.
  left.SetOnPcmOverflow([](QObject*) { throw EMMLevelError("meter broke"); });
  c->SetSynchronize(false);
  OpenAndStart(*c);
  const auto loud = test::StereoFrames(512, 32767, 0);
  c->ProcessData(loud.data(), int(loud.size()));
  auto* service = TMMConnectorService::Instance();
  service->RunPump();
  EXPECT_EQ(reported, std::vector<std::string>{"meter broke"});
  EXPECT_FALSE(service->PumpRequested());
  // Another connector's start posts the pump anew.
  auto other = MakeConnector(false);
  OpenAndStart(*other);
  EXPECT_TRUE(service->PumpRequested());
  SetExceptionReporter(old);
}

// Scale 30 makes the first reading 3000, which is loud enough to leave level spots on the meters.
TEST_F(ConnectorTest, EnabledFalseResetsTheMetersAndStopsDelivery) {
  c->SetSynchronize(false);
  OpenAndStart(*c);
  const auto loud = NumberedBuffer(2048, 30);
  c->ProcessData(loud.data(), int(loud.size()));
  c->DoTrigger();
  c->DoTrigger();
  ASSERT_GT(left.LevelSpots(), 0);
  c->SetEnabled(false);
  EXPECT_EQ(left.LevelSpots(), 0);
  EXPECT_EQ(right.LevelSpots(), 0);
  EXPECT_FALSE(c->Running());
  EXPECT_EQ(TMMConnectorService::Instance()->MessageDrivenCount(), 0);
  const int before = left.BlockPeak();
  c->DoTrigger();
  EXPECT_EQ(left.BlockPeak(), before);
  c->SetEnabled(true);
  // Enabling again queues a start message; the connector counts as running only after it arrives.
  EXPECT_FALSE(c->Running());  // through the start message
  Settle();
  EXPECT_TRUE(c->Running());
  EXPECT_EQ(TMMConnectorService::Instance()->MessageDrivenCount(), 1);
  c->ProcessData(loud.data(), int(loud.size()));
  TMMConnectorService::Instance()->RunPump();
  EXPECT_EQ(left.BlockPeak(), 3000);
}

TEST_F(ConnectorTest, RefreshOnStopDecidesWhetherTheMetersAreReset) {
  // Each pass builds a fresh meter and connector, so the two settings do not share state.
  for (bool refresh : {true, false}) {
    TMMLevel l{nullptr, ticks};
    l.SetChannel(chLeft);
    auto k = MakeConnector(false);
    k->SetLevel1(&l.Core());
    k->SetSynchronize(false);
    k->SetRefreshOnStop(refresh);
    OpenAndStart(*k);
    const auto loud = NumberedBuffer(2048, 30);
    k->ProcessData(loud.data(), int(loud.size()));
    k->DoTrigger();
    const int spots = l.LevelSpots();
    ASSERT_GT(spots, 0);
    k->Stopped();
    EXPECT_FALSE(k->Active());
    EXPECT_EQ(l.LevelSpots(), refresh ? 0 : spots) << "RefreshOnStop " << refresh;
  }
}

TEST_F(ConnectorTest, WithoutRealTimeEachBufferShowsItsFirstReadingAtOnce) {
  c->SetRealTime(false);
  c->SetSynchronize(false);
  OpenAndStart(*c);
  // Without RealTime no start message is sent, so the connector never counts as running.
  EXPECT_FALSE(c->Running());  // no start message without RealTime
  const auto data = NumberedBuffer();
  c->ProcessData(data.data(), int(data.size()));
  EXPECT_EQ(LeftReading(), 1);
  c->Trigger();  // the pump's method: Trigger is not for it
  EXPECT_EQ(LeftReading(), 1);
  // With the timer method, Trigger advances the reading.
  c->SetTriggerMethod(tmTimer);
  c->Trigger();
  EXPECT_EQ(LeftReading(), 2);
  const auto next = NumberedBuffer(2048, 10);  // a new buffer: its first reading at once
  c->ProcessData(next.data(), int(next.size()));
  EXPECT_EQ(left.BlockPeak(), 1000);
}

TEST_F(ConnectorTest, RealTimeCannotChangeWhileOpen) {
  c->SetBufferSize(2048);
  // Opened without Started: the device counts as open.
  c->Opened();
  try {
    c->SetRealTime(false);
    FAIL() << "no error";
  } catch (const EMMConnectorError& e) {
    EXPECT_STREQ(e.what(), "Change to property while device was open");
  }
  // The throw leaves RealTime as it was.
  EXPECT_TRUE(c->RealTime());
  c->Closed();
  c->SetRealTime(false);
  EXPECT_FALSE(c->RealTime());
}

TEST_F(ConnectorTest, MeterSlots) {
  auto k = MakeConnector(false);
  TMMLevel only{nullptr, ticks};
  only.SetChannel(chRight);
  // 25 frames × 4 bytes = 100 bytes per reading.
  only.SetSamples(25);  // 100-byte readings
  k->SetLevel2(&only.Core());
  // A meter already in the second slot is not taken into the first.
  k->SetLevel1(&only.Core());  // already the second meter: ignored
  EXPECT_EQ(k->Level1(), nullptr);
  k->SetSynchronize(false);
  OpenAndStart(*k);
  const auto data = NumberedBuffer();
  k->ProcessData(data.data(), int(data.size()));
  int readings = 0;
  for (int i = 0; i < 30; ++i) {
    k->DoTrigger();
    if (k->LevelPending()) ++readings;
  }
  EXPECT_EQ(readings, 20);  // 2048 / 100
  {
    // The meter is destroyed at the end of the block while it is bound to the first slot.
    TMMLevel gone{nullptr, ticks};
    k->SetLevel1(&gone.Core());
  }
  EXPECT_EQ(k->Level1(), nullptr);  // a destroyed meter leaves its slot
}

TEST_F(ConnectorTest, FormatChangesReachTheMeters) {
  const TWaveFormatEx mono8 = MakePCMFormat(1, 8, 11025);
  c->SetWaveFormat(&mono8);
  EXPECT_EQ(left.BitLength(), b8Bit);
  EXPECT_EQ(left.Mode(), mMono);
  // 8-bit PCM is unsigned, so its silence is 0x80; 16-bit silence is 0.
  EXPECT_EQ(c->SilenceByte(), 0x80);
  const TWaveFormatEx stereo16 = MakePCMFormat(2, 16, 48000);
  c->SetWaveFormat(&stereo16);
  EXPECT_EQ(right.BitLength(), b16Bit);
  EXPECT_EQ(right.Mode(), mStereo);
  EXPECT_EQ(c->SilenceByte(), 0);
  const TWaveFormatEx three = MakePCMFormat(3, 16, 48000);
  // The meters take one or two channels; three makes the meter throw through the connector.
  EXPECT_THROW(c->SetWaveFormat(&three), EMMLevelError);
}

TEST_F(ConnectorTest, TriggerFromAnotherThreadIsPostedOnce) {
  // With AutoTrigger off, only a Trigger call delivers a reading.
  c->SetAutoTrigger(false);
  c->SetSynchronize(false);
  OpenAndStart(*c);
  ASSERT_TRUE(c->Running());
  const auto data = NumberedBuffer();
  c->ProcessData(data.data(), int(data.size()));
  std::thread t([this] {
    c->Trigger();
    c->Trigger();  // one is pending already: ignored
  });
  t.join();
  EXPECT_EQ(c->PendingTriggers(), 1);
  EXPECT_EQ(left.BlockPeak(), 0);  // nothing delivered off the GUI thread
  // The posted trigger runs on the GUI thread once the event queue is pumped.
  Settle();
  EXPECT_EQ(c->PendingTriggers(), 0);
  EXPECT_EQ(LeftReading(), 1);
}

TEST_F(ConnectorTest, PausedConnectorIsFedSilenceFromTheTick) {
  c->SetSynchronize(false);
  OpenAndStart(*c);
  const auto loud = NumberedBuffer(2048, 30);
  c->ProcessData(loud.data(), int(loud.size()));
  c->DoTrigger();
  ASSERT_EQ(left.BlockPeak(), 3000);
  c->Paused();
  // Pausing starts a tick-driven silence feed in place of the device's data.
  EXPECT_NE(c->SilenceFeed(), kNoTick);
  c->ProcessData(loud.data(), int(loud.size()));  // ignored while paused
  ticks.RunPeriod();                              // 2048 bytes = 11 ms, raised to 25
  c->DoTrigger();
  EXPECT_EQ(left.BlockPeak(), 0);
  // The silence reading was delivered from offset 0, and the position moved past it.
  EXPECT_EQ(c->LevelPosition(), 200);
  c->Restarted();
  // Restarting ends the feed and leaves no silence reading waiting.
  EXPECT_EQ(c->SilenceFeed(), kNoTick);
  EXPECT_FALSE(c->LevelPending());
  c->ProcessData(loud.data(), int(loud.size()));
  c->DoTrigger();
  EXPECT_EQ(left.BlockPeak(), 3000);
}

TEST_F(ConnectorTest, SubstituteHeaderIsReadWhenSynchronizing) {
  c->SetSynchronize(false);
  OpenAndStart(*c);
  // Each block has 60 bytes for the header and then 2048 bytes of data.
  alignas(8) std::uint8_t a[60 + 2048] = {}, b[60 + 2048] = {};
  auto* ha = new (a) TWaveHdr();
  auto* hb = new (b) TWaveHdr();
  ha->SetData(a + 60);
  hb->SetData(b + 60);
  const auto quiet = NumberedBuffer();
  const auto loud = NumberedBuffer(2048, 10);
  std::memcpy(a + 60, quiet.data(), 2048);
  std::memcpy(b + 60, loud.data(), 2048);
  ha->dwBytesRecorded = hb->dwBytesRecorded = 2048;
  ha->SetSubstitute(hb);
  c->BufferReady(ha);  // Synchronize off: its own data
  c->DoTrigger();
  // 100 is the quiet buffer's first reading; the loud substitute's first would be 1000.
  EXPECT_EQ(left.BlockPeak(), 100);
  while (c->LevelPending()) c->DoTrigger();  // the rest of it
  c->SetSynchronize(true);
  c->BufferReady(ha);  // Synchronize on: the substitute's data
  c->DoTrigger();
  EXPECT_EQ(left.BlockPeak(), 1000);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST_F(ConnectorTest, AnEventLoopInsideThePumpsMessageStepStillDelivers) {
  c->SetSynchronize(false);
  OpenAndStart(*c);
  auto* service = TMMConnectorService::Instance();
  const auto data = NumberedBuffer();
  c->ProcessData(data.data(), int(data.size()));
  int steps = 0, nestedReading = -1;
  // The step runs once per outer cycle; only the first one opens the nested cycle.
  TMMConnectorService::SetMessageStep([&] {
    ++steps;
    if (steps == 1) {
      // A handler opens its own event loop (a dialog, a device wait) and the pump's timer
      // fires inside it: that cycle delivers without a message step of its own.
      service->RunPump();
      nestedReading = LeftReading();
    }
  });
  service->RunPump();
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(nestedReading, 1);
  // After the nested cycle showed reading 1, the outer cycle still delivers reading 2.
  EXPECT_EQ(LeftReading(), 2);  // and the outer cycle goes on
  EXPECT_TRUE(service->PumpRequested());
}

TEST_F(ConnectorTest, IdleHandlerLivesWhileMessageDrivenConnectorsRun) {
  // EnterIdle is set for every connector at once, so the test sets it back to false itself.
  TMMConnector::SetEnterIdle(true);
  OpenAndStart(*c);
  auto* service = TMMConnectorService::Instance();
  EXPECT_TRUE(service->IdleInstalled());
  c->Stopped();
  EXPECT_FALSE(service->IdleInstalled());
  TMMConnector::SetEnterIdle(false);
  OpenAndStart(*c);
  // With EnterIdle off before the start, no idle handler is installed.
  EXPECT_FALSE(service->IdleInstalled());
}

TEST_F(ConnectorTest, AStartMessageTwiceCountsTheConnectorOnce) {
  OpenAndStart(*c);
  c->SetEnabled(false);
  c->SetEnabled(true);
  c->SetEnabled(false);
  // Two disable-and-enable pairs leave two start messages in the queue.
  c->SetEnabled(true);  // two start messages queued
  Settle();
  EXPECT_EQ(TMMConnectorService::Instance()->MessageDrivenCount(), 1);
  c->Stopped();
  EXPECT_EQ(TMMConnectorService::Instance()->MessageDrivenCount(), 0);
}

}  // namespace
}  // namespace ostrel
