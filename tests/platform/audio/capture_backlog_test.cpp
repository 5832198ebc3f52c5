// The capture stream's backlog: audio that arrives in a burst larger than the queued
// buffers waits and reaches the next buffers in order, and only what overflows the
// backlog is dropped. The GUI side fills the buffers when it drains the stream.
#include "platform/audio/CaptureStream.h"
#include "platform/audio/WaveFormats.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

struct Buffer {
  TWaveHdr header;
  std::array<std::uint8_t, 8> data{};
  Buffer() {
    header.dwBufferLength = std::uint32_t(data.size());
    header.SetData(data.data());
    header.dwFlags = WHDR_PREPARED;
  }
  std::vector<int> Bytes() const { return {data.begin(), data.end()}; }
};

std::vector<int> Range(int from, int count) {
  std::vector<int> v(std::size_t(count), 0);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(CaptureBacklog, ABurstLargerThanTheQueuedBuffersArrivesWholeAndInOrder) {
  QObject target;
  CaptureStream stream(1, &target, /*frameBytes=*/4);
  Buffer first, second, third;
  ASSERT_EQ(stream.Add(&first.header), MMSYSERR_NOERROR);

  std::array<std::uint8_t, 24> burst{};
  std::iota(burst.begin(), burst.end(), 0);
  stream.Fill(burst.data(), burst.size());  // one buffer queued: 16 bytes must wait
  EXPECT_EQ(stream.Drain(), 1);
  EXPECT_EQ(first.Bytes(), Range(0, 8));
  EXPECT_EQ(stream.BytesWaiting(), 16u);
  EXPECT_EQ(stream.DroppedFrames(), 0u);

  ASSERT_EQ(stream.Add(&second.header), MMSYSERR_NOERROR);
  ASSERT_EQ(stream.Add(&third.header), MMSYSERR_NOERROR);
  std::array<std::uint8_t, 4> next{24, 25, 26, 27};
  stream.Fill(next.data(), next.size());  // the waiting bytes go out before the new ones
  EXPECT_EQ(stream.Drain(), 2);
  EXPECT_EQ(second.Bytes(), Range(8, 8));
  EXPECT_EQ(third.Bytes(), Range(16, 8));
  EXPECT_EQ(stream.DroppedFrames(), 0u);
}

TEST(CaptureBacklog, OnlyWhatOverflowsTheBacklogIsDroppedAndCounted) {
  QObject target;
  CaptureStream stream(1, &target, /*frameBytes=*/4);
  const std::uint64_t before = CaptureStream::TotalDroppedFrames();
  std::vector<std::uint8_t> flood(4 * (CaptureStream::kBacklogFrames + 10), 7);
  stream.Fill(flood.data(), flood.size());  // no buffer queued at all
  EXPECT_EQ(stream.DroppedFrames(), 10u);
  EXPECT_EQ(CaptureStream::TotalDroppedFrames() - before, 10u);

  // A stop gives everything back and forgets what waited: nothing old reaches a new start.
  stream.ReturnAll();
  Buffer fresh;
  ASSERT_EQ(stream.Add(&fresh.header), MMSYSERR_NOERROR);
  std::array<std::uint8_t, 8> start{1, 2, 3, 4, 5, 6, 7, 8};
  stream.Fill(start.data(), start.size());
  stream.Drain();
  EXPECT_EQ(fresh.Bytes(), Range(1, 8));
}

// A stream drained in time restarts its empty ring from the start again and again; the
// audio comes out whole and in order across every restart, also when the GUI side then
// falls behind by nearly the ring's size.
TEST(CaptureBacklog, TheRingRestartsWhenEmptyAndLosesNothing) {
  QObject target;
  CaptureStream stream(1, &target, /*frameBytes=*/4);
  struct Big {
    TWaveHdr header;
    std::array<std::uint8_t, 4096> data{};
  };
  auto big = std::make_unique<Big>();  // the header reaches its data by a 32-bit offset
  TWaveHdr& header = big->header;
  header.dwBufferLength = std::uint32_t(big->data.size());
  header.SetData(big->data.data());
  header.dwFlags = WHDR_PREPARED;
  std::vector<std::uint8_t> data(4096);
  auto out = [&] { return std::vector<std::uint8_t>(big->data.begin(), big->data.end()); };
  std::uint32_t next = 0;
  auto fill = [&] {
    for (std::size_t i = 0; i < data.size(); i += 4) std::memcpy(&data[i], &next, 4), ++next;
    stream.Fill(data.data(), data.size());
  };
  for (int round = 0; round < 3 * int(CaptureStream::kRestartBytes / data.size()); ++round) {
    fill();
    ASSERT_EQ(stream.Add(&header), MMSYSERR_NOERROR);
    ASSERT_EQ(stream.Drain(), 1);
    ASSERT_EQ(out(), data) << "round " << round;
  }
  // Behind by almost the whole ring: nothing is dropped, and it all arrives in order.
  const std::size_t behind = CaptureStream::kBacklogFrames * 4 / data.size() - 1;
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::size_t i = 0; i < behind; ++i) {
    fill();
    sent.push_back(data);
  }
  EXPECT_EQ(stream.DroppedFrames(), 0u);
  for (std::size_t i = 0; i < behind; ++i) {
    ASSERT_EQ(stream.Add(&header), MMSYSERR_NOERROR);
    ASSERT_EQ(stream.Drain(), 1);
    ASSERT_EQ(out(), sent[i]) << "buffer " << i;
  }
}

// What a stream holds in memory is reached at its start: traffic drained in time, round
// after round of the ring's restarts, brings no page more into memory; only a backlog deeper
// than the pages written at the start does, as far as it reaches.
TEST(CaptureBacklog, TheMemoryHeldIsReachedAtTheStart) {
  QObject target;
  CaptureStream stream(1, &target, /*frameBytes=*/4);
  const std::size_t warm = CaptureStream::kWarmBytes;
  ASSERT_LT(warm, CaptureStream::kBacklogFrames * 4);
  EXPECT_EQ(stream.ResidentRingBytes(), warm);

  struct Buffer {
    TWaveHdr header;
    std::array<std::uint8_t, 2048> data{};
  };
  auto buffer = std::make_unique<Buffer>();  // the header reaches its data by a 32-bit offset
  TWaveHdr& header = buffer->header;
  header.dwBufferLength = std::uint32_t(buffer->data.size());
  header.SetData(buffer->data.data());
  header.dwFlags = WHDR_PREPARED;
  const std::vector<std::uint8_t> data(buffer->data.size(), 7);
  auto drainOne = [&] {
    ASSERT_EQ(stream.Add(&header), MMSYSERR_NOERROR);
    ASSERT_EQ(stream.Drain(), 1);
  };
  // Many rounds of the ring's restarts, with backlogs of up to half the warm pages.
  for (int round = 0; round < 200; ++round) {
    const int backlog = 1 + round % int(warm / 2 / data.size());
    for (int i = 0; i < backlog; ++i) stream.Fill(data.data(), data.size());
    for (int i = 0; i < backlog; ++i) drainOne();
  }
  EXPECT_EQ(stream.ResidentRingBytes(), warm);

  // A stall deeper than the warm pages: the ring grows into memory as far as it reached.
  const int deep = int((warm + 65536) / data.size());
  for (int i = 0; i < deep; ++i) stream.Fill(data.data(), data.size());
  EXPECT_GE(stream.ResidentRingBytes(), warm + 65536 - CaptureStream::kRestartBytes);
  EXPECT_LE(stream.ResidentRingBytes(), warm + 65536 + CaptureStream::kRestartBytes + 4096);
  for (int i = 0; i < deep; ++i) drainOne();
  EXPECT_EQ(stream.DroppedFrames(), 0u);
}

// Counts the data notifications that reach it.
class DataCounter : public QObject {
 public:
  int data = 0;
  bool event(QEvent* e) override {
    if (e->type() != TWaveInNotifyEvent::EventType()) return QObject::event(e);
    if (static_cast<TWaveInNotifyEvent*>(e)->msg == WIM_DATA) ++data;
    return true;
  }
};

// Runs the event loop until `done` holds or two seconds pass.
template <typename Done>
void RunEventsUntil(Done done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  QCoreApplication::processEvents();  // and anything due with the last one
}

// Without the display-pace pump every stream wakes the GUI thread itself, all through one
// shared self-pipe: each stream the audio side filled is drained, the others are not, and a
// stream closed with its wake-up still pending (the first one opened) takes neither the pipe
// nor the others' wake-ups with it.
TEST(CaptureWake, EachFilledStreamIsDrainedThroughTheSharedPipe) {
  ASSERT_FALSE(CaptureStream::Paced());
  DataCounter goneTarget, a, b, c;
  auto gone = std::make_unique<CaptureStream>(1, &goneTarget, /*frameBytes=*/4);
  CaptureStream sa(2, &a, 4), sb(3, &b, 4), sc(4, &c, 4);
  Buffer goneBuffer, ba, bb, bc;
  for (auto [stream, buffer] : {std::pair{gone.get(), &goneBuffer}, std::pair{&sa, &ba},
                                std::pair{&sb, &bb}, std::pair{&sc, &bc}})
    ASSERT_EQ(stream->Add(&buffer->header), MMSYSERR_NOERROR);

  std::array<std::uint8_t, 8> audio{};
  std::iota(audio.begin(), audio.end(), 1);
  gone->Fill(audio.data(), audio.size());
  gone.reset();
  std::thread([&] {  // the audio side
    sa.Fill(audio.data(), audio.size());
    sc.Fill(audio.data(), audio.size());
  })
      .join();
  RunEventsUntil([&] { return a.data > 0 && c.data > 0; });
  EXPECT_EQ(a.data, 1);
  EXPECT_EQ(c.data, 1);
  EXPECT_EQ(b.data, 0);
  EXPECT_EQ(goneTarget.data, 0);
  EXPECT_EQ(ba.Bytes(), Range(1, 8));

  std::thread([&] { sb.Fill(audio.data(), audio.size()); }).join();
  RunEventsUntil([&] { return b.data > 0; });
  EXPECT_EQ(b.data, 1);
  EXPECT_EQ(bb.Bytes(), Range(1, 8));
}

// At display pace a frame drains every stream with its notifications delivered at once. A
// handler that closes its own stream (the user stopped that input) ends that stream's drain
// there and then: nothing of it is touched after, and the streams after it are drained in
// the same pass.
TEST(CaptureWake, AHandlerClosingItsStreamMidFrameLeavesTheOthersDrained) {
  std::unique_ptr<CaptureStream> first;
  struct Closer : DataCounter {
    std::unique_ptr<CaptureStream>* stream = nullptr;
    bool event(QEvent* e) override {
      const bool handled = DataCounter::event(e);
      if (data == 1 && *stream) stream->reset();
      return handled;
    }
  } closer;
  closer.stream = &first;
  DataCounter other;
  first = std::make_unique<CaptureStream>(1, &closer, /*frameBytes=*/4);
  CaptureStream second(2, &other, 4);
  Buffer a1, a2, b1;
  ASSERT_EQ(first->Add(&a1.header), MMSYSERR_NOERROR);
  ASSERT_EQ(first->Add(&a2.header), MMSYSERR_NOERROR);
  ASSERT_EQ(second.Add(&b1.header), MMSYSERR_NOERROR);
  std::array<std::uint8_t, 16> audio{};
  first->Fill(audio.data(), audio.size());  // two buffers' worth: the second never comes
  second.Fill(audio.data(), 8);

  EXPECT_EQ(CaptureStream::DrainAll(), 2);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(closer.data, 1);
  EXPECT_EQ(other.data, 1);
}

}  // namespace
}  // namespace ostrel
