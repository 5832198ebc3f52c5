#pragma once
// Keeps a network stream live: decoded audio goes in as the network delivers it (in bursts,
// at the sender's clock) and comes out as the machine's clock asks for it, as a device would
// deliver it. It never holds more than kMaxMs of audio:
//   - at the start (and after running dry) it waits until kTargetMs are there, keeping only
//     the newest: a server's burst at connect is caught up, not queued; what is held beyond
//     kTargetMs + kHighMs once kSettleMs have played (the rest of a burst that came on after
//     the playing began) is caught up too;
//   - while running, audio beyond kMaxMs lets the oldest go down to kTargetMs;
//   - the sender's clock drifting from the machine's shows as a level that creeps away from
//     kTargetMs: a few milliseconds are dropped or repeated now and then to hold it.
// What is dropped or repeated while running counts as corrected audio. The catching up at
// the start (kSettleMs of running included) does not, being by design, up to kBacklogMs: a
// server's backlog at connect is some seconds (an HLS stream starts three segments back, up
// to half a minute); a server that sends more at once, a long file as fast as the network
// takes it, has what goes beyond counted.
//
// Frames are 16-bit and interleaved. Not thread-safe: its owner locks around it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

class LiveBuffer {
 public:
  static constexpr int kTargetMs = 500;
  static constexpr int kMaxMs = 2000;
  static constexpr int kSettleMs = 1000;
  static constexpr int kBacklogMs = 60000;
  // Drift correction: the level, smoothed over about kSmoothMs, may stray this far from the
  // target before a correction of kStepMs; at most one correction per kStepEveryMs of audio.
  static constexpr int kSmoothMs = 4000;
  static constexpr int kHighMs = 400;
  static constexpr int kLowMs = 300;
  static constexpr int kStepMs = 5;
  static constexpr int kStepEveryMs = 500;

  LiveBuffer(int rate, int channels);

  // Appends `frames` frames.
  void Push(const std::int16_t* data, std::size_t frames);
  // Takes up to `frames` frames for the time that has passed; fewer (maybe none) while it
  // fills up. Returns the frames written to `out`.
  std::size_t Pull(std::int16_t* out, std::size_t frames);
  // Forgets everything (a new connection).
  void Clear();

  std::size_t BufferedFrames() const { return frames_; }
  bool Running() const { return running_; }
  // Frames dropped or repeated while running, since the buffer was made.
  std::uint64_t CorrectedFrames() const { return corrected_; }
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }

 private:
  std::size_t Frames(int ms) const { return std::size_t(std::int64_t(rate_) * ms / 1000); }
  // Counts `dropped` frames let go: all of them once settled, else what goes beyond the
  // backlog caught up uncounted so far.
  void Count(std::size_t dropped, bool settled);
  // Lets the oldest `frames` go.
  void Drop(std::size_t frames);
  void CopyOut(std::int16_t* out, std::size_t frames);

  const int rate_;
  const int channels_;
  std::vector<std::int16_t> ring_;  // kMaxMs + a little, as interleaved samples
  std::size_t head_ = 0;            // first frame, in frames
  std::size_t frames_ = 0;
  bool running_ = false;
  bool settled_ = false;            // kSettleMs played since running began
  std::uint64_t runFrames_ = 0;     // pulled since running began
  double smoothed_ = 0;             // the level, frames
  std::uint64_t sinceStep_ = 0;     // frames pulled since the last correction
  std::uint64_t corrected_ = 0;
  std::uint64_t caughtUp_ = 0;      // dropped at the start without counting, frames
};

}  // namespace ostrel
