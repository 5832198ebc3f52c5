#include "audio/MMConect.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/MMConnectorService.h"

namespace ostrel {

namespace {
std::atomic<std::uint64_t> gNextSerial{1};
}  // namespace

TMMConnector::TMMConnector(QObject* owner, TickService& ticks)
    : TMMDSPComponent(owner), ticks_(ticks), serial_(gNextSerial++), clock_(&SystemMicroseconds) {
  timer_.setInterval(kTimerIntervalMs);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Trigger(); });
  TMMConnectorService::Register(this);
}

TMMConnector::~TMMConnector() {
  try {
    Stopped();
  } catch (...) {
    // A meter refusing its reset must not stop the destruction.
  }
  timer_.stop();
  for (LevelMeterCore* m : {level1_, level2_})
    if (m) m->RemoveHolder(this);
  TMMConnectorService::Unregister(this);
}

std::int64_t TMMConnector::SystemMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void TMMConnector::SetClock(MicroClock clock) {
  systemClock_ = !clock;
  clock_ = clock ? std::move(clock) : MicroClock(&SystemMicroseconds);
}

bool TMMConnector::OnGui() {
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

void TMMConnector::ResetMeters() {
  if (!OnGui()) {
    // The meters attached when it runs, if the connector still exists then.
    QMetaObject::invokeMethod(
        this, [this] { ResetMeters(); }, Qt::QueuedConnection);
    return;
  }
  for (LevelMeterCore* m : {level1_, level2_})
    if (m) m->ResetReadings();
}

void TMMConnector::EngineGone(LevelMeterCore* engine) {
  std::lock_guard lock(lock_);
  if (level1_ == engine) level1_ = nullptr;
  if (level2_ == engine) level2_ = nullptr;
}

// ---- Properties ---------------------------------------------------------------------------

bool TMMConnector::EnterIdle() {
  return TMMConnectorService::EnterIdle();
}

void TMMConnector::SetEnterIdle(bool v) {
  TMMConnectorService::SetEnterIdle(v);
}

void TMMConnector::LeavePump() {
  if (!countedInPump_) return;
  countedInPump_ = false;
  if (auto* service = TMMConnectorService::Instance()) service->RemoveMessageDriven();
}

void TMMConnector::PostStartIfRunnable() {
  auto* service = TMMConnectorService::Instance();
  if (!service) return;
  if (autoTrigger_ && triggerMethod_ == tmMessage && EnterIdle() && !service->IdleInstalled())
    service->InstallIdle();
  service->PostStart(this);
}

void TMMConnector::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  if (!v) {
    running_ = false;
    timer_.stop();
    LeavePump();
    {
      std::lock_guard lock(lock_);
      ClearQueue();  // what waited is not shown once the meters were reset
    }
    ResetMeters();
  } else if (active_ && realTime_) {
    PostStartIfRunnable();
  }
}

void TMMConnector::SetAutoTrigger(bool v) {
  if (v == autoTrigger_) return;
  autoTrigger_ = v;
  if (!v) {
    if (running_) {
      running_ = false;
      timer_.stop();
      LeavePump();
    }
  } else if (active_ && enabled_ && realTime_) {
    PostStartIfRunnable();
  }
}

void TMMConnector::SetSpeed(int v) {
  v = std::clamp(v, 1, kMaxSpeed);
  if (v == speed_) return;
  speed_ = v;
  if (auto* service = TMMConnectorService::Instance()) service->RecalcMaxSpeed();
}

void TMMConnector::SetTriggerMethod(TMMTriggerMethod v) {
  if (v == triggerMethod_) return;
  // A change while running does not move the connector between pump and timer: it keeps
  // its current delivery until it is started again (LeavePump keeps the count right).
  if (triggerMethod_ == tmMessage) timer_.stop();
  triggerMethod_ = v;
}

void TMMConnector::SetRealTime(bool v) {
  if (v == realTime_) return;
  if (IsOpen()) throw EMMConnectorError("Change to property while device was open");
  realTime_ = v;
}

void TMMConnector::SetLevel1(LevelMeterCore* meter) {
  SetLevel(level1_, level2_, meter);
}

void TMMConnector::SetLevel2(LevelMeterCore* meter) {
  SetLevel(level2_, level1_, meter);
}

void TMMConnector::SetLevel(LevelMeterCore*& slot, LevelMeterCore* other, LevelMeterCore* meter) {
  if (meter == slot || (meter && meter == other)) return;
  {
    std::lock_guard lock(lock_);
    if (slot) slot->RemoveHolder(this);
    slot = meter;
    if (meter) meter->AddHolder(this);
    ClearQueue();
  }
  if (meter) SetupDisplays();
}

// ---- Formats and displays ------------------------------------------------------------------

void TMMConnector::SetWaveFormat(const TWaveFormatEx* format) {
  TMMDSPComponent::SetWaveFormat(format);
  SetupDisplays();
}

void TMMConnector::SetupDisplays() {
  const TWaveFormatEx* format = WaveFormat();
  if (!format) return;
  TPCMWaveFormat pcm;
  if (active_) {
    pcm = displayFormat_;
  } else {
    converting_ = false;
    isPCM_ = format->wFormatTag == WAVE_FORMAT_PCM;
    // No codec service stands behind AutoConvert here: a non-PCM chain stays silent.
    if (!isPCM_) return;
    pcm = PCMPart(*format);
  }
  silenceByte_ = pcm.wBitsPerSample == 8 ? 0x80 : 0;
  for (LevelMeterCore* m : {level1_, level2_})
    if (m) m->TakeFormat(pcm);
}

// ---- Chain notifications -------------------------------------------------------------------

void TMMConnector::Started() {
  TMMDSPComponent::Started();
  const TWaveFormatEx* format = WaveFormat();
  if (!format || active_) return;
  {
    std::lock_guard lock(lock_);
    if (format->wFormatTag == WAVE_FORMAT_PCM) {
      isPCM_ = true;
      displayFormat_ = PCMPart(*format);
      bufferBytes_ = std::max(BufferSize(), 0);
      // Room for kCatchUpUs of audio and a few buffers more, so that a burst never has to
      // be folded before it was due.
      const std::int64_t avg = displayFormat_.nAvgBytesPerSec;
      const std::int64_t per = std::max(bufferBytes_, 1);
      slotCount_ =
          int(std::clamp<std::int64_t>((avg * kCatchUpUs / 1000000 + per - 1) / per + 4, 4, 4096));
      // Fresh pages: only the slots a burst really needs become resident.
      buffer_ = MakeUntouchedArray<std::uint8_t>(std::size_t(per) * std::size_t(slotCount_));
      slotArrival_.reset(new std::int64_t[std::size_t(slotCount_)]());
      slotLength_.reset(new int[std::size_t(slotCount_)]());
      folded_.reset(new std::uint8_t[std::size_t(per)]());
      displayData_ = buffer_.get();
    }
    // Non-PCM with AutoConvert would open a converter; there is none (see SetupDisplays).
    ClearQueue();
    dataLength_ = 0;
    if (!displayData_) return;
  }
  if (auto* service = TMMConnectorService::Instance()) service->RecalcMaxSpeed();
  active_ = true;
  SetupDisplays();
  if (enabled_ && realTime_) PostStartIfRunnable();
}

void TMMConnector::Stopped() {
  if (active_) {
    active_ = false;
    if (running_) {
      running_ = false;
      timer_.stop();
    }
    LeavePump();
    paused_ = false;
    StopSilenceFeed();
    {
      std::lock_guard lock(lock_);
      converting_ = false;
      ClearQueue();
      buffer_.reset();
      slotArrival_.reset();
      slotLength_.reset();
      folded_.reset();
      slotCount_ = 0;
      bufferBytes_ = 0;
      displayData_ = nullptr;
      dataLength_ = 0;
    }
    if (refreshOnStop_) ResetMeters();
  }
  TMMDSPComponent::Stopped();
}

void TMMConnector::FillSilence() {
  std::lock_guard lock(lock_);
  if (!displayData_) return;
  // What waited is not shown: the display buffer becomes one buffer of silence, so the feed
  // has readings to hand out even when no buffer had arrived before the pause.
  ClearQueue();
  std::memset(displayData_, silenceByte_, std::size_t(bufferBytes_));
  slotLength_[0] = bufferBytes_;
  dataLength_ = bufferBytes_;
}

void TMMConnector::Paused() {
  if (active_ && !paused_) {
    paused_ = true;
    FillSilence();
    if (realTime_) StartSilenceFeed();
  }
  TMMDSPComponent::Paused();
}

void TMMConnector::Restarted() {
  paused_ = false;
  if (realTime_) StopSilenceFeed();
  TMMDSPComponent::Restarted();
}

void TMMConnector::Reset() {
  if (active_) FillSilence();
}

// ---- Silence feed --------------------------------------------------------------------------

void TMMConnector::StartSilenceFeed() {
  if (silenceFeed_ != kNoTick) return;
  int interval = 25;
  const int avg = displayFormat_.nAvgBytesPerSec;
  if (bufferBytes_ <= 8191 && avg > 0) interval = int(std::int64_t(bufferBytes_) * 1000 / avg);
  silenceFeed_ = ticks_.RegisterTick(
      interval, false, [this](void*) { SilenceTick(); }, this);
  if (silenceFeed_ == kNoTick) throw EOutOfResources("Not enough timers available");
}

void TMMConnector::StopSilenceFeed() {
  const TickHandle feed = silenceFeed_;
  silenceFeed_ = kNoTick;
  silenceRearm_ = false;
  {
    std::lock_guard lock(lock_);
    ClearQueue();
  }
  // Not under our lock: the tick thread may be waiting to run the feed right now.
  ticks_.UnregisterTick(feed);
}

void TMMConnector::SilenceTick() {
  // Tick thread: no lock, no meter; the next delivery on the GUI thread re-arms.
  if (!paused_) return;
  silenceArrival_.store(Now(), std::memory_order_relaxed);
  silenceRearm_.store(true, std::memory_order_release);
}

// ---- Data ----------------------------------------------------------------------------------

void TMMConnector::ProcessData(const void* data, int bytes) {
  ProcessData(data, bytes, Now());
}

void TMMConnector::ProcessData(const void* data, int bytes, std::int64_t arrival) {
  if (!enabled_ || paused_ || !(isPCM_ || converting_) || !data || bytes <= 0) return;
  {
    std::lock_guard lock(lock_);
    // A stopped connector has no buffer and takes nothing.
    if (!displayData_ || !active_) return;
    arrival_ = arrival;
    dataLength_ = std::min(bytes, bufferBytes_);
    if (dataLength_ <= 0) return;
    // Outside real time each buffer shows its own first reading at once: what is left of
    // the one before is dropped.
    if (!realTime_) ClearQueue();
    if (!level1_ && !level2_) {
      ClearQueue();  // nothing to deliver to: only the newest buffer is kept
      std::memcpy(displayData_, data, std::size_t(dataLength_));
      return;
    }
    // The queue is full only when the GUI thread fell far behind: the oldest buffer goes
    // into the folded reading, keeping its peaks.
    if (queued_ == slotCount_) FoldHead(ReadingBytes());
    const int slot = (head_ + queued_) % slotCount_;
    std::memcpy(displayData_ + std::size_t(slot) * std::size_t(bufferBytes_), data,
                std::size_t(dataLength_));
    slotArrival_[slot] = arrival;
    slotLength_[slot] = dataLength_;
    ++queued_;
  }
  if (!realTime_ && autoTrigger_) {
    if (OnGui()) {
      DoTrigger();
    } else if (auto* service = TMMConnectorService::Instance()) {
      pendingTriggers_.fetch_add(1);
      service->PostTrigger(this);
    }
  }
}

void TMMConnector::BufferReady(TWaveHdr* header) {
  const TWaveHdr* source = header;
  if (synchronize_ && header && header->dwBytesRecorded > 0 && header->Substitute())
    source = header->Substitute();
  if (source) {
    // The capture time the stream stamped is on the system's steady clock.
    const std::int64_t captured = systemClock_ && header ? header->CaptureTime() : 0;
    ProcessData(source->Data(), int(source->dwBytesRecorded), captured > 0 ? captured : Now());
  }
  TMMDSPComponent::BufferReady(header);
}

void TMMConnector::BufferLoad(TWaveHdr* header, bool& more) {
  TMMDSPComponent::BufferLoad(header, more);
  if (header) ProcessData(header->Data(), int(header->dwBytesRecorded));
}

// ---- Delivery queue (under lock_) -----------------------------------------------------------

int TMMConnector::ReadingBytes() const {
  int u = level1_ ? level1_->BlockBytes() : 0;
  if (level2_) u = std::max(u, level2_->BlockBytes());
  return u;
}

void TMMConnector::TakeSilenceRearm() {
  if (!silenceRearm_.exchange(false, std::memory_order_acquire) || !paused_) return;
  // The silence buffer in slot 0 is handed out again from its start.
  ClearQueue();
  if (level1_ || level2_) {
    slotArrival_[0] = arrival_ = silenceArrival_.load(std::memory_order_relaxed);
    queued_ = 1;
  }
}

void TMMConnector::ClearQueue() {
  head_ = 0;
  queued_ = 0;
  levelPosition_ = 0;
  foldPending_ = false;
}

std::int64_t TMMConnector::DueOf(int slot, int position) const {
  const std::uint32_t avg = displayFormat_.nAvgBytesPerSec;
  return slotArrival_[slot] + (avg > 0 ? std::int64_t(1000000) * position / std::int64_t(avg) : 0);
}

void TMMConnector::Feed(const std::uint8_t* reading, int u) {
  if (ReadingTap) ReadingTap(reading, u);
  if (level1_) level1_->FeedReading(reading);
  if (level2_) level2_->FeedReading(reading);
}

void TMMConnector::FoldReading(const std::uint8_t* reading, int u) {
  std::uint8_t* acc = folded_.get();
  if (!foldPending_) {
    std::memcpy(acc, reading, std::size_t(u));
    foldPending_ = true;
    return;
  }
  // Sample by sample the one further from silence: every channel keeps its largest peak.
  if (displayFormat_.wBitsPerSample == 8) {
    for (int i = 0; i < u; ++i)
      if (std::abs(int(reading[i]) - 128) > std::abs(int(acc[i]) - 128)) acc[i] = reading[i];
    return;
  }
  for (int i = 0; i + 1 < u; i += 2) {
    std::int16_t a, b;
    std::memcpy(&a, acc + i, 2);
    std::memcpy(&b, reading + i, 2);
    if (std::abs(int(b)) > std::abs(int(a))) std::memcpy(acc + i, &b, 2);
  }
}

void TMMConnector::FoldHead(int u) {
  if (queued_ == 0) return;
  const std::uint8_t* data = displayData_ + std::size_t(head_) * std::size_t(bufferBytes_);
  if (u > 0)
    for (int p = levelPosition_; p + u <= slotLength_[head_]; p += u) FoldReading(data + p, u);
  PopHead();
}

void TMMConnector::PopHead() {
  --queued_;
  levelPosition_ = 0;
  // An empty queue starts again at the first slot, so the slots in use stay few.
  head_ = queued_ == 0 ? 0 : (head_ + 1) % slotCount_;
}

void TMMConnector::FoldOverdue(std::int64_t now, int u) {
  if (!synchronize_ || u <= 0) return;
  while (queued_ > 0) {
    const int length = slotLength_[head_];
    if (levelPosition_ + u > length) {  // the buffer is used up
      PopHead();
      continue;
    }
    if (now - DueOf(head_, levelPosition_) <= kCatchUpUs) return;
    FoldReading(displayData_ + std::size_t(head_) * std::size_t(bufferBytes_) + levelPosition_, u);
    levelPosition_ += u;
  }
}

bool TMMConnector::ReleaseNext(std::int64_t now, int u) {
  if (foldPending_) {
    foldPending_ = false;
    Feed(folded_.get(), u);
    return true;
  }
  while (queued_ > 0) {
    const int start = levelPosition_;
    if (start + u > slotLength_[head_] || u <= 0) {
      // Used up (its last bytes, shorter than a reading, are not shown): the next buffer.
      PopHead();
      continue;
    }
    if (synchronize_ && now - DueOf(head_, start) < 0) return false;
    levelPosition_ += u;
    Feed(displayData_ + std::size_t(head_) * std::size_t(bufferBytes_) + start, u);
    return true;
  }
  return false;
}

void TMMConnector::DoTrigger() {
  if (!enabled_ || !(running_ || (!realTime_ && active_)) || !displayData_) return;
  {
    std::lock_guard lock(lock_);
    TakeSilenceRearm();
    if (queued_ > 0 || foldPending_) {
      const int u = ReadingBytes();
      const std::int64_t now = Now();
      FoldOverdue(now, u);
      ReleaseNext(now, u);
    }
  }
  if (OnTrigger) OnTrigger(this);
}

void TMMConnector::DeliverDue() {
  if (!synchronize_) {
    DoTrigger();
    return;
  }
  if (!enabled_ || !(running_ || (!realTime_ && active_)) || !displayData_) return;
  {
    std::lock_guard lock(lock_);
    TakeSilenceRearm();
    if (queued_ > 0 || foldPending_) {
      const int u = ReadingBytes();
      const std::int64_t now = Now();
      FoldOverdue(now, u);
      while (ReleaseNext(now, u)) {
      }
    }
  }
  if (OnTrigger) OnTrigger(this);
}

void TMMConnector::Trigger() {
  if (!enabled_) return;
  if (!running_ && (realTime_ || !active_)) return;
  if (autoTrigger_ && triggerMethod_ != tmTimer) return;
  if (pendingTriggers_.load() > 0) return;
  if (OnGui()) {
    DoTrigger();
    return;
  }
  if (auto* service = TMMConnectorService::Instance()) {
    pendingTriggers_.fetch_add(1);
    service->PostTrigger(this);
  }
}

// ---- Service messages ----------------------------------------------------------------------

bool TMMConnector::PumpDriven() const {
  return autoTrigger_ && triggerMethod_ == tmMessage && enabled_ && running_;
}

void TMMConnector::HandleStartMessage() {
  // A second start message for a running connector (Enabled toggled twice) must not count
  // it twice, or the pump would never stop.
  if (!active_ || running_) return;
  pendingTriggers_ = 0;
  running_ = true;
  if (!autoTrigger_) return;
  if (triggerMethod_ == tmMessage) {
    if (auto* service = TMMConnectorService::Instance()) {
      countedInPump_ = true;
      service->AddMessageDriven();
      service->PostPump();
    }
  } else {
    timer_.start();
  }
}

void TMMConnector::HandleTriggerMessage() {
  // Counted off whatever happens, so one failed delivery does not block later triggers.
  struct Release {
    std::atomic<int>& count;
    ~Release() {
      if (count.fetch_sub(1) <= 0) count.fetch_add(1);
    }
  } release{pendingTriggers_};
  DoTrigger();
}

// ---- State ----------------------------------------------------------------------------------

bool TMMConnector::LevelPending() const {
  std::lock_guard lock(lock_);
  return queued_ > 0 || foldPending_;
}

int TMMConnector::QueuedBuffers() const {
  std::lock_guard lock(lock_);
  return queued_ + (foldPending_ ? 1 : 0);
}

int TMMConnector::LevelPosition() const {
  std::lock_guard lock(lock_);
  return levelPosition_;
}

int TMMConnector::DataLength() const {
  std::lock_guard lock(lock_);
  return dataLength_;
}

std::int64_t TMMConnector::ArrivalTime() const {
  std::lock_guard lock(lock_);
  return arrival_;
}

}  // namespace ostrel
