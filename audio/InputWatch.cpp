#include "audio/InputWatch.h"

#include "audio/MMWavIn.h"
#include "platform/audio/WaveInTable.h"

namespace ostrel {

InputWatch::InputWatch(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("InputWatch"));
}

void InputWatch::SetInput(int k, TMMCustomWaveIn* input) {
  if (k >= 1 && k <= kInputs) slots_[std::size_t(k)].input = input;
}

void InputWatch::SetWanted(int k, bool wanted) {
  if (k < 1 || k > kInputs) return;
  Slot& s = slots_[std::size_t(k)];
  if (s.wanted == wanted) return;
  s.wanted = wanted;
  // What was reported stays: an input that comes back into the mode still lost is not
  // reported a second time, and one that captures again then is reported back.
  if (!wanted) s.missing = false;
  Shown();
}

void InputWatch::SetNone(int k, bool none) {
  if (k < 1 || k > kInputs) return;
  Slot& s = slots_[std::size_t(k)];
  s.none = none;
  if (none) {
    // Set to no source on purpose: no loss to report, and no return either.
    s.missing = false;
    s.lost = false;
    s.awaitingData = false;
    s.reason.clear();
  }
  Shown();
}

void InputWatch::SetMissing(int k, const QString& reason) {
  if (k < 1 || k > kInputs) return;
  Slot& s = slots_[std::size_t(k)];
  s.missing = true;
  s.none = false;
  SetLost(k, true, reason);
}

bool InputWatch::Lost(int k) const {
  if (k < 1 || k > kInputs) return false;
  const Slot& s = slots_[std::size_t(k)];
  return s.wanted && !s.none && s.lost;
}

bool InputWatch::None(int k) const {
  return k >= 1 && k <= kInputs && slots_[std::size_t(k)].none;
}

QString InputWatch::Reason(int k) const {
  return Lost(k) ? slots_[std::size_t(k)].reason : QString();
}

QString InputWatch::PlainReason(const TMMCustomWaveIn& input) {
  QString text;
  if (input.LastError().contains(QLatin1String(wavein_text::kCannotRecordFormat))) {
    // Both rates, so that the user sees what to change.
    const std::uint32_t own = input.Platform() ? input.Platform()->DeviceRate(input.DeviceID()) : 0;
    text = QStringLiteral("the device cannot record at the chosen %1 Hz").arg(input.SampleRate());
    if (own != 0 && int(own) != input.SampleRate())
      text += QStringLiteral("; it runs at %1 Hz (choose \"Follow the device\")").arg(own);
  } else {
    text = input.LastError();
    // The component's messages name the failed call, then break the line ("Name:" LF CR).
    const int colon = text.indexOf(QStringLiteral(":\n\r"));
    if (colon > 0 && !text.left(colon).contains(QLatin1Char(' '))) text = text.mid(colon + 3);
    text.replace(QStringLiteral("\n\r"), QStringLiteral(" "));
  }
  text.replace(QStringLiteral("''"), QStringLiteral("'"));
  text = text.trimmed();
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  if (text.isEmpty()) return QStringLiteral("the device stopped");
  if (text.size() > 1 && text[0].isUpper() && text[1].isLower()) text[0] = text[0].toLower();
  return text;
}

void InputWatch::Shown() {
  if (OnShow) OnShow();
}

void InputWatch::SetLost(int k, bool lost, const QString& reason) {
  Slot& s = slots_[std::size_t(k)];
  if (s.lost == lost && (!lost || s.reason == reason)) return;
  const bool changed = s.lost != lost;
  s.lost = lost;
  s.reason = lost ? reason : QString();
  if (changed && OnChange) OnChange(k, lost, s.reason);
  Shown();
}

void InputWatch::Update(int k) {
  Slot& s = slots_[std::size_t(k)];
  if (!s.input || !s.wanted || s.none) return;
  if (s.missing) return;  // stays lost until its source is found again
  const bool capturing = s.input->StateHas(wiStarted);
  if (!capturing && !s.lost) SetLost(k, true, PlainReason(*s.input));
  if (capturing && s.lost) {
    if (s.awaitingData && s.input->BytesRecorded() == s.startBytes) return;
    s.awaitingData = false;
    SetLost(k, false, {});
  }
}

void InputWatch::Refresh() {
  if (busy_) return;
  for (int k = 1; k <= kInputs; ++k) Update(k);
}

void InputWatch::Check() {
  if (busy_) return;
  Refresh();
  WatchProgress();
  WatchTitles();
  if (++checks_ % kRetryChecks == 0) Retry();
}

void InputWatch::WatchProgress() {
  for (int k = 1; k <= kInputs; ++k) {
    Slot& s = slots_[std::size_t(k)];
    // A paused input delivers nothing by design.
    if (!s.input || !s.wanted || s.none || s.lost || !s.input->StateHas(wiStarted) ||
        s.input->StateHas(wiPaused)) {
      s.lastBytes = -1;
      s.stalled = 0;
      continue;
    }
    const std::int64_t bytes = s.input->BytesRecorded();
    if (bytes != s.lastBytes) {
      s.lastBytes = bytes;
      s.stalled = 0;
      continue;
    }
    const int limit = bytes == 0 ? kFirstDataChecks : kStallChecks;
    if (++s.stalled < limit) continue;
    s.lastBytes = -1;
    s.stalled = 0;
    // Closed, so that the next retry opens the device afresh.
    s.input->Close();
    SetLost(k, true, QStringLiteral("no audio has come from the device for %1 seconds").arg(limit));
  }
}

QString InputWatch::Title(int k) const {
  return k >= 1 && k <= kInputs && !Lost(k) ? slots_[std::size_t(k)].title : QString();
}

void InputWatch::WatchTitles() {
  for (int k = 1; k <= kInputs; ++k) {
    Slot& s = slots_[std::size_t(k)];
    if (!s.input || !s.input->Platform()) continue;
    const bool capturing = s.wanted && !s.none && !s.lost && s.input->StateHas(wiStarted);
    const QString title =
        capturing ? QString::fromStdString(s.input->Platform()->NowPlaying(s.input->DeviceID()))
                  : QString();
    if (title.isEmpty() || title == s.title) {
      if (!capturing && !s.title.isEmpty()) {
        s.title.clear();
        Shown();
      }
      continue;
    }
    s.title = title;
    if (OnTitle) OnTitle(k, title);
    Shown();
  }
}

void InputWatch::Retry() {
  if (busy_) return;
  busy_ = true;
  for (int k = 1; k <= kInputs; ++k) {
    Slot& s = slots_[std::size_t(k)];
    if (!s.input || !s.wanted || s.none || !s.lost) continue;
    // The source is looked for afresh: a JACK client that restarted, or a device that was
    // plugged in again, may have another name or number now.
    if (FindDevice) {
      QString why;
      if (!FindDevice(k, why)) {
        s.missing = true;
        if (!why.isEmpty()) SetLost(k, true, why);
        continue;
      }
    } else if (s.missing) {
      continue;
    }
    s.missing = false;
    try {
      s.input->Close();
      s.input->Start();
    } catch (...) {
      // Still away: tried again at a later check.
    }
    if (!s.input->StateHas(wiStarted)) {
      // Lost still, now for the reason the device gives.
      SetLost(k, true, PlainReason(*s.input));
      continue;
    }
    s.awaitingData = true;
    s.startBytes = s.input->BytesRecorded();
    Update(k);
  }
  busy_ = false;
}

}  // namespace ostrel
