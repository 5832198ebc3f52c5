#pragma once
// Loudness of one stereo programme after ITU-R BS.1770-4 and EBU Tech 3341 / 3342:
// momentary (400 ms) and short-term (3 s) loudness, integrated loudness (gated, since the
// start or the last reset), loudness range and the largest true peak of each channel.
//
// The K-weighting (KWeighting.h) gives the energy of each 100 ms block; momentary and
// short-term values are the means of the last 4 and 30 blocks, taken every 100 ms of audio as
// the recommendation's 10 Hz update asks, and the integrated loudness and the range are fed
// with the same blocks (IntegratedLoudness.h, LoudnessRange.h). Not thread-safe: its owner
// serialises the calls.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "loudness/IntegratedLoudness.h"
#include "loudness/KWeighting.h"
#include "loudness/LoudnessRange.h"
#include "loudness/TruePeak.h"

namespace ostrel {

// Loudness in LUFS (or LU, dBTP); minus infinity for silence or no data yet.
struct LoudnessValues {
  double momentary;
  double shortTerm;
  double integrated;
  double range;                     // LU; 0 until there is enough programme to tell
  std::array<double, 2> truePeak;   // dBTP, left and right
  double maxMomentary;              // the largest momentary and short-term values since the
  double maxShortTerm;              // start or the last reset
  double seconds = 0.0;             // audio measured since then
  int gaps = 0;                     // gaps in that audio (see RestartWindows)
  std::uint64_t historyPoints = 0;  // history points taken since the start or the last reset
  double secondsSinceOver = -1.0;   // since the true peak last went above the limit set;
                                    // -1 when it has not since the start or the last reset
  bool hasData = false;             // audio measured since the start or the last reset
  bool hasMomentary = false;        // at least 400 ms measured
  bool hasShortTerm = false;        // at least 3 s measured
  LoudnessValues();
};

// One second of the history: the momentary and short-term loudness at its end (minus
// infinity for silence or not yet known); both NaN for a gap in the audio.
struct LoudnessHistoryPoint {
  float momentary;
  float shortTerm;
};

class LoudnessMeter {
 public:
  LoudnessMeter();
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // Prepares a measurement at `sampleRate`, starting over. False, with the reason in
  // `why`, when the library refuses the rate; the meter then measures nothing.
  bool Configure(int sampleRate, QString* why = nullptr);
  int SampleRate() const { return rate_; }
  bool Configured() const { return weighting_ != nullptr; }
  // Starts over at the same rate: integrated value, range and peaks are forgotten.
  void Reset();
  // After a gap in the input: the audio before it is forgotten (the momentary and
  // short-term windows, the weighting filters' and the true-peak interpolators' memory), so
  // that nothing is measured across the join; the integrated value, range and peaks held
  // stay.
  void RestartWindows();
  // The true-peak level (dBTP) whose overs Values tells of; kept through resets.
  void SetTruePeakLimit(double dbtp);
  // Adds interleaved stereo frames (full scale 1.0).
  void Add(const float* interleaved, std::size_t frames);
  LoudnessValues Values() const;
  // The last kHistorySeconds seconds of M and S, oldest first.
  static constexpr std::size_t kHistorySeconds = 300;
  const std::deque<LoudnessHistoryPoint>& History() const { return history_; }

 private:
  void EndBlock();
  void PushHistory(LoudnessHistoryPoint point);
  int rate_ = 0;
  std::unique_ptr<KWeighting> weighting_;  // while configured for a rate it measures at
  std::array<std::unique_ptr<TruePeak>, 2> peaks_;
  std::size_t blockFrames_ = 0;     // frames of one 100 ms block
  std::size_t blockFill_ = 0;       // frames of the current block so far
  std::deque<double> blockEnergy_;  // the last 30 blocks' mean energies, newest last
  IntegratedLoudness integrated_;
  LoudnessRange range_;
  double maxMomentary_, maxShortTerm_;
  std::uint64_t frames_ = 0;
  int gaps_ = 0;
  double limitDb_ = 1000.0;
  std::deque<LoudnessHistoryPoint> history_;
  std::uint64_t historyPoints_ = 0;
  std::size_t blocksInSecond_ = 0;
  bool hasData_ = false;
};

}  // namespace ostrel
