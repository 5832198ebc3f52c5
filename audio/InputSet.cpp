#include "audio/InputSet.h"

#include <utility>
#include <vector>

#include "audio/InputEntries.h"
#include "audio/InputWatch.h"
#include "audio/MMWavIn.h"

namespace ostrel {

InputSet::InputSet(ReadChoice readChoice, ApplyStreams applyStreams)
    : readChoice_(std::move(readChoice)), applyStreams_(std::move(applyStreams)) {}

void InputSet::SetInput(int k, TMMCustomWaveIn* input) {
  if (Valid(k)) inputs_[std::size_t(k)] = input;
}

QString InputSet::Name(int k) {
  return QStringLiteral("Input %1 (Level %2+%3)").arg(k).arg(2 * k - 1).arg(2 * k);
}

QString InputSet::LostText(int k, const QString& reason) const {
  if (!Valid(k) || !missing_[std::size_t(k)].isEmpty() || source_[std::size_t(k)].isEmpty())
    return reason;
  return QStringLiteral("\"") + source_[std::size_t(k)] + QStringLiteral("\": ") + reason;
}

ResolvedChoice InputSet::ResolveOne(int k) {
  const auto i = std::size_t(k);
  TWaveInTable& platform = *inputs_[i]->Platform();
  const std::vector<InputEntry> entries = CaptureEntries(platform);
  const std::vector<TSourcePort> present = platform.SourcePorts();
  ResolvedChoice r = ResolveChoice(readChoice_(k), entries, present, bound_[i]);
  if (r.state == ResolvedChoice::kFound && !r.entry.ports.empty()) {
    // Bound to this very client for the rest of the run: a second client of the same name
    // joining later does not make the input ambiguous.
    for (const TSourcePort& p : present)
      if (p.name == r.entry.ports.front()) bound_[i] = p.instance;
  }
  return r;
}

void InputSet::Resolve() {
  // The network streams stored now are sources as well.
  if (applyStreams_) applyStreams_();
  for (int k = 1; k <= kInputs; ++k) {
    const auto i = std::size_t(k);
    if (!inputs_[i]) continue;
    const ResolvedChoice r = ResolveOne(k);
    choice_[i] = r.state;
    source_[i] = r.state == ResolvedChoice::kFound ? r.entry.Label() : r.source;
    missing_[i] = r.state == ResolvedChoice::kFound || r.state == ResolvedChoice::kNone
                      ? QString()
                      : r.reason;
    try {
      if (r.state == ResolvedChoice::kFound) {
        ApplyEntry(*inputs_[i], r.entry);
      } else {
        inputs_[i]->SetSourcePorts({});
        inputs_[i]->SetDeviceID(InvalidId);
      }
    } catch (...) {
      // Still open from an earlier start: it keeps its device, and is closed and started
      // again by the caller.
    }
  }
}

void InputSet::Start(int count, InputWatch& watch) {
  for (int k = 1; k <= kInputs; ++k) {
    const auto i = std::size_t(k);
    const bool wanted = k <= count && inputs_[i];
    watch.SetWanted(k, wanted);
    if (!wanted) continue;
    if (choice_[i] == ResolvedChoice::kNone) {
      watch.SetNone(k, true);
      continue;
    }
    watch.SetNone(k, false);
    if (!missing_[i].isEmpty()) {
      watch.SetMissing(k, missing_[i]);
      continue;
    }
    try {
      inputs_[i]->Start();
    } catch (...) {
      // A device busy or unable to record leaves its pair without signal; the watch shows
      // it as lost and tries it again.
    }
  }
  watch.Refresh();
}

void InputSet::Close(InputWatch* watch) {
  for (int k = 1; k <= kInputs; ++k) {
    if (watch) watch->SetWanted(k, false);
    if (!inputs_[std::size_t(k)]) continue;
    try {
      inputs_[std::size_t(k)]->Close();
    } catch (...) {
      // An input that cannot be closed is left as it is; the others still close.
    }
  }
}

bool InputSet::Find(int k, QString& reason, bool& waitsForUser) {
  waitsForUser = false;
  if (!Valid(k) || !inputs_[std::size_t(k)]) return false;
  const auto i = std::size_t(k);
  const ResolvedChoice r = ResolveOne(k);
  if (r.state != ResolvedChoice::kFound) {
    reason = r.reason;
    missing_[i] = r.reason;
    waitsForUser = r.state == ResolvedChoice::kAmbiguous || r.state == ResolvedChoice::kInvalid;
    return false;
  }
  try {
    inputs_[i]->Close();
    ApplyEntry(*inputs_[i], r.entry);
  } catch (...) {
    return false;
  }
  source_[i] = r.entry.Label();
  missing_[i].clear();
  return true;
}

void InputSet::NoteChosen(int k, const InputEntry& entry) {
  if (!Valid(k) || !inputs_[std::size_t(k)]) return;
  const auto i = std::size_t(k);
  bound_[i].clear();
  if (entry.ports.empty()) return;
  for (const TSourcePort& p : inputs_[i]->Platform()->SourcePorts())
    if (p.name == entry.ports.front()) bound_[i] = p.instance;
}

void InputSet::ForgetBindings() {
  for (auto& bound : bound_) bound.clear();
}

}  // namespace ostrel
