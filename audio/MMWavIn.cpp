/*
 * Records audio from the platform's wave-input table and feeds the buffers into the processing
 * chain. Open validates the device and format, opens the device, waits for its open notice and
 * prepares the buffer headers. Notices arrive as events on a hidden window on the GUI thread; in
 * thread mode, buffers go on to a capture thread. Each returned buffer is trimmed to the record
 * limit, passed to the taps and the chain, and queued again. A stop asked for inside a buffer
 * handler is deferred through a posted message, and Close waits for it. Errors set lastError_,
 * fire OnError and throw, and Close swallows them.
 */
#include "audio/MMWavIn.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "platform/ExceptionReport.h"
#include "platform/audio/CombinedWaveIn.h"

namespace ostrel {

using namespace wavein_text;

namespace {
// The line break of the platform's messages: LF, then CR.
const QString kBreak = QStringLiteral("\n\r");
}  // namespace

// ---- Notification window ------------------------------------------------------------------

// The component's hidden window on the GUI thread: the device's notifications and the
// deferred stop arrive here as events.
class TWaveInNotifyWindow : public QObject {
 public:
  // The owner deletes this window in its destructor, so the owner outlives it.
  explicit TWaveInNotifyWindow(TMMCustomWaveIn* owner) : owner_(owner) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() != TWaveInNotifyEvent::EventType()) return QObject::event(e);
    auto* n = static_cast<TWaveInNotifyEvent*>(e);
    n->Received();
    owner_->HandleNotify(n->msg, n->handle, n->header);
    return true;
  }

 private:
  TMMCustomWaveIn* owner_;
};

// ---- Critical section ------------------------------------------------------------------------

TMMCustomWaveIn::CsGuard::CsGuard(TMMCustomWaveIn& w) : w_(w), locked_(w.csActive_) {
  // The guard locks only if locking was on when it was built, and it remembers that, so it unlocks
  // even if csActive_ changes meanwhile.
  if (locked_) w_.cs_.lock();
}

TMMCustomWaveIn::CsGuard::~CsGuard() {
  if (locked_) w_.cs_.unlock();
}

// ---- Creation -------------------------------------------------------------------------------

TMMCustomWaveIn::TMMCustomWaveIn(QObject* owner, std::shared_ptr<TWaveInTable> platform)
    : TMMCustomSoundComponent(owner), platform_(std::move(platform)) {
  // The device count is taken once here; SetDeviceID looks it up again for numbers past it.
  numDevs_ = platform_ ? int(platform_->waveInGetNumDevs()) : 0;
  window_ = new TWaveInNotifyWindow(this);
  RebuildFormat();  // 8-bit mono 11025 Hz
  SetDeviceID(0);   // fills ProductName
}

TMMCustomWaveIn::~TMMCustomWaveIn() {
  // This flag silences OnStop and OnClose during teardown. Closing first has the device return its
  // headers before they are freed below.
  destroying_ = true;
  if (handle_ != 0) Close();
  if (thread_) thread_->End(5000);
  delete window_;
  window_ = nullptr;
  // Closed frees the headers at close; this covers any headers still held.
  for (TWaveHdr*& h : headers_) {
    void* p = h;
    allocator_.Free(p);
    h = nullptr;
  }
  allocator_.FreeAll();
}

TMMWaveIn::TMMWaveIn(QObject* owner, std::shared_ptr<TWaveInTable> platform)
    : TMMCustomWaveIn(owner, platform ? std::move(platform) : BindPlatform()) {}

namespace {
std::shared_ptr<TWaveInTable>& DefaultPlatform() {
  static std::shared_ptr<TWaveInTable> platform;
  return platform;
}
}  // namespace

// A platform installed through SetDefaultPlatform takes precedence; otherwise the shared
// CombinedWaveIn table is used.
std::shared_ptr<TWaveInTable> TMMWaveIn::BindPlatform() {
  if (DefaultPlatform()) return DefaultPlatform();
  return CombinedWaveIn::Shared();
}

void TMMWaveIn::SetDefaultPlatform(std::shared_ptr<TWaveInTable> platform) {
  DefaultPlatform() = std::move(platform);
}

// ---- Errors ------------------------------------------------------------------------------------

void TMMCustomWaveIn::FireEvent(const TNotifyEvent& event) {
  if (event) event(this);
}

// This always throws after OnError, so callers never continue past it.
void TMMCustomWaveIn::Error(const QString& message) {
  lastError_ = message;
  FireEvent(OnError);
  throw EMMWaveInError(message.toStdString());
}

void TMMCustomWaveIn::PlatformError(const QString& message) {
  lastError_ = message;
  FireEvent(OnError);
  throw EMMWaveInError(message.toStdString());
}

QString TMMCustomWaveIn::PlatformMessage(const char* prefix, MMRESULT code) {
  char text[256] = {};
  // The body falls back to the unknown-error text when there is no platform or the lookup fails;
  // at most 255 bytes are requested, so the buffer stays terminated.
  QString body = QString::fromLatin1(kUnknownError);
  if (platform_ && platform_->waveInGetErrorText(code, text, 255) == MMSYSERR_NOERROR)
    body = QString::fromLocal8Bit(text);
  return QString::fromLatin1(prefix) + kBreak + body;
}

void TMMCustomWaveIn::Check(const char* prefix, MMRESULT code) {
  // The result is recorded even on success.
  lastResult_ = code;
  if (code != MMSYSERR_NOERROR) PlatformError(PlatformMessage(prefix, code));
}

bool TMMCustomWaveIn::OnGuiThread() const {
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

void TMMCustomWaveIn::Delay(int ms) {
  // An installed waitDelay_ replaces both waits below.
  if (waitDelay_) {
    waitDelay_(ms);
    return;
  }
  if (OnGuiThread()) {
    if (QCoreApplication::closingDown()) return;
    // Re-entrant on purpose: other inputs' buffers, the connectors' pump and user input
    // are all handled inside this wait, including this component's own notifications.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// ---- Properties ------------------------------------------------------------------------------

void TMMCustomWaveIn::SetDeviceID(TMMDeviceId v) {
  // Properties are refused while open. Example: with 2 devices counted at creation, an id of 3
  // recounts; if 4 devices now exist, it is accepted. Out-of-range ids become InvalidId, and the
  // product name stays the no-device text.
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  // Devices can join while the program runs (JACK clients): a number past the count taken
  // at creation is looked up again before it is refused.
  if (platform_ && v >= numDevs_) numDevs_ = int(platform_->waveInGetNumDevs());
  productName_ = QString::fromLatin1(kNoDevice);
  if (numDevs_ > 0 && v >= -1 && v < numDevs_) {
    lastResult_ = platform_->waveInGetDevCaps(v, &caps_, sizeof caps_);
    if (lastResult_ == MMSYSERR_NOERROR)
      productName_ = QString::fromLocal8Bit(caps_.szPname, int(qstrnlen(caps_.szPname, 31)));
  }
  deviceId_ = (v < -1 || v >= numDevs_) ? InvalidId : v;
}

void TMMCustomWaveIn::SetFirstChannel(int v) {
  v = std::max(v, 0);
  if (v == firstChannel_) return;
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  firstChannel_ = v;
}

TInputLosses TMMCustomWaveIn::Losses() const {
  TInputLosses all = lossesBefore_;
  // lossesBefore_ holds the counts of streams already closed; a live handle adds those of the
  // current stream.
  if (const HWAVEIN h = handle_.load(); h != 0 && platform_) {
    const TInputLosses now = platform_->Losses(h);
    all.droppedFrames += now.droppedFrames;
    all.overruns += now.overruns;
  }
  return all;
}

void TMMCustomWaveIn::SetSourcePorts(const std::vector<std::string>& ports) {
  if (ports == sourcePorts_) return;
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  sourcePorts_ = ports;
}

void TMMCustomWaveIn::SetDeviceChannels(int v) {
  // Only 1 or 2 device channels are accepted.
  v = std::clamp(v, 1, 2);
  if (v == deviceChannels_) return;
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  deviceChannels_ = v;
}

void TMMCustomWaveIn::SetStreamName(const QString& name) {
  // The bindings read it from the notification target when they open the device.
  if (window_) window_->setObjectName(name);
}

void TMMCustomWaveIn::SetNumBuffers(int v) {
  // Counts of 1 or less are ignored, and counts above kMaxBuffers are capped.
  if (v <= 1) return;
  v = std::min(v, kMaxBuffers);
  if (v == numBuffers_) return;
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  numBuffers_ = v;
}

void TMMCustomWaveIn::SetCallBackMode(TMMCBMode v) {
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  if (v == cmCallback) {
    // Buffers may not be handled inside the audio callback here: it must stay real-time
    // safe, so the mode is refused with the component's notice.
    ShowComponentMessage(QStringLiteral("TMMWaveIn"),
                         QStringLiteral("\"CallBacks\" are called at interrupt time !") + kBreak +
                             QStringLiteral("This is currently only supported under Windows 95"));
    return;
  }
  callBackMode_ = v;
}

TMMMode TMMCustomWaveIn::Mode() const {
  // 3 to 8 channels read as multichannel. SetMode handles only mono and stereo and ignores other
  // modes.
  return channels_ == 1 ? mMono : channels_ == 2 ? mStereo : mMultiChannel;
}

void TMMCustomWaveIn::SetMode(TMMMode v) {
  if (v == mMono)
    SetChannels(1);
  else if (v == mStereo)
    SetChannels(2);
}

void TMMCustomWaveIn::SetChannels(int v) {
  // Counts of 3 or 5 to 8 fail IsValidPCMFormat, so SetWaveFormat stores such a record as built
  // and does not read it back into the properties.
  v = std::clamp(v, 1, 8);
  if (v == channels_) return;
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  channels_ = v;
  RebuildFormat();
}

void TMMCustomWaveIn::SetBitLength(TMMBits v) {
  if (v != b8Bit && v != b16Bit) return;
  if (v == bitLength_) return;
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  bitLength_ = v;
  RebuildFormat();
}

void TMMCustomWaveIn::SetSampleRate(int v) {
  v = std::clamp(v, 8000, kMaxSampleRate);
  if (v == sampleRate_) return;
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  sampleRate_ = v;
  RebuildFormat();
}

void TMMCustomWaveIn::RebuildFormat() {
  // Bit-length ordinal 0 gives 8 bits and ordinal 1 gives 16.
  const TWaveFormatEx f = MakePCMFormat(channels_, (int(bitLength_) + 1) * 8, sampleRate_);
  SetWaveFormat(&f);
}

void TMMCustomWaveIn::SetWaveFormat(const TWaveFormatEx* format) {
  // Close is a no-op when the device is closed; when it is open, it lets the setters below run
  // without refusal.
  Close();
  if (IsValidPCMFormat(format)) {
    // Copy first: the setters below hand intermediate records through here again.
    const TWaveFormatEx f = *format;
    // Each setter returns early if its value is unchanged; a changed value re-enters here through
    // RebuildFormat. Example: going from 8-bit mono 11025 Hz to 16-bit stereo 44100 Hz passes
    // through 8-bit mono 44100 Hz and then 16-bit mono 44100 Hz, and the final call stores f
    // itself.
    SetSampleRate(int(f.nSamplesPerSec));
    SetBitLength(f.wBitsPerSample == 16 ? b16Bit : b8Bit);
    SetChannels(f.nChannels);
    TMMCustomSoundComponent::SetWaveFormat(&f);
  } else {
    TMMCustomSoundComponent::SetWaveFormat(format);
  }
  // The byte limit depends on the format, so it is recomputed.
  maxRecordBytes_ = ComputeMaxRecordBytes();
}

int TMMCustomWaveIn::BufferSize() const {
  // While the device is open, the size cut to whole blocks that the buffers really have.
  if (StateHas(wiOpened)) return OpenSizeFor(ConfiguredBufferSize());
  return ConfiguredBufferSize();
}

void TMMCustomWaveIn::SetBufferSize(int bytes) {
  // The minimum is 32 bytes. Cached allocator blocks are freed because their size no longer
  // matches.
  bytes = std::max(bytes, 32);
  if (bytes == ConfiguredBufferSize()) return;
  if (StateHas(wiOpened)) Error(kPropertyWhileOpen);
  TMMCustomSoundComponent::SetBufferSize(bytes);
  allocator_.FreeAll();
}

void TMMCustomWaveIn::SetPriority(TThreadPriority v) {
  // A thread started later takes the stored priority; a running thread is changed at once.
  priority_ = v;
  if (thread_) thread_->SetPriority(v);
}

int TMMCustomWaveIn::ComputeMaxRecordBytes() const {
  // A negative time means no limit. Any unit other than milliseconds or samples is taken as bytes.
  if (maxRecordTime_ < 0) return INT_MAX;
  const TWaveFormatEx* f = WaveFormat();
  if (!f || f->nBlockAlign == 0 || f->nAvgBytesPerSec == 0 || f->nSamplesPerSec == 0)
    return INT_MAX;
  const std::int64_t align = f->nBlockAlign;
  std::int64_t bytes = maxRecordTime_;
  auto upToBlocks = [align](std::int64_t num, std::int64_t den) {
    // num / den bytes, taken up to the next whole number of blocks
    const std::int64_t blockDen = den * align;
    // Example: 1 ms of 16-bit stereo 44100 Hz gives num 176400 and blockDen 4000, so (176400 +
    // 3999) / 4000 = 45 blocks, or 180 bytes rounded up from 176.4.
    return (num + blockDen - 1) / blockDen * align;
  };
  if (timeFormat_ == tfMillisecond)
    bytes = upToBlocks(std::int64_t(maxRecordTime_) * f->nAvgBytesPerSec, 1000);
  else if (timeFormat_ == tfSample)
    bytes = upToBlocks(std::int64_t(maxRecordTime_) * f->nAvgBytesPerSec, f->nSamplesPerSec);
  if (bytes > INT_MAX) return INT_MAX;
  // Byte counts are cut down to whole blocks; 1001 bytes with align 4 give 1000.
  return int(bytes - bytes % align);
}

void TMMCustomWaveIn::SetTimeFormat(TMMTimeFormats v) {
  if (v == timeFormat_) return;
  const TWaveFormatEx* f = WaveFormat();
  // An unlimited capture stays unlimited in any unit.
  if (maxRecordTime_ >= 0 && f && f->nAvgBytesPerSec > 0) {
    const std::int64_t bytes = maxRecordBytes_;
    std::int64_t value = bytes;
    if (v == tfMillisecond)
      value = bytes * 1000 / f->nAvgBytesPerSec;
    else if (v == tfSample)
      value = bytes * f->nSamplesPerSec / f->nAvgBytesPerSec;
    maxRecordTime_ = int(std::min<std::int64_t>(value, INT_MAX));
  }
  timeFormat_ = v;
  maxRecordBytes_ = ComputeMaxRecordBytes();
}

void TMMCustomWaveIn::SetMaxRecordTime(int v) {
  maxRecordTime_ = v;
  maxRecordBytes_ = ComputeMaxRecordBytes();
}

// ---- Format check ----------------------------------------------------------------------------

namespace {
// The standard-format bit that must be advertised; 0 when the format has none to test.
std::uint32_t RequiredFormatBit(const TWaveFormatEx& f) {
  int group;
  // The rate groups are 8000 to 11025, 11026 to 22050 and 22051 to 48000 Hz. Other rates, or
  // channel and bit counts outside 1 or 2 and 8 or 16, leave nothing to test.
  if (f.nSamplesPerSec >= 8000 && f.nSamplesPerSec <= 11025)
    group = 0;
  else if (f.nSamplesPerSec >= 11026 && f.nSamplesPerSec <= 22050)
    group = 1;
  else if (f.nSamplesPerSec >= 22051 && f.nSamplesPerSec <= 48000)
    group = 2;
  else
    return 0;
  if (f.nChannels != 1 && f.nChannels != 2) return 0;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return 0;
  return StandardFormatBit(group, f.nChannels == 2, f.wBitsPerSample == 16);
}
}  // namespace

MMRESULT TMMCustomWaveIn::OpenOnPlatform(HWAVEIN* handle, QObject* target, std::uint32_t flags) {
  // Named source ports take precedence over device and channel selection.
  if (!sourcePorts_.empty())
    return platform_->waveInOpenPorts(handle, sourcePorts_, WaveFormat(), target, flags);
  return platform_->waveInOpenChannels(handle, deviceId_, firstChannel_, deviceChannels_,
                                       WaveFormat(), target, flags);
}

bool TMMCustomWaveIn::FormatCheck() {
  if (deviceId_ < -1 || deviceId_ >= numDevs_) return false;
  const TWaveFormatEx* f = WaveFormat();
  if (!f) return false;
  // A query-only open, with no handle and no target, asks whether the device accepts the format.
  lastResult_ = OpenOnPlatform(nullptr, nullptr, WAVE_FORMAT_QUERY);
  if (lastResult_ != MMSYSERR_NOERROR) return false;
  // A non-PCM format passes once the query accepts it; PCM must also have its capability bit when
  // one applies.
  if (f->wFormatTag != WAVE_FORMAT_PCM) return true;
  TWaveInCaps caps{};
  lastResult_ = platform_->waveInGetDevCaps(deviceId_, &caps, sizeof caps);
  if (lastResult_ != MMSYSERR_NOERROR) return false;
  const std::uint32_t bit = RequiredFormatBit(*f);
  if (bit == 0 || (caps.dwFormats & bit) != 0) return true;
  lastResult_ = WAVERR_BADFORMAT;
  return false;
}

// ---- Open ---------------------------------------------------------------------------------

void TMMCustomWaveIn::Open() {
  // These checks raise before anything changes.
  if (numDevs_ == 0) Error(kNoDevice);
  if (deviceId_ == InvalidId) Error(kInvalidDeviceId);
  if (!WaveFormat()) Error(kInvalidFormat);
  if (StateHas(wiOpened)) Close();
  // If the close was deferred, the device is left as it is and nothing opens.
  if (StateHas(wiOpened) || closing_) return;
  if (followDeviceRate_) {
    // Taken afresh at every open: a sound server may have changed its rate meanwhile.
    const std::uint32_t rate = platform_->DeviceRate(deviceId_);
    // A device rate outside 8000 Hz to kMaxSampleRate keeps the current rate.
    if (rate >= 8000 && rate <= std::uint32_t(kMaxSampleRate)) SetSampleRate(int(rate));
  }
  closing_ = resetting_ = stopping_ = stopPosted_ = false;
  try {
    if (!FormatCheck())
      PlatformError(QStringLiteral("WaveInOpen:") + kBreak +
                    QString::fromLatin1(kCannotRecordFormat));
    handle_ = 0;
    deliversFloats_ = false;
    closePending_ = false;
    // In window mode, buffers are handled on the GUI thread and CsGuard does not lock. Otherwise
    // locking is on before the thread starts and the device opens.
    if (callBackMode_ != cmWindow) {
      csActive_ = true;
      if (callBackMode_ == cmThread) StartThread();
    }
    HWAVEIN h = 0;
    Check("WaveInOpen:", OpenOnPlatform(&h, window_, 0));
    // HandleNotify accepts notices only for the stored handle, so the wait below can see the open
    // notice only after this line.
    handle_ = h;
    // The tap is installed only if one is set, and the lambda checks again because it may be
    // cleared later.
    deliversFloats_ =
        CapturedFloatTap &&
        platform_->SetFloatTap(h, [this](const float* stereo, std::size_t frames, bool gap) {
          if (CapturedFloatTap) CapturedFloatTap(*this, stereo, frames, gap);
        });

    // While the chain hears of the open, the component reads as closed.
    const TMMWaveInStates saved = state_;
    // BufferSize then returns the configured size, which the chain walk hands to each element
    // before its Opened.
    state_ = wiClosed;
    ChainWalk(TMMChainNotification::Opened);
    state_ = saved;

    // This waits up to kWaitTries times kWaitDelayMs for the open notice to set wiOpened.
    for (int i = 0; i < kWaitTries && !StateHas(wiOpened); ++i) Delay(kWaitDelayMs);
    if (!StateHas(wiOpened))
      Error(QStringLiteral("WaveInOpen:") + kBreak + QString::fromLatin1(kCannotOpen));

    const int size = BufferSize();  // the open size: whole blocks, at least one
    for (int i = 0; i < numBuffers_; ++i) {
      if (headers_[i]) continue;
      // Each block holds the header followed by the data, which starts kHeaderBytes in.
      void* block = allocator_.Alloc(0, std::size_t(kHeaderBytes + size));
      if (!block) Error(kNoHeaderMemory);
      auto* hdr = new (block) TWaveHdr();
      hdr->SetData(static_cast<std::uint8_t*>(block) + kHeaderBytes);
      hdr->dwBufferLength = std::uint32_t(size);
      headers_[i] = hdr;
    }
    // Every header is prepared before Opened; any failure goes to the catch.
    for (int i = 0; i < numBuffers_; ++i)
      Check("WaveInPrepareHeader:",
            platform_->waveInPrepareHeader(handle_, headers_[i], kWaveHdrBaseSize));
    Opened();
  } catch (...) {
    FireEvent(OnError);
    // wiOpened is forced so that Close tears down whatever was set up, and wiClosed afterwards
    // leaves the component closed. Close swallows its own errors, so the original exception is
    // rethrown.
    state_ = wiOpened;
    Close();
    state_ = wiClosed;
    throw;
  }
}

void TMMCustomWaveIn::Opened() {
  // Open has already walked the chain, so only the base state and OnOpen remain.
  TMMDSPComponent::Opened();
  FireEvent(OnOpen);
}

// ---- Start, pause, restart -------------------------------------------------------------------

void TMMCustomWaveIn::QueueHeader(TWaveHdr* header) {
  // WHDR_DONE is cleared and WHDR_PREPARED kept before the buffer goes back to the device.
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  Check("WaveInAddBuffer:", platform_->waveInAddBuffer(handle_, header, kWaveHdrBaseSize));
  // The count rises only after the device accepted the buffer; a failure throws from Check first.
  CsGuard guard(*this);
  ++buffersOut_;
}

void TMMCustomWaveIn::Start() {
  try {
    if (!StateHas(wiOpened) || handle_ == 0) Open();
    if (!StateHas(wiOpened) || StateHas(wiStarted) || handle_ == 0) return;
    // The counters restart with every Start, and the limit is recomputed for the current format
    // and unit.
    bytesRecorded_ = 0;
    inHandler_ = 0;
    buffersOut_ = 0;
    stopPending_ = stopping_ = resetting_ = stopPosted_ = false;
    maxRecordBytes_ = ComputeMaxRecordBytes();
    for (int i = 0; i < numBuffers_; ++i) QueueHeader(headers_[i]);
    Started();
  } catch (...) {
    FireEvent(OnError);
    state_ = state_ | wiStarted;  // so that Close stops the device first
    Close();
    state_ = wiClosed;
    throw;
  }
}

void TMMCustomWaveIn::Started() {
  state_ = state_ | wiStarted;
  // A Pause before Start leaves the device stopped with its buffers queued; Restart starts it
  // later.
  if (!StateHas(wiPaused)) Check("WaveInStart:", platform_->waveInStart(handle_));
  ChainWalk(TMMChainNotification::Started);
  TMMDSPComponent::Started();
  FireEvent(OnStart);
}

void TMMCustomWaveIn::Pause() {
  try {
    if (!StateHas(wiOpened)) Open();
    if (StateHas(wiOpened) && !StateHas(wiPaused)) {
      // Pausing a component that is not started sets only the flag.
      if (StateHas(wiStarted)) Check("WaveInPause:", platform_->waveInStop(handle_));
      Paused();
    }
  } catch (...) {
    FireEvent(OnError);
    Close();
    throw;
  }
}

void TMMCustomWaveIn::Paused() {
  state_ = state_ | wiPaused;
  ChainWalk(TMMChainNotification::Paused);
  TMMDSPComponent::Paused();
  FireEvent(OnPause);
}

void TMMCustomWaveIn::Restart() {
  // Only a started and paused component restarts.
  if (!StateHas(wiStarted) || !StateHas(wiPaused)) return;
  try {
    Check("WaveInRestart:", platform_->waveInStart(handle_));
    Restarted();
  } catch (...) {
    FireEvent(OnError);
    Close();
    throw;
  }
}

void TMMCustomWaveIn::Restarted() {
  state_ = state_ & ~wiPaused;
  ChainWalk(TMMChainNotification::Restarted);
  TMMDSPComponent::Restarted();
  FireEvent(OnRestart);
}

// ---- Buffers
// -------------------------------------------------------------------------------------

void TMMCustomWaveIn::BufferReturn(HWAVEIN, TWaveHdr* header) {
  if (!StateHas(wiStarted) || !header) return;
  if (resetting_ || stopping_) {
    // A stop is in progress: counted off once, delivered at most once, not queued again.
    if (!resetting_ && header->dwBytesRecorded > 0) BufferReady(header);
    CsGuard guard(*this);
    if (buffersOut_ > 0) --buffersOut_;
    if (buffersOut_ == 0) resetting_ = false;
    return;
  }
  // Stopped reads this count to defer a stop that is asked for inside a handler.
  ++inHandler_;
  {
    CsGuard guard(*this);
    if (buffersOut_ > 0) --buffersOut_;
  }
  std::exception_ptr failure;
  try {
    BufferReady(header);
    // After a stop request, the buffer is not queued again.
    if (!stopPending_) QueueHeader(header);
  } catch (...) {
    failure = std::current_exception();
    FireEvent(OnError);
  }
  // stopPosted_ is claimed once, shared with Stopped, so the deferred stop is posted only once.
  if (--inHandler_ == 0 && stopPending_ && !stopPosted_.exchange(true)) {
    // Stop was asked for inside the handler: finish it once the handler has returned.
    stopping_ = true;
    PostWaveInNotify(window_, kDeferredStopMessage, handle_, nullptr);
  }
  // The rethrow comes after the bookkeeping, so the count is back and any deferred stop is posted.
  if (failure) std::rethrow_exception(failure);
}

void TMMCustomWaveIn::BufferReady(TWaveHdr* header) {
  bytesRecorded_ += header->dwBytesRecorded;
  bool limit = false;
  // Example: with a limit of 1000 bytes and 900 recorded, a 200-byte header makes 1100; 100 bytes
  // are cut, so 100 are delivered and the total is 1000. A time of 0 never trims.
  if (maxRecordTime_ > 0 && bytesRecorded_ >= maxRecordBytes_) {
    const std::int64_t excess = bytesRecorded_ - maxRecordBytes_;
    header->dwBytesRecorded -=
        std::uint32_t(std::min<std::int64_t>(excess, header->dwBytesRecorded));
    bytesRecorded_ = maxRecordBytes_;
    limit = true;
  }
  // The tap sees the trimmed header.
  if (CapturedBufferTap) CapturedBufferTap(*this, *header);
  TMMCustomSoundComponent::BufferReady(header);
  // The stop comes after the chain has the last bytes, and not again while a stop runs.
  if (limit && !stopping_) Stop();
}

// ---- Stop
// ------------------------------------------------------------------------------------------

void TMMCustomWaveIn::Stop() {
  if (!StateHas(wiStarted) && !StateHas(wiPaused)) return;
  try {
    {
      CsGuard guard(*this);
      // stopping_ is set before the stop and resetting_ before the reset, so buffers returned by
      // each call take the matching path in BufferReturn.
      stopping_ = true;
      Check("WaveInStop:", platform_->waveInStop(handle_));
      resetting_ = true;
      Check("WaveInReset:", platform_->waveInReset(handle_));
    }
    // Inside a handler there is no wait, because Stopped defers instead; otherwise it waits for
    // the outstanding buffers.
    if (inHandler_ == 0)
      for (int i = 0; i < kWaitTries && buffersOut_ > 0; ++i) Delay(kWaitDelayMs);
    Stopped();
  } catch (...) {
    FireEvent(OnError);
    Close();
    throw;
  }
}

void TMMCustomWaveIn::Stopped() {
  if (!StateHas(wiStarted) && !StateHas(wiPaused)) return;
  if (inHandler_ > 0) {
    stopPending_ = true;
    // A handler on the capture thread may have left between the check and the flag without
    // seeing it; then nobody would finish the stop (nor a close waiting for it). Whichever
    // side claims stopPosted_ first posts the deferred stop.
    if (inHandler_ == 0 && !stopPosted_.exchange(true)) {
      stopping_ = true;
      PostWaveInNotify(window_, kDeferredStopMessage, handle_, nullptr);
    }
    return;
  }
  // Both flags clear, and any buffers still counted out are forgotten.
  state_ = state_ & ~(wiStarted | wiPaused);
  {
    CsGuard guard(*this);
    buffersOut_ = 0;
  }
  stopPending_ = false;
  ChainWalk(TMMChainNotification::Stopped);
  TMMDSPComponent::Stopped();
  if (!destroying_) FireEvent(OnStop);
  // A Close that waited for this deferred stop finishes here.
  if (closePending_) Close();
}

// ---- Close
// ---------------------------------------------------------------------------------------

void TMMCustomWaveIn::Close() {
  // The call does nothing while closed or already closing, unless Stopped resumes a deferred
  // close.
  if (!StateHas(wiOpened) || (closing_ && !closePending_)) return;
  try {
    closing_ = true;
    if (StateHas(wiStarted) || StateHas(wiPaused)) Stop();
    if (stopPending_) {
      // A stop deferred by the Stop call above leaves the close for Stopped.
      closePending_ = true;  // Stopped closes once the running handler has left
      return;
    }
    closePending_ = false;
    bool closeNoticeMissing = false;
    if (handle_ != 0) {
      platform_->waveInStop(handle_);
      platform_->waveInReset(handle_);
      for (int i = 0; i < kMaxBuffers; ++i) {
        TWaveHdr* h = headers_[i];
        if (!h) continue;
        int polls = 0;
        while (!(h->dwFlags & WHDR_DONE) && polls < 65000) ++polls;
        if (!(h->dwFlags & WHDR_DONE)) h->dwFlags = WHDR_DONE;
        Check("WaveInUnprepareHeader:",
              platform_->waveInUnprepareHeader(handle_, h, kWaveHdrBaseSize));
      }
      // The losses are read while the handle is still valid.
      const TInputLosses lost = platform_->Losses(handle_);
      Check("WaveInClose:", platform_->waveInClose(handle_));
      // The stream's counts go with it; the input keeps them for the whole run.
      lossesBefore_.droppedFrames += lost.droppedFrames;
      lossesBefore_.overruns += lost.overruns;
      // handle_ is cleared only in Closed, so HandleNotify can still accept the close notice
      // during this wait.
      for (int i = 0; i < kWaitTries && !StateHas(wiClosed); ++i) Delay(kWaitDelayMs);
      closeNoticeMissing = !StateHas(wiClosed);
    } else {
      // Without a handle there is no notice to wait for.
      state_ = wiClosed;
    }
    ChainWalk(TMMChainNotification::Closed);
    if (callBackMode_ == cmThread)
      EndThread();
    else
      csActive_ = false;
    // Closed clears the handle and frees the headers.
    Closed();
    if (closeNoticeMissing) {
      // The device took the close and the handle is gone: whatever notice may still come
      // is ignored, so the component is closed and can be opened again.
      state_ = wiClosed;
      Error(QStringLiteral("WaveInClose:") + kBreak + QString::fromLatin1(kCannotClose));
    }
  } catch (...) {
    // Close never raises: OnError has fired inside Error already.
    closing_ = false;
  }
}

void TMMCustomWaveIn::Closed() {
  // From here on, late notices fail the handle checks in HandleNotify and the thread callback.
  handle_ = 0;
  deliversFloats_ = false;
  for (TWaveHdr*& h : headers_) {
    if (!h) continue;
    void* p = h;
    allocator_.Free(p);
    h = nullptr;
  }
  closing_ = false;
  TMMDSPComponent::Closed();
  if (!destroying_) FireEvent(OnClose);
}

// ---- Capture thread
// ------------------------------------------------------------------------------

void TMMCustomWaveIn::StartThread() {
  CsGuard guard(*this);
  // The QPointer lets the queued lambda detect a deleted window and then leave the component
  // untouched.
  QPointer<QObject> window(window_);
  thread_ = std::make_unique<TMMWaveInThread>(
      [this](HWAVEIN h, TWaveHdr* header) {
        // Only headers from the current, nonzero handle are handled.
        if (h == handle_ && h != 0) BufferReturn(h, header);
      },
      [this, window](std::exception_ptr error) {
        // The GUI thread closes the component and reports: the chain's meters may only be
        // touched there.
        QMetaObject::invokeMethod(
            window.data(),
            [this, window, error] {
              if (!window) return;
              Close();
              Report(error);
            },
            Qt::QueuedConnection);
      });
  // A thread that does not start within 5000 ms is dropped, and the open fails.
  if (!thread_->Start(priority_, 5000)) {
    thread_.reset();
    Error(QStringLiteral("WaveIn:") + kBreak + QString::fromLatin1(kNoThread));
  }
}

void TMMCustomWaveIn::EndThread() {
  if (thread_) {
    thread_->End(5000);
    thread_.reset();
  }
  // Locking turns off only after the thread has ended.
  csActive_ = false;
}

// ---- Notifications
// -------------------------------------------------------------------------------

void TMMCustomWaveIn::HandleNotify(std::uint32_t msg, HWAVEIN handle, TWaveHdr* header) {
  if (handle == 0 || handle != handle_) return;  // a closed device's late notice
  switch (msg) {
    // These notices replace the whole state, which also clears the started and paused bits.
    case WIM_OPEN:
      state_ = wiOpened;
      return;
    case WIM_CLOSE:
      state_ = wiClosed;
      return;
    case WIM_DATA:
    case kDeferredStopMessage:
      break;
    default:
      return;
  }
  try {
    // In thread mode, data goes to the capture thread; otherwise it is handled here on the GUI
    // thread.
    if (msg == kDeferredStopMessage)
      Stop();
    else if (callBackMode_ == cmThread && thread_)
      thread_->Post(handle, header);
    else
      BufferReturn(handle, header);
  } catch (...) {
    // No caller can take this: close the device and let the application report it.
    const std::exception_ptr error = std::current_exception();
    Close();
    Report(error);
  }
}

void TMMCustomWaveIn::Report(std::exception_ptr error) {
  // Without an OnNotifyFailure handler, the application's ReportException takes the error.
  if (OnNotifyFailure)
    OnNotifyFailure(error);
  else
    ReportException(error);
}

}  // namespace ostrel
