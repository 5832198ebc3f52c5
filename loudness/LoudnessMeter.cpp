/*
 * Add passes every frame to both true-peak detectors and passes frames to the K-weighting in
 * pieces cut at each 100 ms boundary. EndBlock turns each finished block into the momentary,
 * short-term, integrated, range and history updates. Configure builds the filters for a rate and
 * clears all state, and Reset reuses it, whereas RestartWindows clears only the windows after a
 * gap.
 */
#include "loudness/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
constexpr std::size_t kMomentaryBlocks = 4;   // 400 ms, also the gating block
constexpr std::size_t kShortTermBlocks = 30;  // 3 s
// BS.1770: loudness = -0.691 + 10 log10(sum of the channels' weighted mean squares).
constexpr double kOffset = -0.691;

double ToLoudness(double energy) {
  // Energy 1.0 gives -0.691 LUFS and 0.1 gives -10.691; zero is silence, minus infinity.
  return energy > 0.0 ? kOffset + 10.0 * std::log10(energy) : kMinusInf;
}
double MeanOfLast(const std::deque<double>& blocks, std::size_t count) {
  double sum = 0.0;
  // Callers first check that the deque holds at least count blocks.
  for (auto it = blocks.end() - std::ptrdiff_t(count); it != blocks.end(); ++it) sum += *it;
  return sum / double(count);
}
double Decibels(double linear) {
  return linear > 0.0 ? 20.0 * std::log10(linear) : kMinusInf;
}
}  // namespace

LoudnessValues::LoudnessValues()
    : momentary(kMinusInf),
      shortTerm(kMinusInf),
      integrated(kMinusInf),
      range(0.0),
      truePeak{kMinusInf, kMinusInf},
      maxMomentary(kMinusInf),
      maxShortTerm(kMinusInf) {}

LoudnessMeter::LoudnessMeter() : maxMomentary_(kMinusInf), maxShortTerm_(kMinusInf) {}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::Configure(int sampleRate, QString* why) {
  // The old filters and detectors are dropped first, so after a refused rate the meter measures
  // nothing.
  rate_ = sampleRate;
  peaks_ = {};
  weighting_.reset();
  if (!KWeighting::Takes(sampleRate)) {
    if (why) *why = QStringLiteral("Loudness cannot be measured at %1 Hz.").arg(sampleRate);
    return false;
  }
  weighting_ = std::make_unique<KWeighting>(sampleRate);
  // A block is a tenth of the rate: 4800 frames at 48 kHz, 4410 at 44.1 kHz.
  blockFrames_ = std::size_t(sampleRate) / 10;
  peaks_[0] = std::make_unique<TruePeak>(sampleRate);
  peaks_[1] = std::make_unique<TruePeak>(sampleRate);
  SetTruePeakLimit(limitDb_);
  blockFill_ = 0;
  blockEnergy_.clear();
  integrated_.Clear();
  range_.Clear();
  maxMomentary_ = maxShortTerm_ = kMinusInf;
  frames_ = 0;
  gaps_ = 0;
  history_.clear();
  historyPoints_ = 0;
  blocksInSecond_ = 0;
  hasData_ = false;
  return true;
}

void LoudnessMeter::SetTruePeakLimit(double dbtp) {
  limitDb_ = dbtp;
  // The dB value is capped at 100 before conversion, so the default 1000 gives a linear limit of
  // 100000.
  for (auto& peak : peaks_)
    if (peak) peak->SetLimit(std::pow(10.0, std::min(dbtp, 100.0) / 20.0));
}

void LoudnessMeter::Reset() {
  // Configure leaves limitDb_ alone, so the limit survives and goes to the new detectors.
  Configure(rate_);
}

void LoudnessMeter::RestartWindows() {
  if (!weighting_) return;
  if (hasData_) {
    ++gaps_;
    PushHistory({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()});
  }
  blocksInSecond_ = 0;
  weighting_->Restart();
  // Reading with zero frames throws away the partial block's sum.
  weighting_->TakeBlockEnergy(0);
  blockFill_ = 0;
  blockEnergy_.clear();
  for (auto& peak : peaks_) peak->Restart();
}

void LoudnessMeter::Add(const float* interleaved, std::size_t frames) {
  if (!weighting_ || frames == 0) return;
  hasData_ = true;
  frames_ += frames;
  peaks_[0]->Add(interleaved, frames, 2);
  peaks_[1]->Add(interleaved + 1, frames, 2);
  // Fed up to each 100 ms boundary, so that each block's energy can be read on its own.
  while (frames > 0) {
    // At 48 kHz with 4000 frames already in the block, 2000 new frames go in as 800, ending the
    // block, then 1200.
    const std::size_t take = std::min(frames, blockFrames_ - blockFill_);
    weighting_->Add(interleaved, take);
    interleaved += 2 * take;
    frames -= take;
    blockFill_ += take;
    if (blockFill_ == blockFrames_) EndBlock();
  }
}

void LoudnessMeter::EndBlock() {
  blockFill_ = 0;
  blockEnergy_.push_back(weighting_->TakeBlockEnergy(blockFrames_));
  if (blockEnergy_.size() > kShortTermBlocks) blockEnergy_.pop_front();
  // From the fourth block on, every 100 ms gives a 400 ms gating block, so successive gating
  // blocks overlap by 300 ms.
  if (blockEnergy_.size() >= kMomentaryBlocks) {
    const double gating = MeanOfLast(blockEnergy_, kMomentaryBlocks);
    integrated_.Add(gating);
    maxMomentary_ = std::max(maxMomentary_, ToLoudness(gating));
  }
  if (blockEnergy_.size() == kShortTermBlocks) {
    const double shortTerm = MeanOfLast(blockEnergy_, kShortTermBlocks);
    range_.Add(shortTerm);
    maxShortTerm_ = std::max(maxShortTerm_, ToLoudness(shortTerm));
  }
  if (++blocksInSecond_ == 10) {
    blocksInSecond_ = 0;
    auto mean = [this](std::size_t blocks) {
      // Until 400 ms or 3 s have passed since the start or the last gap, the point holds minus
      // infinity.
      return blockEnergy_.size() >= blocks ? float(ToLoudness(MeanOfLast(blockEnergy_, blocks)))
                                           : -std::numeric_limits<float>::infinity();
    };
    PushHistory({mean(kMomentaryBlocks), mean(kShortTermBlocks)});
  }
}

void LoudnessMeter::PushHistory(LoudnessHistoryPoint point) {
  history_.push_back(point);
  if (history_.size() > kHistorySeconds) history_.pop_front();
  // Counts every point pushed, not only the 300 kept.
  ++historyPoints_;
}

LoudnessValues LoudnessMeter::Values() const {
  LoudnessValues v;
  if (!weighting_) return v;
  v.hasData = hasData_;
  if (blockEnergy_.size() >= kMomentaryBlocks) {
    v.hasMomentary = true;
    v.momentary = ToLoudness(MeanOfLast(blockEnergy_, kMomentaryBlocks));
  }
  if (blockEnergy_.size() >= kShortTermBlocks) {
    v.hasShortTerm = true;
    v.shortTerm = ToLoudness(MeanOfLast(blockEnergy_, kShortTermBlocks));
  }
  v.integrated = integrated_.Value();
  v.range = range_.Range();
  v.maxMomentary = maxMomentary_;
  v.maxShortTerm = maxShortTerm_;
  v.seconds = double(frames_) / double(rate_);
  v.gaps = gaps_;
  v.historyPoints = historyPoints_;
  for (const auto& peak : peaks_) {
    if (peak->LastOver() < 0) continue;
    // Samples since the last over, divided by the rate: 96000 samples with an over at 48000 give
    // 1.0 s at 48 kHz; the nearer of the two channels wins.
    const double since = double(peak->Samples() - peak->LastOver()) / double(rate_);
    if (v.secondsSinceOver < 0 || since < v.secondsSinceOver) v.secondsSinceOver = since;
  }
  for (std::size_t ch = 0; ch < 2; ++ch) v.truePeak[ch] = Decibels(peaks_[ch]->Peak());
  return v;
}

}  // namespace ostrel
