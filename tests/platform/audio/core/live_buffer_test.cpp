// A stream kept live: the connect burst caught up (what a long one brings beyond a backlog
// counted), never more than two seconds held, the sender's drifting clock absorbed by small
// counted corrections, nothing made up when the network runs dry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/audio/LiveBuffer.h"

namespace ostrel {
namespace {

constexpr int kRate = 48000;
constexpr std::size_t kTick = 480;  // the machine's clock asks 10 ms at a time

// A mono sender whose every frame carries its own number (modulo 2^15), so what comes out
// tells which audio it is.
struct Sender {
  std::int64_t next = 0;
  void Send(LiveBuffer& b, std::size_t frames) {
    std::vector<std::int16_t> block(frames);
    for (auto& s : block) s = std::int16_t(next++ % 32768);
    b.Push(block.data(), frames);
  }
};

std::vector<std::int16_t> Take(LiveBuffer& b, std::size_t frames) {
  std::vector<std::int16_t> out(frames);
  out.resize(b.Pull(out.data(), frames));
  return out;
}

TEST(LiveBufferTest, CatchesUpTheBurstAtConnectWithoutCountingIt) {
  LiveBuffer b(kRate, 1);
  Sender s;
  // Four seconds at once, as a server's burst at connect, in network-sized pieces.
  for (int i = 0; i < 40; ++i) s.Send(b, kRate / 10);
  const auto first = Take(b, kTick);
  ASSERT_EQ(first.size(), kTick);
  // What plays first is the newest half second, not the oldest audio.
  const std::int64_t expectFirst = s.next - kRate * LiveBuffer::kTargetMs / 1000;
  EXPECT_EQ(first.front(), std::int16_t(expectFirst % 32768));
  EXPECT_LE(b.BufferedFrames(), std::size_t(kRate * LiveBuffer::kTargetMs / 1000));
  EXPECT_EQ(b.CorrectedFrames(), 0u);
}

TEST(LiveBufferTest, CatchesUpABurstThatComesOnAfterThePlayingBegan) {
  // A server's burst whose rest comes just after the machine's clock first asked (the
  // decoder had delivered only the first of it), then the stream in real time: the rest is
  // caught up as the first part was, and nothing is counted.
  LiveBuffer b(kRate, 1);
  Sender s;
  s.Send(b, kRate / 2);
  ASSERT_EQ(Take(b, kTick).size(), kTick);
  s.Send(b, kRate * 14 / 10);
  for (int tick = 0; tick < 6000; ++tick) {  // a minute
    if (tick % 10 == 0) s.Send(b, 10 * kTick);
    Take(b, kTick);
  }
  EXPECT_EQ(b.CorrectedFrames(), 0u);
  EXPECT_LE(b.BufferedFrames(), std::size_t(kRate * LiveBuffer::kTargetMs / 1000));
}

TEST(LiveBufferTest, CountsWhatALongBurstAtConnectBringsBeyondABacklog) {
  // Five minutes at once, a long file sent as fast as the network takes it, in pieces of a
  // tenth of a second while the machine's clock asks 10 ms at a time now and then.
  LiveBuffer b(kRate, 1);
  Sender s;
  std::size_t played = 0, maxHeld = 0;
  for (int i = 0; i < 3000; ++i) {
    s.Send(b, kRate / 10);
    maxHeld = std::max(maxHeld, b.BufferedFrames());
    if (i % 20 == 0) played += Take(b, kTick).size();
  }
  EXPECT_LE(maxHeld, std::size_t(kRate * LiveBuffer::kMaxMs / 1000));
  // All that came went out, is held, or was let go; what was let go beyond the backlog
  // allowed at connect is counted.
  const std::uint64_t sent = std::uint64_t(s.next);
  const std::uint64_t dropped = sent - played - b.BufferedFrames();
  EXPECT_EQ(b.CorrectedFrames(), dropped - std::uint64_t(kRate) * LiveBuffer::kBacklogMs / 1000);
  // A new connection is allowed its backlog again.
  b.Clear();
  for (int i = 0; i < 40; ++i) s.Send(b, kRate / 10);
  EXPECT_EQ(b.CorrectedFrames(), dropped - std::uint64_t(kRate) * LiveBuffer::kBacklogMs / 1000);
}

struct DriftCase {
  const char* what;
  double senderSpeed;  // frames sent per frame the machine asks for
  bool corrects;
};

TEST(LiveBufferTest, HoldsTheLevelWhateverTheSendersClock) {
  const DriftCase cases[] = {
      {"same clock", 1.0, false},
      {"sender 0.5 % fast", 1.005, true},
      {"sender 0.5 % slow", 0.995, true},
  };
  for (const DriftCase& c : cases) {
    LiveBuffer b(kRate, 1);
    Sender s;
    double owed = 0;
    std::size_t played = 0, dry = 0, maxHeld = 0;
    std::int16_t last = -1;
    std::size_t jumps = 0;
    // Ten minutes: sends in 100 ms pieces, as a stream over TCP arrives, asks each 10 ms.
    for (int tick = 0; tick < 60000; ++tick) {
      owed += c.senderSpeed * kTick;
      if (tick % 10 == 0) {
        const auto frames = std::size_t(owed);
        owed -= double(frames);
        s.Send(b, frames);
      }
      maxHeld = std::max(maxHeld, b.BufferedFrames());
      const auto out = Take(b, kTick);
      played += out.size();
      if (tick > 100 && out.size() < kTick) ++dry;
      for (std::int16_t v : out) {
        if (last >= 0 && v != std::int16_t((last + 1) % 32768)) ++jumps;
        last = v;
      }
    }
    EXPECT_EQ(dry, 0u) << c.what << ": ran dry";
    EXPECT_LE(maxHeld, std::size_t(kRate * LiveBuffer::kMaxMs / 1000)) << c.what;
    // Close to the target in the end: the drift did not pile up or drain the buffer.
    const double level = double(b.BufferedFrames()) * 1000 / kRate;
    EXPECT_GT(level, LiveBuffer::kTargetMs - LiveBuffer::kLowMs - 100) << c.what;
    EXPECT_LT(level, LiveBuffer::kTargetMs + LiveBuffer::kHighMs + 100) << c.what;
    if (c.corrects) {
      // Half a percent of ten minutes is three seconds, absorbed in small steps, all counted.
      EXPECT_GT(b.CorrectedFrames(), std::uint64_t(kRate * 2)) << c.what;
      EXPECT_GT(jumps, 300u) << c.what;
    } else {
      EXPECT_EQ(b.CorrectedFrames(), 0u) << c.what;
      EXPECT_EQ(jumps, 0u) << c.what;
    }
  }
}

TEST(LiveBufferTest, LetsOldAudioGoBeyondTwoSecondsAndCountsIt) {
  LiveBuffer b(kRate, 1);
  Sender s;
  s.Send(b, kRate);  // fills up and starts
  for (int i = 0; i < 200; ++i) {  // two seconds of steady running: settled
    s.Send(b, kTick);
    Take(b, kTick);
  }
  ASSERT_EQ(b.CorrectedFrames(), 0u);
  const std::size_t before = b.BufferedFrames();
  s.Send(b, 3 * kRate);  // a late burst of three seconds
  EXPECT_EQ(b.BufferedFrames(), std::size_t(kRate * LiveBuffer::kTargetMs / 1000));
  EXPECT_EQ(b.CorrectedFrames(), before + 3 * kRate - b.BufferedFrames());
  // What plays next is the newest audio.
  const auto next = Take(b, kTick);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.front(),
            std::int16_t((s.next - kRate * LiveBuffer::kTargetMs / 1000) % 32768));
}

TEST(LiveBufferTest, MakesNothingUpWhenTheNetworkRunsDry) {
  LiveBuffer b(kRate, 2);
  std::vector<std::int16_t> block(2 * kRate, 1000);
  const auto target = std::size_t(kRate * LiveBuffer::kTargetMs / 1000);
  b.Push(block.data(), target);
  std::vector<std::int16_t> out(2 * kTick);
  std::size_t total = b.Pull(out.data(), kTick);  // starts running
  ASSERT_EQ(total, kTick);
  b.Push(block.data(), kRate - target);  // one second in all
  for (int i = 0; i < 300; ++i) total += b.Pull(out.data(), kTick);
  // Every frame that came went out once, and nothing more: no repeats while running dry.
  EXPECT_EQ(total, std::size_t(kRate));
  EXPECT_FALSE(b.Running());
  // Back only once the target's worth is there again.
  b.Push(block.data(), kTick);
  EXPECT_EQ(b.Pull(out.data(), kTick), 0u);
  b.Push(block.data(), target);
  EXPECT_EQ(b.Pull(out.data(), kTick), kTick);
}

}  // namespace
}  // namespace ostrel
