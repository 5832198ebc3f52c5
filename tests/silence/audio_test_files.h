#pragma once
// Sound files written by the tests themselves (good ones and a table of bad ones), and an
// output that records what it is given.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioSink.h"

namespace ostrel::test {

// A 16-bit PCM WAV with the given interleaved samples; true when written.
inline bool WriteWav(const QString& path, int channels, int rate,
                     const std::vector<short>& samples) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!f) return false;
  const sf_count_t frames = sf_count_t(samples.size()) / channels;
  const bool ok = sf_writef_short(f, samples.data(), frames) == frames;
  sf_close(f);
  return ok;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the GUI thread's events until `done` holds; false if it did not within five seconds
// (only a broken player ever gets near that).
inline bool PumpUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(5000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A sound as an output received it.
struct RecordedSound {
  std::vector<float> samples;  // left, right, left, right, ...
  int sampleRate = 0;
  std::int64_t frames = 0;   // all it was given, kept in `samples` or not
  std::int64_t maxHeld = 0;  // the most frames the stream held at once while it was read
  std::int64_t Frames() const { return frames; }
};

// An output device that reads each sound it is given a piece at a time, as a device would,
// keeps it, and plays it until the test says the sound has ended (Finish) or the player asks
// it to stop.
class FakeSink : public TAudioSink {
 public:
  static constexpr std::int64_t kPieceFrames = 1000;

  bool Play(int deviceId, TSoundStream& sound, const std::atomic<bool>& stop,
            QString* why) override {
    RecordedSound got;
    got.sampleRate = sound.SampleRate();
    bool refuse = false, keep = true;
    {
      std::lock_guard lock(mutex_);
      refuse = refuse_;
      keep = keep_;
    }
    if (!refuse) {
      std::vector<float> piece(2 * kPieceFrames);
      for (;;) {
        const std::int64_t n = sound.Read(piece.data(), kPieceFrames);
        got.maxHeld = std::max(got.maxHeld, sound.HeldFrames());
        if (keep) got.samples.insert(got.samples.end(), piece.begin(), piece.begin() + 2 * n);
        got.frames += n;
        if (n < kPieceFrames) break;
      }
    }
    std::unique_lock lock(mutex_);
    devices_.push_back(deviceId);
    sounds_.push_back(std::move(got));
    if (refuse_) {
      if (why) *why = refuseWhy_;
      return false;
    }
    playing_ = true;
    changed_.notify_all();
    // The player's stop request is a plain flag: look at it every few milliseconds.
    while (!finish_ && !stop.load()) changed_.wait_for(lock, std::chrono::milliseconds(5));
    sawStop_ = stop.load();
    finish_ = false;
    playing_ = false;
    changed_.notify_all();
    return true;
  }

  // A device that takes only this rate (0: every rate).
  int PlayableRate(int, int rate) override {
    std::lock_guard lock(mutex_);
    return onlyRate_ ? onlyRate_ : rate;
  }
  void SetOnlyRate(int rate) {
    std::lock_guard lock(mutex_);
    onlyRate_ = rate;
  }

  // Lets the current sound end as if it had played to its end.
  void Finish() {
    std::lock_guard lock(mutex_);
    finish_ = true;
    changed_.notify_all();
  }
  // Waits (on the test thread) until a sound is playing; false after five seconds.
  bool WaitPlaying() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return playing_; });
  }
  // A device that plays nothing, for the reason `why` (none when empty).
  void SetRefuse(bool refuse, const QString& why = QString()) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
    refuseWhy_ = why;
  }
  // Whether the samples are kept, or only counted (for long sounds).
  void SetKeepSamples(bool keep) {
    std::lock_guard lock(mutex_);
    keep_ = keep;
  }
  int Plays() {
    std::lock_guard lock(mutex_);
    return int(sounds_.size());
  }
  RecordedSound Sound(int i) {
    std::lock_guard lock(mutex_);
    return sounds_.at(std::size_t(i));
  }
  int Device(int i) {
    std::lock_guard lock(mutex_);
    return devices_.at(std::size_t(i));
  }
  bool SawStop() {
    std::lock_guard lock(mutex_);
    return sawStop_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedSound> sounds_;
  std::vector<int> devices_;
  bool playing_ = false, finish_ = false, refuse_ = false, sawStop_ = false, keep_ = true;
  QString refuseWhy_;
  int onlyRate_ = 0;
};

// Files no alarm can sound from, made in `dir`, each with the reason it is refused for (the
// start of it where the rest is libsndfile's own words). A named pipe among them would block
// whoever opened it for reading until a writer came along.
struct BadSoundFile {
  QString path;
  QString why;
};
inline std::vector<BadSoundFile> MakeBadSoundFiles(const QString& dir) {
  const auto at = [&dir](const char* name) { return dir + QLatin1Char('/') + name; };
  const QByteArray riffHeaderOnly("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
  // A well-formed header whose data chunk promises 1000 bytes that are not there.
  const QByteArray noData = QByteArray("RIFF\x2c\x04\x00\x00WAVEfmt ", 16) +
                            QByteArray(
                                "\x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00"
                                "\x80\x3e\x00\x00\x02\x00\x10\x00",
                                20) +
                            QByteArray("data\xe8\x03\x00\x00", 8);
  std::vector<BadSoundFile> files = {
      {at("missing.wav"), "the file does not exist"},
      {at("empty.wav"), "the file is empty"},
      {at("text.wav"), "it is not a sound file that can be played (Format not recognised)"},
      {at("damaged.wav"), "it is not a sound file that can be played ("},
      {at("no-data.wav"), "it holds no sound"},
      {at("zero-frames.wav"), "it holds no sound"},
      {at("folder.wav"), "it is a folder, not a sound file"},
      {at("fifo.wav"), "it is a named pipe, not a sound file"},
      {at("link-to-fifo.wav"), "it is a named pipe, not a sound file"},
      {"/dev/zero", "it is a device, not a sound file"},
  };
  bool made = WriteBytes(at("empty.wav"), {}) &&
              WriteBytes(at("text.wav"), "This is not a sound.\n") &&
              WriteBytes(at("damaged.wav"), riffHeaderOnly + QByteArray(200, '\x7f')) &&
              WriteBytes(at("no-data.wav"), noData) &&
              WriteWav(at("zero-frames.wav"), 2, 44100, {}) && QDir(dir).mkdir("folder.wav") &&
              ::mkfifo(QFile::encodeName(at("fifo.wav")).constData(), 0600) == 0 &&
              QFile::link(at("fifo.wav"), at("link-to-fifo.wav"));
  if (!made) files.clear();
  return files;
}

// Runs `action` on this thread and watches it from another: if it has not finished after
// five seconds, that one opens the named pipe `fifo` for writing (and closes it again),
// which lets a reader stuck on the pipe go on, so a test that would hang fails instead.
// True when the action finished without that help.
inline bool FinishesWithoutHelp(const QString& fifo, const std::function<void()>& action) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false, helped = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) return;
    helped = true;
    while (!done) {
      lock.unlock();
      const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      lock.lock();
      finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
    }
  });
  action();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
  return !helped;
}

}  // namespace ostrel::test
