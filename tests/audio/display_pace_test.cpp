// Metering at display pace: every buffer of a burst is metered, readings released once per
// frame are the readings the one-by-one release gives, and a stalled GUI thread catches up
// in one frame keeping the largest peak of the stall.

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio_test_support.h"
#include "platform/DisplayPace.h"

namespace ostrel {
namespace {

using test::Settle;

constexpr int kBytes = 2048;               // one buffer: 512 frames of 16-bit stereo
constexpr int kReading = 200;              // 50 frames
constexpr std::int64_t kBufferUs = 11610;  // 512 frames at 44100 Hz
constexpr std::int64_t kFrameUs = 16667;

// A buffer whose reading k carries left = id * 10 + k + 1 (right = -left), so a reading's
// first sample names it; `peakAt` >= 0 puts one full-scale sample into that reading.
std::vector<std::uint8_t> TaggedBuffer(int id, int peakAt = -1, std::int16_t peak = 32767) {
  std::vector<std::uint8_t> data(kBytes, 0);
  for (int frame = 0; frame < kBytes / 4; ++frame) {
    const int k = frame / 50;
    std::int16_t l = std::int16_t(id * 10 + k + 1);
    if (k == peakAt && frame % 50 == 17) l = peak;
    const std::int16_t r = std::int16_t(-l);
    std::memcpy(&data[std::size_t(frame) * 4], &l, 2);
    std::memcpy(&data[std::size_t(frame) * 4 + 2], &r, 2);
  }
  return data;
}

int Tag(const std::uint8_t* reading) {
  std::int16_t l;
  std::memcpy(&l, reading, 2);
  return l;
}

// The largest left sample of a reading.
int PeakOf(const std::uint8_t* reading) {
  int peak = 0;
  for (int frame = 0; frame < kReading / 4; ++frame) {
    std::int16_t l;
    std::memcpy(&l, reading + frame * 4, 2);
    peak = std::max(peak, std::abs(int(l)));
  }
  return peak;
}

struct Arrival {
  std::int64_t at;  // microseconds after the start
  int id;
};

class DisplayPaceTest : public ::testing::Test {
 protected:
  TickService ticks{TickService::Mode::kManual};
  TMMLevel left{nullptr, ticks};
  TMMLevel right{nullptr, ticks};
  std::int64_t now = 1'000'000;
  static constexpr std::int64_t kStart = 1'000'000;

  void SetUp() override {
    TMMConnectorService::SetManualPump(true);
    left.SetChannel(chLeft);
    right.SetChannel(chRight);
  }
  void TearDown() override { TMMConnectorService::SetManualPump(false); }

  std::unique_ptr<TMMConnector> Started() {
    auto k = std::make_unique<TMMConnector>(nullptr, ticks);
    k->SetClock([this] { return now; });
    const TWaveFormatEx f = MakePCMFormat(2, 16, 44100);
    k->SetWaveFormat(&f);
    k->SetLevel1(&left.Core());
    k->SetLevel2(&right.Core());
    k->SetBufferSize(kBytes);
    k->Opened();
    k->Started();
    Settle();
    return k;
  }

  struct Release {
    int tag;
    int peak;
    std::int64_t at;
  };
  // Records every reading with the time it was released.
  static std::vector<Release>* Record(TMMConnector& k, const std::int64_t& clock) {
    auto* log = new std::vector<Release>;
    k.ReadingTap = [log, &clock](const std::uint8_t* r, int) {
      log->push_back({Tag(r), PeakOf(r), clock});
    };
    return log;
  }
};

// A short full-scale transient in the first buffer of a burst of four, silence elsewhere,
// through the whole capture path: the simulated device hands all four over at once.
TEST_F(DisplayPaceTest, EveryBufferOfABurstIsMetered) {
  test::SimRig rig;
  constexpr std::size_t kBurst = 4 * kBytes;
  rig.sim->DeviceAt(0).source = [](std::uint8_t* out, std::size_t bytes, std::uint64_t offset) {
    std::memset(out, 0, bytes);
    for (std::size_t i = 0; i < bytes; ++i)
      if (offset + i >= 400 && offset + i < 404)  // one frame of the first buffer's 3rd reading
        out[i] = (offset + i) % 2 == 0 ? 0xFF : 0x7F;  // 32767 on both channels
  };
  auto wave = rig.MakeWaveIn(2);
  wave->SetDeviceID(0);
  TMMConnector conn(nullptr, ticks);
  conn.SetClock([this] { return now; });
  wave->SetOutput(&conn);
  conn.SetLevel1(&left.Core());
  conn.SetLevel2(&right.Core());
  std::vector<int> peaks;
  conn.ReadingTap = [&](const std::uint8_t* r, int) { peaks.push_back(PeakOf(r)); };
  wave->Start();
  Settle();
  ASSERT_TRUE(conn.Running());

  rig.sim->Play(wave->Handle(), kBurst);  // four buffers at once, two queued by the input
  Settle();
  TMMConnectorService::Instance()->RunPump();
  EXPECT_EQ(conn.QueuedBuffers(), 4) << "every buffer of the burst reached the connector";
  // Readings 0..2 of the first buffer are due within 2.3 ms of the burst's arrival.
  now += 2300;
  TMMConnectorService::Instance()->RunPump();
  EXPECT_EQ(left.BlockPeak(), 32767);
  EXPECT_EQ(right.BlockPeak(), 32767);
  EXPECT_GT(left.LevelSpots(), 0) << "the bar shows the transient";
  EXPECT_EQ(left.PeakSpot(), left.SpotCount());

  now += 4 * kBufferUs;  // the rest of the burst
  TMMConnectorService::Instance()->RunPump();
  EXPECT_EQ(peaks.size(), 40u) << "all ten readings of each of the four buffers";
  EXPECT_EQ(std::count(peaks.begin(), peaks.end(), 32767), 1);
  EXPECT_EQ(rig.sim->Losses(wave->Handle()).droppedFrames, 0u);
  wave->Close();
}

// Within a frame of the pump a meter takes every reading that is due but composes its bar
// once, at the frame's end, showing the last of them; fed outside a frame (one reading at a
// time), it composes at every reading that changes its bar.
TEST_F(DisplayPaceTest, AMeterComposesOncePerFrameAtTheFramesEnd) {
  QWidget host;
  host.resize(40, 320);
  TMMLevel shown{&host, ticks};
  shown.SetChannel(chLeft);
  shown.SetKind(lkVertical);
  shown.SetBounds(0, 0, 17, 300);
  host.show();
  Settle();
  ASSERT_TRUE(shown.isVisible());
  int composed = 0, spotsComposed = -1;
  shown.SetOnPaint([&](QObject*) {
    ++composed;
    spotsComposed = shown.LevelSpots();
  });
  auto k = std::make_unique<TMMConnector>(nullptr, ticks);
  k->SetClock([this] { return now; });
  const TWaveFormatEx f = MakePCMFormat(2, 16, 44100);
  k->SetWaveFormat(&f);
  k->SetLevel1(&shown.Core());
  k->SetBufferSize(kBytes);
  k->Opened();
  k->Started();
  Settle();  // the repaint for the meter's new format included
  composed = 0;
  // Ten readings, each louder than the one before, so that each changes the bar (the last
  // 48 bytes make no reading).
  std::vector<std::uint8_t> rising(kBytes, 0);
  for (int frame = 0; frame < kBytes / 4; ++frame) {
    const auto l = std::int16_t(3000 * (std::min(frame / 50, 9) + 1));
    std::memcpy(&rising[std::size_t(frame) * 4], &l, 2);
  }
  k->ProcessData(rising.data(), kBytes);
  now += kBufferUs;  // all ten are due
  // No messages in the pump's step: Qt's own paints of the window stay out of the count.
  TMMConnectorService::SetMessageStep([] {});
  TMMConnectorService::Instance()->RunPump();
  TMMConnectorService::SetMessageStep(nullptr);
  EXPECT_EQ(shown.BlockPeak(), 30000);
  EXPECT_EQ(composed, 1) << "ten readings, one bar composed";
  EXPECT_EQ(spotsComposed, shown.LevelSpots());

  k->SetSynchronize(false);
  shown.ResetDisplay();
  composed = 0;
  k->ProcessData(rising.data(), kBytes);
  for (int i = 0; i < 10; ++i) k->DoTrigger();
  EXPECT_EQ(composed, 10) << "outside a frame every changed reading is composed at once";
  EXPECT_EQ(spotsComposed, shown.LevelSpots());
  k->Stopped();
}

// A meter that changed within a frame and goes away before the frame's end is left out
// there; the others of the frame still compose.
TEST_F(DisplayPaceTest, AMeterGoneBeforeTheFramesEndIsLeftOut) {
  QWidget host;
  host.resize(60, 320);
  auto* gone = new TMMLevel(&host, ticks);
  TMMLevel kept{&host, ticks};
  for (TMMLevel* m : {gone, &kept}) {
    m->SetKind(lkVertical);
    m->SetBounds(m == gone ? 0 : 20, 0, 17, 300);
  }
  host.show();
  Settle();
  int composed = 0;
  kept.SetOnPaint([&](QObject*) { ++composed; });
  DisplayPace::BeginFrame();
  gone->SetValue(100);
  kept.SetValue(100);
  EXPECT_EQ(composed, 0) << "held for the frame's end";
  delete gone;
  DisplayPace::EndFrame();
  EXPECT_EQ(composed, 1);
  EXPECT_EQ(kept.LevelSpots(), kept.SpotCount());
}

// The same arrivals released one by one (a reading per 50 us step, as the pump did) and at
// display pace (every reading due at each frame): the same readings in the same order, none
// before its time and none more than a frame after the one-by-one release.
TEST_F(DisplayPaceTest, ReleasesAtDisplayPaceEqualTheOneByOneRelease) {
  auto steady = [](int n) {
    std::vector<Arrival> a;
    for (int i = 0; i < n; ++i) a.push_back({i * kBufferUs, i});
    return a;
  };
  auto bursts = [](int n, int size) {
    std::vector<Arrival> a;
    for (int i = 0; i < n; ++i) a.push_back({(i / size) * size * kBufferUs, i});
    return a;
  };
  const std::map<std::string, std::pair<std::vector<Arrival>, std::vector<std::int64_t>>> cases = {
      {"steady, 60 frames a second", {steady(24), {}}},
      {"bursts of four", {bursts(24, 4), {}}},
      {"bursts of eight, late frames",
       {bursts(24, 8), {kFrameUs, 2 * kFrameUs, 5 * kFrameUs, 6 * kFrameUs, 11 * kFrameUs}}},
      {"irregular host",
       {{{0, 0},
         {3000, 1},
         {3100, 2},
         {40000, 3},
         {40000, 4},
         {40000, 5},
         {52000, 6},
         {90000, 7},
         {91000, 8},
         {150000, 9},
         {150000, 10},
         {150000, 11}},
        {}}},
  };
  for (const auto& [name, pattern] : cases) {
    SCOPED_TRACE(name);
    const auto& [arrivals, lateFrames] = pattern;
    const std::int64_t end = arrivals.back().at + 40 * kBufferUs;

    // One by one.
    now = kStart;
    auto one = Started();
    std::unique_ptr<std::vector<Release>> ref(Record(*one, now));
    std::size_t next = 0;
    for (std::int64_t t = 0; t <= end; t += 50) {
      now = kStart + t;
      for (; next < arrivals.size() && arrivals[next].at <= t; ++next) {
        const auto data = TaggedBuffer(arrivals[next].id);
        one->ProcessData(data.data(), kBytes, kStart + arrivals[next].at);
      }
      one->DoTrigger();
    }
    one.reset();

    // Display pace: buffers reach the connector at the frame after they arrived, with their
    // capture time, and each frame releases everything due.
    std::vector<std::int64_t> frames = lateFrames;
    if (frames.empty())
      for (std::int64_t t = kFrameUs; t <= end; t += kFrameUs) frames.push_back(t);
    frames.push_back(end + kFrameUs);
    now = kStart;
    auto paced = Started();
    std::unique_ptr<std::vector<Release>> got(Record(*paced, now));
    next = 0;
    for (std::int64_t t : frames) {
      now = kStart + t;
      for (; next < arrivals.size() && arrivals[next].at <= t; ++next) {
        const auto data = TaggedBuffer(arrivals[next].id);
        paced->ProcessData(data.data(), kBytes, kStart + arrivals[next].at);
      }
      paced->DeliverDue();
    }
    paced.reset();

    ASSERT_EQ(ref->size(), arrivals.size() * 10);
    ASSERT_EQ(got->size(), ref->size());
    std::int64_t longestGap = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
      longestGap = std::max(longestGap, frames[i] - frames[i - 1]);
    for (std::size_t i = 0; i < ref->size(); ++i) {
      const Release& r = (*ref)[i];
      const Release& g = (*got)[i];
      ASSERT_EQ(g.tag, r.tag) << "reading " << i;
      const int id = (r.tag - 1) / 10, k = (r.tag - 1) % 10;
      const std::int64_t due =
          kStart + arrivals[std::size_t(id)].at + 1000000LL * k * kReading / 176400;
      EXPECT_GE(g.at, due) << "reading " << i << " released early";
      EXPECT_LE(g.at, r.at + longestGap) << "reading " << i << " more than a frame late";
    }
  }
}

// Two seconds without a frame: the buffers of the stall reach the connector with their
// capture times at the next frame, which releases everything due at once; what lies more
// than half a second back is folded into one reading that keeps the stall's largest peak.
TEST_F(DisplayPaceTest, AStalledGuiThreadCatchesUpInOneFrameKeepingTheLargestPeak) {
  auto k = Started();
  std::unique_ptr<std::vector<Release>> log(Record(*k, now));
  const int stallBuffers = int(2'000'000 / kBufferUs);  // 172 buffers
  // Peaks of different size all through the stall; the largest early in it.
  std::map<int, std::int16_t> peaks = {{5, 20000}, {30, 31000}, {90, 25000}, {160, 12000}};
  for (int i = 0; i < stallBuffers; ++i) {
    const auto it = peaks.find(i);
    const auto data =
        it == peaks.end() ? TaggedBuffer(i % 100) : TaggedBuffer(i % 100, 3, it->second);
    k->ProcessData(data.data(), kBytes, kStart + i * kBufferUs);
  }
  now = kStart + stallBuffers * kBufferUs;
  k->DeliverDue();

  // The folded reading, first of the frame, carries the largest sample of every reading
  // folded into it.
  ASSERT_FALSE(log->empty());
  EXPECT_EQ((*log)[0].peak, 31000);
  TMMLevel probe{nullptr, ticks};  // the spots of the largest peak alone
  probe.SetChannel(chLeft);
  probe.SetPCMFormat(PCMPart(MakePCMFormat(2, 16, 44100)));
  const auto loudest = TaggedBuffer(0, 0, 31000);
  probe.FeedData(loudest.data());
  EXPECT_EQ(left.PeakSpot(), probe.LevelSpots())
      << "the peak marker holds the stall's largest peak";
  // Caught up: nothing that was due is left, and only about half a second of readings (and
  // the folded one) went to the meters instead of two seconds' worth.
  EXPECT_LE(k->QueuedBuffers(), 1);
  EXPECT_LT(log->size(), std::size_t(stallBuffers * 10 / 3));
  EXPECT_GT(log->size(), std::size_t(stallBuffers * 10 / 5));
  // The newest reading due is what the bar shows now.
  const int lastId = (stallBuffers - 1) % 100;
  EXPECT_EQ(left.BlockPeak(), lastId * 10 + 10) << "the bar shows the present, not the past";
}

}  // namespace
}  // namespace ostrel
