#pragma once
// Reads a sound file (WAV and whatever else libsndfile knows) as float stereo, a chunk at a
// time as it is played. Opening never waits on anything but a regular file: a named pipe,
// a device or a folder is refused before it is opened, so no file name can block the
// program.

#include <QString>

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioSink.h"

namespace ostrel {

class SoundFileDecoder : public TSoundStream {
 public:
  // Frames read from the file at a time, fewer for a file of many channels so that a chunk
  // stays within kChunkSamples samples.
  static constexpr std::int64_t kChunkFrames = 4096;
  static constexpr std::int64_t kChunkSamples = 32768;

  // The file ready to play from its start, or null with the reason for the user in `why`
  // ("the file is empty", "it is a folder, not a sound file", ...) for anything that is not
  // a regular readable sound file with at least one frame at 1..768000 Hz.
  static std::unique_ptr<SoundFileDecoder> Open(const QString& path, QString* why);
  // Why the file cannot be played; empty when it can. Reads its first chunk and nothing
  // more, so it may run on the GUI thread.
  static QString Check(const QString& path);

  ~SoundFileDecoder() override;
  SoundFileDecoder(const SoundFileDecoder&) = delete;
  SoundFileDecoder& operator=(const SoundFileDecoder&) = delete;

  int SampleRate() const override { return rate_; }
  // Mono goes to both sides; of more than two channels the front pair is kept.
  std::int64_t Read(float* out, std::int64_t frames) override;
  std::int64_t HeldFrames() const override;

 private:
  SoundFileDecoder(int fd, SNDFILE* file, int channels, int rate);
  bool Fill();

  int fd_;
  SNDFILE* file_;
  int channels_;
  int rate_;
  std::int64_t chunkFrames_;
  std::vector<float> chunk_;  // chunkFrames_ frames of the file's own channels
  std::int64_t count_ = 0;    // frames in chunk_
  std::int64_t pos_ = 0;      // the next of them to hand out
  bool ended_ = false;        // the file has nothing more
};

}  // namespace ostrel
