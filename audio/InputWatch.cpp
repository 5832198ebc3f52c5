#include "audio/InputWatch.h"

#include "audio/MMWavIn.h"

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
  s.wanted = wanted;
  if (!wanted) {
    s.missing = false;
    SetLost(k, false, {});
  }
}

void InputWatch::SetMissing(int k, const QString& reason) {
  if (k < 1 || k > kInputs) return;
  slots_[std::size_t(k)].missing = true;
  SetLost(k, true, reason);
}

bool InputWatch::Lost(int k) const {
  return k >= 1 && k <= kInputs && slots_[std::size_t(k)].lost;
}

QString InputWatch::Reason(int k) const {
  return k >= 1 && k <= kInputs ? slots_[std::size_t(k)].reason : QString();
}

QString InputWatch::Reason(const TMMCustomWaveIn& input) {
  // The component's messages break lines as "LF CR"; one line reads better here.
  QString text = input.LastError();
  text.replace(QStringLiteral("\n\r"), QStringLiteral(" "));
  return text.isEmpty() ? QStringLiteral("The device stopped") : text;
}

void InputWatch::SetLost(int k, bool lost, const QString& reason) {
  Slot& s = slots_[std::size_t(k)];
  if (s.lost == lost && (!lost || s.reason == reason)) return;
  const bool changed = s.lost != lost;
  s.lost = lost;
  s.reason = lost ? reason : QString();
  if (changed && OnChange) OnChange(k, lost, s.reason);
}

void InputWatch::Update(int k) {
  Slot& s = slots_[std::size_t(k)];
  if (!s.input || !s.wanted) return;
  if (s.missing) return;  // stays lost until its device is found again
  const bool capturing = s.input->StateHas(wiStarted);
  if (!capturing && !s.lost) SetLost(k, true, Reason(*s.input));
  if (capturing && s.lost) SetLost(k, false, {});
}

void InputWatch::Refresh() {
  if (busy_) return;
  for (int k = 1; k <= kInputs; ++k) Update(k);
}

void InputWatch::Check() {
  if (busy_) return;
  Refresh();
  if (++checks_ % kRetryChecks == 0) Retry();
}

void InputWatch::Retry() {
  if (busy_) return;
  busy_ = true;
  for (int k = 1; k <= kInputs; ++k) {
    Slot& s = slots_[std::size_t(k)];
    if (!s.input || !s.wanted || !s.lost) continue;
    if (s.missing) {
      if (!FindDevice || !FindDevice(k)) continue;
      s.missing = false;
    }
    try {
      s.input->Close();
      s.input->Start();
    } catch (...) {
      // Still away: tried again at a later check.
    }
    Update(k);
  }
  busy_ = false;
}

}  // namespace ostrel
