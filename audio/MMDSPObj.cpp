/*
 * Keeps every live chain element in one registry, links elements both ways with loop checks, and
 * copies the wave format down the chain. When a link changes, Broadcast tells every registered
 * element, and each one drops any stale back link of its own. SetOutput and SetInput stop the
 * element, detach the old partner, broadcast, link both sides and then push the format. A sound
 * device's notifications walk the elements around it, handing each one its buffer size before
 * Opened.
 */
#include "audio/MMDSPObj.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ostrel {

namespace {
const QString kInput = QStringLiteral("Input");
const QString kOutput = QStringLiteral("Output");
// A walk longer than this would mean a loop slipped past the link checks.
constexpr int kMaxChainLength = 4096;

// A function-local static, so the registry exists before the first element's constructor appends
// to it.
std::vector<TMMDSPComponent*>& Elements() {
  static std::vector<TMMDSPComponent*> elements;
  return elements;
}
}  // namespace

// ---- Wave-format records --------------------------------------------------------------------

int WaveFormatSize(const TWaveFormatEx& format) {
  // Example: a non-PCM record with cbSize 22 takes the base size plus 22 trailing bytes, while a
  // PCM record takes only the base size, whatever its cbSize says.
  return format.wFormatTag == WAVE_FORMAT_PCM ? int(sizeof(TWaveFormatEx))
                                              : int(sizeof(TWaveFormatEx)) + format.cbSize;
}

PWaveFormat CopyWaveFormat(const TWaveFormatEx* format) {
  if (!format) return nullptr;
  const int size = WaveFormatSize(*format);
  // Raw operator new of exactly the record's size pairs with WaveFormatDeleter's operator delete.
  PWaveFormat copy(static_cast<TWaveFormatEx*>(::operator new(std::size_t(size))));
  std::memcpy(copy.get(), format, std::size_t(size));
  // A PCM copy carries no trailing bytes, so its cbSize is set to match.
  if (copy->wFormatTag == WAVE_FORMAT_PCM) copy->cbSize = 0;
  return copy;
}

bool IsValidPCMFormat(const TWaveFormatEx* f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         (f->nChannels == 1 || f->nChannels == 2 || f->nChannels == 4) &&
         f->nSamplesPerSec >= std::uint32_t(kMinSampleRate) &&
         f->nSamplesPerSec <= std::uint32_t(kMaxSampleRate);
}

TWaveFormatEx MakePCMFormat(int channels, int bitsPerSample, int sampleRate) {
  TWaveFormatEx f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = std::uint16_t(channels);
  f.nSamplesPerSec = std::uint32_t(sampleRate);
  f.wBitsPerSample = std::uint16_t(bitsPerSample);
  // Example: 2 channels at 16 bits give a block align of 4 bytes, and at 44100 Hz that gives
  // 176400 bytes per second.
  f.nBlockAlign = std::uint16_t(channels * bitsPerSample / 8);
  f.nAvgBytesPerSec = std::uint32_t(f.nBlockAlign) * f.nSamplesPerSec;
  f.cbSize = 0;
  return f;
}

// ---- TMMDSPComponent ------------------------------------------------------------------------

TMMDSPComponent::TMMDSPComponent(QObject* owner) : TMMCustomDSPComponent(owner) {
  // Registering here lets Broadcast reach the element.
  Elements().push_back(this);
}

TMMDSPComponent::~TMMDSPComponent() {
  // SetWaveFormat reads this flag and forwards nothing downstream while it is set.
  destroying_ = true;
  // The survivors forget us (the framework's removal notice).
  if (output_ && output_->input_ == this) {
    output_->input_ = nullptr;
    output_->inputProperty_.clear();
  }
  if (input_ && input_->output_ == this) {
    input_->output_ = nullptr;
    input_->outputProperty_.clear();
  }
  input_ = output_ = nullptr;
  wfx_.reset();
  // Leaving the registry keeps later broadcasts from reaching this element.
  std::erase(Elements(), this);
}

const std::vector<TMMDSPComponent*>& TMMDSPComponent::ChainElements() {
  return Elements();
}

TMMDSPComponent* TMMDSPComponent::LinkByName(const QString& name) const {
  // The match ignores case, so "input" works too; any other name gives null.
  if (name.compare(kInput, Qt::CaseInsensitive) == 0) return input_;
  if (name.compare(kOutput, Qt::CaseInsensitive) == 0) return output_;
  return nullptr;
}

// b would become downstream, so the walk goes upstream through the inputs. Example: with A→B→C,
// C->SetOutput(A) walks B and then A, finds b, and refuses.
bool TMMDSPComponent::CanConnectOutput(TMMDSPComponent* b) const {
  if (!b || b == this) return false;
  // The target must take an input, either through its Input property or through the UseAsTarget
  // mark.
  if (!b->PublishesInput() && !b->UseAsTarget) return false;
  int steps = 0;
  for (const TMMDSPComponent* e = input_; e && steps < kMaxChainLength; e = e->input_, ++steps)
    if (e == b) return false;  // would close a loop
  return true;
}

// This mirrors CanConnectOutput: b would become upstream, so the walk goes downstream through the
// outputs.
bool TMMDSPComponent::CanConnectInput(TMMDSPComponent* b) const {
  if (!b || b == this) return false;
  if (!b->PublishesOutput() && !b->UseAsSource) return false;
  int steps = 0;
  for (const TMMDSPComponent* e = output_; e && steps < kMaxChainLength; e = e->output_, ++steps)
    if (e == b) return false;
  return true;
}

// Every live element hears of the change, and LinkChanged on each one decides whether it is
// affected.
void TMMDSPComponent::Broadcast(TMMDSPComponent* sender, bool outputSide, const QString& name) {
  // Copy: a handler may create or destroy elements.
  const std::vector<TMMDSPComponent*> all = Elements();
  for (TMMDSPComponent* e : all)
    if (std::find(Elements().begin(), Elements().end(), e) != Elements().end())
      e->LinkChanged(sender, outputSide, name);
}

// An element drops its link only if the sender is its partner on that side under the same property
// name and the sender's property still points here. Callers therefore broadcast while the sender's
// own link is still set.
void TMMDSPComponent::LinkChanged(TMMDSPComponent* sender, bool outputSide, const QString& name) {
  if (outputSide) {
    if (sender && sender == input_ && inputProperty_.compare(name, Qt::CaseInsensitive) == 0 &&
        sender->LinkByName(name) == this)
      SetInputLink(nullptr, QString());
  } else {
    if (sender && sender == output_ && outputProperty_.compare(name, Qt::CaseInsensitive) == 0 &&
        sender->LinkByName(name) == this)
      SetOutputLink(nullptr, QString());
  }
}

// Only this side is set; SetInput and SetOutput set both. Unlinking also clears the property name.
void TMMDSPComponent::SetInputLink(TMMDSPComponent* element, const QString& name) {
  input_ = element;
  inputProperty_ = element ? name : QString();
}

void TMMDSPComponent::SetOutputLink(TMMDSPComponent* element, const QString& name) {
  output_ = element;
  outputProperty_ = element ? name : QString();
}

// Order matters here. Equal or refused targets leave the links unchanged. The old output is told
// while this element's link to it still exists, and it then loses its input format. Broadcast for
// b comes before b->SetInputLink, because that call overwrites the back link that LinkChanged
// checks.
void TMMDSPComponent::SetOutput(TMMDSPComponent* b) {
  if (b == output_) return;
  if (b && !CanConnectOutput(b)) return;
  Stopped();
  if (TMMDSPComponent* c = output_) {
    Broadcast(this, true, kOutput);  // c drops its input link to us
    c->InputFormatChanged(nullptr);
    SetOutputLink(nullptr, QString());
  }
  if (!b) return;
  Broadcast(b, false, kInput);  // b's old input drops its output link
  SetOutputLink(b, kInput);
  b->SetInputLink(this, kOutput);
  UpdateFormat();
}

void TMMDSPComponent::SetInput(TMMDSPComponent* b) {
  if (b == input_) return;
  if (b && !CanConnectInput(b)) return;
  Stopped();
  if (input_) {
    Broadcast(this, false, kInput);  // the old input drops its output link to us
    // The element itself loses its incoming format.
    InputFormatChanged(nullptr);
    SetInputLink(nullptr, QString());
  }
  if (!b) return;
  Broadcast(b, true, kOutput);  // b's old output drops its input link
  SetInputLink(b, kOutput);
  b->SetOutputLink(this, kInput);
  UpdateFormat();
}

// An element with an input pulls that input's format; an element without one pushes its own format
// to its output. Both paths end in SetWaveFormat, which forwards the format downstream.
void TMMDSPComponent::UpdateFormat() {
  if (input_)
    InputFormatChanged(input_->WaveFormat());
  else if (output_)
    output_->InputFormatChanged(WaveFormat());
}

void TMMDSPComponent::InputFormatChanged(const TWaveFormatEx* format) {
  SetWaveFormat(format);
}

void TMMDSPComponent::SetWaveFormat(const TWaveFormatEx* format) {
  // The check compares pointers. Passing the element's own copy, as Loaded does, skips the copy
  // but still forwards it.
  if (format != wfx_.get()) {
    if (started_) Stopped();
    wfx_ = CopyWaveFormat(format);
  }
  // Each downstream element's InputFormatChanged calls its SetWaveFormat, so the format travels to
  // the end of the chain.
  if (!loading_ && !destroying_ && output_) output_->InputFormatChanged(wfx_.get());
}

void TMMDSPComponent::Loaded() {
  loading_ = false;
  SetWaveFormat(wfx_.get());
}

// Rounds down to whole blocks, with at least one block. Examples: 2048 bytes with align 6 give
// 2046; 3 bytes with align 4 give 0, which is raised to 4. With no format, or an align of 0, the
// size is unchanged.
int TMMDSPComponent::OpenSizeFor(int bytes) const {
  if (!wfx_ || wfx_->nBlockAlign == 0) return bytes;
  const int align = wfx_->nBlockAlign;
  return std::max(bytes - bytes % align, align);
}

// While open, this returns the size fixed at Opened.
int TMMDSPComponent::BufferSize() const {
  return open_ ? openSize_ : bufferSize_;
}

void TMMDSPComponent::SetBufferSize(int bytes) {
  if (bytes == bufferSize_) return;
  if (started_) Stopped();
  bufferSize_ = bytes;
}

void TMMDSPComponent::Opened() {
  // The open size is computed from the format current at open.
  openSize_ = OpenSizeFor(bufferSize_);
  open_ = true;
  started_ = false;
  paused_ = false;
}

void TMMDSPComponent::Closed() {
  open_ = false;
}

void TMMDSPComponent::Started() {
  // A start counts only while the element is open.
  if (open_) started_ = true;
}

void TMMDSPComponent::Paused() {
  paused_ = true;
}

void TMMDSPComponent::Restarted() {
  paused_ = false;
}

void TMMDSPComponent::Stopped() {
  started_ = false;
  paused_ = false;
}

// The same header passes through each downstream element in turn, and each element's own handler
// runs before the next element's.
void TMMDSPComponent::BufferReady(TWaveHdr* header) {
  if (OnBufferReady) OnBufferReady(this, header);
  if (output_) output_->BufferReady(header);
}

// A load pulls upstream. OnBufferLoaded runs only after the whole upstream chain has filled the
// header with recorded bytes.
void TMMDSPComponent::BufferLoad(TWaveHdr* header, bool& more) {
  if (OnBufferLoad) OnBufferLoad(this, header, more);
  if (input_) input_->BufferLoad(header, more);
  if (header && header->dwBytesRecorded > 0 && OnBufferLoaded) OnBufferLoaded(this, header);
}

// ---- TMMCustomSoundComponent ----------------------------------------------------------------

void TMMCustomSoundComponent::Tell(TMMDSPComponent* e, TMMChainNotification note) {
  // For a sound device, the virtual handler runs that device's own chain walk.
  switch (note) {
    case TMMChainNotification::Opened:
      e->Opened();
      break;
    case TMMChainNotification::Closed:
      e->Closed();
      break;
    case TMMChainNotification::Started:
      e->Started();
      break;
    case TMMChainNotification::Paused:
      e->Paused();
      break;
    case TMMChainNotification::Restarted:
      e->Restarted();
      break;
    case TMMChainNotification::Stopped:
      e->Stopped();
      break;
  }
}

// Example chain F1→D→F2→S2→F3, where D is this device. Opened gives F1, F2 and S2 D's buffer size
// and then Opened. S2's own walk meets D upstream, so it starts at S2 and tells only F3. For
// Closed and Stopped, S2 hears first, the walk stops at S2 without telling it again, and F1 and F2
// follow.
void TMMCustomSoundComponent::ChainWalk(TMMChainNotification note) {
  // Start at the top of the chain, unless another sound device lies upstream: that one
  // tells the elements between us itself.
  TMMDSPComponent* top = this;
  bool soundUpstream = false;
  int steps = 0;
  for (TMMDSPComponent* e = Input(); e && steps < kMaxChainLength; e = e->Input(), ++steps) {
    if (e->IsSoundDevice()) {
      soundUpstream = true;
      break;
    }
    top = e;
  }
  TMMDSPComponent* start = soundUpstream ? this : top;
  if (note == TMMChainNotification::Opened) soundUpstream_ = soundUpstream;

  const bool closing =
      note == TMMChainNotification::Closed || note == TMMChainNotification::Stopped;
  if (closing) {
    // The next sound device below hears it first.
    steps = 0;
    for (TMMDSPComponent* e = Output(); e && steps < kMaxChainLength; e = e->Output(), ++steps)
      if (e->IsSoundDevice()) {
        Tell(e, note);
        break;
      }
  }
  bool belowUs = false;
  steps = 0;
  for (TMMDSPComponent* e = start; e && steps < kMaxChainLength; e = e->Output(), ++steps) {
    if (e == this) {
      belowUs = true;
      continue;
    }
    if (e->IsSoundDevice()) {
      if (!belowUs) continue;
      if (!closing) {
        // The size is set before Opened because Opened derives the open size from it.
        if (note == TMMChainNotification::Opened) e->SetBufferSize(BufferSize());
        Tell(e, note);
      }
      break;
    }
    if (note == TMMChainNotification::Opened) e->SetBufferSize(BufferSize());
    Tell(e, note);
  }
}

// The chain hears of the open before this device marks itself open.
void TMMCustomSoundComponent::Opened() {
  ChainWalk(TMMChainNotification::Opened);
  TMMDSPComponent::Opened();
}

void TMMCustomSoundComponent::Closed() {
  ChainWalk(TMMChainNotification::Closed);
  TMMDSPComponent::Closed();
}

void TMMCustomSoundComponent::Started() {
  ChainWalk(TMMChainNotification::Started);
  TMMDSPComponent::Started();
}

void TMMCustomSoundComponent::Paused() {
  ChainWalk(TMMChainNotification::Paused);
  TMMDSPComponent::Paused();
}

void TMMCustomSoundComponent::Restarted() {
  ChainWalk(TMMChainNotification::Restarted);
  TMMDSPComponent::Restarted();
}

void TMMCustomSoundComponent::Stopped() {
  ChainWalk(TMMChainNotification::Stopped);
  TMMDSPComponent::Stopped();
}

}  // namespace ostrel
