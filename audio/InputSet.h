#pragma once
// The twelve capture inputs as the stored settings choose them: which source feeds each, why
// a stored source is not there, and which graph client an input is bound to, kept in one
// place for the desk and the headless service alike. The inputs themselves belong to the
// owner; this only resolves, applies, starts and closes them, and tells the lost-input watch
// what it must know.
//
// GUI thread only.

#include <QString>

#include <array>
#include <functional>
#include <string>

#include "audio/InputChoice.h"

namespace ostrel {

class InputWatch;
class TMMCustomWaveIn;

class InputSet {
 public:
  static constexpr int kInputs = 12;
  // The inputs each channel-count mode (0..4: 2, 4, 8, 16 or 24 channels) uses, from input 1.
  static constexpr int kInputsOfMode[5] = {1, 2, 4, 8, 12};

  // Input k's stored choice (k = 1..12).
  using ReadChoice = std::function<StoredChoice(int k)>;
  // Makes the stored network streams sources of the inputs' capture table.
  using ApplyStreams = std::function<void()>;

  InputSet(ReadChoice readChoice, ApplyStreams applyStreams);

  // Input k, owned elsewhere; null leaves k out.
  void SetInput(int k, TMMCustomWaveIn* input);

  // Reads every input's choice again and gives each its source, or none; a choice whose
  // source is not there now is remembered with its reason.
  void Resolve();
  // Starts the first `count` inputs and tells `watch` which are wanted, which have no source
  // on purpose and which are missing theirs; the others are not wanted.
  void Start(int count, InputWatch& watch);
  // Closes every input; `watch`, when given, wants none of them any more.
  void Close(InputWatch* watch);

  // For the lost-input watch: looks for input k's stored source again and, when it is there,
  // gives it to the (closed) input. Otherwise `reason` says why not, and `waitsForUser` is
  // true when only the user can settle it (several sources fit, or the stored value is none).
  bool Find(int k, QString& reason, bool& waitsForUser);

  // The user chose `entry` for input k: bound to the graph client that has its ports now.
  void NoteChosen(int k, const InputEntry& entry);
  // Forgets every binding, so that the next resolving may find another client of the name.
  void ForgetBindings();

  bool IsNone(int k) const { return Valid(k) && choice_[std::size_t(k)] == ResolvedChoice::kNone; }
  // What feeds input k, as a user knows it (the stored source while it is missing).
  QString Source(int k) const { return Valid(k) ? source_[std::size_t(k)] : QString(); }
  // Why input k's stored source was not found; empty when it was.
  QString Missing(int k) const { return Valid(k) ? missing_[std::size_t(k)] : QString(); }
  // The graph client instance input k was last bound to.
  std::string Bound(int k) const { return Valid(k) ? bound_[std::size_t(k)] : std::string(); }

  // "Input k (Level a+b)", as the log names an input.
  static QString Name(int k);
  // A loss's reason as the log tells it: a failure of the device names the source it
  // happened to; the reasons of a source not found name it themselves.
  QString LostText(int k, const QString& reason) const;

 private:
  static bool Valid(int k) { return k >= 1 && k <= kInputs; }
  ResolvedChoice ResolveOne(int k);

  ReadChoice readChoice_;
  ApplyStreams applyStreams_;
  std::array<TMMCustomWaveIn*, kInputs + 1> inputs_{};
  std::array<ResolvedChoice::State, kInputs + 1> choice_{};
  std::array<QString, kInputs + 1> source_{};
  std::array<QString, kInputs + 1> missing_{};
  std::array<std::string, kInputs + 1> bound_{};
};

}  // namespace ostrel
