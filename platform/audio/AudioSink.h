#pragma once
// Where the alarm player sends a sound: an output device behind a small interface, so the
// player can be tested without a sound card. The sound comes as a stream that is read as it
// plays, so a long file never sits in memory whole.

#include <QString>

#include <atomic>
#include <cstdint>

namespace ostrel {

// A sound read piece by piece: interleaved 32-bit float stereo frames at a fixed rate.
class TSoundStream {
 public:
  // Invariant of every stream: it never holds more frames than this in its own buffers,
  // those of the streams it reads from included, however long the sound.
  static constexpr std::int64_t kMaxHeldFrames = 16384;
  // The highest rate a sound file or a conversion may have, Hz.
  static constexpr int kMaxRate = 768000;

  virtual ~TSoundStream() = default;
  // Frames per second of what Read gives.
  virtual int SampleRate() const = 0;
  // Reads up to `frames` frames into `out` (room for 2 * frames floats: left, right, ...).
  // Returns how many; fewer only at the end of the sound, 0 once it has ended.
  virtual std::int64_t Read(float* out, std::int64_t frames) = 0;
  // The frames the stream holds in its buffers now, its sources' included.
  virtual std::int64_t HeldFrames() const = 0;
};

class TAudioSink {
 public:
  virtual ~TAudioSink() = default;
  // Runs on the player's worker thread, never on the GUI thread. Plays the sound on the
  // output device (-1 the default, else a number of WaveOutDevices) until it ends or `stop`
  // becomes true, and returns only then. False when nothing could be played (no such device,
  // a format the device refuses), with the reason for the user in `why`.
  virtual bool Play(int deviceId, TSoundStream& sound, const std::atomic<bool>& stop,
                    QString* why) = 0;
  // Runs on the worker thread before Play. The sample rate the device plays a sound of
  // `rate` at: `rate` itself when it accepts it, else the rate the sound is converted to
  // first. An output that takes every rate keeps this default.
  virtual int PlayableRate(int deviceId, int rate) {
    (void)deviceId;
    return rate;
  }
};

}  // namespace ostrel
