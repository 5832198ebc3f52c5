#include "platform/audio/CaptureStream.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace ostrel {

namespace {
// The open streams; created, drained and destroyed on the GUI thread only.
std::vector<CaptureStream*>& OpenStreams() {
  static std::vector<CaptureStream*> streams;
  return streams;
}
}  // namespace

// One self-pipe wakes the GUI thread for every stream: the event loop polls its descriptors
// at every pass, and with a pipe per stream twelve inputs made every frame's polls walk
// twelve more descriptors. It lives from the first open stream to the last one closed, so
// it outlives every audio side that may write to it.
struct CaptureStream::WakePipe {
  int fds[2] = {-1, -1};
  QSocketNotifier* notifier = nullptr;

  WakePipe() {
    if (::pipe(fds) != 0) {
      fds[0] = fds[1] = -1;
      return;
    }
    for (int fd : fds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { Woken(); });
  }
  ~WakePipe() {
    delete notifier;
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

CaptureStream::CaptureStream(HWAVEIN handle, QObject* target, std::uint32_t frameBytes)
    : handle_(handle),
      target_(target),
      frameBytes_(std::max<std::uint32_t>(frameBytes, 1)),
      ringBytes_(std::size_t(frameBytes_) * kBacklogFrames),
      ring_(MakeUntouchedArray<std::uint8_t>(ringBytes_)),
      serial_(++opened_) {
  std::memset(ring_.get(), 0, std::min(kWarmBytes, ringBytes_));
  if (!wakePipe_) wakePipe_ = new WakePipe;
  wakeFd_ = wakePipe_->fds[1];
  OpenStreams().push_back(this);
}

std::size_t CaptureStream::ResidentRingBytes() const {
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = (ringBytes_ + page - 1) / page;
  std::vector<unsigned char> resident(pages);
  if (::mincore(ring_.get(), ringBytes_, resident.data()) != 0) return 0;
  return page * std::size_t(std::count_if(resident.begin(), resident.end(),
                                          [](unsigned char r) { return r & 1; }));
}

CaptureStream::~CaptureStream() {
  std::erase(OpenStreams(), this);
  if (OpenStreams().empty()) delete std::exchange(wakePipe_, nullptr);
}

template <typename Visit>
void CaptureStream::ForEachOpenStream(Visit visit) {
  // The list is in the order of opening, and a visit may close streams (a notification
  // delivered at once runs its handler) or open new ones: each step goes on with the first
  // stream opened after the one visited last, wherever the list now holds it.
  const auto& streams = OpenStreams();
  for (std::uint64_t last = 0;;) {
    const auto next = std::find_if(streams.begin(), streams.end(),
                                   [last](const CaptureStream* s) { return s->serial_ > last; });
    if (next == streams.end()) return;
    CaptureStream* s = *next;
    last = s->serial_;
    visit(s);
  }
}

bool CaptureStream::StillOpen(const CaptureStream* stream, std::uint64_t serial) {
  // Compared by address first: a closed stream is never read. A later stream at the same
  // address has a later serial.
  for (const CaptureStream* open : OpenStreams())
    if (open == stream) return open->serial_ == serial;
  return false;
}

// ---- Audio side ---------------------------------------------------------------------------

void CaptureStream::Wake() {
  if (wakePending_.exchange(true, std::memory_order_acq_rel)) return;
  const char byte = 1;
  if (wakeFd_ >= 0) {
    const auto written = ::write(wakeFd_, &byte, 1);  // a full pipe already wakes the reader
    (void)written;
  }
}

void CaptureStream::Fill(const void* data, std::size_t bytes, std::int64_t arrived) {
  auto* src = static_cast<const std::uint8_t*>(data);
  captured_.fetch_add(bytes, std::memory_order_relaxed);
  std::uint64_t w = write_.load(std::memory_order_relaxed);
  const std::uint64_t r = read_.load(std::memory_order_acquire);
  if (w == r && w % ringBytes_ >= std::min(kRestartBytes, ringBytes_ / 2)) {
    // Empty: go on from the ring's start. The reader stands at w and follows the jump.
    const std::uint64_t start = w - w % ringBytes_ + ringBytes_;
    jumpFrom_.store(w, std::memory_order_relaxed);
    jumpTo_.store(start, std::memory_order_relaxed);
    w = start;
    write_.store(w, std::memory_order_release);
  }
  // A reader still standing where the ring restarted owns no bytes of the gap it skips.
  std::uint64_t owned = r;
  if (r == jumpFrom_.load(std::memory_order_relaxed))
    owned = std::max(r, jumpTo_.load(std::memory_order_relaxed));
  const std::size_t room = ringBytes_ - std::size_t(w - owned);
  const std::size_t keep = std::min(bytes, room) / frameBytes_ * frameBytes_;
  if (bytes > keep) {
    const std::uint64_t lost = (bytes - keep) / frameBytes_;
    dropped_.fetch_add(lost, std::memory_order_relaxed);
    totalDropped_.fetch_add(lost, std::memory_order_relaxed);
  }
  std::size_t at = std::size_t(w % ringBytes_);
  for (std::size_t done = 0; done < keep;) {
    const std::size_t n = std::min(keep - done, ringBytes_ - at);
    if (src) {
      std::memcpy(ring_.get() + at, src + done, n);
    } else {
      std::memset(ring_.get() + at, 0, n);
    }
    done += n;
    at = (at + n) % ringBytes_;
  }
  write_.store(w + keep, std::memory_order_release);
  if (keep > 0) marks_.Push(Mark{w + keep, arrived});  // skipped when full
  if (!paced_.load(std::memory_order_relaxed)) Wake();
}

void CaptureStream::MarkFailed() {
  failed_.store(true, std::memory_order_release);
  Wake();  // paced or not: the loss is handled now, not at the next frame
}

std::int64_t CaptureStream::SteadyMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---- GUI side -----------------------------------------------------------------------------

std::int64_t CaptureStream::CaptureTimeOf(std::uint64_t end) {
  while (mark_.end < end)
    if (!marks_.Pop(mark_)) return 0;
  return mark_.us;
}

std::size_t CaptureStream::BytesWaiting() const {
  return std::size_t(write_.load(std::memory_order_acquire) -
                     read_.load(std::memory_order_relaxed));
}

std::size_t CaptureStream::TakeFromRing(std::uint8_t* dst, std::size_t bytes) {
  std::uint64_t r = read_.load(std::memory_order_relaxed);
  const std::uint64_t w = write_.load(std::memory_order_acquire);
  if (r == jumpFrom_.load(std::memory_order_relaxed)) {
    const std::uint64_t to = jumpTo_.load(std::memory_order_relaxed);
    if (to > r && to <= w) r = to;  // the writer restarted the empty ring
  }
  const std::size_t n = std::min<std::size_t>(bytes, w - r);
  std::size_t at = std::size_t(r % ringBytes_);
  for (std::size_t done = 0; done < n;) {
    const std::size_t run = std::min(n - done, ringBytes_ - at);
    std::memcpy(dst + done, ring_.get() + at, run);
    done += run;
    at = (at + run) % ringBytes_;
  }
  read_.store(r + n, std::memory_order_release);
  return n;
}

MMRESULT CaptureStream::Add(TWaveHdr* header) {
  if (!header || !header->Data() || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (Failed()) return MMSYSERR_NODRIVER;
  std::lock_guard lock(addMutex_);
  header->dwBytesRecorded = 0;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  if (!queued_.Push(header)) {
    header->dwFlags &= ~WHDR_INQUEUE;
    return MMSYSERR_NOMEM;
  }
  ++outstanding_;
  // Audio already waiting fills this buffer at once: wake the GUI side unless it drains
  // at its own pace anyway.
  if (!paced_.load(std::memory_order_relaxed) && BytesWaiting() > 0) Wake();
  return MMSYSERR_NOERROR;
}

bool CaptureStream::Return(TWaveHdr* header, std::uint32_t bytes, std::int64_t captured) {
  header->dwBytesRecorded = bytes;
  header->SetCaptureTime(captured);
  header->dwFlags = (header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
  --outstanding_;
  if (deliverNow_ && target_) {
    const std::uint64_t serial = serial_;
    TWaveInNotifyEvent notice(WIM_DATA, handle_, header);
    QCoreApplication::sendEvent(target_, &notice);
    return StillOpen(this, serial);
  }
  PostWaveInNotify(target_, WIM_DATA, handle_, header);
  return true;
}

void CaptureStream::Woken() {
  // Empty the pipe before clearing the flags: a wake-up written in between must stay in the
  // pipe, or its stream would never be woken again (its flag would read "pending" with an
  // empty pipe). Audio that came without a wake-up is taken by the drains below.
  char sink[64];
  while (wakePipe_ && ::read(wakePipe_->fds[0], sink, sizeof sink) > 0) {
  }
  ForEachOpenStream([](CaptureStream* s) {
    if (s->wakePending_.exchange(false)) s->Drain();
  });
}

void CaptureStream::SetFloatTap(FloatTap tap) {
  if (tap && !floatRing_) floatRing_ = std::make_unique<FrameRing>(kFloatBacklogFrames);
  floatTap_ = std::move(tap);
}

void CaptureStream::FillFloats(const float* left, const float* right, std::size_t frames) {
  FrameRing* ring = floatRing_.get();
  if (!ring) return;
  if (ring->Write(left, right, frames) < frames) floatGap_.store(true, std::memory_order_relaxed);
}

void CaptureStream::DrainFloats() {
  if (!floatRing_) return;
  // Handed over where they lie in the ring: the tap copies what it keeps.
  floatRing_->Consume(floatRing_->Capacity(), [this](const float* stereo, std::size_t n) {
    const bool gap = floatGap_.exchange(false, std::memory_order_relaxed);
    if (floatTap_) floatTap_(stereo, n, gap);
  });
}

int CaptureStream::Drain(bool deliverNow) {
  // Only the outermost drain delivers at once: a handler that stops its input drains again
  // from inside, and that drain posts as usual.
  struct Mode {
    CaptureStream* stream;  // a handler delivered at once may close it
    std::uint64_t serial;
    bool saved;
    Mode(CaptureStream* s, bool now) : stream(s), serial(s->serial_), saved(s->deliverNow_) {
      s->deliverNow_ = now && !saved;
    }
    ~Mode() {
      if (StillOpen(stream, serial)) stream->deliverNow_ = saved;
    }
  } mode{this, deliverNow};
  // No pipe here: at display pace most drains come from the frame, and an empty read would
  // cost a system call per stream per frame.
  DrainFloats();
  int returned = 0;
  // Whole buffers only: a partly filled one waits for the rest of its audio.
  for (;;) {
    if (!current_) {
      if (!queued_.Pop(current_)) break;
      fill_ = 0;
    }
    fill_ +=
        std::uint32_t(TakeFromRing(current_->Data() + fill_, current_->dwBufferLength - fill_));
    if (fill_ < current_->dwBufferLength) break;  // the ring is empty
    TWaveHdr* header = std::exchange(current_, nullptr);
    const std::uint32_t bytes = std::exchange(fill_, 0);
    ++returned;
    if (!Return(header, bytes, CaptureTimeOf(read_.load(std::memory_order_relaxed))))
      return returned;  // closed by the handler: nothing of this stream is left to touch
  }
  if (Failed() && !failureReturned_) {
    deliverNow_ = false;  // posted: a handler must not close the stream under ReturnAll
    // The device is gone and its audio side has ended: every buffer still out comes back,
    // so none is lost from the owner's pool.
    failureReturned_ = true;
    ReturnAll();
  }
  return returned;
}

int CaptureStream::DrainAll(bool deliverNow) {
  if (deliverNow) QCoreApplication::sendPostedEvents(nullptr, TWaveInNotifyEvent::EventType());
  int returned = 0;
  ForEachOpenStream([&](CaptureStream* s) { returned += s->Drain(deliverNow); });
  return returned;
}

void CaptureStream::SetPaced(bool paced) {
  if (paced_.exchange(paced) && !paced) DrainAll(false);
}

void CaptureStream::ReturnPartial() {
  Drain();  // leaves the partly filled buffer, if any, as the current one
  if (current_ && fill_ > 0) {
    TWaveHdr* header = std::exchange(current_, nullptr);
    Return(header, fill_);
    fill_ = 0;
  }
}

void CaptureStream::ReturnAll() {
  Drain();
  // A stopped device's waiting audio is not delivered after the stop.
  read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
  Mark dropped;
  while (marks_.Pop(dropped)) {
  }
  mark_ = Mark{};
  if (current_) {
    TWaveHdr* header = std::exchange(current_, nullptr);
    Return(header, fill_);
    fill_ = 0;
  }
  TWaveHdr* header = nullptr;
  while (queued_.Pop(header)) Return(header, 0);
}

void CaptureStream::Notify(std::uint32_t msg) {
  Drain();
  PostWaveInNotify(target_, msg, handle_, nullptr);
}

}  // namespace ostrel
